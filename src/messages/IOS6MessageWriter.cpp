// IOS6MessageDb: single-row lookups, inserts, links and deletions. The callers decide which
// steps a message needs and run them inside their own transaction.

#include "IOS6MessageDb.h"
#include "MsgHelpers.h"

#include <algorithm>
#include <functional>
#include <stdexcept>

namespace {

// Binds value to the one ? of sql as text, for the guid and logic_hash lookups below.
Sqlite3Sql byText(const char* sql, const QString& value)
{
    Sqlite3Sql statement(sql);
    statement.addTextParam(value);
    return statement;
}

// Binds first to the first ? and second to the second, in that order, so each caller's SQL must
// name its columns in the order it passes them.
Sqlite3Sql byRows(const char* sql, qint64 first, qint64 second)
{
    Sqlite3Sql statement(sql);
    statement.addInt64Param(first).addInt64Param(second);
    return statement;
}

} // namespace

// Runs the INSERT that row builds for table, then reads lastInsertId(); the id is that of the last
// insert on the connection, so nothing may insert between the two calls.
qint64 IOS6MessageDb::insertCached(const Sqlite3Row& row, const QString& table)
{
    statements.execute(*this, row.insertSql(table));
    return lastInsertId();
}

// Empties statements before the base class closes the connection, so a later open() starts with it
// empty.
void IOS6MessageDb::close()
{
    statements.clear();
    AbsIOSMessageDb::close();
}

// Each lookup opens the database first; firstInt64 reads no matching row as 0, and every caller
// takes 0 to mean not found.
qint64 IOS6MessageDb::messageRowidByGuid(const QString& guid)
{
    open();
    return statements.firstInt64(*this, byText("select rowid from message where guid=?", guid));
}

qint64 IOS6MessageDb::chatRowidByGuid(const QString& guid)
{
    open();
    return statements.firstInt64(*this, byText("select rowid from chat where guid=?", guid));
}

qint64 IOS6MessageDb::attachmentRowidByGuid(const QString& guid)
{
    open();
    return statements.firstInt64(*this, byText("select rowid from attachment where guid=?", guid));
}

// An exact match on id and service comes first; failing that, an id holding an @ or a letter is
// matched without regard to letter case. A phone id such as "+14155550100" has neither, so it gets
// 0 without the scan.
qint64 IOS6MessageDb::handleRowid(const _MsgHandle& h)
{
    open();
    Sqlite3Sql sql("select rowid from handle where id=? and service=?");
    sql.addTextParam(h.id).addTextParam(h.service);
    if (const qint64 exact = statements.firstInt64(*this, sql))
        return exact;
    // The readers lower the letter case of named ids (e-mail addresses), so "Erin@Example.com"
    // stored here is the handle read as "erin@example.com"; phone ids match as stored.
    if (!h.id.contains(QLatin1Char('@')) &&
        !std::any_of(h.id.cbegin(), h.id.cend(), [](QChar c) { return c.isLetter(); }))
        return 0;
    // Ordered by rowid, so when several stored ids differ only in letter case the lowest rowid
    // wins on every run.
    Sqlite3Sql named("select rowid, id from handle where service=? order by rowid");
    named.addTextParam(h.service);
    Sqlite3Cursor cursor = queryThrow(named);
    const QString wanted = h.id.toLower();
    while (cursor.moveNext())
        if (cursor.getText(QStringLiteral("id")).toLower() == wanted)
            return cursor.getInt64(0);
    return 0;
}

// The select yields 1 or no row, and no row reads as 0, so the result is true only for an existing
// link.
bool IOS6MessageDb::hasChatHandle(qint64 chat, qint64 handleRow)
{
    open();
    return statements.firstInt64(
               *this, byRows("select 1 from chat_handle_join where chat_id=? and handle_id=?", chat, handleRow)) != 0;
}

qint64 IOS6MessageDb::messageRowidByLogicHash(const _MsgMessage& message)
{
    return messageRowidByLogicHash(msgLogicHash(&message));
}

qint64 IOS6MessageDb::messageRowidByLogicHash(const QString& logicHash)
{
    open();
    // Without the logic_hash column no message can be matched by hash, and 0 reports it the same
    // way as a missing row.
    if (!tableHas(QStringLiteral("message"), QStringLiteral("logic_hash")))
        return 0;
    return statements.firstInt64(*this, byText("select rowid from message where logic_hash=?", logicHash));
}

