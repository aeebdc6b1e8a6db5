// Deleted-row recovery of the iOS 6+ layout: IOS6MessageDb's scans and recycle reader.

#include "IOS6MessageDb.h"
#include "RecoveryColumns.h"
#include "RecoveryScan.h"

#include <algorithm>

namespace {

bool isKnownService(const QString& service)
{
    return service.compare(QLatin1String("SMS"), Qt::CaseInsensitive) == 0 ||
           service.compare(QLatin1String("iMessage"), Qt::CaseInsensitive) == 0;
}

int intAt(const Sqlite3File::Row& row, int i)
{
    return int(row.values.value(i).toLongLong());
}

QString textAt(const Sqlite3File::Row& row, int i)
{
    return row.values.value(i).toString();
}

// The handle of a chat that stands first, in a fixed order.
QString firstHandleId(const _MsgChat* chat)
{
    QStringList ids;
    for (const _MsgHandle* h : chat->chatHandles)
        if (h)
            ids << h->id;
    std::sort(ids.begin(), ids.end());
    return ids.isEmpty() ? QString() : ids.first();
}

} // namespace

bool acceptIOS6HandleRow(const Sqlite3File::Row* row)
{
    return row->values.size() >= 5 && isKnownService(row->values.at(3).toString());
}

bool acceptIOS6MessageRow(const Sqlite3File::Row* row)
{
    return row->values.size() >= 38 && isKnownService(row->values.at(11).toString());
}

bool IOS6MessageDb::handleFromRow(const Sqlite3File::Row& row, _MsgHandle& handleRec)
{
    if (row.values.size() < 5)
        return false;
    handleRec.rowid = row.rowid;
    handleRec.id = textAt(row, 1);
    handleRec.country = textAt(row, 2);
    bool found = false;
    const _CountryInfo country = countryLib.countryBySn(handleRec.country, &found);
    if (!handleRec.country.isEmpty() && !found)
        return false;
    handleRec.id = CountryLibDb::normalizeAddress(country, handleRec.id);
    handleRec.service = textAt(row, 3);
    if (!isKnownService(handleRec.service))
        return false;
    handleRec.uncanonicalized_id = textAt(row, 4);
    return true;
}

bool IOS6MessageDb::messageFromRow(const Sqlite3File::Row& row, _MsgMessage& m)
{
    if (row.values.size() < 38)
        return false;
    m.rowid = row.rowid;
    m.guid = textAt(row, 1);
    m.text = textAt(row, 2);
    m.replace = intAt(row, 3);
    m.service_center = textAt(row, 4);
    m.handle_id = row.values.at(5).toLongLong();
    m.subject = textAt(row, 6);
    m.country = textAt(row, 7);
    m.attributedBody = row.values.at(8).toByteArray();
    m.version = intAt(row, 9);
    m.type = intAt(row, 10);
    m.service = textAt(row, 11);
    if (!isKnownService(m.service))
        return false;
    m.account = textAt(row, 12);
    m.account_guid = textAt(row, 13);
    m.error = intAt(row, 14);
    m.date = intAt(row, 15);
    m.date_read = intAt(row, 16);
    m.date_delivered = intAt(row, 17);
    int* const flags[] = {
        &m.is_delivered, &m.is_finished,          &m.is_emote,           &m.is_from_me, &m.is_empty,
        &m.is_delayed,   &m.is_auto_reply,        &m.is_prepared,        &m.is_read,    &m.is_system_message,
        &m.is_sent,      &m.has_dd_results,       &m.is_service_message, &m.is_forward, &m.was_downgraded,
        &m.is_archive,   &m.cache_has_attachments};
    for (int i = 0; i < 17; ++i)
        *flags[i] = intAt(row, 18 + i);
    m.cache_roomnames = textAt(row, 35);
    m.was_data_detected = intAt(row, 36);
    m.was_deduplicated = intAt(row, 37);
    if (row.values.size() < 50)
        return true;
    m.is_audio_message = intAt(row, 38);
    m.is_played = intAt(row, 39);
    m.date_played = intAt(row, 40);
    m.item_type = intAt(row, 41);
    m.other_handle = int(row.values.at(42).toLongLong());
    m.group_title = textAt(row, 43);
    m.group_action_type = intAt(row, 44);
    m.share_status = intAt(row, 45);
    m.share_direction = intAt(row, 46);
    m.is_expirable = intAt(row, 47);
    m.expire_state = intAt(row, 48);
    m.message_action_type = intAt(row, 49);
    return true;
}

