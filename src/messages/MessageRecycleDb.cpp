/*
 * Stores message and handle rows carved by the deleted-row scans in a SQLite file, reads them
 * back, and turns them into chats, handles and messages of a message store. Every instance method
 * calls open() first, so the file is opened or created on first use. insertMessage, messageRowid
 * and updateMessageChat work on the message table, and recycledMessages returns the rows not
 * marked is_skip. buildChats then places those rows in the store. It reuses chats already in the
 * store that have the same identifier and service, and otherwise creates SMS or iMessage chats
 * under fresh negative keys.
 */
#include "MessageRecycleDb.h"

#include "MsgHelpers.h"
#include <RegularFile.h>

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <stdexcept>

namespace {

// recycledMessages gives each row the key kMessageKeyBase minus its ROWID, so ROWID 1 becomes
// -2047483649 and ROWID 5 becomes -2047483653. A larger ROWID always gives a lower key, and two
// rows never share a key.
constexpr qint64 kMessageKeyBase = -2047483648LL;

// Matches five hyphen-separated groups of 8, 4, 4, 4 and 12 ASCII letters or digits, not only hex
// digits. The function-local static compiles the pattern once and shares it between insertMessage
// and newIMessageChat.
const QRegularExpression& guidPattern()
{
    static const QRegularExpression pattern(
        QStringLiteral("^[a-zA-Z0-9]{8}\\-[a-zA-Z0-9]{4}\\-[a-zA-Z0-9]{4}\\-[a-zA-Z0-9]{4}\\-[a-zA-Z0-9]{12}$"));
    return pattern;
}

// Column names in the same order as the fields in flagField's array. Index i in one must be the
// same flag as index i in the other, because insertMessage and recycledMessages walk both together
// from 0 to 15.
const char* const kFlagColumns[] = {
    "is_delivered",       "is_finished", "is_emote",       "is_from_me",        "is_empty", "is_delayed",
    "is_auto_reply",      "is_prepared", "is_read",        "is_system_message", "is_sent",  "has_dd_results",
    "is_service_message", "is_forward",  "was_downgraded", "is_archive"};

// Returns a pointer to the i-th of the 16 flag fields of m, so callers can read or write flags in
// a loop. i must be in 0..15, since the array is not bounds-checked.
int* flagField(_MsgMessage& m, int i)
{
    int* fields[] = {&m.is_delivered, &m.is_finished,    &m.is_emote,           &m.is_from_me, &m.is_empty,
                     &m.is_delayed,   &m.is_auto_reply,  &m.is_prepared,        &m.is_read,    &m.is_system_message,
                     &m.is_sent,      &m.has_dd_results, &m.is_service_message, &m.is_forward, &m.was_downgraded,
                     &m.is_archive};
    return fields[i];
}

} // namespace