// Counts join rows whose message still exists, so a message linked to two chats counts twice and
// one in no chat not at all.
qint64 IOS6MessageDb::messageCount()
{
    open();
    QString sql =
        QStringLiteral("select count(*) from chat_message_join as j inner join message as m on j.message_id = m.rowid");
    // Added to the ON clause of an inner join, where it filters exactly as a WHERE would, leaving
    // out messages of item_type 4.
    if (tableHas(QStringLiteral("message"), QStringLiteral("item_type")))
        sql += QStringLiteral(" and m.item_type <> 4");
    return statements.firstInt64(*this, Sqlite3Sql(sql));
}

// With REPLACE, a row that would break a uniqueness constraint of the join table is deleted first,
// instead of the statement failing.
void IOS6MessageDb::joinChatHandle(qint64 chat, qint64 handleRow)
{
    open();
    statements.execute(*this, byRows("replace into chat_handle_join(chat_id,handle_id) values(?,?)", chat, handleRow));
}

void IOS6MessageDb::joinChatMessage(qint64 chat, qint64 message)
{
    open();
    statements.execute(*this, byRows("replace into chat_message_join(chat_id,message_id) values(?,?)", chat, message));
}

void IOS6MessageDb::joinMessageAttachment(qint64 message, qint64 attachment)
{
    open();
    statements.execute(*this, byRows("replace into message_attachment_join(message_id,attachment_id) values(?,?)",
                                     message, attachment));
}

void IOS6MessageDb::setLastAddressedHandle(qint64 chat, const QString& handleId)
{
    open();
    Sqlite3Sql sql("update chat set last_addressed_handle=? where rowid=?");
    sql.addTextParam(handleId).addInt64Param(chat);
    statements.execute(*this, sql);
}

// The where clause only moves _last forward: with _last 500, a date of 400 changes nothing and 600
// stores 600, so calls in any order leave the largest date. A NULL _last never compares less, so
// this never sets it.
void IOS6MessageDb::updateChatLast(qint64 chat, int date)
{
    open();
    if (!tableHas(QStringLiteral("chat"), QStringLiteral("_last INTEGER"), Qt::CaseInsensitive))
        return;
    Sqlite3Sql sql("update chat set _last=? where rowid=? and _last < ?");
    sql.addIntParam(date).addInt64Param(chat).addIntParam(date);
    statements.execute(*this, sql);
}

// An empty country or uncanonicalized_id is left out of the row, so the column keeps its default;
// _ct_name and _photo are written only where the table declares them.
qint64 IOS6MessageDb::insertHandle(const _MsgHandle& h)
{
    open();
    Sqlite3Row row;
    row[QStringLiteral("id")] = h.id;
    if (!h.country.isEmpty())
        row[QStringLiteral("country")] = h.country;
    row[QStringLiteral("service")] = h.service;
    if (!h.uncanonicalized_id.isEmpty())
        row[QStringLiteral("uncanonicalized_id")] = h.uncanonicalized_id;
    if (tableHas(QStringLiteral("handle"), QStringLiteral("_ct_name TEXT"), Qt::CaseInsensitive))
        row[QStringLiteral("_ct_name")] = h._ct_name;
    if (tableHas(QStringLiteral("handle"), QStringLiteral("_photo BLOB"), Qt::CaseInsensitive))
        row[QStringLiteral("_photo")] = h._photo.isNull() ? QByteArray("") : h._photo;
    return insertCached(row, QStringLiteral("handle"));
}

