#pragma once

#include "BookmarkRecord.h"

#include <QList>
#include <QThread>

class LocalBookmarkDb;
class ProgressForm;

// Backs shown bookmarks up into a local database's bookmark store, in one transaction: each
// top-level record with its ancestors and whole subtree, skipping what the store holds already.
// Progress counts bookmarks (a folder counts the bookmarks below it). The records are shared with
// the caller, who keeps them alive until the thread has finished. Reports to the dialog only; a
// cancel rolls back silently.
class BackupBookmarsThread : public QThread
{
    Q_OBJECT
public:
    BackupBookmarsThread(LocalBookmarkDb* store, const QList<_BookmarkRecord*>& bookmarks, ProgressForm* dialog,
                         QObject* parent = nullptr);

protected:
    void run() override;

private:
    LocalBookmarkDb* m_store;
    const QList<_BookmarkRecord*> m_bookmarks;
    ProgressForm* m_dialog;
};
