#pragma once

#include "MsgAttachment.h"
#include "MsgChat.h"
#include "MsgHandle.h"
#include "MsgMessage.h"

#include <QHash>
#include <QSharedPointer>

// What one or more reader calls produced: four maps keyed by rowid. The store owns every record
// in them and deletes them all with itself; the links between records stay valid as long as the
// store lives. Held as MsgStorePtr. Not copyable. Threads: one at a time.
struct _MsgStore
{
    _MsgStore() = default;
    ~_MsgStore();
    _MsgStore(const _MsgStore&) = delete;
    _MsgStore& operator=(const _MsgStore&) = delete;

    QHash<qint64, _MsgChat*> chats;
    QHash<qint64, _MsgHandle*> handles;
    QHash<qint64, _MsgMessage*> messages;
    QHash<qint64, _MsgAttachment*> attachments;
};

using MsgStorePtr = QSharedPointer<_MsgStore>;

MsgStorePtr newMsgStore();