// Builds the message, chat and handle tables, each with a src_rowid column that keeps the scanned
// row's id. message.is_skip hides a row from recycledMessages, and the chat_identifier index leads
// with is_skip to serve that filter. guid is UNIQUE NOT NULL, and handle is UNIQUE on (id,
// service).
QString MessageRecycleDb::createScript = QStringLiteral(
    "CREATE TABLE message (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, guid TEXT UNIQUE NOT NULL, text TEXT, "
    "replace INTEGER DEFAULT 0, service_center TEXT, handle_id INTEGER DEFAULT 0, subject TEXT, country TEXT, "
    "attributedBody BLOB, version INTEGER DEFAULT 0, type INTEGER DEFAULT 0, service TEXT, account TEXT, "
    "account_guid TEXT, error INTEGER DEFAULT 0, date INTEGER, date_read INTEGER, date_delivered INTEGER, "
    "is_delivered INTEGER DEFAULT 0, is_finished INTEGER DEFAULT 0, is_emote INTEGER DEFAULT 0, "
    "is_from_me INTEGER DEFAULT 0, is_empty INTEGER DEFAULT 0, is_delayed INTEGER DEFAULT 0, "
    "is_auto_reply INTEGER DEFAULT 0, is_prepared INTEGER DEFAULT 0, is_read INTEGER DEFAULT 0, "
    "is_system_message INTEGER DEFAULT 0, is_sent INTEGER DEFAULT 0, has_dd_results INTEGER DEFAULT 0, "
    "is_service_message INTEGER DEFAULT 0, is_forward INTEGER DEFAULT 0, was_downgraded INTEGER DEFAULT 0, "
    "is_archive INTEGER DEFAULT 0, cache_has_attachments INTEGER DEFAULT 0, cache_roomnames TEXT, "
    "was_data_detected INTEGER DEFAULT 0, was_deduplicated INTEGER DEFAULT 0, chat_identifier TEXT, handle TEXT, "
    "src_rowid INTEGER, is_skip INTEGER NOT NULL DEFAULT 0);"
    "CREATE INDEX message_idx_chat_identifier on message(is_skip, chat_identifier, date);"
    "CREATE INDEX message_idx_chat_date on message(date);"
    "CREATE INDEX message_idx_handle_id on message(handle_id);"
    "CREATE INDEX message_idx_src_rowid on message(src_rowid);"
    "CREATE TABLE chat (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, guid TEXT UNIQUE NOT NULL, style INTEGER, "
    "state INTEGER, account_id TEXT, properties BLOB, chat_identifier TEXT, service_name TEXT, room_name TEXT, "
    "account_login TEXT, is_archived INTEGER DEFAULT 0, last_addressed_handle TEXT, display_name TEXT, "
    "src_rowid INTEGER);"
    "CREATE INDEX chat_idx_identifier ON chat(chat_identifier);"
    "CREATE INDEX chat_idx_src_rowid ON chat(src_rowid);"
    "CREATE TABLE handle (ROWID INTEGER PRIMARY KEY AUTOINCREMENT UNIQUE, id TEXT NOT NULL, country TEXT, "
    "service TEXT NOT NULL, uncanonicalized_id TEXT, src_rowid INTEGER, UNIQUE (id, service));"
    "CREATE INDEX handle_idx_src_rowid ON handle(src_rowid);");

MessageRecycleDb::~MessageRecycleDb() = default;

void MessageRecycleDb::open()
{
    if (isOpen())
        return;
    // An existing file is opened as it stands, with no check of its schema. Only a missing file is
    // created and given the script.
    if (QFileInfo::exists(path)) {
        openDatabaseFile(*this, path, 2);
        return;
    }
    openDatabaseFile(*this, path, 6);
    // One transaction, and no file at all when it fails: a half-made file would be used as it
    // stands by every later open.
    QString error;
    if (exec(QStringLiteral("BEGIN;") + createScript + QStringLiteral("COMMIT;"), error) != 0) {
        close();
        QFile::remove(path);
        // The rollback journal is removed with the file, so the next open sees no trace and
        // creates the database again.
        QFile::remove(path + QStringLiteral("-journal"));
        throw std::runtime_error(QStringLiteral("create MessageRecycleDb error. %1").arg(error).toUtf8().toStdString());
    }
}

qint64 MessageRecycleDb::insertHandle(const _MsgHandle& handleRec, qint64 srcRowid)
{
    open();
    Sqlite3Row row;
    row[QStringLiteral("id")] = handleRec.id;
    row[QStringLiteral("country")] = handleRec.country;
    row[QStringLiteral("service")] = handleRec.service;
    row[QStringLiteral("uncanonicalized_id")] = handleRec.uncanonicalized_id;
    // A srcRowid of zero or below is left out of the row, so the column stays NULL.
    if (srcRowid > 0)
        row[QStringLiteral("src_rowid")] = qlonglong(srcRowid);
    return insertRow(row, QStringLiteral("handle"));
}

