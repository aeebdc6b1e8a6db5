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

// A decoded row read as a record in place reads.
struct RowValues
{
    const Sqlite3File::Row& decoded;
    qint64 rowid = decoded.rowid;

    int size() const { return int(decoded.values.size()); }
    qint64 integer(int i) const { return decoded.values.value(i).toLongLong(); }
    QString text(int i) const { return decoded.values.value(i).toString(); }
    QByteArray blob(int i) const { return decoded.values.value(i).toByteArray(); }
};

// The service of column i into service; false when it is not a known one.
bool knownServiceOf(const RowValues& row, int i, QString& service)
{
    service = row.text(i);
    return isKnownService(service);
}

bool knownServiceOf(const Sqlite3File::Record& row, int i, QString& service)
{
    // The two services as they are mostly spelt take shared texts, not a conversion each.
    static const QString sms = QStringLiteral("SMS");
    static const QString iMessage = QStringLiteral("iMessage");
    QByteArrayView bytes;
    if (row.textBytes(i, &bytes)) {
        if (bytes == QByteArrayView("SMS")) {
            service = sms;
            return true;
        }
        if (bytes == QByteArrayView("iMessage")) {
            service = iMessage;
            return true;
        }
    }
    service = row.text(i);
    return isKnownService(service);
}

// One conversion for decoded rows (RowValues) and records in place (Sqlite3File::Record).
template <typename Values> bool messageFrom(const Values& row, _MsgMessage& m)
{
    if (row.size() < 38)
        return false;
    // Checked first, so a rejected candidate costs one text column and no more.
    if (!knownServiceOf(row, 11, m.service))
        return false;
    m.rowid = row.rowid;
    m.guid = row.text(1);
    m.text = row.text(2);
    m.replace = int(row.integer(3));
    m.service_center = row.text(4);
    m.handle_id = row.integer(5);
    m.subject = row.text(6);
    m.country = row.text(7);
    m.attributedBody = row.blob(8);
    m.version = int(row.integer(9));
    m.type = int(row.integer(10));
    m.account = row.text(12);
    m.account_guid = row.text(13);
    m.error = int(row.integer(14));
    m.date = int(row.integer(15));
    m.date_read = int(row.integer(16));
    m.date_delivered = int(row.integer(17));
    int* const flags[] = {
        &m.is_delivered, &m.is_finished,          &m.is_emote,           &m.is_from_me, &m.is_empty,
        &m.is_delayed,   &m.is_auto_reply,        &m.is_prepared,        &m.is_read,    &m.is_system_message,
        &m.is_sent,      &m.has_dd_results,       &m.is_service_message, &m.is_forward, &m.was_downgraded,
        &m.is_archive,   &m.cache_has_attachments};
    for (int i = 0; i < 17; ++i)
        *flags[i] = int(row.integer(18 + i));
    m.cache_roomnames = row.text(35);
    m.was_data_detected = int(row.integer(36));
    m.was_deduplicated = int(row.integer(37));
    if (row.size() < 50)
        return true;
    m.is_audio_message = int(row.integer(38));
    m.is_played = int(row.integer(39));
    m.date_played = int(row.integer(40));
    m.item_type = int(row.integer(41));
    m.other_handle = int(row.integer(42));
    m.group_title = row.text(43);
    m.group_action_type = int(row.integer(44));
    m.share_status = int(row.integer(45));
    m.share_direction = int(row.integer(46));
    m.is_expirable = int(row.integer(47));
    m.expire_state = int(row.integer(48));
    m.message_action_type = int(row.integer(49));
    return true;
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
    // The service first: the freed leaves of every table come here, and the country is a query.
    handleRec.service = textAt(row, 3);
    if (!isKnownService(handleRec.service))
        return false;
    handleRec.rowid = row.rowid;
    handleRec.id = textAt(row, 1);
    handleRec.country = textAt(row, 2);
    bool found = false;
    const _CountryInfo country = countryLib.countryBySn(handleRec.country, &found);
    if (!handleRec.country.isEmpty() && !found)
        return false;
    handleRec.id = CountryLibDb::normalizeAddress(country, handleRec.id);
    handleRec.uncanonicalized_id = textAt(row, 4);
    return true;
}

