/*
 * Reads a layout-5 message database (sms.db below file-relay) into a message store. SMS chats come
 * from msg_group and group_member, iMessage chats from madrid_chat with handles from its
 * participants plist, and messages from message, with iMessage attachments from madrid_attachment
 * and MMS parts from msg_pieces. messages() calls chats() itself, so every row can find its chat.
 * Both call open(), which opens the file once and caches each table's SQL so that optional tables
 * can be tested. Rows already in the store are skipped, so repeated calls add only what is
 * missing.
 */
#include "IOS5MessageDb.h"

#include "MsgHelpers.h"

#include <DataFolders.h>
#include <PlistNode.h>
#include <RegularFile.h>
#include <WholeFile.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QtDebug>

namespace {

// Subtracted from an SMS message row's date; the chats query subtracts the same amount from
// last_date.
constexpr qint64 kUnixToApple = 978307200;
// Cloned part messages get this value minus the part's rowid, which is negative for every positive
// part rowid.
constexpr qint64 kPartCopyBase = -1647483648LL;
const QString kRowid = QStringLiteral("rowid");
const QChar kObjectReplacement(0xFFFC);

// Backs the SQL function read(x), registered by open(): it gives 1 when x is nonzero and 0
// otherwise.
void readFunction(sqlite3_context* context, int, sqlite3_value** values)
{
    sqlite3_result_int(context, sqlite3_value_int(values[0]) != 0 ? 1 : 0);
}

void warnIndex(const std::exception& e)
{
    qWarning().noquote()
        << QStringLiteral("IOS5MessageDb::chats, IOSContactsMemDb error. %1").arg(QString::fromUtf8(e.what()));
}

const QRegularExpression& guidPattern()
{
    // Function-local static: a thread-safe one-time initialisation.
    static const QRegularExpression pattern(
        QStringLiteral("[a-zA-Z0-9]{8}\\-[a-zA-Z0-9]{4}\\-[a-zA-Z0-9]{4}\\-[a-zA-Z0-9]{4}\\-[a-zA-Z0-9]{12}"));
    return pattern;
}

// Blanks every byte that is not an ASCII letter, a digit or '-', so binary plist bytes around a
// guid cannot run into it. It then collects every 8-4-4-4-12 match in order. The text keeps the
// blob's length, so index i maps to byte i.
QStringList attachmentGuids(const QByteArray& info)
{
    QString text(info.size(), QLatin1Char(' '));
    for (int i = 0; i < info.size(); ++i) {
        const char c = info.at(i);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-')
            text[i] = QLatin1Char(c);
    }
    QStringList guids;
    auto it = guidPattern().globalMatch(text);
    while (it.hasNext())
        guids.append(it.next().captured(0));
    return guids;
}

} // namespace

// The database path is var/mobile/Library/SMS/sms.db below the folder's file-relay. The contact
// index and the country library both take homeMcc.
IOS5MessageDb::IOS5MessageDb(const QDir& databaseFolder, const QString& homeMcc)
    : fileRelayDir(databaseFolder.absoluteFilePath(QStringLiteral("file-relay"))),
      contactIndex(databaseFolder, homeMcc), recycleBin(databaseFolder.absoluteFilePath(QStringLiteral("recycle.db"))),
      countryLib(homeMcc), dbPath(fileRelayDir.absoluteFilePath(QStringLiteral("var/mobile/Library/SMS/sms.db")))
{
}

IOS5MessageDb::~IOS5MessageDb() = default;