qint64 MessageRecycleDb::handleRowid(const _MsgHandle& handleRec)
{
    open();
    Sqlite3Cursor cursor = queryThrow(Sqlite3Sql("select rowid from handle where id=? and service=?")
                                          .addTextParam(handleRec.id)
                                          .addTextParam(handleRec.service));
    // Returns the first matching ROWID, or 0 when no handle has this id and service.
    return cursor.moveNext() ? cursor.getInt64(0) : 0;
}

_MsgHandle MessageRecycleDb::handleBySrcRowid(qint64 srcRowid)
{
    open();
    _MsgHandle handleRec;
    Sqlite3Cursor cursor =
        queryThrow(Sqlite3Sql(QStringLiteral("select * from handle where src_rowid=%1").arg(srcRowid)));
    if (cursor.moveNext()) {
        // The returned rowid is the row's src_rowid rather than its own ROWID, and country is not
        // read. When no row matches, the default-constructed handle is returned.
        handleRec.rowid = cursor.getInt64(QStringLiteral("src_rowid"));
        handleRec.id = cursor.getText(QStringLiteral("id"));
        handleRec.service = cursor.getText(QStringLiteral("service"));
        handleRec.uncanonicalized_id = cursor.getText(QStringLiteral("uncanonicalized_id"));
    }
    return handleRec;
}

QList<_MsgHandle> MessageRecycleDb::handles()
{
    open();
    QList<_MsgHandle> out;
    Sqlite3Cursor cursor = queryThrow(Sqlite3Sql("select * from handle"));
    while (cursor.moveNext()) {
        _MsgHandle handleRec;
        // Unlike handleBySrcRowid, each handle here carries its own ROWID.
        handleRec.rowid = cursor.getInt64(QStringLiteral("ROWID"));
        handleRec.id = cursor.getText(QStringLiteral("id"));
        handleRec.service = cursor.getText(QStringLiteral("service"));
        handleRec.uncanonicalized_id = cursor.getText(QStringLiteral("uncanonicalized_id"));
        out.append(handleRec);
    }
    return out;
}

qint64 MessageRecycleDb::insertMessage(const _MsgMessage& m, const QString& chatIdentifier, const QString& handleRec,
                                       qint64 srcRowid)
{
    open();
    // One text for every message, so that its statement is prepared once; an empty optional
    // value binds NULL, the column's default.
    static const QString sql = [] {
        QStringList columns = {
            QStringLiteral("guid"),           QStringLiteral("text"),           QStringLiteral("replace"),
            QStringLiteral("service_center"), QStringLiteral("handle_id"),      QStringLiteral("subject"),
            QStringLiteral("country"),        QStringLiteral("attributedBody"), QStringLiteral("version"),
            QStringLiteral("type"),           QStringLiteral("service"),        QStringLiteral("account"),
            QStringLiteral("account_guid"),   QStringLiteral("error"),          QStringLiteral("date"),
            QStringLiteral("date_read"),      QStringLiteral("date_delivered")};
        for (const char* flag : kFlagColumns)
            columns << QString::fromLatin1(flag);
        columns << QStringLiteral("cache_has_attachments") << QStringLiteral("cache_roomnames")
                << QStringLiteral("was_data_detected") << QStringLiteral("was_deduplicated")
                << QStringLiteral("chat_identifier") << QStringLiteral("handle") << QStringLiteral("src_rowid");
        QStringList marks;
        marks.fill(QStringLiteral("?"), columns.size());
        return QStringLiteral("INSERT INTO message (\"%1\") VALUES (%2)")
            .arg(columns.join(QLatin1String("\", \"")), marks.join(QLatin1String(", ")));
    }();
    const auto optionalText = [](Sqlite3Sql& insert, const QString& value) -> Sqlite3Sql& {
        return value.isEmpty() ? insert.addNullParam() : insert.addTextParam(value);
    };
    Sqlite3Sql insert(sql);
    // A guid that does not match guidPattern, including an empty one, is replaced by a new random
    // one. This keeps the column's UNIQUE NOT NULL rule for malformed input.
    insert.addTextParam(guidPattern().match(m.guid).hasMatch() ? m.guid : randomGuid())
        .addTextParam(m.text)
        .addIntParam(m.replace);
    optionalText(insert, m.service_center).addInt64Param(m.handle_id);
    optionalText(insert, m.subject);
    optionalText(insert, m.country);
    if (m.attributedBody.isEmpty())
        insert.addNullParam();
    else
        insert.addBlobParam(m.attributedBody);
    insert.addIntParam(m.version)
        .addIntParam(m.type)
        .addTextParam(m.service)
        .addTextParam(m.account)
        .addTextParam(m.account_guid)
        .addIntParam(m.error)
        .addIntParam(m.date)
        .addIntParam(m.date_read)
        .addIntParam(m.date_delivered);
    // flagField takes a non-const message, so the flags are read through a copy of the const
    // argument.
    _MsgMessage copy = m;
    for (int i = 0; i < 16; ++i)
        insert.addIntParam(*flagField(copy, i));
    // cache_has_attachments is derived from whether msgAttachments holds any entry, not from the
    // message's own field.
    insert.addIntParam(m.msgAttachments.isEmpty() ? 0 : 1)
        .addTextParam(m.cache_roomnames)
        .addIntParam(m.was_data_detected)
        .addIntParam(m.was_deduplicated)
        .addTextParam(chatIdentifier)
        .addTextParam(handleRec);
    if (srcRowid > 0)
        insert.addInt64Param(srcRowid);
    else
        insert.addNullParam();
    executeThrow(insert);
    // The ROWID SQLite assigned to the new row. recycledMessages later turns it into a store key.
    return lastInsertId();
}

