/*
 * Lists and counts local folders recursively, counting only regular files and using the same
 * listing the upload copies.
 */
#include "LocalFiles.h"

#include <QDir>

QFileInfoList listLocalFolder(const QFileInfo& folder)
{
    return QDir(folder.absoluteFilePath())
        .entryInfoList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Unsorted);
}

int countLocalFiles(const QFileInfo& entry)
{
    if (entry.isFile())
        return 1;
    if (!entry.isDir())
        return 0;
    int count = 0;
    // A folder adds nothing for itself: two files plus an empty subfolder count 2.
    for (const QFileInfo& child : listLocalFolder(entry))
        count += countLocalFiles(child);
    return count;
}
