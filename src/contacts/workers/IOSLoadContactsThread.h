#pragma once

#include <SyncLoad.h>

#include <QThread>

class LocalContactsDb;
class ProgressForm;
class _IOSDevice;

// Loads every contact of a connected device through its sync service into the device's contact
// cache store, which it deletes and fills anew in one transaction. All records are fetched before
// the store is touched, so a refused, stalled or broken session leaves the previous store as it
// was; a failure after the deletion leaves an empty store. Contact records are stored before any
// item record, whatever order the device sends them in, so no item is lost to an early batch.
// Reports one progress of 99, then one success (no text) or one error. A Cancel in the dialog ends
// the fetch at once (the connection is shut down) and leaves the store as it was; once the store
// is being replaced the run goes to its end. The device record, the store and the dialog belong
// to the caller, who waits for the thread.
class IOSLoadContactsThread : public QThread
{
    Q_OBJECT
public:
    IOSLoadContactsThread(_IOSDevice* device, LocalContactsDb* store, ProgressForm* dialog, QObject* parent = nullptr);

    // Tests only: called on the worker thread right after the store was deleted and its new
    // transaction begun, and again just before the commit; a throw fails the run there.
    using Stage = syncload::Stage;
    static syncload::StageHook stageHookForTest;

protected:
    void run() override;

private:
    _IOSDevice* m_device;
    LocalContactsDb* m_store;
    ProgressForm* m_dialog;
};
