/*
 * Reads the calendar events of a backup's Calendar.sqlitedb. getCalendars joins each event item
 * with its calendar and its optional recurrence, groups the events by calendar id, and builds an
 * RRULE string from the phone's recurrence columns through recurrenceRule and specifierParts.
 * Location titles come from one pass over the Location table and are appended to each event's
 * summary. ensureOpen opens the database read-only on first use, and each public read calls it
 * first. Calendars come back ordered by id, each holding its events in query order.
 */
#include "IOSCalendarDb.h"

#include "BackupDbFile.h"

#include <BackupManifest.h>

#include <QCoreApplication>
#include <QHash>
#include <QMap>
#include <QRegularExpression>

#include <memory>
#include <stdexcept>

namespace {

// Deleter for std::unique_ptr, so a prepared statement is finalized on every exit, including the
// throws in LocationQuery.
struct StatementFinalizer
{
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using StatementPtr = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

// Takes the connection's latest error text, so it must be called right after the SQLite call that
// failed.
[[noreturn]] void throwSqlite(sqlite3* db)
{
    throw std::runtime_error(sqlite3_errmsg(db));
}

// The location titles of every item, read in one pass: a device's Location table need not have an
// index on its owner, and one query per item would scan the whole table for each event.
class LocationQuery
{
public:
    explicit LocationQuery(sqlite3* db)
    {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, "select item_owner_id,title from Location order by rowid", -1, &statement,
                               nullptr) != SQLITE_OK)
            throwSqlite(db);
        const StatementPtr owner(statement);
        int rc;
        // Titles are kept per owner in rowid order. A NULL title becomes a null string, which
        // getCalendars later skips.
        while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 1));
            m_titles[sqlite3_column_int64(statement, 0)] << (text ? QString::fromUtf8(text) : QString());
        }
        // Any end other than SQLITE_DONE throws, rather than leaving only some of the titles.
        if (rc != SQLITE_DONE)
            throwSqlite(db);
    }

    QStringList titles(qint64 itemId) const { return m_titles.value(itemId); }

private:
    QHash<qint64, QStringList> m_titles;
};

} // namespace

IOSCalendarDb::IOSCalendarDb(BackupManifest* backupManifest, const QDir& backupFolder)
    : backup(backupManifest), folder(backupFolder)
{
}

IOSCalendarDb::~IOSCalendarDb() = default;

void IOSCalendarDb::ensureOpen()
{
    openBackupDb(database, backup->calendarDb, folder, "Cannot find Calendar.sqlitedb");
}

qint64 IOSCalendarDb::count()
{
    ensureOpen();
    // The read's own filter and join: items of every availability, as long as their calendar exists.
    return countOf(database, "select count(*) from calendaritem as i inner join calendar as c on i.calendar_id=c.rowid"
                             " where (i.birthday_id <= 0 or i.birthday_id is null) and i.entity_type=2");
}

QString IOSCalendarDb::recurrenceRule(int frequency, int interval)
{
    // Frequencies 1 to 4 map to daily, weekly, monthly and yearly. Any other value gives no FREQ,
    // though an INTERVAL can still be appended. Example: frequency 2 with interval 3 gives
    // FREQ=WEEKLY;INTERVAL=3.
    static const char* const kinds[] = {"FREQ=DAILY", "FREQ=WEEKLY", "FREQ=MONTHLY", "FREQ=YEARLY"};
    QString rule = frequency >= 1 && frequency <= 4 ? QString::fromLatin1(kinds[frequency - 1]) : QString();
    if (interval > 0)
        rule += QStringLiteral(";INTERVAL=") + QString::number(interval);
    return rule;
}

