#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

struct _MsgHandle;
struct _MsgMessage;

// One conversation: a row of the chat table, plus its members and messages in the store that
// holds it (plain references, never owned).
struct _MsgChat
{
    qint64 rowid = 0;
    QString guid;
    int style = 45;
    int state = 3;
    QString account_id;
    QByteArray properties;
    QString chat_identifier;
    QString service_name = QStringLiteral("SMS");
    QString room_name;
    QString account_login = QStringLiteral("E:");
    int is_archived = 0;
    QString last_addressed_handle;
    QString display_name;
    int _last = 0; // date of the latest message
    QString group_id;
    QHash<QString, _MsgHandle*> chatHandles;
    QHash<QString, _MsgMessage*> chatMessages;

    bool isGroup() const { return chatHandles.size() > 1; }
};
