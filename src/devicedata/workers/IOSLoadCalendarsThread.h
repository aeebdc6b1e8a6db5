#pragma once

#include "SyncLoad.h"

#include <QThread>

class LocalCalendarsDb;
class ProgressForm;
class _IOSDevice;

// Loads every calendar, event and recurrence rule of a connected device through its sync service
// ("com.apple.Calendars") into the device's calendar cache store, which it deletes and fills anew
// in one transaction. All records are fetched before the store is touched, so a refused, stalled
// or broken session leaves the previous store as it was; a failure after the deletion leaves an
// empty store. Dates are the wall-clock fields in the event's zone (or at its floating offset).
// Reports one progress of 99, then one success (no text) or one error. It never looks at the
// dialog's cancel flag. The device record, the store and the dialog belong to the caller, who
// waits for the thread.
class IOSLoadCalendarsThread : public QThread
{
    Q_OBJECT
public:
    IOSLoadCalendarsThread(_IOSDevice* device, LocalCalendarsDb* store, ProgressForm* dialog,
                           QObject* parent = nullptr);

    // Tests only: see syncload::Stage.
    static syncload::StageHook stageHookForTest;

protected:
    void run() override;

private:
    _IOSDevice* m_device;
    LocalCalendarsDb* m_store;
    ProgressForm* m_dialog;
};