// Writes only when the name is non-empty and the column exists, so an empty name never clears a
// stored one.
void IOS6MessageDb::updateHandleContact(qint64 handleRow, const _MsgHandle& h)
{
    open();
    if (h._ct_name.isEmpty() ||
        !tableHas(QStringLiteral("handle"), QStringLiteral("_ct_name TEXT"), Qt::CaseInsensitive))
        return;
    const bool withPhoto = tableHas(QStringLiteral("handle"), QStringLiteral("_photo BLOB"), Qt::CaseInsensitive);
    // Numbered parameters let each value serve twice with one binding: text, blob and rowid fill
    // ?1, ?2, ?3, or text and rowid fill ?1, ?2. "is not" treats NULL as a value, so the update
    // skips rows already equal, NULL included.
    Sqlite3Sql sql(withPhoto ? "update handle set _ct_name=?1, _photo=?2 where rowid=?3 and "
                               "(_ct_name is not ?1 or _photo is not ?2)"
                             : "update handle set _ct_name=?1 where rowid=?2 and _ct_name is not ?1");
    sql.addTextParam(h._ct_name);
    if (withPhoto)
        sql.addBlobParam(h._photo.isNull() ? QByteArray("") : h._photo);
    sql.addInt64Param(handleRow);
    statements.execute(*this, sql);
}

// Columns every schema has go in unconditionally, those that only some schemas have go through
// putIfColumn, and optional text goes in only when non-empty. A logicHash passed in is stored as
// given; an empty one is computed from m.
qint64 IOS6MessageDb::insertMessage(const _MsgMessage& m, qint64 handleRow, qint64 otherHandle,
                                    const QString& logicHash)
{
    open();
    const QString table = QStringLiteral("message");
    Sqlite3Row row;
    const auto put = [&row](const char* column, const QVariant& value) { row[QLatin1String(column)] = value; };
    const auto putIfColumn = [&](const char* column, const QVariant& value) {
        if (tableHas(table, QLatin1String(column)))
            put(column, value);
    };
    put("guid", m.guid);
    put("text", m.text);
    put("replace", m.replace);
    if (!m.service_center.isEmpty())
        put("service_center", m.service_center);
    put("handle_id", handleRow);
    if (!m.subject.isEmpty())
        put("subject", m.subject);
    if (!m.country.isEmpty())
        put("country", m.country);
    if (!m.attributedBody.isEmpty())
        put("attributedBody", m.attributedBody);
    put("version", m.version);
    put("type", m.type);
    put("service", m.service);
    put("account", m.account);
    put("account_guid", m.account_guid);
    put("error", m.error);
    put("date", m.date);
    put("date_read", m.date_read);
    put("date_delivered", m.date_delivered);
    put("is_delivered", m.is_delivered);
    put("is_finished", m.is_finished);
    put("is_emote", m.is_emote);
    put("is_from_me", m.is_from_me);
    put("is_empty", m.is_empty);
    put("is_delayed", m.is_delayed);
    put("is_auto_reply", m.is_auto_reply);
    put("is_prepared", m.is_prepared);
    put("is_read", m.is_read);
    put("is_system_message", m.is_system_message);
    put("is_sent", m.is_sent);
    put("has_dd_results", m.has_dd_results);
    put("is_service_message", m.is_service_message);
    put("is_forward", m.is_forward);
    put("was_downgraded", m.was_downgraded);
    put("is_archive", m.is_archive);
    put("cache_has_attachments", m.cache_has_attachments);
    put("cache_roomnames", m.cache_roomnames);
    put("was_data_detected", m.was_data_detected);
    put("was_deduplicated", m.was_deduplicated);
    putIfColumn("is_audio_message", m.is_audio_message);
    putIfColumn("is_played", m.is_played);
    putIfColumn("date_played", m.date_played);
    putIfColumn("item_type", m.item_type);
    // Zero or a negative otherHandle means none, and the column keeps its default.
    if (otherHandle > 0)
        putIfColumn("other_handle", otherHandle);
    if (!m.group_title.isEmpty())
        putIfColumn("group_title", m.group_title);
    putIfColumn("group_action_type", m.group_action_type);
    putIfColumn("share_status", m.share_status);
    putIfColumn("share_direction", m.share_direction);
    putIfColumn("is_expirable", m.is_expirable);
    putIfColumn("expire_state", m.expire_state);
    putIfColumn("message_action_type", m.message_action_type);
    if (tableHas(table, QStringLiteral("logic_hash")))
        put("logic_hash", logicHash.isEmpty() ? msgLogicHash(&m) : logicHash);
    return insertCached(row, table);
}