QString IOSCalendarDb::specifierParts(const QString& specifier, int frequency, int startMonth)
{
    static const QRegularExpression dayItem(QStringLiteral("^([+-]?\\d{1,2})?(SU|MO|TU|WE|TH|FR|SA)$"));
    static const QRegularExpression number(QStringLiteral("^[+-]?\\d{1,3}$"));
    QStringList days, monthDays, months, positions;
    // The specifier is made of ";"-separated "key=item,item" groups: D holds weekdays with an
    // optional ordinal, M month days, O months and S set positions. Keys are matched in any case,
    // and malformed or out-of-range items are dropped.
    for (const QString& part : specifier.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString key = part.section(QLatin1Char('='), 0, 0).trimmed().toUpper();
        for (const QString& raw : part.section(QLatin1Char('='), 1).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            const QString item = raw.trimmed().toUpper();
            if (key == QLatin1String("D")) {
                const QRegularExpressionMatch day = dayItem.match(item);
                if (!day.hasMatch())
                    continue;
                // An absent ordinal captures empty and toInt gives 0, so the day is written bare:
                // "MO" stays MO, "-1MO" stays -1MO, and "0MO" becomes MO.
                const int ordinal = day.captured(1).toInt();
                days << (ordinal == 0 ? QString() : QString::number(ordinal)) + day.captured(2);
                continue;
            }
            if (!number.match(item).hasMatch())
                continue;
            // Example: M=31,-1,0,40 keeps 31 and -1, while 0 and 40 fall outside the range and are
            // dropped.
            const int value = item.toInt();
            if (key == QLatin1String("M") && value != 0 && qAbs(value) <= 31)
                monthDays << QString::number(value);
            else if (key == QLatin1String("O") && value >= 1 && value <= 12)
                months << QString::number(value);
            else if (key == QLatin1String("S") && value != 0 && qAbs(value) <= 366)
                positions << QString::number(value);
        }
    }
    // The phone's yearly "last Monday" means that of the start's month; a rule without months
    // would take every month.
    if (frequency == 4 && !days.isEmpty() && months.isEmpty() && startMonth >= 1 && startMonth <= 12)
        months << QString::number(startMonth);
    // Parts come out in a fixed order, each with a leading ";", so the result appends straight
    // onto the rule, and no parts give an empty string. Example: D=MO with frequency 4 and start
    // month 5 gives ;BYDAY=MO;BYMONTH=5.
    QString parts;
    const auto add = [&parts](const char* name, const QStringList& items) {
        if (!items.isEmpty())
            parts += QLatin1Char(';') + QLatin1String(name) + QLatin1Char('=') + items.join(QLatin1Char(','));
    };
    add("BYDAY", days);
    add("BYMONTHDAY", monthDays);
    add("BYMONTH", months);
    add("BYSETPOS", positions);
    return parts;
}

QString IOSCalendarDb::calendarName(const QString& title)
{
    // Only the exact placeholder title is replaced by the translated default name. Any other
    // title, the empty one included, is kept as it is.
    if (title == QLatin1String("DEFAULT_CALENDAR_NAME"))
        return QCoreApplication::translate("QObject", "IDS_DEFAULT_CALENDAR_NAME");
    return title;
}

