// Deleted-row recovery of the iOS 5 layout: IOS5MessageDb's scan and recycle reader.

#include "IOS5MessageDb.h"
#include "MsgHelpers.h"
#include "RecoveryColumns.h"
#include "RecoveryScan.h"

#include <QDateTime>

namespace {

// Seconds from the Unix epoch to 2001-01-01 UTC, where the Apple seconds of message dates start.
constexpr qint64 kAppleEpoch = 978307200;

bool acceptIOS5MessageRow(const Sqlite3File::Row* row)
{
    return ios5MessageRowFilter(row->values);
}

// The row filter with the conversion's own tests that need no country: a candidate the
// conversion would reject must not be taken, or the search jumps over real records behind it.
bool acceptIOS5Candidate(const Sqlite3File::Row* row)
{
    if (!acceptIOS5MessageRow(row))
        return false;
    const QVariantList& v = row->values;
    // Only a row of more than 32 values has column 29; there a 1 marks iMessage, and a shorter row
    // is always SMS.
    const bool imessage = v.size() > 32 && v.at(29).toLongLong() == 1;
    // A wide SMS row must leave columns 17 to 31, except 29, unset, as messageFromRow demands.
    if (v.size() > 32 && !imessage) {
        for (int i = 17; i <= 31; ++i) {
            if (i != 29 && v.at(i).isValid())
                return false;
        }
    }
    if (imessage && v.at(23).toString() != QLatin1String("Madrid"))
        return false;
    if (!imessage && v.at(1).toString().isEmpty())
        return false;
    // iMessage dates are already Apple seconds; SMS dates are Unix seconds, so 978307260 becomes
    // 60.
    const int date = imessage ? int(v.at(2).toLongLong()) : int(v.at(2).toLongLong() - kAppleEpoch);
    // Dates at or before 2001-01-01 and dates in the future are refused, as messageFromRow refuses
    // them.
    return date > 0 && date <= QDateTime::currentSecsSinceEpoch() - kAppleEpoch;
}

// A missing index reads as an invalid QVariant, hence 0 here and an empty text in textAt.
int intAt(const Sqlite3File::Row& row, int i)
{
    return int(row.values.value(i).toLongLong());
}

QString textAt(const Sqlite3File::Row& row, int i)
{
    return row.values.value(i).toString();
}

} // namespace

bool IOS5MessageDb::messageFromRow(const Sqlite3File::Row& row, _RecycledMessage& record)
{
    // A row of under 17 values lacks the columns read below and is refused.
    if (row.values.size() < 17)
        return false;
    _MsgMessage& m = record.message;
    m.rowid = row.rowid;
    m.replace = intAt(row, 5);
    const int read = intAt(row, 16);
    const int uiFlags = intAt(row, 10);
    // Only these values of columns 16 and 10 are accepted; any other refuses the row.
    if ((read != 0 && read != 1) || (uiFlags != 0 && uiFlags != 4 && uiFlags != 5 && uiFlags != 6))
        return false;
    m.text = textAt(row, 3);
    m.service_center = textAt(row, 6);
    m.subject = textAt(row, 12);
    m.country = textAt(row, 13);
    bool found = false;
    const _CountryInfo country = countryLib.countryBySn(m.country, &found);
    // An empty country passes whatever countryBySn returns; a non-empty one must be found.
    if (!m.country.isEmpty() && !found)
        return false;
    m.version = intAt(row, 11);
    // These flags are fixed values, not read from the row.
    m.type = 0;
    m.is_delivered = 0;
    m.is_finished = 1;
    m.is_emote = 0;
    m.is_empty = 0;
    m.is_delayed = 0;
    m.is_auto_reply = 0;
    m.is_prepared = 1;
    m.is_read = 1;
    m.is_system_message = 0;
    m.is_sent = 1;
    m.has_dd_results = 0;
    m.is_service_message = 0;
    m.is_forward = 0;
    m.was_downgraded = 0;
    m.is_archive = 0;
    m.cache_has_attachments = 0;
    m.was_data_detected = 1;
    m.was_deduplicated = 0;
    m.handle_id = 0;

    bool imessage = false;
    // Only the wide layout has columns 17 and up, so a shorter row is always read as SMS.
    if (row.values.size() > 32) {
        const int isMadrid = intAt(row, 29);
        if (isMadrid > 1 || isMadrid < 0)
            return false;
        if (isMadrid == 0) {
            for (int i = 17; i <= 31; ++i) {
                if (i != 29 && row.values.at(i).isValid())
                    return false;
            }
        }
        imessage = isMadrid == 1;
    }
    if (!imessage) {
        // An SMS row gets a new random GUID each time it is converted.
        m.guid = randomGuid();
        m.service = QStringLiteral("SMS");
        m.account = QStringLiteral("e:");
        m.error = 0;
        m.date = int(row.values.value(2).toLongLong() - kAppleEpoch);
        m.date_read = m.date;
        m.date_delivered = m.date;
        // Column 4 equal to 3 sets is_from_me; every other value clears it.
        m.is_from_me = intAt(row, 4) == 3 ? 1 : 0;
        const QString address = textAt(row, 1);
        if (address.isEmpty())
            return false;
        // The address is normalized with the row's country and serves as both handle and chat
        // identifier.
        record.handle = CountryLibDb::normalizeAddress(country, address);
        record.chat_identifier = record.handle;
    } else {
        if (textAt(row, 23) != QLatin1String("Madrid"))
            return false;
        m.guid = textAt(row, 20);
        m.service = QStringLiteral("iMessage");
        m.account = textAt(row, 24);
        m.account_guid = textAt(row, 32);
        m.error = intAt(row, 28);
        m.date = intAt(row, 2);
        m.date_read = intAt(row, 30);
        m.date_delivered = intAt(row, 31);
        m.is_from_me = m.date_delivered > 0 ? 1 : 0;
        record.handle = CountryLibDb::normalizeAddress(country, textAt(row, 18));
        const QString room = textAt(row, 22);
        // Column 22 names the chat when set; otherwise the handle does.
        record.chat_identifier = room.isEmpty() ? record.handle : room;
    }
    // Matches acceptIOS5Candidate's date test, so the carver never takes a candidate that this
    // conversion then refuses for its date.
    const qint64 now = QDateTime::currentSecsSinceEpoch() - kAppleEpoch;
    return m.date > 0 && m.date <= now;
}

