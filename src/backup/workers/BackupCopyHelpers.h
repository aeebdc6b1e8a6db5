#pragma once

// Small pieces the backup copy workers share: name checks, folder creation with the system's
// reason on failure, and the date-cache rule for an existing copy.

#include <QString>

class BackupCacheDb;

namespace backupcopy {

// NAME with every backslash, slash, colon, asterisk, question mark, double quote, less-than,
// greater-than and vertical bar removed; nothing else changes.
QString stripForbidden(const QString& name);

// True for a cleaned name that cannot be a file or folder of its own: empty, "." or "..".
bool isRefusedName(const QString& cleanedName);

// Creates PATH with its missing parents. Throws std::runtime_error with the system's reason
// when a component cannot be made or is not a folder. CREATED, when given, receives every
// folder this call made, outermost first.
void makeFolder(const QString& path, QStringList* created = nullptr);

// A copy is current when the date cache holds a row for the file id with exactly DATE and the
// copy itself still exists as a file.
bool isCached(BackupCacheDb& dateCache, const QString& fileId, int date, const QString& copyPath);

} // namespace backupcopy