// user_info and transfer_name need both the column and a non-empty value; total_bytes needs only
// the column.
qint64 IOS6MessageDb::insertAttachment(const _MsgAttachment& a)
{
    open();
    const QString table = QStringLiteral("attachment");
    Sqlite3Row row;
    row[QStringLiteral("guid")] = a.guid;
    row[QStringLiteral("filename")] = a.filename;
    row[QStringLiteral("uti")] = a.uti;
    row[QStringLiteral("mime_type")] = a.mime_type;
    row[QStringLiteral("created_date")] = a.created_date;
    row[QStringLiteral("start_date")] = a.start_date;
    row[QStringLiteral("transfer_state")] = a.transfer_state;
    row[QStringLiteral("is_outgoing")] = a.is_outgoing;
    if (tableHas(table, QStringLiteral("user_info")) && !a.user_info.isEmpty())
        row[QStringLiteral("user_info")] = a.user_info;
    if (tableHas(table, QStringLiteral("transfer_name")) && !a.transfer_name.isEmpty())
        row[QStringLiteral("transfer_name")] = a.transfer_name;
    if (tableHas(table, QStringLiteral("total_bytes")))
        row[QStringLiteral("total_bytes")] = a.total_bytes;
    return insertCached(row, table);
}

// Throws before writing anything unless service_name is exactly SMS or iMessage. Otherwise it
// inserts the chat, then finds or inserts each of its handles and links it to the chat.
qint64 IOS6MessageDb::insertChat(const _MsgChat& chat)
{
    open();
    if (chat.service_name != QLatin1String("SMS") && chat.service_name != QLatin1String("iMessage"))
        throw std::runtime_error(QStringLiteral("IOS6MessageDb::insertChat, invalid chat, service_name:%1")
                                     .arg(chat.service_name)
                                     .toStdString());
    const QString table = QStringLiteral("chat");
    Sqlite3Row row;
    row[QStringLiteral("guid")] = chat.guid;
    row[QStringLiteral("style")] = chat.style;
    row[QStringLiteral("state")] = chat.state;
    if (!chat.account_id.isEmpty())
        row[QStringLiteral("account_id")] = chat.account_id;
    row[QStringLiteral("chat_identifier")] = chat.chat_identifier;
    row[QStringLiteral("service_name")] = chat.service_name;
    if (!chat.room_name.isEmpty())
        row[QStringLiteral("room_name")] = chat.room_name;
    row[QStringLiteral("account_login")] = chat.account_login;
    row[QStringLiteral("is_archived")] = chat.is_archived;
    if (tableHas(table, QStringLiteral("display_name")) && !chat.display_name.isEmpty())
        row[QStringLiteral("display_name")] = chat.display_name;
    if (tableHas(table, QStringLiteral("group_id")))
        row[QStringLiteral("group_id")] = chat.group_id.isEmpty() ? md5Guid(chat.guid.toUtf8()) : chat.group_id;
    const qint64 chatRowid = insertCached(row, table);

    // Key order, so that the handles of a new chat get their rowids the same way every run.
    for (const _MsgHandle* h : valuesInKeyOrder(chat.chatHandles)) {
        // this-> is required: the local variable named handleRowid is already in scope within its
        // own initializer and hides the member function.
        qint64 handleRowid = this->handleRowid(*h);
        if (handleRowid == 0)
            handleRowid = insertHandle(*h);
        joinChatHandle(chatRowid, handleRowid);
    }
    return chatRowid;
}

// A one-message call with no callback, so the placeholder moves and the final cleanup run for a
// single message too.
void IOS6MessageDb::deleteMessage(const _MsgMessage& message)
{
    // The record is only read.
    deleteMessages(MsgMessageList{const_cast<_MsgMessage*>(&message)}, nullptr);
}

