#pragma once

#include "MsgStore.h"

#include <AbsDb.h>

#include <QList>
#include <QString>

// A message read back from the recycle database, with the conversation the scan gave it.
struct _RecycledMessage
{
    _MsgMessage message;
    QString chat_identifier;
    QString handle;
};

// The recycle database beside a message database ("recycle.db"): the message and handle rows
// the deleted-row scans carved, given back as conversations of a message store. Constructing
// touches no file; the first operation opens it, creating it from its script in one
// transaction (a failed creation leaves no file). Errors are the wrapper's std::runtime_error,
// passed on unchanged; callers own their transactions. Threads: one at a time.
class MessageRecycleDb : public AbsDb
{
public:
    explicit MessageRecycleDb(const QString& recyclePath) : path(recyclePath) {}
    ~MessageRecycleDb() override;

    void open() override;

    qint64 insertHandle(const _MsgHandle& handleRec, qint64 srcRowid);
    qint64 handleRowid(const _MsgHandle& handleRec);
    // A constructed handle (rowid 0, service "SMS") when no row has the source row id.
    _MsgHandle handleBySrcRowid(qint64 srcRowid);
    QList<_MsgHandle> handles();

    qint64 insertMessage(const _MsgMessage& message, const QString& chatIdentifier, const QString& handleText,
                         qint64 srcRowid);
    // A stored row with the same guid, or the same date, direction and text; 0 when none.
    qint64 messageRowid(const _MsgMessage& message);
    void updateMessageChat(const _MsgMessage& message, const QString& chatIdentifier, const QString& handleText);
    QList<_RecycledMessage> recycledMessages();

    // Adds the messages, and chats and handles for them, to the store. New chats and handles take
    // keys below every key in the store; a message whose chat already holds its guid is skipped.
    static void buildChats(const MsgStorePtr& store, const QList<_RecycledMessage>& messages);
    static _MsgChat* newSmsChat(const MsgStorePtr& store, qint64 key, const QString& address);

    const QString path;

    // The creation script; tests replace it to make creation fail.
    static QString createScript;
};