qint64 MessageRecycleDb::messageRowid(const _MsgMessage& m)
{
    open();
    // The OR lets a message with a different guid still match a stored row with the same date,
    // direction and text. Only the first row found is used.
    Sqlite3Cursor cursor =
        queryThrow(Sqlite3Sql("select rowid from message where guid=? or (date=? and is_from_me=? and text=?)")
                       .addTextParam(m.guid)
                       .addIntParam(m.date)
                       .addIntParam(m.is_from_me)
                       .addTextParam(m.text));
    return cursor.moveNext() ? cursor.getInt64(0) : 0;
}

void MessageRecycleDb::updateMessageChat(const _MsgMessage& m, const QString& chatIdentifier, const QString& handleRec)
{
    const qint64 rowid = messageRowid(m);
    // Messages with no stored row are left alone, and nothing is inserted.
    if (rowid == 0)
        return;
    executeThrow(Sqlite3Sql("update message set chat_identifier=?, handle=? where rowid=?")
                     .addTextParam(chatIdentifier)
                     .addTextParam(handleRec)
                     .addInt64Param(rowid));
}

QList<_RecycledMessage> MessageRecycleDb::recycledMessages()
{
    open();
    QList<_RecycledMessage> out;
    // Rows with is_skip set are left out. src_rowid, chat and handle pointers are not read here;
    // buildChats fills them in.
    Sqlite3Cursor c = queryThrow(Sqlite3Sql("select * from message where is_skip=0"));
    while (c.moveNext()) {
        _RecycledMessage r;
        _MsgMessage& m = r.message;
        m.rowid = kMessageKeyBase - c.getInt64(QStringLiteral("ROWID"));
        m.guid = c.getText(QStringLiteral("guid"));
        m.text = c.getText(QStringLiteral("text"));
        m.replace = c.getInt(QStringLiteral("replace"));
        m.service_center = c.getText(QStringLiteral("service_center"));
        m.handle_id = c.getInt64(QStringLiteral("handle_id"));
        m.subject = c.getText(QStringLiteral("subject"));
        m.country = c.getText(QStringLiteral("country"));
        m.attributedBody = c.getBlob(QStringLiteral("attributedBody"));
        m.version = c.getInt(QStringLiteral("version"));
        m.type = c.getInt(QStringLiteral("type"));
        m.service = c.getText(QStringLiteral("service"));
        m.account = c.getText(QStringLiteral("account"));
        m.account_guid = c.getText(QStringLiteral("account_guid"));
        m.error = c.getInt(QStringLiteral("error"));
        m.date = c.getInt(QStringLiteral("date"));
        m.date_read = c.getInt(QStringLiteral("date_read"));
        m.date_delivered = c.getInt(QStringLiteral("date_delivered"));
        for (int i = 0; i < 16; ++i)
            *flagField(m, i) = c.getInt(QString::fromLatin1(kFlagColumns[i]));
        m.cache_has_attachments = c.getInt(QStringLiteral("cache_has_attachments"));
        m.cache_roomnames = c.getText(QStringLiteral("cache_roomnames"));
        m.was_data_detected = c.getInt(QStringLiteral("was_data_detected"));
        m.was_deduplicated = c.getInt(QStringLiteral("was_deduplicated"));
        // isRecycled makes near() in the helpers return false, so these messages are ordered only
        // by date.
        m.isRecycled = true;
        r.chat_identifier = c.getText(QStringLiteral("chat_identifier"));
        r.handle = c.getText(QStringLiteral("handle"));
        out.append(r);
    }
    return out;
}