void IOS5MessageDb::open()
{
    // Safe to call repeatedly, as every public reader does; only the first call opens and caches.
    if (isOpen())
        return;
    openDatabaseFile(*this, dbPath, 2, fileRelayDir.absolutePath());
    // Registered right after opening and before any query, so statements that name read() can be
    // prepared.
    sqlite3_create_function_v2(handle, "read", 1, SQLITE_ANY, nullptr, readFunction, nullptr, nullptr, nullptr);
    // Caches each table's name with its CREATE SQL; optional tables such as madrid_chat and
    // madrid_attachment are later tested with tableSql.contains().
    Sqlite3Cursor cursor = queryThrow(Sqlite3Sql("select * from sqlite_master where type='table'"));
    while (cursor.moveNext())
        tableSql.insert(cursor.getText(QStringLiteral("name")), cursor.getText(QStringLiteral("sql")));
}

qint64 IOS5MessageDb::messageCount()
{
    open();
    Sqlite3Cursor cursor = queryThrow(Sqlite3Sql("select count(*) from message"));
    // Gives 0 when the count query returns no row.
    return cursor.moveNext() ? cursor.getInt64(0) : 0;
}

_MsgHandle* IOS5MessageDb::lookupContact(_MsgHandle* h, bool indexOpen)
{
    // With the index closed, the handle is returned without a name or photo.
    if (!indexOpen)
        return h;
    // A lookup failure is only logged, and the handle keeps whatever name and photo it already
    // had.
    try {
        const _ContactLookup contact = contactIndex.lookup(h->id);
        h->_ct_name = contactDisplayName(contact);
        h->_photo = contact.photo;
    } catch (const std::exception& e) {
        warnIndex(e);
    }
    return h;
}

