// IOS6MessageDb: reading chats, handles, messages and attachments into a message store.

#include "IOS6MessageDb.h"
#include "MsgHelpers.h"

#include <QSet>
#include <QtDebug>

namespace {

// The column name every reader below uses for a row's id.
const QString kRowid = QStringLiteral("rowid");

// Copies one chat row by column name; members and messages are attached later by chats() and
// messages().
void readChat(const Sqlite3Cursor& c, _MsgChat* chat)
{
    chat->rowid = c.getInt64(kRowid);
    chat->guid = c.getText(QStringLiteral("guid"));
    chat->style = c.getInt(QStringLiteral("style"));
    chat->state = c.getInt(QStringLiteral("state"));
    chat->account_id = c.getText(QStringLiteral("account_id"));
    chat->properties = c.getBlob(QStringLiteral("properties"));
    chat->chat_identifier = c.getText(QStringLiteral("chat_identifier"));
    chat->service_name = c.getText(QStringLiteral("service_name"));
    chat->room_name = c.getText(QStringLiteral("room_name"));
    chat->account_login = c.getText(QStringLiteral("account_login"));
    chat->is_archived = c.getInt(QStringLiteral("is_archived"));
    chat->last_addressed_handle = c.getText(QStringLiteral("last_addressed_handle"));
    chat->display_name = c.getText(QStringLiteral("display_name"));
    chat->_last = c.getInt(QStringLiteral("_last"));
    chat->group_id = c.getText(QStringLiteral("group_id"));
}

// Copies the handle row as stored; addHandle then replaces id with the normalized address and
// fills an empty country.
void readHandle(const Sqlite3Cursor& c, _MsgHandle* h)
{
    h->rowid = c.getInt64(kRowid);
    h->id = c.getText(QStringLiteral("id"));
    h->country = c.getText(QStringLiteral("country"));
    h->service = c.getText(QStringLiteral("service"));
    h->uncanonicalized_id = c.getText(QStringLiteral("uncanonicalized_id"));
    h->_ct_name = c.getText(QStringLiteral("_ct_name"));
    h->_photo = c.getBlob(QStringLiteral("_photo"));
}

// Column positions resolved once per statement; the reader reads every row by them.
struct MessageColumns
{
    // Looks each name up in the cursor's result once; a name the result lacks gets -1, which the
    // *At readers turn into 0 or empty, so a database without, for example, item_type still reads.
    explicit MessageColumns(const Sqlite3Cursor& c)
    {
        for (int i = 0; i < kCount; ++i)
            at[i] = c.columnIndex(QLatin1String(kNames[i]));
    }
    // Each enumerator indexes both kNames and at, so the two lists must keep the same order;
    // kCount sizes both arrays.
    enum {
        Rowid,
        Guid,
        Text,
        Replace,
        ServiceCenter,
        HandleId,
        Subject,
        Country,
        AttributedBody,
        Version,
        Type,
        Service,
        Account,
        AccountGuid,
        Error,
        Date,
        DateRead,
        DateDelivered,
        IsDelivered,
        IsFinished,
        IsEmote,
        IsFromMe,
        IsEmpty,
        IsDelayed,
        IsAutoReply,
        IsPrepared,
        IsRead,
        IsSystemMessage,
        IsSent,
        HasDdResults,
        IsServiceMessage,
        IsForward,
        WasDowngraded,
        IsArchive,
        CacheHasAttachments,
        CacheRoomnames,
        WasDataDetected,
        WasDeduplicated,
        IsAudioMessage,
        IsPlayed,
        DatePlayed,
        ItemType,
        OtherHandle,
        GroupTitle,
        GroupActionType,
        ShareStatus,
        ShareDirection,
        IsExpirable,
        ExpireState,
        MessageActionType,
        ChatId,
        kCount
    };
    // kNames[ChatId] is "chat_id", which comes from the join in messages(), not from the message
    // table.
    static constexpr const char* kNames[kCount] = {"rowid",
                                                   "guid",
                                                   "text",
                                                   "replace",
                                                   "service_center",
                                                   "handle_id",
                                                   "subject",
                                                   "country",
                                                   "attributedBody",
                                                   "version",
                                                   "type",
                                                   "service",
                                                   "account",
                                                   "account_guid",
                                                   "error",
                                                   "date",
                                                   "date_read",
                                                   "date_delivered",
                                                   "is_delivered",
                                                   "is_finished",
                                                   "is_emote",
                                                   "is_from_me",
                                                   "is_empty",
                                                   "is_delayed",
                                                   "is_auto_reply",
                                                   "is_prepared",
                                                   "is_read",
                                                   "is_system_message",
                                                   "is_sent",
                                                   "has_dd_results",
                                                   "is_service_message",
                                                   "is_forward",
                                                   "was_downgraded",
                                                   "is_archive",
                                                   "cache_has_attachments",
                                                   "cache_roomnames",
                                                   "was_data_detected",
                                                   "was_deduplicated",
                                                   "is_audio_message",
                                                   "is_played",
                                                   "date_played",
                                                   "item_type",
                                                   "other_handle",
                                                   "group_title",
                                                   "group_action_type",
                                                   "share_status",
                                                   "share_direction",
                                                   "is_expirable",
                                                   "expire_state",
                                                   "message_action_type",
                                                   "chat_id"};
    // at[K] is the result position of kNames[K], or -1.
    int at[kCount];
};

// A column the result lacks (index -1) reads as 0 or empty.
int intAt(const Sqlite3Cursor& c, int index)
{
    return index < 0 ? 0 : c.getInt(index);
}
qint64 int64At(const Sqlite3Cursor& c, int index)
{
    return index < 0 ? 0 : c.getInt64(index);
}
QString textAt(const Sqlite3Cursor& c, int index)
{
    return index < 0 ? QString() : c.getText(index);
}
QByteArray blobAt(const Sqlite3Cursor& c, int index)
{
    return index < 0 ? QByteArray() : c.getBlob(index);
}

// Texts that repeat from message to message (a service, an account, a country) are held once
// for all of them: millions of messages would otherwise hold a copy each.
class SharedTexts
{
public:
    // When an equal text is already held, returns the set's stored copy. The caller's field then
    // shares that copy's data through Qt's implicit sharing, and the argument's buffer is dropped;
    // a million messages of service "SMS" keep one buffer. Empty texts pass through and are never
    // stored.
    QString operator()(QString text)
    {
        if (text.isEmpty())
            return text;
        const auto known = m_texts.constFind(text);
        if (known != m_texts.constEnd())
            return *known;
        m_texts.insert(text);
        return text;
    }

private:
    // Values handed out stay valid after this object is gone, since Qt's shared string data is
    // reference counted.
    QSet<QString> m_texts;
};

// Fills every field except the chat links from the precomputed positions. Only the short repeating
// texts go through shared; guid, text, subject and attributedBody differ per message and are kept
// as read.
void readMessage(const Sqlite3Cursor& c, const MessageColumns& k, SharedTexts& shared, _MsgMessage* m)
{
    using K = MessageColumns;
    const auto& a = k.at;
    m->rowid = int64At(c, a[K::Rowid]);
    m->guid = textAt(c, a[K::Guid]);
    m->text = textAt(c, a[K::Text]);
    m->replace = intAt(c, a[K::Replace]);
    m->service_center = shared(textAt(c, a[K::ServiceCenter]));
    // Kept as the raw handle rowid; messages() resolves it to msgHandle afterwards from the
    // store's handles.
    m->handle_id = int64At(c, a[K::HandleId]);
    m->subject = textAt(c, a[K::Subject]);
    m->country = shared(textAt(c, a[K::Country]));
    m->attributedBody = blobAt(c, a[K::AttributedBody]);
    m->version = intAt(c, a[K::Version]);
    m->type = intAt(c, a[K::Type]);
    m->service = shared(textAt(c, a[K::Service]));
    m->account = shared(textAt(c, a[K::Account]));
    m->account_guid = shared(textAt(c, a[K::AccountGuid]));
    m->error = intAt(c, a[K::Error]);
    m->date = intAt(c, a[K::Date]);
    m->date_read = intAt(c, a[K::DateRead]);
    m->date_delivered = intAt(c, a[K::DateDelivered]);
    m->is_delivered = intAt(c, a[K::IsDelivered]);
    m->is_finished = intAt(c, a[K::IsFinished]);
    m->is_emote = intAt(c, a[K::IsEmote]);
    m->is_from_me = intAt(c, a[K::IsFromMe]);
    m->is_empty = intAt(c, a[K::IsEmpty]);
    m->is_delayed = intAt(c, a[K::IsDelayed]);
    m->is_auto_reply = intAt(c, a[K::IsAutoReply]);
    m->is_prepared = intAt(c, a[K::IsPrepared]);
    m->is_read = intAt(c, a[K::IsRead]);
    m->is_system_message = intAt(c, a[K::IsSystemMessage]);
    m->is_sent = intAt(c, a[K::IsSent]);
    m->has_dd_results = intAt(c, a[K::HasDdResults]);
    m->is_service_message = intAt(c, a[K::IsServiceMessage]);
    m->is_forward = intAt(c, a[K::IsForward]);
    m->was_downgraded = intAt(c, a[K::WasDowngraded]);
    m->is_archive = intAt(c, a[K::IsArchive]);
    m->cache_has_attachments = intAt(c, a[K::CacheHasAttachments]);
    m->cache_roomnames = shared(textAt(c, a[K::CacheRoomnames]));
    m->was_data_detected = intAt(c, a[K::WasDataDetected]);
    m->was_deduplicated = intAt(c, a[K::WasDeduplicated]);
    m->is_audio_message = intAt(c, a[K::IsAudioMessage]);
    m->is_played = intAt(c, a[K::IsPlayed]);
    m->date_played = intAt(c, a[K::DatePlayed]);
    m->item_type = intAt(c, a[K::ItemType]);
    // Read as given; messages() links it only when positive, so the default -1 and 0 link nothing.
    m->other_handle = intAt(c, a[K::OtherHandle]);
    m->group_title = shared(textAt(c, a[K::GroupTitle]));
    m->group_action_type = intAt(c, a[K::GroupActionType]);
    m->share_status = intAt(c, a[K::ShareStatus]);
    m->share_direction = intAt(c, a[K::ShareDirection]);
    m->is_expirable = intAt(c, a[K::IsExpirable]);
    m->expire_state = intAt(c, a[K::ExpireState]);
    m->message_action_type = intAt(c, a[K::MessageActionType]);
}

// Reads by column name, so the cursor may carry the join's extra columns (message_id,
// attachment_id, chat_id) ahead of a.*.
void readAttachment(const Sqlite3Cursor& c, _MsgAttachment* a)
{
    a->rowid = c.getInt64(kRowid);
    a->guid = c.getText(QStringLiteral("guid"));
    a->created_date = c.getInt(QStringLiteral("created_date"));
    a->start_date = c.getInt(QStringLiteral("start_date"));
    a->filename = c.getText(QStringLiteral("filename"));
    a->uti = c.getText(QStringLiteral("uti"));
    a->mime_type = c.getText(QStringLiteral("mime_type"));
    a->transfer_state = c.getInt(QStringLiteral("transfer_state"));
    a->is_outgoing = c.getInt(QStringLiteral("is_outgoing"));
    a->user_info = c.getBlob(QStringLiteral("user_info"));
    a->transfer_name = c.getText(QStringLiteral("transfer_name"));
    a->total_bytes = c.getInt64(QStringLiteral("total_bytes"));
}

} // namespace

