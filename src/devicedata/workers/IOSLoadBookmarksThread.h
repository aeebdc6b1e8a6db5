#pragma once

#include "SyncLoad.h"

#include <QThread>

class LocalBookmarkDb;
class ProgressForm;
class _IOSDevice;

// Loads every bookmark and folder of a connected device through its sync service
// ("com.apple.Bookmarks") into the device's bookmark cache store, which it deletes and fills anew
// in one transaction. All records are fetched before the store is touched. A record whose parent
// is missing, empty, a bookmark, or closes a cycle of parents goes to the top level, so nothing is
// lost and nothing loops. Errors are prefixed "create bookmarks DB error. ".
// Reports one progress of 99, then one success (no text) or one error. It never looks at the
// dialog's cancel flag. The device record, the store and the dialog belong to the caller, who
// waits for the thread.
class IOSLoadBookmarksThread : public QThread
{
    Q_OBJECT
public:
    IOSLoadBookmarksThread(_IOSDevice* device, LocalBookmarkDb* store, ProgressForm* dialog, QObject* parent = nullptr);

    // Tests only: see syncload::Stage.
    static syncload::StageHook stageHookForTest;

protected:
    void run() override;

private:
    _IOSDevice* m_device;
    LocalBookmarkDb* m_store;
    ProgressForm* m_dialog;
};
