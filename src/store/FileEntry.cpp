/*
 * Builds, destroys, counts and orders file-tree entries; each entry deletes its children
 * recursively and takes its name from the last part of its path.
 */
#include "FileEntry.h"

_FileEntry::_FileEntry(_FileEntry* parentEntry, bool folder, const QString& fullPath, const QString& labelText,
                       bool importable, bool exportable, bool deletable, const QString& applicationId)
    : parent(parentEntry), label(labelText), path(fullPath), isFolder(folder), canImport(importable),
      canExport(exportable), canDelete(deletable), appId(applicationId)
{
    // lastIndexOf gives -1 when there is no slash, so mid(0) keeps the whole path; "/" gives an
    // empty name.
    if (!path.isEmpty())
        name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

_FileEntry::~_FileEntry()
{
    qDeleteAll(children);
}

qint64 _FileEntry::countFiles() const
{
    qint64 count = isFolder ? 0 : 1;
    for (const _FileEntry* child : children)
        count += child->countFiles();
    return count;
}

bool fileEntryLessThan(const _FileEntry* a, const _FileEntry* b)
{
    return a->name.toLower() < b->name.toLower();
}