// Returns the store's handle for this rowid when there is one, so a handle met in several chats
// and again as a message sender is read, normalized and looked up only once.
_MsgHandle* IOS6MessageDb::addHandle(MsgStorePtr& store, const Sqlite3Cursor& cursor, bool indexOpen)
{
    const qint64 rowid = cursor.getInt64(kRowid);
    if (_MsgHandle* known = store->handles.value(rowid))
        return known;
    auto* h = new _MsgHandle;
    readHandle(cursor, h);
    // Stored before normalization; the store holds the pointer, so it sees the changed id and
    // country too.
    store->handles.insert(rowid, h);
    // A handle without a country is read as a number of the home country and recorded with that
    // country's lowercase code; otherwise the handle's own country decides how id is normalized.
    if (h->country.isEmpty()) {
        const _CountryInfo& home = countryLib.database();
        h->country = home.sn.toLower();
        h->id = CountryLibDb::normalizeAddress(home, h->id);
    } else {
        h->id = CountryLibDb::normalizeAddress(countryLib.countryBySn(h->country), h->id);
    }
    // Looked up by the normalized id. A failed lookup is logged, and the handle is kept without a
    // name or photo.
    if (indexOpen) {
        try {
            const _ContactLookup contact = contactIndex.lookup(h->id);
            h->_ct_name = contactDisplayName(contact);
            h->_photo = contact.photo;
        } catch (const std::exception& e) {
            qWarning().noquote()
                << QStringLiteral("IOS6MessageDb::chats, IOSContactsMemDb error. %1").arg(QString::fromUtf8(e.what()));
        }
    }
    return h;
}

