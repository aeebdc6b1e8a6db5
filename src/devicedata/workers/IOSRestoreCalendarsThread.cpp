/*
 * Restores events in batches of up to 20. run loads the device's calendars from the store, indexes
 * them by name, then calls restoreBatch until every event is counted in m_sent. restoreBatch
 * inserts each event into the store under its target calendar and skips those the store already
 * had. It sends the rest as one dictionary keyed "2/-<store id>", reads back the device ids, then
 * sends the recurrence rules keyed "5/-<store id>", each rule's owner being its event's device id.
 * The store batch commits last, so a throw at any earlier step skips the commit.
 */
#include "IOSRestoreCalendarsThread.h"

#include <IOSDevice.h>
#include <LocalCalendarsDb.h>
#include <ProgressForm.h>
#include <WorkerRun.h>

#include <QHash>
#include <QRegularExpression>
#include <QtDebug>

// Optional test callback, called after each batch with that batch's number counted from 1.
syncwrite::BatchHook IOSRestoreCalendarsThread::batchHookForTest;

namespace {

// Wraps a Latin-1 key name as a CF string for the record dictionaries.
CFType key(const char* name)
{
    return CFType::fromString(QString::fromLatin1(name));
}

// Builds a one-element array holding ID, the form the "calendar" and "owner" links take.
CFType linkTo(const QString& id)
{
    CFType links = CFType::newArray();
    links.append(CFType::fromString(id));
    return links;
}

} // namespace

IOSRestoreCalendarsThread::IOSRestoreCalendarsThread(_IOSDevice* device, LocalCalendarsDb* store,
                                                     const QList<_CalEventRecord>& events, ProgressForm* dialog,
                                                     QObject* parent)
    : QThread(parent), m_device(device), m_store(store), m_events(events), m_dialog(dialog)
{
}

CFType IOSRestoreCalendarsThread::eventRecord(const _CalEventRecord& event, const QString& calendarSrcId)
{
    CFType record = CFType::newDictionary();
    record.setValue(key("com.apple.syncservices.RecordEntityName"),
                    CFType::fromString(QStringLiteral("com.apple.calendars.Event")));
    record.setValue(key("start date"), CFType::fromDateTime(event.start));
    // "all day" is written only when nonzero.
    if (event.allDay != 0)
        record.setValue(key("all day"), CFType::fromInt(event.allDay));
    // An empty summary still splits into one empty line, so first() always has an element.
    // Example: "Lunch\nCafe\nRoom 2" gives summary "Lunch"; the later lines are each prefixed by a
    // space, giving " Cafe Room 2", then trimmed to the location "Cafe Room 2".
    const QStringList lines = event.summary.split(QLatin1Char('\n'));
    record.setValue(key("summary"), CFType::fromString(lines.first()));
    if (lines.size() > 1) {
        QString location;
        for (int i = 1; i < lines.size(); ++i)
            location += QLatin1Char(' ') + lines.at(i);
        record.setValue(key("location"), CFType::fromString(location.trimmed()));
    }
    record.setValue(key("end date"), CFType::fromDateTime(event.end));
    if (!event.description.isEmpty())
        record.setValue(key("description"), CFType::fromString(event.description));
    if (!event.url.isEmpty())
        record.setValue(key("url"), CFType::fromString(event.url));
    record.setValue(key("calendar"), linkTo(calendarSrcId));
    return record;
}

void IOSRestoreCalendarsThread::run()
{
    guardWorkerRun(m_dialog, [&] {
        // Counters and lookups are filled here, inside the guard, so each run starts from zero.
        m_total = int(m_events.size());
        m_sent = 0;
        m_merged = 0;
        m_calendars = m_store->getCalendars();
        // With no device calendar, targetOf has no fallback, so the run reports an error and sends
        // nothing.
        if (m_calendars.isEmpty()) {
            ProgressForm::postError(m_dialog, tr("IDS_NO_CALENDARS_IN_DEVICE"));
            return;
        }
        for (const _CalendarRecord& calendar : m_calendars)
            m_calendarsByName.insert(calendar.name, calendar);
        // Each batch advances m_sent by exactly count, so 45 events run as batches of 20, 20 and
        // 5.
        for (int batch = 1; m_sent < m_total; ++batch) {
            restoreBatch(m_sent, qMin(m_total - m_sent, 20));
            if (batchHookForTest)
                batchHookForTest(batch);
        }
        // m_sent - m_merged is the number of events actually sent to the device.
        if (m_merged > 0)
            ProgressForm::postSucceed(
                m_dialog, tr("IDS_SUC_RESTORE_CALENDAR_EVENTS_%1_MERGED_%2").arg(m_sent - m_merged).arg(m_merged));
        else
            ProgressForm::postSucceed(m_dialog, tr("IDS_SUC_RESTORE_CALENDAR_EVENTS_%1").arg(m_sent));
    });
}

