/*
 * Stores calendars, their events and the events' reminders in three tables, linked by calendar_id
 * and event_id. insertEvent finds or creates the calendar and skips an event whose hash that
 * calendar already holds. Otherwise it writes the event and then each of its reminders. Reading
 * walks the calendars by name, with one event query per calendar and one reminder query per event.
 * Deletion removes reminders before their event and leaves the cleanup of empty calendars to a
 * separate pass.
 */
#include "LocalCalendarsDb.h"

#include "LocalDbFile.h"

namespace {

const QString SchemaResource = QStringLiteral(":res/local_calendars_db.sql");

// Stored seconds to a date; 0 and below stay unset.
QDateTime readDate(qint64 seconds)
{
    // e.g. 90 reads as 90000 ms after the epoch; 0 and negative values give an invalid date, so
    // unset dates do not come back as 1970.
    return seconds > 0 ? QDateTime::fromMSecsSinceEpoch(seconds * 1000) : QDateTime();
}

} // namespace

LocalCalendarsDb::LocalCalendarsDb(const QString& filePath) : AbsLocalDb(filePath) {}

LocalCalendarsDb::~LocalCalendarsDb() = default;

void LocalCalendarsDb::open()
{
    // upgrade is handed to localdb::open as a callback, so it runs within the shared open logic
    // rather than here.
    localdb::open(*this, SchemaResource, [this] { upgrade(); });
}

void LocalCalendarsDb::upgrade()
{
    // Reads every table's CREATE text from sqlite_master, both to refresh tables and to find the
    // events table's definition.
    Sqlite3Cursor cursor = db.queryThrow(Sqlite3Sql("select * from sqlite_master where type='table'"));
    QString eventsSql; // only this file's entry counts, not one kept from an earlier open
    while (cursor.moveNext()) {
        const QString name = cursor.getText(QStringLiteral("name"));
        const QString sql = cursor.getText(QStringLiteral("sql"));
        tables.insert(name, sql);
        if (name == QLatin1String("events"))
            eventsSql = sql;
    }
    // Files from before events had an address lack the column; new files get it here too.
    if (!eventsSql.contains(QLatin1String("url TEXT"), Qt::CaseInsensitive))
        db.executeThrow(Sqlite3Sql("ALTER TABLE events ADD COLUMN url TEXT;"));
}

qint64 LocalCalendarsDb::count()
{
    return localdb::count(*this, QStringLiteral("select count(*) from events"));
}

void LocalCalendarsDb::removeFile()
{
    localdb::removeFile(*this);
}

qint64 LocalCalendarsDb::calendarId(const QString& name, const QString& srcId)
{
    if (!isOpen())
        open();
    // An exact match: "%" and "_" in a name are no wildcards, so events never land in a
    // differently named calendar.
    Sqlite3Sql find("select _id from calendars where name = ? COLLATE NOCASE order by _id limit 1");
    find.addTextParam(name);
    Sqlite3Cursor cursor = db.queryThrow(find);
    // A row id of 0 counts as no match, so a new calendar is created.
    if (cursor.moveNext() && cursor.getInt64(0) != 0)
        return cursor.getInt64(0);

    Sqlite3Sql insert("insert into calendars(name,src_id) values(?,?)");
    insert.addTextParam(name).addTextParam(srcId);
    db.executeThrow(insert);
    // srcId is stored only when the calendar is created; an existing calendar keeps its own.
    return db.lastInsertId();
}

qint64 LocalCalendarsDb::insertEvent(qint64 calendarId, const _CalEventRecord& event, bool* alreadyStored)
{
    if (!isOpen())
        open();
    // 0 means the caller has no calendar id, so the event's calendarName finds or creates one,
    // with no source id.
    if (calendarId == 0)
        calendarId = this->calendarId(event.calendarName, QString());
    // The hash is the event's identity only within its calendar: the same event in another
    // calendar is stored again.
    const QString hash = QString::fromLatin1(event.hash());

    Sqlite3Sql find("select _id from events where calendar_id=? and hash=?");
    find.addInt64Param(calendarId).addTextParam(hash);
    Sqlite3Cursor cursor = db.queryThrow(find);
    if (cursor.moveNext() && cursor.getInt64(0) != 0) {
        if (alreadyStored)
            *alreadyStored = true;
        return cursor.getInt64(0);
    }
    if (alreadyStored)
        *alreadyStored = false;

    Sqlite3Sql insert("insert into events(calendar_id,tz,start_date,end_date,summary,description,rrule,all_day,"
                      "hash,src_id,url) values(?,?,?,?,?,?,?,?,?,?,?)");
    insert.addInt64Param(calendarId)
        .addTextParam(event.tz)
        .addInt64Param(event.instantSeconds(event.start))
        .addInt64Param(event.instantSeconds(event.end))
        .addTextParam(event.summary)
        .addTextParam(event.description)
        .addTextParam(event.rrule)
        .addIntParam(event.allDay)
        .addTextParam(hash)
        .addTextParam(event.srcId)
        .addTextParam(event.url);
    db.executeThrow(insert);
    const qint64 eventId = db.lastInsertId();

    // Reminders are written only for a newly stored event; a hash match returns before this point,
    // so a duplicate's reminders are never added.
    for (const _ReminderRecord& reminder : event.reminders) {
        Sqlite3Sql add("insert into reminders(event_id,minutes,method,src_id) values(?,?,?,?)");
        add.addInt64Param(eventId)
            .addIntParam(reminder.minutes)
            .addIntParam(reminder.method)
            .addTextParam(reminder.srcId);
        db.executeThrow(add);
    }
    return eventId;
}