// The chat and its single handle share one key in the store's chats and handles maps. The handle
// is registered in chatHandles under the address, and the guid reads "SMS;-;" followed by the
// address.
_MsgChat* MessageRecycleDb::newSmsChat(const MsgStorePtr& store, qint64 key, const QString& address)
{
    auto* chat = new _MsgChat;
    chat->rowid = key;
    chat->style = 45;
    chat->state = 3;
    chat->guid = QStringLiteral("SMS;-;%1").arg(address);
    chat->chat_identifier = address;
    chat->service_name = QStringLiteral("SMS");
    chat->account_login = QStringLiteral("E:");
    store->chats.insert(key, chat);
    auto* handleRec = new _MsgHandle;
    handleRec->rowid = key;
    handleRec->service = QStringLiteral("SMS");
    handleRec->id = address;
    store->handles.insert(key, handleRec);
    chat->chatHandles.insert(address, handleRec);
    return chat;
}

namespace {

_MsgChat* newIMessageChat(const MsgStorePtr& store, qint64 key, const QString& identifier, const _MsgMessage& m)
{
    auto* chat = new _MsgChat;
    chat->rowid = key;
    chat->_last = 0;
    chat->style = 45;
    chat->state = 3;
    chat->guid = QStringLiteral("iMessage;-;%1").arg(identifier);
    chat->chat_identifier = identifier;
    chat->service_name = QStringLiteral("iMessage");
    // account_id is the message's account_guid when it has the GUID shape. Otherwise it is an
    // MD5-based GUID of the identifier, so the same identifier always gives the same id.
    chat->account_id = guidPattern().match(m.account_guid).hasMatch() ? m.account_guid : md5Guid(identifier.toUtf8());
    chat->account_login = m.account;
    store->chats.insert(key, chat);
    auto* handleRec = new _MsgHandle;
    handleRec->rowid = key;
    handleRec->service = QStringLiteral("iMessage");
    handleRec->id = identifier;
    store->handles.insert(key, handleRec);
    chat->chatHandles.insert(identifier, handleRec);
    return chat;
}

// The first handle of a chat in a fixed order (the hash's own order is not stable across runs).
_MsgHandle* firstHandle(const _MsgChat* chat)
{
    if (chat->chatHandles.isEmpty())
        return nullptr;
    // Keys are sorted by QString's order, and the handle under the smallest key is returned. An
    // empty chat gives nullptr.
    QStringList ids = chat->chatHandles.keys();
    std::sort(ids.begin(), ids.end());
    return chat->chatHandles.value(ids.first());
}

} // namespace

