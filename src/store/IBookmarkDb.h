#pragma once

#include "BookmarkRecord.h"

#include <QList>

// Every bookmark of one source, from a device reader or a local store alike. The result holds the
// top-level records, each owning its subtree; the caller owns and deletes them.
class IBookmarkDb
{
public:
    virtual ~IBookmarkDb() = default;
    virtual QList<_BookmarkRecord*> getBookmarks() = 0;
};
