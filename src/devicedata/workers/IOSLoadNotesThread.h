#pragma once

#include "SyncLoad.h"

#include <QThread>

class LocalNotesDb;
class ProgressForm;
class _IOSDevice;

// Loads every note of a connected device through its sync service ("com.apple.Notes") into the
// device's notes cache store, which it deletes and fills anew in one transaction. Only records
// "Note/<digits>" (any letter case) that are dictionaries are read; equal notes become one row.
// All records are fetched before the store is touched.
// Reports one progress of 99, then one success (no text) or one error. It never looks at the
// dialog's cancel flag. The device record, the store and the dialog belong to the caller, who
// waits for the thread.
class IOSLoadNotesThread : public QThread
{
    Q_OBJECT
public:
    IOSLoadNotesThread(_IOSDevice* device, LocalNotesDb* store, ProgressForm* dialog, QObject* parent = nullptr);

    // Tests only: see syncload::Stage.
    static syncload::StageHook stageHookForTest;

protected:
    void run() override;

private:
    _IOSDevice* m_device;
    LocalNotesDb* m_store;
    ProgressForm* m_dialog;
};