void IOS5MessageDb::chats(MsgStorePtr& store)
{
    open();
    // The SMS chats' members record the phone's country; the messages do when no member does.
    QList<Sqlite3Sql> countries;
    // group_member is tried first; message is used only when the first query yields no code the
    // country library knows.
    for (const char* table : {"group_member", "message"})
        countries.append(Sqlite3Sql(QStringLiteral("select country, count(*) as n from %1 where country <> '' "
                                                   "group by lower(country) order by n desc, lower(country)")
                                        .arg(QLatin1String(table))));
    // Must run before contactIndex.open(), because the chosen country also applies to the index.
    useRecordedCountry(countries, countryLib, contactIndex);
    // A failure is swallowed; indexOpen below then turns off every name lookup.
    try {
        contactIndex.open();
    } catch (const std::exception&) {
        // Without the index the handles simply carry no names.
    }
    const bool indexOpen = contactIndex.isOpen();

    // An inner join, so a group whose newest_message has no message row gets no chat. Each chat
    // starts as a one-to-one placeholder with a guid built from the group's hash; the group_member
    // rows below rewrite it.
    Sqlite3Cursor cursor = queryThrow(Sqlite3Sql("select g.*,m.date-978307200 as last_date from msg_group as g "
                                                 "inner join message as m on g.newest_message=m.rowid"));
    while (cursor.moveNext()) {
        const qint64 r = cursor.getInt64(kRowid);
        // A chat already in the store is kept as it is, so a second call does not reset it.
        if (store->chats.contains(r))
            continue;
        auto* chat = new _MsgChat;
        chat->rowid = r;
        chat->_last = cursor.getInt(QStringLiteral("last_date"));
        chat->style = 45;
        chat->state = 3;
        // The hash is cut to 32 bits and printed signed: 4294967295 becomes -1.
        chat->guid = QStringLiteral("SMS;-;") + QString::number(qint32(cursor.getInt64(QStringLiteral("hash"))));
        chat->chat_identifier = QStringLiteral("unknown");
        chat->service_name = QStringLiteral("SMS");
        chat->account_login = QStringLiteral("E:");
        store->chats.insert(r, chat);
    }

    cursor = queryThrow(Sqlite3Sql("select * from group_member"));
    while (cursor.moveNext()) {
        // Members of a group that has no chat are dropped.
        _MsgChat* chat = store->chats.value(cursor.getInt64(QStringLiteral("group_id")));
        if (!chat)
            continue;
        const qint64 r = cursor.getInt64(kRowid);
        _MsgHandle* h = store->handles.value(r);
        if (!h) {
            h = new _MsgHandle;
            h->rowid = r;
            h->country = cursor.getText(QStringLiteral("country"));
            h->service = QStringLiteral("SMS");
            // Each member's address is normalized in that member's own recorded country.
            h->id = CountryLibDb::normalizeAddress(countryLib.countryBySn(h->country),
                                                   cursor.getText(QStringLiteral("address")));
            store->handles.insert(r, lookupContact(h, indexOpen));
        }
        // Two members with the same normalized address count only once.
        if (chat->chatHandles.contains(h->id))
            continue;
        // The first member makes the chat one-to-one on that address. The second turns it into a
        // group: its identifier is groupChatIdentifier() of the one-to-one guid, and its
        // account_id is the md5 guid of the new guid. Later members only join the group.
        const int n = chat->chatHandles.size();
        if (n == 0) {
            chat->chat_identifier = h->id;
            chat->guid = QStringLiteral("SMS;-;") + h->id;
            chat->style = 45;
        } else if (n == 1) {
            chat->chat_identifier = groupChatIdentifier(chat->guid);
            chat->guid = QStringLiteral("SMS;+;") + chat->chat_identifier;
            chat->room_name = chat->chat_identifier;
            chat->style = 43;
            chat->account_id = md5Guid(chat->guid.toUtf8());
        }
        chat->chatHandles.insert(h->id, h);
    }

    // Without madrid_chat, the store ends up with SMS chats only.
    if (!tableSql.contains(QStringLiteral("madrid_chat")))
        return;
    // iMessage addresses are normalized in the database's country, not in a per-row country.
    const _CountryInfo home = countryLib.database();
    QHash<QString, _MsgChat*> made;
    cursor = queryThrow(Sqlite3Sql("select * from madrid_chat"));
    while (cursor.moveNext()) {
        // Negated, so iMessage chat keys stay apart from the positive msg_group rowids.
        const qint64 k = -cursor.getInt64(kRowid);
        if (store->chats.contains(k))
            continue;
        const PlistNode participants = PlistNode::parse(cursor.getBlob(QStringLiteral("participants")));
        // A participants blob that is not an array gives a chat with no handles.
        const int n = participants.isArray() ? participants.arraySize() : 0;
        auto* chat = new _MsgChat;
        chat->rowid = k;
        store->chats.insert(k, chat);
        chat->_last = 0;
        chat->chat_identifier = CountryLibDb::normalizeAddress(home, cursor.getText(QStringLiteral("chat_identifier")));
        // Two or more participants give a group guid (";+;"); fewer give a one-to-one guid
        // (";-;").
        chat->guid = (n >= 2 ? QStringLiteral("iMessage;+;") : QStringLiteral("iMessage;-;")) + chat->chat_identifier;
        chat->style = cursor.getInt(QStringLiteral("style"));
        chat->state = cursor.getInt(QStringLiteral("state"));
        chat->account_id = cursor.getText(QStringLiteral("account_id"));
        chat->service_name = QStringLiteral("iMessage");
        chat->account_login = cursor.getText(QStringLiteral("account_login"));
        made.insert(chat->chat_identifier, chat);
        for (int i = 0; i < n; ++i) {
            auto* h = new _MsgHandle;
            // ~size gives -1, -2, ... as the store grows: with 3 handles stored, the next key is
            // -4. Each participant gets a new handle even when the same address appears in another
            // chat.
            h->rowid = ~qint64(store->handles.size());
            h->service = QStringLiteral("iMessage");
            h->id = CountryLibDb::normalizeAddress(home, PlistNode::arrayItem(participants, i).toString());
            store->handles.insert(h->rowid, lookupContact(h, indexOpen));
            chat->chatHandles.insert(h->id, h);
        }
    }

    // Sets each made chat's last date to the newest message naming it, first as room and then as
    // handle; the madrid_handle pass runs second, so its value wins where both passes match.
    for (const char* key : {"madrid_roomname", "madrid_handle"}) {
        const QString column = QLatin1String(key);
        cursor = queryThrow(Sqlite3Sql(QStringLiteral("select %1,max(date) as last_date from message group by %1 "
                                                      "having %1 is not null and %1 <> ''")
                                           .arg(column)));
        while (cursor.moveNext())
            if (_MsgChat* chat = made.value(cursor.getText(column)))
                chat->_last = cursor.getInt(QStringLiteral("last_date"));
    }
}

