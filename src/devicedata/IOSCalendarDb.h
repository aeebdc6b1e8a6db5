#pragma once

#include <ICalendarDb.h>
#include <sqlite_qt.h>

#include <QDir>
#include <QStringList>

class BackupManifest;

// The calendars and events of a backup's Calendar.sqlitedb: items of entity type 2 that are not
// birthdays, of existing calendars, whatever their availability (busy, free, tentative or
// unavailable); an item's location titles become further summary lines, its recurrence row the
// rule text with the phone's end and day rule. The file is the copy in FOLDER named by its
// backup file id, opened read-only on first use and kept open until destruction. The backup is
// the caller's.
// Errors: std::runtime_error ("Cannot find Calendar.sqlitedb" when the backup has none, else the
// wrapper's text); nothing partial is returned. Threads: one thread at a time.
class IOSCalendarDb : public ICalendarDb
{
public:
    IOSCalendarDb(BackupManifest* backup, const QDir& folder);
    ~IOSCalendarDb() override;
    IOSCalendarDb(const IOSCalendarDb&) = delete;
    IOSCalendarDb& operator=(const IOSCalendarDb&) = delete;

    // In ascending calendar id; events in the query's order, one per recurrence row.
    QList<_CalendarRecord> getCalendars() override;
    // The items getCalendars reads (one per item, also where it has two recurrence rows).
    qint64 count();
    void ensureOpen();

    // "FREQ=..." of frequency 1 to 4 (else nothing), then ";INTERVAL=n" when interval > 0.
    static QString recurrenceRule(int frequency, int interval);
    // The parts of the phone's Recurrence "specifier" ("D=+2SU;O=5": D= days, M= days of the
    // month, O= months, S= positions in the set) as ";BYDAY=...;BYMONTHDAY=...;BYMONTH=...;
    // BYSETPOS=..."; a day whose ordinal is 0 or missing is every such day. A yearly rule with
    // days and no months repeats in START_MONTH. Items of another form are left out.
    static QString specifierParts(const QString& specifier, int frequency, int startMonth);
    // The name a device calendar is shown by: the title a phone gives its default calendar,
    // "DEFAULT_CALENDAR_NAME", reads as the translated "Calendar"; any other title as it stands.
    static QString calendarName(const QString& title);

    BackupManifest* const backup;
    const QDir folder;
    Sqlite3DB database;
};