void LocalCalendarsDb::deleteEvent(qint64 eventId)
{
    deleteEventRows(eventId);
    deleteEmptyCalendars();
}

void LocalCalendarsDb::deleteEventRows(qint64 eventId)
{
    if (!isOpen())
        open();
    // Both deletes run even when no such event exists; an unknown id deletes nothing.
    db.executeThrow(Sqlite3Sql(QStringLiteral("delete from reminders where event_id=%1").arg(eventId)));
    db.executeThrow(Sqlite3Sql(QStringLiteral("delete from events where _id=%1").arg(eventId)));
}

void LocalCalendarsDb::deleteEmptyCalendars()
{
    if (!isOpen())
        open();
    // Keeps only calendars that some event still refers to; a calendar made by calendarId that has
    // no event yet is removed too.
    db.executeThrow(
        Sqlite3Sql("delete from calendars where _id not in (select calendar_id from events group by calendar_id)"));
}

QList<_CalendarRecord> LocalCalendarsDb::getCalendars()
{
    if (!isOpen())
        open();
    QList<_CalendarRecord> calendars;
    Sqlite3Cursor cursor = db.queryThrow(Sqlite3Sql("select * from calendars order by name asc"));
    while (cursor.moveNext()) {
        _CalendarRecord calendar(cursor.getInt64(QStringLiteral("_id")), cursor.getText(QStringLiteral("name")));
        calendar.srcId = cursor.getText(QStringLiteral("src_id"));
        calendar.events = getEvents(calendar.id, calendar.name);
        calendars.append(calendar);
    }
    return calendars;
}

QList<_CalEventRecord> LocalCalendarsDb::getEvents(qint64 calendarId, const QString& calendarName)
{
    if (!isOpen())
        open();
    QList<_CalEventRecord> events;
    Sqlite3Cursor cursor =
        db.queryThrow(Sqlite3Sql(QStringLiteral("select * from events where calendar_id=%1").arg(calendarId)));
    while (cursor.moveNext()) {
        _CalEventRecord event(cursor.getInt64(QStringLiteral("_id")), calendarId, calendarName);
        event.tz = cursor.getText(QStringLiteral("tz"));
        event.allDay = cursor.getInt(QStringLiteral("all_day"));
        // Dates pass through readDate first, so a stored 0 reaches dateFromInstant as an invalid
        // QDateTime.
        event.start = event.dateFromInstant(readDate(cursor.getInt64(QStringLiteral("start_date"))));
        event.end = event.dateFromInstant(readDate(cursor.getInt64(QStringLiteral("end_date"))));
        event.summary = cursor.getText(QStringLiteral("summary"));
        event.description = cursor.getText(QStringLiteral("description"));
        event.rrule = cursor.getText(QStringLiteral("rrule"));
        event.url = cursor.getText(QStringLiteral("url"));
        event.srcId = cursor.getText(QStringLiteral("src_id"));

        Sqlite3Cursor alarms =
            db.queryThrow(Sqlite3Sql(QStringLiteral("select * from reminders where event_id=%1").arg(event.id)));
        while (alarms.moveNext()) {
            _ReminderRecord reminder(alarms.getInt64(QStringLiteral("_id")), event.id);
            reminder.minutes = alarms.getInt(QStringLiteral("minutes"));
            reminder.method = alarms.getInt(QStringLiteral("method"));
            reminder.srcId = alarms.getText(QStringLiteral("src_id"));
            event.reminders.append(reminder);
        }
        events.append(event);
    }
    return events;
}
