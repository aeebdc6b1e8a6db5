/*
 * Backs the bookmarks up by filling a BackupRun and running it against the store. Each write adds
 * one top-level record with its tree.
 */
#include "BackupBookmarsThread.h"

#include "BackupRun.h"
#include "LocalBookmarkDb.h"

BackupBookmarsThread::BackupBookmarsThread(LocalBookmarkDb* store, const QList<_BookmarkRecord*>& bookmarks,
                                           ProgressForm* dialog, QObject* parent)
    : QThread(parent), m_store(store), m_bookmarks(bookmarks), m_dialog(dialog)
{
}

void BackupBookmarsThread::run()
{
    BackupRun backup;
    backup.count = int(m_bookmarks.size());
    // Progress weighs each top-level record by the bookmarks it holds, so a folder of 5 bookmarks
    // advances the count by 5.
    backup.weight = [this](int i) { return m_bookmarks.at(i)->bookmarksWithin(); };
    backup.write = [this](int i) {
        QList<_BookmarkRecord*> inserted;
        m_store->addBookmarks(m_bookmarks.at(i), inserted);
    };
    backup.title = tr("IDS_BACKUPING_BOOKMARKS");
    backup.text = [](int done, int total) { return tr("Bookmarks:%1 / %2").arg(done).arg(total); };
    backup.success = [](int done) { return tr("IDS_SUC_BACKUP_%1_BOOKMARKS").arg(done); };
    backup.run(*m_store, m_dialog);
}