// The trigger clean_orphaned_messages scans the whole message table for every chat_message_join
// row deleted, clean_orphaned_attachments message_attachment_join for every link deleted. So the
// links of a deleted message are not deleted but moved, with UPDATE OR REPLACE, to placeholder
// ids below every stored one: the chat links fold into one row, the attachment links into one row
// per attachment; rows that REPLACE removes fire no delete trigger while recursive triggers are
// off, as on every connection of the program. After the last message the attachments left without
// a link go in one statement and the placeholder rows are deleted: each trigger runs once. The
// rows left are those the statements of deleteMessage leave message by message, since what the
// triggers remove depends only on which rows are gone, not on when.
void IOS6MessageDb::deleteMessages(const MsgMessageList& messages, const std::function<void(int)>& beforeEach)
{
    open();
    // An empty list returns before the placeholder ids are queried and before any statement runs.
    if (messages.isEmpty())
        return;
    // Subtracts one from a single-value query. Each query starts from min(0, ...) and reads an
    // empty table as 0, so the result is at most -1: smallest ids 1 give -1, and a stored -3 gives
    // -4.
    const auto below = [this](const char* sql) { return statements.firstInt64(*this, Sqlite3Sql(sql)) - 1; };
    // Also below the message_id values of both join tables, so the placeholder never matches a
    // link to a real message or one left behind.
    const qint64 noMessage = below("select min(0, ifnull((select min(ROWID) from message), 0), ifnull((select "
                                   "min(message_id) from chat_message_join), 0), ifnull((select min(message_id) from "
                                   "message_attachment_join), 0))");
    const qint64 noChat = below("select min(0, ifnull((select min(ROWID) from chat), 0), ifnull((select min(chat_id) "
                                "from chat_message_join), 0))");
    const qint64 noAttachment = below("select min(0, ifnull((select min(ROWID) from attachment), 0))");

    // beforeEach receives the index, 0 to size-1, before that message's rows are touched.
    for (int i = 0; i < messages.size(); ++i) {
        if (beforeEach)
            beforeEach(i);
        const _MsgMessage& message = *messages.at(i);
        const qint64 rowid = message.rowid;
        statements.execute(*this, Sqlite3Sql("DELETE FROM message WHERE rowid=?").addInt64Param(rowid));
        // Every chat link of the message becomes (noChat, noMessage); from the second message on,
        // OR REPLACE drops the row already there, so one placeholder row stays.
        statements.execute(*this, Sqlite3Sql("UPDATE OR REPLACE chat_message_join SET chat_id=?, message_id=? "
                                             "WHERE message_id=?")
                                      .addInt64Param(noChat)
                                      .addInt64Param(noMessage)
                                      .addInt64Param(rowid));
        // attachment_id is kept, so one placeholder row stays per attachment, which the statement
        // below needs in order to find unlinked attachments.
        statements.execute(*this,
                           Sqlite3Sql("UPDATE OR REPLACE message_attachment_join SET message_id=? WHERE message_id=?")
                               .addInt64Param(noMessage)
                               .addInt64Param(rowid));
        // Links already moved to noChat no longer count, so a chat whose last message this was has
        // no join row left and is deleted now. A message without msgChat skips this.
        if (message.msgChat) {
            const qint64 chat = message.msgChat->rowid;
            statements.execute(*this, byRows("DELETE FROM chat WHERE rowid=? and (SELECT 1 from chat_message_join "
                                             "WHERE chat_id=? LIMIT 1) IS NULL",
                                             chat, chat));
        }
    }

    // The one run of clean_orphaned_messages.
    statements.execute(*this,
                       byRows("DELETE FROM chat_message_join WHERE chat_id=? AND message_id=?", noChat, noMessage));
    // clean_orphaned_attachments' work for all the unlinked attachments at once; then their
    // folded links become one row, whose deletion finds no attachment and no message.
    statements.execute(*this, byRows("DELETE FROM attachment WHERE ROWID IN (SELECT attachment_id FROM "
                                     "message_attachment_join WHERE message_id=?) AND ROWID NOT IN (SELECT "
                                     "attachment_id FROM message_attachment_join WHERE message_id IS NOT ? AND "
                                     "attachment_id IS NOT NULL)",
                                     noMessage, noMessage));
    // Folds every placeholder attachment link into the single row (noAttachment, noMessage).
    statements.execute(*this, byRows("UPDATE OR REPLACE message_attachment_join SET attachment_id=? WHERE message_id=?",
                                     noAttachment, noMessage));
    // noAttachment and noMessage are below every stored ROWID, so the trigger this deletion fires
    // finds no attachment and no message to remove.
    statements.execute(*this, byRows("DELETE FROM message_attachment_join WHERE message_id=? AND attachment_id=?",
                                     noMessage, noAttachment));
}
