/*
 * Turns calendar sync records into calendars, events and recurrence rules, then replaces the local
 * calendar store. Every record id has the form "entity/row": entity 1 is a calendar, entity 2 is
 * an event linked by "calendar", and entity 5 is a rule linked by "owner" to an event. calendarsOf
 * sorts all batches into maps keyed by row, attaches each rule to its event and then copies each
 * event into its calendar. run fetches everything first, then in the fill step of replaceStore
 * asks the store for one id per calendar and inserts that calendar's events.
 */
#include "IOSLoadCalendarsThread.h"

#include <IOSCalendarDb.h>
#include <IOSDevice.h>
#include <LocalCalendarsDb.h>
#include <ProgressForm.h>
#include <WorkerRun.h>

#include <QMap>
#include <QRegularExpression>

// Default-constructed; tests assign it, and run passes it to replaceStore.
syncload::StageHook IOSLoadCalendarsThread::stageHookForTest;

namespace {

const QRegularExpression& recordIdPattern()
{
    // Two signed integers separated by a slash: "2/17" gives entity 2 and row 17, and "-1/3" also
    // matches. The function-local static is built once.
    static const QRegularExpression pattern(QStringLiteral("^(\\-?\\d+)/(\\-?\\d+)$"));
    return pattern;
}

QString recurrenceRule(const CFType& record)
{
    // Example: frequency "Weekly" with interval 2 gives "FREQ=WEEKLY;INTERVAL=2"; an interval of 0
    // or a missing interval adds no INTERVAL part.
    const QString frequency = CFType::value(record, QStringLiteral("frequency")).toString();
    QString rule;
    for (const char* kind : {"daily", "weekly", "monthly", "yearly"}) {
        if (frequency.compare(QLatin1String(kind), Qt::CaseInsensitive) == 0)
            rule = QStringLiteral("FREQ=") + QString::fromLatin1(kind).toUpper();
    }
    const int interval = CFType::value(record, QStringLiteral("interval")).toInt();
    if (interval > 0)
        rule += QStringLiteral(";INTERVAL=") + QString::number(interval);
    return rule;
}

_CalEventRecord eventOf(const CFType& record, int row, int calendarRow, const QString& recordId)
{
    // The second argument is the row of the calendar this event links to, and calendarsOf later
    // matches it against calendar rows.
    _CalEventRecord event(row, calendarRow, QString());
    event.summary = CFType::value(record, QStringLiteral("summary")).toString();
    const QString location = CFType::value(record, QStringLiteral("location")).toString();
    // A non-empty location is kept on its own line after the summary, because the event has no
    // field of its own for it.
    if (!location.isEmpty())
        event.summary += QLatin1Char('\n') + location;
    event.tz = CFType::value(record, QStringLiteral("start date.timezone")).toString();
    // A non-zero value selects the all-day path in dateOf.
    event.allDay = CFType::value(record, QStringLiteral("all day")).toInt();
    // Zero means no floating offset; in the all-day path the value is added as seconds.
    const double offset = CFType::value(record, QStringLiteral("floatingOffset")).toDouble();
    const auto dateOf = [&](const char* key) {
        const CFType date = CFType::value(record, QString::fromLatin1(key));
        // Timed events use the floating offset when it is non-zero, and otherwise the event's time
        // zone.
        if (event.allDay == 0)
            return offset != 0 ? date.toDateTimeUtcOffset(offset) : date.toDateTimeInZone(event.tz);
        // An all-day event's days are its fields, labelled UTC as the stores give them: a local
        // midnight that summer time skipped must not move them.
        const QDateTime instant = date.toDateTimeUtc();
        if (offset == 0 || !instant.isValid())
            return event.dateFromInstant(instant);
        // Example: with offset 3600, an instant of 23:00 UTC becomes 00:00 the next day, and those
        // fields are then labelled UTC.
        const QDateTime wall = instant.addSecs(qint64(offset));
        return QDateTime(wall.date(), wall.time(), Qt::UTC);
    };
    event.start = dateOf("start date");
    event.end = dateOf("end date");
    event.description = CFType::value(record, QStringLiteral("description")).toString();
    event.url = CFType::value(record, QStringLiteral("url")).toString();
    event.srcId = recordId;
    return event;
}

// Calendars in ascending row number, each with its events in ascending row number; events
// without a known calendar and rules without a known event are dropped.
QList<_CalendarRecord> calendarsOf(const QList<CFType>& batches)
{
    // All three maps are keyed by row, so a later record with the same row replaces an earlier one
    // and results come out in ascending row order.
    QMap<int, _CalendarRecord> calendars;
    QMap<int, _CalEventRecord> events;
    QMap<int, QString> rules;
    for (const CFType& batch : batches) {
        for (const CFType& key : batch.dictionaryKeys()) {
            const QString recordId = key.toString();
            const QRegularExpressionMatch match = recordIdPattern().match(recordId);
            const CFType record = CFType::dictionaryValue(batch, key);
            // Ids that do not match the pattern and records that are not dictionaries are skipped.
            if (!match.hasMatch() || !record.isDictionary())
                continue;
            const int entity = match.captured(1).toInt();
            const int row = match.captured(2).toInt();
            if (entity == 1) {
                // The phone's default calendar carries a placeholder title; the backup reader's name
                // keeps both roads' calendars the same.
                _CalendarRecord calendar(
                    row, IOSCalendarDb::calendarName(CFType::value(record, QStringLiteral("title")).toString()));
                calendar.srcId = recordId;
                calendars.insert(row, calendar);
            } else if (entity == 2 || entity == 5) {
                // The link must itself have the form "entity/row"; only its row is used, and the
                // linked entity number is not checked.
                const QString link =
                    syncload::firstLink(record, entity == 2 ? QStringLiteral("calendar") : QStringLiteral("owner"));
                const QRegularExpressionMatch linked = recordIdPattern().match(link);
                if (!linked.hasMatch())
                    continue;
                if (entity == 2)
                    events.insert(row, eventOf(record, row, linked.captured(2).toInt(), recordId));
                else
                    rules.insert(linked.captured(2).toInt(), recurrenceRule(record));
            }
        }
    }
    // Rules are attached before the events are copied into calendars, because append stores a
    // copy, and a rule set afterwards would not reach it.
    for (auto rule = rules.cbegin(); rule != rules.cend(); ++rule) {
        auto event = events.find(rule.key());
        if (event != events.end())
            event->rrule = rule.value();
    }
    for (_CalEventRecord& event : events) {
        // Events whose calendar row matches no calendar record are skipped here and are never
        // stored.
        auto calendar = calendars.find(int(event.calendarId));
        if (calendar == calendars.end())
            continue;
        event.calendarName = calendar->name;
        calendar->events.append(event);
    }
    // values() returns the calendars in ascending row order, including those with no events.
    return calendars.values();
}

} // namespace

