#pragma once

#include "SyncWrite.h"

#include <CalendarRecord.h>

#include <QList>
#include <QMap>
#include <QThread>

class LocalCalendarsDb;
class ProgressForm;
class _IOSDevice;

// Adds chosen calendar events, with their recurrence rules, to a connected device through its sync
// service ("com.apple.Calendars"), in batches of at most 20. Each event goes to the device calendar
// of its calendar's name (exact), else to the first one of the device's cache store (just refilled
// by IOSLoadCalendarsThread); an event that calendar already holds is merged, not sent. Each batch
// is one store transaction and at most one session (the events, then the rules owned by the
// events' device ids); a cancel or an error rolls back only that batch. One report (none after a
// cancel). The device record, the store and the dialog are the caller's.
class IOSRestoreCalendarsThread : public QThread
{
    Q_OBJECT
public:
    IOSRestoreCalendarsThread(_IOSDevice* device, LocalCalendarsDb* store, const QList<_CalEventRecord>& events,
                              ProgressForm* dialog, QObject* parent = nullptr);

    static syncwrite::BatchHook batchHookForTest;

    // The record sent for EVENT: the summary's first line as "summary", its further lines as
    // "location", the dates' wall-clock fields.
    static CFType eventRecord(const _CalEventRecord& event, const QString& calendarSrcId);

protected:
    void run() override;

private:
    void restoreBatch(int first, int count);
    const _CalendarRecord& targetOf(const _CalEventRecord& event) const;

    _IOSDevice* m_device;
    LocalCalendarsDb* m_store;
    const QList<_CalEventRecord> m_events;
    ProgressForm* m_dialog;
    int m_total = 0;
    int m_sent = 0;
    int m_merged = 0;
    QList<_CalendarRecord> m_calendars;
    QMap<QString, _CalendarRecord> m_calendarsByName;
};
