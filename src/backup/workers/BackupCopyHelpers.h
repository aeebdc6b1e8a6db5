#pragma once

// Small pieces the backup copy workers share: name checks, folder creation with the system's
// reason on failure, and the date-cache rule for an existing copy.

#include <QString>

class BackupCacheDb;
class BackupManifest;
class ProgressForm;
struct _ManifestNode;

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

// COPYPATH, the copy of NODE, is current when the date cache holds a row for its file id with
// exactly its record's date and the copy itself still exists as a file of the size a whole copy
// has (BackupManifest::copySize), written after the backup's stored file. Copies are not synced
// one by one, so a crash can leave one shorter or empty under its name while its date is kept: the
// size tells it, and it is copied again.
bool isCached(BackupCacheDb& dateCache, const BackupManifest& backup, const _ManifestNode* node,
              const QString& copyPath);

// True for a record that SQLite keeps beside a database the backup lists next to it: the
// database's write-ahead log ("-wal") or the log's index ("-shm"). Such a record is copied with its
// database (copyWithCompanions), never on its own.
bool isCompanion(const _ManifestNode* node);

// Copies the file of NODE to COPY, and beside it (as COPY followed by "-wal" or "-shm") the
// companions the backup lists and holds, so that a reader of COPY sees the rows committed only to
// the log; a companion copy the backup does not list (left by an earlier copy) is removed, so
// SQLite never replays a stale log over the fresh file. With a date cache, a copy whose date is
// current is kept, and a companion is copied again whenever its database is. With DIALOG, a
// cancel stops a copy between its pieces (throwIfCanceled), leaving no partial file.
void copyWithCompanions(const BackupManifest& backup, const _ManifestNode* node, const QString& copy,
                        BackupCacheDb* dateCache = nullptr, const ProgressForm* dialog = nullptr);

} // namespace backupcopy