void IOS5MessageDb::messages(MsgStorePtr& store, qint64 chat)
{
    open();
    // chats() runs first so that every message row can find its chat; it adds nothing for chats
    // already stored.
    chats(store);

    // iMessage rows link only to iMessage chats: an SMS chat with the same address must not
    // take them.
    QHash<QString, _MsgChat*> byIdentifier;
    // Keyed by identifier; when two iMessage chats share one, one of them replaces the other.
    for (_MsgChat* c : std::as_const(store->chats))
        if (c->service_name == QLatin1String("iMessage"))
            byIdentifier.insert(c->chat_identifier, c);
    const _CountryInfo home = countryLib.database();
    const bool hasAttachments = tableSql.contains(QStringLiteral("madrid_attachment"));
    // Counts message and msg_pieces rows together because both loops call rowRead(). It runs only
    // when a hook is set. For a single chat it overestimates, which is allowed because the hook is
    // given at least the rows read.
    startRows([this] {
        Sqlite3Cursor count =
            queryThrow(Sqlite3Sql("select (select count(*) from message) + (select count(*) from msg_pieces)"));
        return count.moveNext() ? count.getInt64(0) : 0;
    });

    // chat > 0 selects an SMS group. chat < 0 selects an iMessage chat by its negated madrid_chat
    // rowid (-7 joins c.rowid=7), matched on room name or handle. 0 reads every row.
    QString sql = QStringLiteral("select m.* from message as m");
    if (chat > 0)
        sql += QStringLiteral(" where m.group_id=%1").arg(chat);
    else if (chat < 0)
        sql += QStringLiteral(" inner join madrid_chat as c on (m.madrid_roomname=c.chat_identifier or "
                              "m.madrid_handle=c.chat_identifier) and c.rowid=%1")
                   .arg(-chat);
    Sqlite3Cursor cursor = queryThrow(Sqlite3Sql(sql));
    while (cursor.moveNext()) {
        // Counted before the skip, so rows already in the store still advance the hook.
        rowRead();
        const qint64 r = cursor.getInt64(kRowid);
        if (store->messages.contains(r))
            continue;
        auto* m = new _MsgMessage;
        m->src_rowid = r;
        m->rowid = r;
        store->messages.insert(r, m);
        m->text = cursor.getText(QStringLiteral("text"));
        m->replace = 0;
        m->service_center = cursor.getText(QStringLiteral("svc_center"));
        m->handle_id = 0;
        m->subject = cursor.getText(QStringLiteral("subject"));
        m->country = cursor.getText(QStringLiteral("country"));
        m->version = 10;
        m->type = 0;
        // These flags are set to 1 for every row, whatever the database records.
        m->is_finished = m->is_prepared = m->is_read = m->is_sent = m->was_data_detected = 1;

        const bool madrid = cursor.getInt(QStringLiteral("is_madrid")) != 0;
        if (!madrid) {
            // SMS rows carry no guid, so each read gives a new random one; ExportMessagesDb
            // therefore finds them by logic hash first.
            m->guid = randomGuid();
            m->service = QStringLiteral("SMS");
            m->account = QStringLiteral("e:");
            m->error = 0;
            m->date = int(cursor.getInt64(QStringLiteral("date")) - kUnixToApple);
            m->date_read = m->date_delivered = m->date;
            // Only flags equal to 3 sets is_from_me.
            m->is_from_me = cursor.getInt(QStringLiteral("flags")) == 3 ? 1 : 0;

            _MsgChat* c = store->chats.value(cursor.getInt64(QStringLiteral("group_id")));
            // A row whose group has no chat stays in the store with no chat and no handle.
            if (!c)
                continue;
            m->msgChat = c;
            c->chatMessages.insert(QString::number(r), m);
            // With one member, that member is the handle. In a group only an incoming row gets a
            // handle, found by normalizing its address in its own country; no match leaves the
            // handle null.
            if (c->chatHandles.size() == 1) {
                m->msgHandle = *c->chatHandles.cbegin();
            } else if (c->chatHandles.size() > 1 && !m->is_from_me) {
                const QString id =
                    CountryLibDb::normalizeAddress(countryLib.countryBySn(cursor.getText(QStringLiteral("country"))),
                                                   cursor.getText(QStringLiteral("address")));
                m->msgHandle = c->chatHandles.value(id);
            }
            continue;
        }

        m->guid = cursor.getText(QStringLiteral("madrid_guid"));
        m->service = QStringLiteral("iMessage");
        m->account = cursor.getText(QStringLiteral("madrid_account"));
        m->account_guid = cursor.getText(QStringLiteral("madrid_account_guid"));
        m->error = cursor.getInt(QStringLiteral("madrid_error"));
        // iMessage dates are taken as stored, without the kUnixToApple shift applied to SMS rows.
        m->date = cursor.getInt(QStringLiteral("date"));
        m->date_read = cursor.getInt(QStringLiteral("madrid_date_read"));
        m->date_delivered = cursor.getInt(QStringLiteral("madrid_date_delivered"));
        // A positive delivered date alone makes the row count as from me.
        m->is_from_me = m->date_delivered > 0 ? 1 : 0;

        const QString room = cursor.getText(QStringLiteral("madrid_roomname"));
        const QString handleId = CountryLibDb::normalizeAddress(home, cursor.getText(QStringLiteral("madrid_handle")));
        // The room name takes precedence; a row with no room falls back to its normalized handle.
        if (_MsgChat* c = byIdentifier.value(room.isEmpty() ? handleId : room)) {
            m->msgChat = c;
            c->chatMessages.insert(QString::number(r), m);
            if (c->chatHandles.size() == 1)
                m->msgHandle = *c->chatHandles.cbegin();
            else if (c->chatHandles.size() > 1 && !m->is_from_me)
                m->msgHandle = c->chatHandles.value(handleId);
        }
        // Attachments are read even for a message that found no chat.
        if (hasAttachments)
            readMadridAttachments(store, m, cursor.getBlob(QStringLiteral("madrid_attachmentInfo")),
                                  cursor.getBlob(QStringLiteral("madrid_attributedBody")));
    }

    // MMS parts belong to SMS groups only, so reading an iMessage chat (chat < 0) skips them.
    if (chat >= 0)
        readMmsParts(store, chat);
}

