#pragma once

#include "AbsLocalDb.h"
#include "IBookmarkDb.h"

#include <QList>

// The bookmarks and bookmark folders of one local database folder or device cache, in its
// "bookmarks.db". The tree lives only in the rows' parent ids. A bookmark is the same as a stored
// one when its parent folder and url match (letter case ignored), a folder when its parent and
// title match (letter case counts); a match only has its order index refreshed.
// Errors: the wrapper's std::runtime_error passes through every operation but count().
// Threads: one thread at a time; the store keeps no record.
class LocalBookmarkDb : public AbsLocalDb, public IBookmarkDb
{
public:
    explicit LocalBookmarkDb(const QString& filePath);
    ~LocalBookmarkDb() override;

    void open() override;
    // The whole tree in one query: top-level records, each owning its subtree, for the caller to
    // delete. At each level bookmarks come before folders, each group by order index, then id.
    // Rows whose parent folder is missing are left out with everything below them.
    QList<_BookmarkRecord*> getBookmarks() override;

    // Stores record's ancestor folders from the top, then record and its whole subtree, skipping
    // what is stored already; appends each newly stored record to inserted. Runs in a transaction
    // of its own, nested in the caller's when there is one: the caller's roll-back undoes it.
    void addBookmarks(_BookmarkRecord* record, QList<_BookmarkRecord*>& inserted);
    // Deletes the rows of record and of every record below it in memory. Needs the store open
    // (callers bracket their deletes with beginTran and endTran).
    void deleteBookmark(const _BookmarkRecord* record);

    // Bookmarks only, never folders; 0 on any error.
    qint64 count();
    void removeFile();

private:
    qint64 insertFolderPath(_BookmarkRecord* folder, QList<_BookmarkRecord*>& inserted);
    void insertTree(qint64 parentId, _BookmarkRecord* record, QList<_BookmarkRecord*>& inserted);
    // Finds the folder or bookmark row matching record under parentId (0: the top level), or
    // inserts it; returns its id.
    qint64 insertRecord(qint64 parentId, _BookmarkRecord* record, QList<_BookmarkRecord*>& inserted);
};
