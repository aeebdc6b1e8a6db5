/*
 * Builds bookmark tree nodes, frees a subtree from its root down, counts bookmarks by mutual
 * recursion and orders siblings.
 */
#include "BookmarkRecord.h"

_BookmarkRecord::_BookmarkRecord(_BookmarkRecord* parentRecord, bool folder, const QString& titleText,
                                 const QString& urlText, int index, const QString& sourceId, qint64 rowId)
    : id(rowId), isFolder(folder), title(titleText), url(urlText), orderIndex(index), srcId(sourceId),
      parent(parentRecord)
{
}

_BookmarkRecord::~_BookmarkRecord()
{
    // Each child's destructor deletes its own children in turn, so the whole subtree goes.
    qDeleteAll(children);
}

int _BookmarkRecord::countBookmarks() const
{
    int count = 0;
    for (const _BookmarkRecord* child : children)
        count += child->bookmarksWithin();
    return count;
}

int _BookmarkRecord::bookmarksWithin() const
{
    return isFolder ? countBookmarks() : 1;
}

bool bookmarkLessThan(const _BookmarkRecord* a, const _BookmarkRecord* b)
{
    if (a->orderIndex != b->orderIndex)
        return a->orderIndex < b->orderIndex;
    // Equal indexes fall to titles: "Zeta" comes before "alpha", since upper case sorts first.
    return QString::compare(a->title, b->title, Qt::CaseSensitive) < 0;
}
