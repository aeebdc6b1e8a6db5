#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

struct _MsgHandle;
struct _MsgChat;
struct _MsgAttachment;

// One message: a row of the message table (dates in Apple seconds since 2001-01-01 UTC), plus
// links into the store that holds it. Links are plain references to records of the same store,
// never owned; a copy shares them.
struct _MsgMessage
{
    qint64 rowid = 0;
    QString guid;
    QString text; // U+FFFC marks where an attachment stands
    int replace = 0;
    QString service_center;
    qint64 handle_id = 0;
    QString subject;
    QString country;
    QByteArray attributedBody;
    int version = 10;
    int type = 0;
    QString service;
    QString account;
    QString account_guid;
    int error = 0;
    int date = 0;
    int date_read = 0;
    int date_delivered = 0;
    int is_delivered = 0;
    int is_finished = 0;
    int is_emote = 0;
    int is_from_me = 0;
    int is_empty = 0;
    int is_delayed = 0;
    int is_auto_reply = 0;
    int is_prepared = 0;
    int is_read = 0;
    int is_system_message = 0;
    int is_sent = 0;
    int has_dd_results = 0;
    int is_service_message = 0;
    int is_forward = 0;
    int was_downgraded = 0;
    int is_archive = 0;
    int cache_has_attachments = 0;
    QString cache_roomnames;
    int was_data_detected = 0;
    int was_deduplicated = 0;
    // The rowid in the database the record was read from; the message order's tie-break.
    qint64 src_rowid = 0;
    int is_audio_message = 0;
    int is_played = 0;
    int date_played = 0;
    int item_type = 0;     // 4 rows are never read
    int other_handle = -1; // below 1: none
    QString group_title;
    int group_action_type = 0;
    int share_status = 0;
    int share_direction = 0;
    int is_expirable = 0;
    int expire_state = 0;
    int message_action_type = 0;
    // Read back from a recycle database: ordered by date alone.
    bool isRecycled = false;

    _MsgHandle* msgHandle = nullptr;
    _MsgChat* msgChat = nullptr; // the chat linked last
    QHash<QString, _MsgAttachment*> msgAttachments;
    _MsgHandle* otherMsgHandle = nullptr;
};

// The unit pages hand to workers, exporters and printers: pointers into one message store.
using MsgMessageList = QList<_MsgMessage*>;
