#pragma once

#include <ICalendarDb.h>
#include <sqlite_qt.h>

#include <QDir>
#include <QStringList>

class BackupManifest;

// The calendars and events of a backup's Calendar.sqlitedb: items of entity type 2, available
// and not birthdays, of existing calendars; an item's location titles become further summary
// lines. The file is the copy in FOLDER named by its backup file id, opened read-only on first
// use and kept open until destruction. The backup is the caller's.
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
    // Items passing the same filter.
    qint64 count();
    void ensureOpen();

    // "FREQ=..." of frequency 1 to 4 (else nothing), then ";INTERVAL=n" when interval > 0.
    static QString recurrenceRule(int frequency, int interval);

    BackupManifest* const backup;
    const QDir folder;
    Sqlite3DB database;
};
