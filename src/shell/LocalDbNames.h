#pragma once

#include <QString>

// Names of local databases: a folder name typed by the user or derived from a device name.
namespace localdbnames {

// The folder of the database NAME inside the local databases folder, or empty when the name is
// refused: empty once trimmed, holding any of the nine characters \ / : * ? " < > |, ".", "..",
// a NUL, or a name whose folder would be reached through a symbolic link. The name is trimmed
// first; TRIMMED, when given, receives the trimmed name.
QString folderOf(const QString& name, QString* trimmed = nullptr);

// True when the trimmed name holds one of the nine characters.
bool hasForbiddenCharacter(const QString& name);

// The name proposed for a backup of DEVICENAME: the nine characters removed, then "-backup".
QString proposedName(const QString& deviceName);

} // namespace localdbnames