void IOS6MessageDb::recoverDeletedHandles(ProgressForm* dialog)
{
    RecoveryScan scan(*this, recycleBin, dbPath, dialog);
    const QList<_SqliteCol> columns = recovery::columnList(recovery::kIOS6HandleColumns);
    const auto store = [this](const _MsgHandle& handleRec, qint64 srcRowid) {
        if (recycleBin.handleRowid(handleRec) == 0)
            recycleBin.insertHandle(handleRec, srcRowid);
    };
    scan.run(
        QStringLiteral("handle"),
        [&](const Sqlite3File::Row& row) {
            _MsgHandle handleRec;
            if (handleFromRow(row, handleRec))
                store(handleRec, row.rowid);
        },
        [&](const Sqlite3File& raw, const Sqlite3File::Page& page) {
            QList<_MsgHandle> found;
            if (!scan.canceled()) {
                for (const Sqlite3File::Row& row : carveOne(raw, page, columns, acceptIOS6HandleRow)) {
                    _MsgHandle handleRec;
                    if (handleFromRow(row, handleRec))
                        found.append(handleRec);
                }
            }
            for (const _MsgHandle& handleRec : found) {
                if (scan.canceled())
                    break;
                store(handleRec, handleRec.rowid);
            }
        });
}

void IOS6MessageDb::recoverDeletedMessages(const QList<_MsgChat*>& chats, ProgressForm* dialog)
{
    RecoveryScan scan(*this, recycleBin, dbPath, dialog);
    // A handleRec with a one-to-one chat maps to it; one seen only in groups to its first group.
    QHash<qint64, _MsgChat*> chatOfHandle;
    for (_MsgChat* chat : chats) {
        const bool group = chat->isGroup();
        for (const _MsgHandle* h : std::as_const(chat->chatHandles)) {
            if (!h)
                continue;
            if (!group || !chatOfHandle.contains(h->rowid))
                chatOfHandle.insert(h->rowid, chat);
        }
    }
    // The chat identifier and handleRec of a message; true when a live chat gave them.
    const auto attribute = [&](const _MsgMessage& m, QString& identifier, QString& handleRec) {
        if (_MsgChat* chat = chatOfHandle.value(m.handle_id)) {
            identifier = chat->chat_identifier;
            handleRec = firstHandleId(chat);
            return true;
        }
        identifier = handleRec = recycleBin.handleBySrcRowid(m.handle_id).id;
        return false;
    };
    scan.run(
        QStringLiteral("message"),
        [&](const Sqlite3File::Row& row) {
            _MsgMessage m;
            if (!messageFromRow(row, m) || m.item_type != 0 || recycleBin.messageRowid(m) != 0)
                return;
            QString identifier, handleRec;
            attribute(m, identifier, handleRec);
            recycleBin.insertMessage(m, identifier, handleRec, row.rowid);
        },
        [&](const Sqlite3File& raw, const Sqlite3File::Page& page) {
            for (const _MsgMessage& m : carveMessages(raw, page)) {
                if (scan.canceled())
                    break;
                if (recycleBin.messageRowid(m) != 0 || messageRowidByGuid(m.guid) != 0)
                    continue;
                QString identifier, handleRec;
                const bool byChat = attribute(m, identifier, handleRec);
                recycleBin.insertMessage(m, identifier, handleRec, byChat ? 0 : m.rowid);
            }
        });
}

QList<_MsgMessage> IOS6MessageDb::carveMessages(const Sqlite3File& raw, const Sqlite3File::Page& page)
{
    static const QList<QList<_SqliteCol>> lists = [] {
        QList<QList<_SqliteCol>> out;
        for (int size : recovery::kIOS6MessageListSizes)
            out.append(recovery::columnList(recovery::kIOS6MessageColumns, size));
        return out;
    }();
    QList<_MsgMessage> found;
    // The 38-column rows first, then the 51-column ones.
    for (const QList<Sqlite3File::Row>& rows : carveOne(raw, page, lists, acceptIOS6MessageRow)) {
        for (const Sqlite3File::Row& row : rows) {
            _MsgMessage m;
            if (messageFromRow(row, m) && m.item_type == 0)
                found.append(m);
        }
    }
    return found;
}

void IOS6MessageDb::recycledChats(MsgStorePtr& store)
{
    open();
    QList<_RecycledMessage> kept;
    for (const _RecycledMessage& record : recycleBin.recycledMessages()) {
        if (messageRowidByGuid(record.message.guid) == 0)
            kept.append(record);
    }
    MessageRecycleDb::buildChats(store, kept);
}