void IOS5MessageDb::recoverDeletedMessages(ProgressForm* dialog)
{
    // Intact records of freed leaf pages and rows carved from pages both go through messageFromRow
    // into the recycle bin; each callback returns an empty PageStore.
    RecoveryScan scan(*this, recycleBin, dbPath, dialog);
    const auto store = [this](const _RecycledMessage& record, qint64 srcRowid) {
        // Inserts only when recycleBin.messageRowid gives 0 for the message, storing srcRowid with
        // it.
        if (recycleBin.messageRowid(record.message) == 0)
            recycleBin.insertMessage(record.message, record.chat_identifier, record.handle, srcRowid);
    };
    QList<QList<_SqliteCol>> lists;
    // One column list per size of kIOS5ListSizes, tried in that order on each page.
    for (int size : recovery::kIOS5ListSizes)
        lists.append(recovery::columnList(recovery::kIOS5MessageColumns, size));

    // The conversion reads the country database: all on this thread.
    ScanWork work;
    work.freedLeaf = [&](const Sqlite3File& raw, const Sqlite3File::Page& leaf) {
        forEachRecord(raw, leaf, [&](const Sqlite3File::Record& intact) {
            _RecycledMessage record;
            if (messageFromRow(intact.toRow(), record))
                store(record, intact.rowid);
        });
        return PageStore();
    };
    work.carvePage = [&](const Sqlite3File& raw, const Sqlite3File::Page& page) {
        QList<_RecycledMessage> found;
        for (const QList<_SqliteCol>& columns : lists) {
            if (scan.canceled())
                break;
            const QList<Sqlite3File::Row> rows = carveOne(raw, page, columns, acceptIOS5Candidate);
            if (rows.isEmpty())
                continue;
            // The first list whose carved rows all convert ends the search; a list with a failed
            // row keeps its good rows and the next list is tried, so found may hold rows of
            // several lists.
            bool all = true;
            for (const Sqlite3File::Row& row : rows) {
                _RecycledMessage record;
                if (messageFromRow(row, record))
                    found.append(record);
                else
                    all = false;
            }
            if (all)
                break;
        }
        // Rows are stored only after the search, and a cancel stops storing the rest.
        for (const _RecycledMessage& record : found) {
            if (scan.canceled())
                break;
            store(record, record.message.rowid);
        }
        return PageStore();
    };
    // Scans the table named message with both callbacks.
    scan.run(QStringLiteral("message"), work);
}

void IOS5MessageDb::recycledChats(MsgStorePtr& store)
{
    // open() runs before the recycle bin's messages are read and grouped into chats of STORE.
    open();
    MessageRecycleDb::buildChats(store, recycleBin.recycledMessages());
}