void MessageRecycleDb::buildChats(const MsgStorePtr& store, const QList<_RecycledMessage>& messages)
{
    QHash<QString, _MsgChat*> imessageIndex;
    QHash<QString, _MsgChat*> smsIndex;
    // Chat and handle keys: below every key in the store, so none meets a live record or another
    // recycled chat (keys derived from handle_id collide, every iOS 5 message has handle_id 0).
    qint64 nextKey = -2047483647LL;
    // The existing chats are indexed by identifier, split into iMessage and everything else. Null
    // chat entries still take part in the lowest-key scan.
    for (auto it = store->chats.cbegin(); it != store->chats.cend(); ++it) {
        // Example: if the store's lowest key is -5, nextKey stays -2047483647 and the first new
        // chat gets -2047483648. If the store already holds -2047483650, the first new key is
        // -2047483651.
        nextKey = qMin(nextKey, it.key());
        if (!it.value())
            continue;
        if (it.value()->service_name.compare(QLatin1String("iMessage"), Qt::CaseInsensitive) == 0)
            imessageIndex.insert(it.value()->chat_identifier, it.value());
        else
            smsIndex.insert(it.value()->chat_identifier, it.value());
    }
    for (auto it = store->handles.cbegin(); it != store->handles.cend(); ++it)
        nextKey = qMin(nextKey, it.key());

    for (const _RecycledMessage& record : messages) {
        const _MsgMessage& source = record.message;
        // A message whose key is already in the store is skipped, so calling buildChats again with
        // the same list adds nothing twice.
        if (store->messages.contains(source.rowid))
            continue;
        QString identifier = record.chat_identifier;
        _MsgChat* chat = nullptr;
        bool byAddress = false;
        if (identifier.isEmpty()) {
            // A row with no chat identifier goes to an SMS chat named after its handle_id. For
            // example, handle_id 7 gives "unknown7", and every row with that handle_id shares the
            // chat.
            identifier = QStringLiteral("%1%2").arg(QStringLiteral("unknown")).arg(source.handle_id);
            chat = smsIndex.value(identifier);
            byAddress = true;
        } else if (source.service.compare(QLatin1String("iMessage"), Qt::CaseInsensitive) == 0) {
            chat = imessageIndex.value(identifier);
        } else {
            chat = smsIndex.value(identifier);
        }
        // A chat that holds the guid already keeps its own message.
        if (chat && chat->chatMessages.contains(source.guid))
            continue;
        if (!chat) {
            // A pre-decrement, so each new chat and its handle take the next key below every key
            // used so far.
            const qint64 key = --nextKey;
            if (!byAddress && source.service.compare(QLatin1String("iMessage"), Qt::CaseInsensitive) == 0) {
                chat = newIMessageChat(store, key, identifier, source);
                imessageIndex.insert(identifier, chat);
            } else {
                chat = newSmsChat(store, key, identifier);
                smsIndex.insert(identifier, chat);
            }
        }
        auto* m = new _MsgMessage(source);
        store->messages.insert(m->rowid, m);
        // src_rowid becomes the positive counterpart of the negative store key.
        m->src_rowid = -m->rowid;
        m->msgChat = chat;
        if (m->date > chat->_last)
            chat->_last = m->date;
        // A chat made by address, or one with a single handle, gets its first handle in key order.
        // Otherwise the handle whose id equals the scanned handle text is used; if none matches,
        // the handle copied from the source stays as it was.
        if (byAddress || chat->chatHandles.size() == 1)
            m->msgHandle = firstHandle(chat);
        else
            for (_MsgHandle* h : std::as_const(chat->chatHandles))
                if (h && h->id == record.handle)
                    m->msgHandle = h;
        // Keyed by guid, so a later record with the same guid in this chat is skipped by the check
        // above.
        chat->chatMessages.insert(m->guid, m);
    }
}