const _CalendarRecord& IOSRestoreCalendarsThread::targetOf(const _CalEventRecord& event) const
{
    // Exact name match. If several calendars share a name, the last one inserted into the map
    // wins. Otherwise the first calendar is used, which run has checked exists.
    auto it = m_calendarsByName.constFind(event.calendarName);
    return it != m_calendarsByName.cend() ? it.value() : m_calendars.first();
}

void IOSRestoreCalendarsThread::restoreBatch(int first, int count)
{
    syncwrite::StoreBatch batch(*m_store);
    QList<_CalEventRecord> toSend;
    for (int i = first; i < first + count; ++i) {
        // Cancel is tested before each event, so a cancel mid-batch abandons this batch's inserts
        // along with its commit.
        throwIfCanceled(m_dialog);
        ++m_sent;
        ProgressForm::postProgress(m_dialog, QString(), syncwrite::percentOf(m_sent, m_total),
                                   QStringLiteral("Events:%1 / %2").arg(m_sent).arg(m_total));
        _CalEventRecord event = m_events.at(i);
        bool alreadyStored = false;
        // insertEvent reports through alreadyStored that the target calendar already holds the
        // event; such events count as merged and are not sent.
        const qint64 storeId = m_store->insertEvent(targetOf(event).id, event, &alreadyStored);
        if (alreadyStored) {
            ++m_merged;
            continue;
        }
        // The store id becomes the negative temporary key: id 7 is sent as "2/-7".
        event.id = storeId;
        toSend.append(event);
    }
    // When every event was merged, commit without opening a session.
    if (toSend.isEmpty()) {
        batch.commit();
        return;
    }

    CFType events = CFType::newDictionary();
    for (const _CalEventRecord& event : toSend)
        events.setValue(CFType::fromString(QStringLiteral("2/%1").arg(-event.id)),
                        eventRecord(event, targetOf(event).srcId));
    syncwrite::Session session(m_device->device, QStringLiteral("com.apple.Calendars"));
    const CFType remap = session.send(events);
    // Remap keys look like "<n>/<m>"; negating the second number gives the store id back, so
    // "2/-7" maps to 7.
    static const QRegularExpression recordId(QStringLiteral("^(\\-?\\d+)/(\\-?\\d+)$"));
    QHash<qint64, QString> deviceIds;
    for (const CFType& sentId : remap.dictionaryKeys()) {
        const QString value = CFType::dictionaryValue(remap, sentId).toString();
        qDebug("IOS Sync, cid:%s => %s", qUtf8Printable(sentId.toString()), qUtf8Printable(value));
        const QRegularExpressionMatch match = recordId.match(sentId.toString());
        if (match.hasMatch())
            deviceIds.insert(-match.captured(2).toLongLong(), value);
    }

    CFType rules = CFType::newDictionary();
    for (const _CalEventRecord& event : toSend) {
        // Only rules with FREQ produce a recurrence. The frequency is lowercased (WEEKLY becomes
        // "weekly") and INTERVAL defaults to 1.
        const QMap<QString, QString> rule = event.parseRRule();
        if (!rule.contains(QStringLiteral("FREQ")))
            continue;
        CFType record = CFType::newDictionary();
        record.setValue(key("frequency"), CFType::fromString(rule.value(QStringLiteral("FREQ")).toLower()));
        const int interval =
            rule.contains(QStringLiteral("INTERVAL")) ? rule.value(QStringLiteral("INTERVAL")).toInt() : 1;
        record.setValue(key("interval"), CFType::fromInt(interval));
        record.setValue(key("com.apple.syncservices.RecordEntityName"),
                        CFType::fromString(QStringLiteral("com.apple.calendars.Recurrence")));
        // The owner is the device id learned from the first send; an event absent from the remap
        // gets an empty id.
        record.setValue(key("owner"), linkTo(deviceIds.value(event.id)));
        rules.setValue(CFType::fromString(QStringLiteral("5/%1").arg(-event.id)), record);
    }
    const CFType ruleRemap = session.send(rules);
    for (const CFType& sentId : ruleRemap.dictionaryKeys())
        qDebug("IOS Sync, cid:%s => %s", qUtf8Printable(sentId.toString()),
               qUtf8Printable(CFType::dictionaryValue(ruleRemap, sentId).toString()));
    // Finish comes before commit, so the store keeps this batch only once the device session has
    // completed.
    session.finish();
    batch.commit();
}
