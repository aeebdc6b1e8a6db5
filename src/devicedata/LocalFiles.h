#pragma once

#include <QFileInfo>
#include <QFileInfoList>

// The listing of a local folder that an upload copies and counts alike: its subfolders and
// files in the file system's order, without dot-files and without symbolic links, so a link
// to an ancestor cannot make the walk endless.
QFileInfoList listLocalFolder(const QFileInfo& folder);

// 1 for a file; for a folder the sum over its listing; 0 for anything else.
int countLocalFiles(const QFileInfo& entry);