void IOS6MessageDb::chats(MsgStorePtr& store)
{
    // open() returns at once when already open. It comes first because the country query and every
    // read below need the connection. That query groups case-insensitively and ranks by count,
    // then by code: 3 "us", 2 "US" and 4 "gb" put the us group (5) first. It runs before the
    // handle reads, which normalize with countryLib.
    open();
    // A local database being written keeps the keys its numbers are stored under.
    if (!local)
        useRecordedCountry({Sqlite3Sql("select country, count(*) as n from handle where country <> '' "
                                       "group by lower(country) order by n desc, lower(country)")},
                           countryLib, contactIndex);
    // A contact index that fails to open only costs names and photos: the error is logged, reading
    // goes on, and indexOpen tells addHandle to skip lookups.
    try {
        contactIndex.open();
    } catch (const std::exception& e) {
        qWarning().noquote()
            << QStringLiteral("IOS6MessageDb::chats, IOSContactsMemDb error. %1").arg(QString::fromUtf8(e.what()));
    }
    const bool indexOpen = contactIndex.isOpen();

    // Every chat row is visited, but a chat already in the store keeps its object and is not read
    // again, since messages() calls chats() on every call.
    Sqlite3Cursor cursor = queryThrow(Sqlite3Sql("select * from chat"));
    while (cursor.moveNext()) {
        const qint64 rowid = cursor.getInt64(kRowid);
        if (store->chats.contains(rowid))
            continue;
        auto* chat = new _MsgChat;
        readChat(cursor, chat);
        store->chats.insert(rowid, chat);
    }

    // Without a stored _last column (matched case-insensitively in the CREATE text), each chat's
    // _last becomes its latest message date; a chat with no message gets nothing from this query.
    if (!tableHas(QStringLiteral("chat"), QStringLiteral("_last INTEGER"), Qt::CaseInsensitive)) {
        cursor = queryThrow(Sqlite3Sql(
            "select chat_id, max(date) as last from ( select cm.chat_id, m.date from chat_message_join as cm "
            "inner join message as m on cm.message_id=m.rowid ) as tmp group by chat_id"));
        while (cursor.moveNext())
            if (_MsgChat* chat = store->chats.value(cursor.getInt64(QStringLiteral("chat_id"))))
                chat->_last = cursor.getInt(QStringLiteral("last"));
    }

    // Members: each join row passes its handle through addHandle and files it under its rowid text
    // in the chat; a row whose chat is not in the store adds the handle but no membership.
    cursor = queryThrow(
        Sqlite3Sql("select j.chat_id, h.* from chat_handle_join as j inner join handle as h on j.handle_id = h.rowid"));
    while (cursor.moveNext()) {
        _MsgHandle* h = addHandle(store, cursor, indexOpen);
        if (_MsgChat* chat = store->chats.value(cursor.getInt64(QStringLiteral("chat_id"))))
            chat->chatHandles.insert(QString::number(h->rowid), h);
    }

    // Senders who left a chat are no longer joined to it; their messages still name them, so
    // they enter the store too (not as members), or a later backup would lose the sender.
    QString named = QStringLiteral("select * from handle where rowid in (select handle_id from message");
    // other_handle is added only when the message CREATE text mentions it; union drops duplicate
    // ids, and addHandle skips handles already read as members.
    if (tableHas(QStringLiteral("message"), QStringLiteral("other_handle")))
        named += QStringLiteral(" union select other_handle from message");
    cursor = queryThrow(Sqlite3Sql(named + QLatin1Char(')')));
    while (cursor.moveNext())
        addHandle(store, cursor, indexOpen);
}

