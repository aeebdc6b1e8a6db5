#pragma once

#include <QString>

// Names of local databases: a folder name typed by the user or derived from a device name.
namespace localdbnames {

// The folder of the listed local database named exactly NAME: an entry of the local databases
// folder that is a folder or a link to one, whatever characters its name holds; empty when there
// is none. What is listed can thus always be counted, opened and written.
QString listedFolder(const QString& name);

// The folder a new local database named NAME (trimmed by the caller) would take, or empty when
// the name is refused: empty, holding any of the nine characters \ / : * ? " < > | or a NUL, or
// "." or "..".
QString newFolderOf(const QString& name);

// True when the trimmed name holds one of the nine characters.
bool hasForbiddenCharacter(const QString& name);

// The name proposed for a backup of DEVICENAME: the nine characters removed, then "-backup".
QString proposedName(const QString& deviceName);

// The name of a lock file of the local databases folder that serves the database FOLDERNAME:
// ".<KIND>-<SHA-1 of the name>.lock". By a digest, so the name stays short whatever the folder's.
QString lockFileName(const char* kind, const QString& folderName);

} // namespace localdbnames