void IOS5MessageDb::readMadridAttachments(MsgStorePtr& store, _MsgMessage* m, const QByteArray& info,
                                          const QByteArray& ownBody)
{
    // Each guid becomes at most one attachment. A guid already on the message is skipped, and one
    // with no madrid_attachment row adds nothing.
    for (const QString& g : attachmentGuids(info)) {
        if (m->msgAttachments.contains(g))
            continue;
        Sqlite3Cursor row =
            queryThrow(Sqlite3Sql("select * from madrid_attachment where attachment_guid=?").addTextParam(g));
        if (!row.moveNext())
            continue;
        const qint64 k = -row.getInt64(kRowid);
        _MsgAttachment* a = store->attachments.value(k);
        if (!a) {
            a = new _MsgAttachment;
            a->rowid = k;
            a->guid = row.getText(QStringLiteral("attachment_guid"));
            a->created_date = row.getInt(QStringLiteral("created_date"));
            a->start_date = row.getInt(QStringLiteral("start_date"));
            a->filename = row.getText(QStringLiteral("filename"));
            // The 12-character prefix "/var/mobile/" becomes "~/": /var/mobile/Library/x.jpg
            // becomes ~/Library/x.jpg.
            if (a->filename.startsWith(QLatin1String("/var/mobile/")))
                a->filename = QStringLiteral("~/") + a->filename.mid(12);
            if (!a->filename.isEmpty())
                a->localPath = attachmentLocalPath(fileRelayDir, a->filename);
            a->uti = row.getText(QStringLiteral("uti_type"));
            a->mime_type = row.getText(QStringLiteral("mime_type"));
            a->transfer_state = row.getInt(QStringLiteral("transfer_state"));
            // The stored flag is inverted: is_incoming 0 gives is_outgoing 1.
            a->is_outgoing = row.getInt(QStringLiteral("is_incoming")) == 0 ? 1 : 0;
            store->attachments.insert(k, a);
        }
        m->msgAttachments.insert(a->guid, a);
        // With one attachment the body is built around its guid; from the second attachment on,
        // the row's own attributed body is used.
        m->attributedBody = m->msgAttachments.size() == 1 ? makeAttributedBody(a->guid) : ownBody;
    }
}

