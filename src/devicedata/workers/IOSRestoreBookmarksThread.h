#pragma once

#include "SyncWrite.h"

#include <QList>
#include <QThread>

class LocalBookmarkDb;
class ProgressForm;
class _IOSDevice;
struct _BookmarkRecord;

// Merges chosen bookmarks and folders into a connected device's bookmark cache store (just
// refilled by IOSLoadBookmarksThread) and sends the device, in one session, only the rows this
// run added: keyed "-<row id>", one exchange per depth of the new rows, each "parent" the device
// id of its folder (its stored src_id, or the id the device gave it in an earlier exchange). The
// device's ids are stored as the new rows' src_ids. Nothing is deleted and nothing already on the
// device is sent again. One store transaction: a cancel or an error keeps the store as it was.
// One report (none after a cancel). The records, device record, store and dialog are the caller's.
class IOSRestoreBookmarksThread : public QThread
{
    Q_OBJECT
public:
    IOSRestoreBookmarksThread(_IOSDevice* device, LocalBookmarkDb* store, const QList<_BookmarkRecord*>& records,
                              ProgressForm* dialog, QObject* parent = nullptr);

protected:
    void run() override;

private:
    void sendAdded(qint64 highestBefore);

    _IOSDevice* m_device;
    LocalBookmarkDb* m_store;
    const QList<_BookmarkRecord*> m_records;
    ProgressForm* m_dialog;
};
