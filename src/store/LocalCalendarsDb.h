#pragma once

#include "AbsLocalDb.h"
#include "ICalendarDb.h"

#include <QHash>

// The calendars, events and reminders of one local database folder or device cache, in its
// "calendars.db". Opening adds the events' url column to files that lack it. An event is the same
// as a stored one when its calendar and identity hash match; a match is left as it is. Dates are
// stored as 64-bit Unix seconds; 0 and below read back unset.
// Errors: the wrapper's std::runtime_error passes through every operation but count().
// Threads: one thread at a time.
class LocalCalendarsDb : public AbsLocalDb, public ICalendarDb
{
public:
    explicit LocalCalendarsDb(const QString& filePath);
    ~LocalCalendarsDb() override;

    // Opens or creates the file and upgrades it; does nothing when open. A file the upgrade
    // fails on is left unchanged and the store closed.
    void open() override;
    // Every calendar by name (byte order), each with its events and their reminders.
    QList<_CalendarRecord> getCalendars() override;
    // The events of one calendar in SQLite's order, with their reminders.
    QList<_CalEventRecord> getEvents(qint64 calendarId, const QString& calendarName);

    // The first calendar of exactly that name (ASCII letter case ignored), created when there is
    // none.
    qint64 calendarId(const QString& name, const QString& srcId);
    // Stores event and its reminders unless its calendar holds an event with the same hash, and
    // returns the stored or new row id. calendarId 0 finds or creates the calendar by the event's
    // calendarName. alreadyStored, when given, receives whether the event was stored before.
    qint64 insertEvent(qint64 calendarId, const _CalEventRecord& event, bool* alreadyStored = nullptr);
    // Deletes the event, its reminders, and every calendar left without events.
    void deleteEvent(qint64 eventId);
    // The two halves of deleteEvent, for a deletion of many events: each event with its reminders,
    // then once every calendar without events, which takes a pass over all events.
    void deleteEventRows(qint64 eventId);
    void deleteEmptyCalendars();

    // Events, not calendars; 0 on any error.
    qint64 count();
    void removeFile();

    // Table name to its CREATE statement, as of the latest open; only the upgrade reads it.
    QHash<QString, QString> tables;

private:
    void upgrade();
};