QList<_CalendarRecord> IOSCalendarDb::getCalendars()
{
    ensureOpen();
    // The birthday and entity-type filter sits in the inner join's ON clause, which for an inner
    // join keeps the same rows as the WHERE in count, so the two agree. The left join keeps events
    // that have no recurrence row.
    Sqlite3Cursor c = database.queryThrow(Sqlite3Sql(
        "select i.rowid,i.calendar_id,c.title as calendar,i.summary,i.description,i.creation_date, "
        "i.start_tz,i.start_date,i.end_date,i.all_day,i.url, r.frequency,r.interval,r.count,"
        "r.end_date as recurrence_end,r.specifier from calendaritem as i "
        "inner join calendar as c on i.calendar_id=c.rowid and (i.birthday_id <= 0 or i.birthday_id is null) "
        "and i.entity_type=2 left join recurrence as r on i.rowid=r.owner_id"));
    // Built before the loop, so the Location table is read once whatever the number of events.
    LocationQuery locations(database.handle);
    // Seconds from 1970-01-01 to 2001-01-01 UTC, the base of the stored dates. A stored 0 is
    // 2001-01-01 00:00 UTC.
    const qint64 appleEpoch = 978307200;
    QMap<qint64, _CalendarRecord> calendars;
    // Columns by index, looked up once: 20,000 events would otherwise mean 200,000 name lookups.
    const int rowid = c.columnIndex(QStringLiteral("rowid")), calendar = c.columnIndex(QStringLiteral("calendar_id")),
              calendarTitle = c.columnIndex(QStringLiteral("calendar")),
              summary = c.columnIndex(QStringLiteral("summary")),
              description = c.columnIndex(QStringLiteral("description")),
              startTz = c.columnIndex(QStringLiteral("start_tz")), start = c.columnIndex(QStringLiteral("start_date")),
              end = c.columnIndex(QStringLiteral("end_date")), allDay = c.columnIndex(QStringLiteral("all_day")),
              url = c.columnIndex(QStringLiteral("url")), frequency = c.columnIndex(QStringLiteral("frequency")),
              interval = c.columnIndex(QStringLiteral("interval")), count = c.columnIndex(QStringLiteral("count")),
              recurrenceEnd = c.columnIndex(QStringLiteral("recurrence_end")),
              specifier = c.columnIndex(QStringLiteral("specifier"));
    while (c.moveNext()) {
        const qint64 calendarId = c.getInt64(calendar);
        // A calendar's first row creates its record with the translated name, and later rows reuse
        // it. QMap keeps values() ordered by calendar id.
        auto it = calendars.find(calendarId);
        if (it == calendars.end())
            it = calendars.insert(calendarId, _CalendarRecord(calendarId, calendarName(c.getText(calendarTitle))));

        // The events share their calendar's name.
        _CalEventRecord event(c.getInt64(rowid), calendarId, it->name);
        event.tz = c.getText(startTz);
        event.allDay = c.getInt(allDay);
        event.start = event.dateFromInstant(QDateTime::fromSecsSinceEpoch(c.getInt64(start) + appleEpoch));
        event.end = event.dateFromInstant(QDateTime::fromSecsSinceEpoch(c.getInt64(end) + appleEpoch));
        event.summary = c.getText(summary);
        event.description = c.getText(description);
        event.url = c.getText(url);
        const int ruleFrequency = c.getInt(frequency);
        event.rrule = recurrenceRule(ruleFrequency, c.getInt(interval));
        // The phone ends a rule after a number of occurrences or at an instant; an all-day event's
        // end is its day, as UNTIL must have the value type of the event's start.
        const int occurrences = c.getInt(count);
        // COUNT wins when both a count and an end are set. An end is added only when a FREQ or
        // INTERVAL was built, so UNTIL never stands alone.
        if (occurrences > 0) {
            event.rrule += QStringLiteral(";COUNT=") + QString::number(occurrences);
        } else if (!event.rrule.isEmpty() && !c.isNull(QStringLiteral("recurrence_end"))) {
            // Example: a stored end of 0 gives UNTIL=20010101T000000Z for a timed event.
            const QDateTime until = QDateTime::fromSecsSinceEpoch(c.getInt64(recurrenceEnd) + appleEpoch, Qt::UTC);
            event.rrule += QStringLiteral(";UNTIL=") +
                           (event.allDay ? event.dateFromInstant(until).toString(QStringLiteral("yyyyMMdd"))
                                         : until.toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")));
        }
        const QString specifierText = c.getText(specifier);
        if (!specifierText.isEmpty()) {
            // The start's month as the phone sees it: in the event's own zone.
            const QDateTime startInstant = QDateTime::fromSecsSinceEpoch(c.getInt64(start) + appleEpoch, Qt::UTC);
            // Only yearly rules need the month. For other rules startMonth stays 0, so
            // specifierParts adds no BYMONTH of its own.
            const int startMonth = ruleFrequency == 4 ? startInstant.toTimeZone(event.ownZone()).date().month() : 0;
            event.rrule += specifierParts(specifierText, ruleFrequency, startMonth);
        }
        // The record has no location field: the titles travel as further summary lines.
        const QStringList titles = locations.titles(event.id);
        // Empty titles are skipped. Trimming drops the leading newline when the summary itself was
        // empty.
        if (!titles.isEmpty()) {
            for (const QString& title : titles) {
                if (!title.isEmpty())
                    event.summary += QLatin1Char('\n') + title;
            }
            event.summary = event.summary.trimmed();
        }
        // The event goes into the list of the calendar found or created above, so it appears under
        // its own calendar id.
        it->events.append(std::move(event));
    }
    return calendars.values();
}
