#pragma once

#include <QList>
#include <QString>

// One bookmark or bookmark folder, a node of a tree of heap records. A record owns its children
// (destroying it destroys them first) but not its parent; the constructor does not link the
// record into the parent's children: the creator appends it. Not copyable.
struct _BookmarkRecord
{
    _BookmarkRecord(_BookmarkRecord* parent, bool isFolder, const QString& title, const QString& url, int orderIndex,
                    const QString& srcId, qint64 id);
    ~_BookmarkRecord();
    _BookmarkRecord(const _BookmarkRecord&) = delete;
    _BookmarkRecord& operator=(const _BookmarkRecord&) = delete;

    // Bookmarks (not folders) below this record; the record itself is not counted.
    int countBookmarks() const;
    // The bookmarks this record brings: 1 for a bookmark, those below it for a folder.
    int bookmarksWithin() const;

    qint64 id = 0;
    bool isFolder = false;
    QString title;
    QString url; // empty for folders
    int orderIndex = 0;
    QString srcId;
    _BookmarkRecord* parent = nullptr;
    QList<_BookmarkRecord*> children;
};

// Sibling order: by order index, then by title (case-sensitive, UTF-16 code units).
bool bookmarkLessThan(const _BookmarkRecord* a, const _BookmarkRecord* b);