bool IOS6MessageDb::messageFromRow(const Sqlite3File::Row& row, _MsgMessage& m)
{
    return messageFrom(RowValues{row}, m);
}

bool IOS6MessageDb::messageFromRecord(const Sqlite3File::Record& record, _MsgMessage& m)
{
    return messageFrom(record, m);
}

void IOS6MessageDb::recoverDeletedHandles(ProgressForm* dialog)
{
    RecoveryScan scan(*this, recycleBin, dbPath, dialog);
    const QList<_SqliteCol> columns = recovery::columnList(recovery::kIOS6HandleColumns);
    const auto store = [this](const _MsgHandle& handleRec, qint64 srcRowid) {
        if (recycleBin.handleRowid(handleRec) == 0)
            recycleBin.insertHandle(handleRec, srcRowid);
    };
    // The conversion reads the country database: all on this thread (the table is small).
    ScanWork work;
    work.freedLeaf = [&](const Sqlite3File& raw, const Sqlite3File::Page& leaf) {
        forEachRecord(raw, leaf, [&](const Sqlite3File::Record& intact) {
            // Most freed leaves are other tables': no row of theirs is made for them.
            if (intact.size() < 5 || !isKnownService(intact.text(3)))
                return;
            _MsgHandle handleRec;
            if (handleFromRow(intact.toRow(), handleRec))
                store(handleRec, intact.rowid);
        });
        return PageStore();
    };
    work.carvePage = [&](const Sqlite3File& raw, const Sqlite3File::Page& page) {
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
        return PageStore();
    };
    scan.run(QStringLiteral("handle"), work);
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
    const auto store = [&](const _MsgMessage& m, bool carved) {
        if (recycleBin.messageRowid(m) != 0 || (carved && messageRowidByGuid(m.guid) != 0))
            return;
        QString identifier, handleRec;
        const bool byChat = attribute(m, identifier, handleRec);
        recycleBin.insertMessage(m, identifier, handleRec, carved && byChat ? 0 : m.rowid);
    };
    // Pages are read and converted on worker threads; what they give is stored here, in order.
    ScanWork work;
    work.threads = recoveryThreads();
    work.freedLeaf = [&](const Sqlite3File& raw, const Sqlite3File::Page& leaf) -> PageStore {
        QList<_MsgMessage> found;
        forEachRecord(raw, leaf, [&found](const Sqlite3File::Record& intact) {
            _MsgMessage m;
            if (messageFromRecord(intact, m) && m.item_type == 0)
                found.append(std::move(m));
        });
        return [&store, found = std::move(found)] {
            for (const _MsgMessage& m : found)
                store(m, false);
        };
    };
    work.carvePage = [&](const Sqlite3File& raw, const Sqlite3File::Page& page) -> PageStore {
        return [&store, &scan, found = carveMessages(raw, page)] {
            for (const _MsgMessage& m : found) {
                if (scan.canceled())
                    break;
                store(m, true);
            }
        };
    };
    scan.run(QStringLiteral("message"), work);
}

QList<_MsgMessage> IOS6MessageDb::carveMessages(const Sqlite3File& raw, const Sqlite3File::Page& page)
{
    static const Sqlite3File::CarvePlan plan = [] {
        QList<QList<_SqliteCol>> lists;
        for (int size : recovery::kIOS6MessageListSizes)
            lists.append(recovery::columnList(recovery::kIOS6MessageColumns, size));
        return Sqlite3File::CarvePlan(lists);
    }();
    // Converted in place; the 38-column rows first, then the 51-column ones.
    std::vector<QList<_MsgMessage>> found(size_t(plan.count()));
    carveOne(raw, page, plan, [&found](int list, const Sqlite3File::Record& record) {
        // messageFrom fails exactly where acceptIOS6MessageRow would: too few columns or an unknown service.
        _MsgMessage m;
        if (!messageFrom(record, m))
            return false;
        if (m.item_type == 0)
            found[size_t(list)].append(std::move(m));
        return true;
    });
    for (size_t k = 1; k < found.size(); ++k)
        found.front() += found[k];
    return found.empty() ? QList<_MsgMessage>() : found.front();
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