void IOS6MessageDb::messages(MsgStorePtr& store, qint64 chat)
{
    // chats() comes first so the handles and chats the rows below link to are already in the
    // store.
    open();
    chats(store);
    // The progress total counts every chat_message_join row plus every message_attachment_join
    // row; each row read below reports one rowRead(). It is 0 when the query yields no row.
    startRows([this] {
        Sqlite3Cursor count = queryThrow(Sqlite3Sql(
            "select (select count(*) from chat_message_join) + (select count(*) from message_attachment_join)"));
        return count.moveNext() ? count.getInt64(0) : 0;
    });

    QString sql = QStringLiteral(
        "select j.chat_id, m.* from chat_message_join as j inner join message as m on j.message_id = m.rowid");
    // Appended to the inner join's ON clause, where it filters like WHERE; for chat 12 the text
    // ends "... m.rowid and m.item_type <> 4 and j.chat_id=12". A chat of 0 or below reads all
    // chats.
    if (hasItemType())
        sql += QStringLiteral(" and m.item_type <> 4");
    if (chat > 0)
        sql += QStringLiteral(" and j.chat_id=%1").arg(chat);
    Sqlite3Cursor cursor = queryThrow(Sqlite3Sql(sql));
    // Positions are resolved once, for the result of this statement.
    const MessageColumns columns(cursor);
    // One pool of shared texts for this call's messages.
    SharedTexts shared;
    while (cursor.moveNext()) {
        rowRead();
        const qint64 rowid = int64At(cursor, columns.at[MessageColumns::Rowid]);
        // A message joined to two chats comes twice. The first row creates and reads it, and later
        // rows only link it again, so it sits in both chats' chatMessages and msgChat names the
        // last one read.
        _MsgMessage* m = store->messages.value(rowid);
        if (!m) {
            m = new _MsgMessage;
            store->messages.insert(rowid, m);
            m->src_rowid = rowid;
            readMessage(cursor, columns, shared, m);
        }
        // Sender linking and the country fallback run on every row, also for messages already in
        // the store; a message without a country takes its sender handle's.
        if (_MsgHandle* h = store->handles.value(m->handle_id)) {
            m->msgHandle = h;
            if (m->country.isEmpty())
                m->country = h->country;
        }
        if (m->other_handle > 0)
            if (_MsgHandle* other = store->handles.value(m->other_handle))
                m->otherMsgHandle = other;
        if (_MsgChat* owner = store->chats.value(int64At(cursor, columns.at[MessageColumns::ChatId]))) {
            m->msgChat = owner;
            owner->chatMessages.insert(QString::number(rowid), m);
        }
    }

    // Joined with chat_message_join so the chat filter can apply; an attachment of a message in
    // two chats comes twice but is read once, by its attachment_id.
    sql = QStringLiteral("select ma.message_id, ma.attachment_id, cm.chat_id, a.* from message_attachment_join as ma "
                         "inner join attachment as a on ma.attachment_id=a.rowid inner join chat_message_join as cm "
                         "on ma.message_id=cm.message_id");
    if (chat > 0)
        sql += QStringLiteral(" and cm.chat_id=%1").arg(chat);
    cursor = queryThrow(Sqlite3Sql(sql));
    while (cursor.moveNext()) {
        rowRead();
        const qint64 id = cursor.getInt64(QStringLiteral("attachment_id"));
        _MsgAttachment* a = store->attachments.value(id);
        if (!a) {
            a = new _MsgAttachment;
            readAttachment(cursor, a);
            store->attachments.insert(id, a);
        }
        // localPath is set from the device filename below fileRelayDir; an empty filename leaves
        // it unset.
        if (!a->filename.isEmpty())
            a->localPath = attachmentLocalPath(fileRelayDir, a->filename);
        // An attachment whose message was not read above, such as one of an item_type 4 message,
        // stays in the store linked to no message.
        if (_MsgMessage* m = store->messages.value(cursor.getInt64(QStringLiteral("message_id"))))
            m->msgAttachments.insert(QString::number(id), a);
    }
}