IOSLoadCalendarsThread::IOSLoadCalendarsThread(_IOSDevice* device, LocalCalendarsDb* store, ProgressForm* dialog,
                                               QObject* parent)
    : QThread(parent), m_device(device), m_store(store), m_dialog(dialog)
{
}

void IOSLoadCalendarsThread::run()
{
    guardWorkerRun(m_dialog, [&] {
        ProgressForm::postProgress(m_dialog, tr("IDS_LOADING_IOS_DEVICE_CALENDARS"), 99, QString());
        // Fetched before replaceStore, so a failed fetch leaves the store alone.
        const QList<CFType> batches = syncload::fetchAllRecords(m_device->device, QStringLiteral("com.apple.Calendars"),
                                                                QStringLiteral("Calendars"), m_dialog);
        const QList<_CalendarRecord> calendars = calendarsOf(batches);
        syncload::replaceStore(
            *m_store, [&] { m_store->removeFile(); },
            [&] {
                for (const _CalendarRecord& calendar : calendars) {
                    // Kept also without events; names equal to the store's lookup share one calendar.
                    const qint64 localId = m_store->calendarId(calendar.name, calendar.srcId);
                    for (const _CalEventRecord& event : calendar.events)
                        m_store->insertEvent(localId, event);
                }
            },
            stageHookForTest);
        // Reached only if the fetch and the store replacement both returned normally.
        ProgressForm::postSucceed(m_dialog, QString());
    });
}
