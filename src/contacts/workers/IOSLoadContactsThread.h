#pragma once

#include <QThread>

#include <functional>

class LocalContactsDb;
class ProgressForm;
class _IOSDevice;

// Loads every contact of a connected device through its sync service into the device's contact
// cache store, which it deletes and fills anew in one transaction. All records are fetched before
// the store is touched, so a refused, stalled or broken session leaves the previous store as it
// was; a failure after the deletion leaves an empty store. Contact records are stored before any
// item record, whatever order the device sends them in, so no item is lost to an early batch.
// Reports one progress of 99, then one success (no text) or one error. It never looks at the
// dialog's cancel flag: once started it runs to its end. The device record, the store and the
// dialog belong to the caller, who waits for the thread.
class IOSLoadContactsThread : public QThread
{
    Q_OBJECT
public:
    IOSLoadContactsThread(_IOSDevice* device, LocalContactsDb* store, ProgressForm* dialog, QObject* parent = nullptr);

    // Tests only: called on the worker thread right after the store was deleted and its new
    // transaction begun, and again just before the commit; a throw fails the run there.
    enum class Stage { StoreCleared, BeforeCommit };
    static std::function<void(Stage)> stageHookForTest;

protected:
    void run() override;

private:
    _IOSDevice* m_device;
    LocalContactsDb* m_store;
    ProgressForm* m_dialog;
};
