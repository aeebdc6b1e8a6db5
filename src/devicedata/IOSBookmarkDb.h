#pragma once

#include <IBookmarkDb.h>
#include <sqlite_qt.h>

#include <QDir>

class BackupManifest;

// The Safari bookmarks of a backup's Bookmarks.db as a tree of heap records: every visible row
// (id above 0, not hidden) reached from the top level through visible folders, whatever the
// order of the ids. Rows never reached (hidden or missing parent, a bookmark as parent, a parent
// cycle) are dropped. The file is the copy in FOLDER named by its backup file id, opened
// read-only on first use. The backup is the caller's; the caller owns the returned records.
// Errors: std::runtime_error ("Cannot find Bookmarks.db." when the backup has none, else the
// wrapper's text); nothing partial is returned. Threads: one thread at a time.
class IOSBookmarkDb : public IBookmarkDb
{
public:
    IOSBookmarkDb(BackupManifest* backup, const QDir& folder);
    ~IOSBookmarkDb() override;
    IOSBookmarkDb(const IOSBookmarkDb&) = delete;
    IOSBookmarkDb& operator=(const IOSBookmarkDb&) = delete;

    void open();
    // Visible bookmarks, folders not counted, reachable or not.
    qint64 count();
    // Top-level records; at each level bookmarks come before folders, each by order index, then id.
    QList<_BookmarkRecord*> getBookmarks() override;

    BackupManifest* const backup;
    const QDir folder;
    Sqlite3DB connection;
};
