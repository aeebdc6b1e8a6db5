#pragma once

#include <QString>

class BackupFilePlacer;

// Steps the two call restore workers share: where a call file lives in a backup, and putting a
// merged copy of it back.
namespace callrestore {

// The backup domain and device path of a call database, by its backup file name.
struct CallFile
{
    QString fileId;
    QString domain;
    QString path;
};
CallFile callFile(const QString& fileId);

// SQLite's write-ahead companion of a call database that the backup lists and holds with content
// would be replayed by the device over the new file, so it is folded into the work copy: copied
// beside it as WORKCOPY + "-wal", which the merge's connection reads. True when one was folded.
// Throws "copy database to %1 failed." when the copy fails.
bool foldWriteAheadLog(const BackupFilePlacer& placer, const CallFile& file, const QString& workCopy);

// Puts MERGED (closed, with no companion of its own) into the backup as FILE and, when a
// write-ahead log was folded into it, an empty companion in place of the backup's one; then
// writes the new index. SCRATCH is a file name the empty companion may take for a moment.
void placeMerged(BackupFilePlacer& placer, const CallFile& file, const QString& merged, bool foldedLog,
                 const QString& scratch);

} // namespace callrestore