void IOS5MessageDb::readMmsParts(MsgStorePtr& store, qint64 chat)
{
    QString sql = QStringLiteral("select p.*,m.group_id,m.flags as msg_flags from msg_pieces as p "
                                 "inner join message as m on p.message_id=m.rowid");
    // chat 0 reads every part; otherwise the condition is added to the join, so only parts of
    // messages in that group are read.
    if (chat != 0)
        sql += QStringLiteral(" and m.group_id=%1").arg(chat);
    Sqlite3Cursor cursor = queryThrow(Sqlite3Sql(sql));
    while (cursor.moveNext()) {
        // Counted before any skip, as in messages().
        rowRead();
        const qint64 p = cursor.getInt64(kRowid);
        if (store->attachments.contains(p))
            continue;
        // message_id is cut to 32 bits both for the store lookup and for the path built below.
        const qint32 messageId = qint32(cursor.getInt64(QStringLiteral("message_id")));
        _MsgMessage* m = store->messages.value(messageId);
        if (!m)
            continue;
        const QString contentType = cursor.getText(QStringLiteral("content_type"));
        const QString contentLoc = cursor.getText(QStringLiteral("content_loc"));
        // Parts with no content type, or with an application/ type, are dropped.
        if (contentType.isEmpty() || contentType.startsWith(QLatin1String("application/"), Qt::CaseInsensitive))
            continue;
        const QByteArray data = cursor.getBlob(QStringLiteral("data"));
        if (contentType.compare(QLatin1String("text/plain"), Qt::CaseInsensitive) == 0) {
            // A text part is appended after a newline up to its first NUL, and the result is
            // trimmed: "hi" plus "there\0…" gives "hi\nthere". The part gets no attachment.
            const int end = data.indexOf('\0');
            m->text = (m->text + QLatin1Char('\n') + QString::fromUtf8(end < 0 ? data : data.left(end))).trimmed();
            continue;
        }
        if (contentLoc.isEmpty())
            continue;

        const qint64 group = cursor.getInt64(QStringLiteral("group_id"));
        // For group 300, message 35, part 2 and content_loc "img.jpg": 300 % 256 = 44 gives "2c"
        // and 35 % 16 = 3 gives "03", so the path is var/mobile/Library/SMS/Parts/2c/03/35-2.jpg.
        const QString relative = QStringLiteral("var/mobile/Library/SMS/Parts/%1/%2/%3-%4.%5")
                                     .arg(quint64(group) % 256, 2, 16, QLatin1Char('0'))
                                     .arg(qAbs(messageId % 16), 2, 10, QLatin1Char('0'))
                                     .arg(messageId)
                                     .arg(cursor.getInt64(QStringLiteral("part_id")))
                                     .arg(QFileInfo(contentLoc).suffix());
        // Two devices' parts with equal numbers share R: the data's digest keeps their guids apart.
        const QString guid =
            md5Guid(relative.toUtf8() + ':' + QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex());
        auto* a = new _MsgAttachment;
        a->rowid = p;
        a->guid = guid;
        // Set to the time of reading, shifted by kUnixToApple, so it differs between reads.
        a->created_date = int(QDateTime::currentSecsSinceEpoch() - kUnixToApple);
        a->start_date = 0;
        // The first two character pairs of the guid, lowered, become folders; content_loc is kept
        // as the file name.
        a->filename = QStringLiteral("~/Library/SMS/Attachments/%1/%2/%3/%4")
                          .arg(guid.mid(0, 2).toLower(), guid.mid(2, 2).toLower(), guid, contentLoc);
        a->localPath = attachmentLocalPath(fileRelayDir, relative);
        a->mime_type = contentType;
        const QStringList typeParts = contentType.split(QLatin1Char('/'));
        a->uti = QStringLiteral("public.") + (typeParts.size() > 1 ? typeParts.at(1) : QString());
        a->transfer_state = 5;
        a->is_outgoing = cursor.getInt(QStringLiteral("msg_flags")) == 3 ? 1 : 0;
        a->transfer_name = contentLoc;
        store->attachments.insert(p, a);
        // The part's data is written to localPath after its folders are made. A write failure is
        // only logged, and the attachment is kept.
        QString error;
        if (!data.isEmpty() && !a->localPath.isEmpty() && QDir().mkpath(QFileInfo(a->localPath).absolutePath()) &&
            !writeWholeFile(a->localPath, data, &error))
            qWarning().noquote() << QStringLiteral("can not write %1: %2").arg(a->localPath, error);

        // The first part becomes the message's own attachment and appends an object replacement
        // character to its text; each further part becomes a copy of the message that carries only
        // that part.
        if (m->msgAttachments.isEmpty()) {
            m->msgAttachments.insert(guid, a);
            m->text += kObjectReplacement;
            m->attributedBody = makeAttributedBody(guid);
            continue;
        }
        qDebug().noquote() << QStringLiteral("IOS5MessageDb::messages, clone attachment message.");
        auto* copy = new _MsgMessage(*m);
        // Part 12 gives kPartCopyBase - 12. The guid hashes "guid(rowid)", so repeated reads of
        // the same part and message give the same guid.
        copy->rowid = kPartCopyBase - p;
        copy->guid = md5Guid(QStringLiteral("%1(%2)").arg(guid).arg(m->rowid).toUtf8());
        copy->text = QString(kObjectReplacement);
        copy->msgAttachments.clear();
        copy->msgAttachments.insert(guid, a);
        copy->attributedBody = makeAttributedBody(guid);
        store->messages.insert(copy->rowid, copy);
        // The copy belongs to the conversation too, or chat-level backup, export and print lose it.
        if (copy->msgChat)
            copy->msgChat->chatMessages.insert(QString::number(copy->rowid), copy);
    }
}

// Accepts a row only when it has more than 16 values, value 16 is 0 or 1 and value 10 is 0, 4, 5
// or 6; with more than 32 values, value 29 must also be 0 or 1. A null value reads as 0, so a row
// of 20 values with 1 at 16 and a null at 10 passes.
bool ios5MessageRowFilter(const QVariantList& row)
{
    if (row.size() <= 16)
        return false;
    const qint64 v16 = row.at(16).toLongLong();
    const qint64 v10 = row.at(10).toLongLong();
    if (v16 != 0 && v16 != 1)
        return false;
    if (v10 != 0 && v10 != 4 && v10 != 5 && v10 != 6)
        return false;
    if (row.size() > 32) {
        const qint64 v29 = row.at(29).toLongLong();
        if (v29 != 0 && v29 != 1)
            return false;
    }
    return true;
}
