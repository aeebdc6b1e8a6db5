#pragma once

#include <QDir>
#include <QString>

#include <memory>

class FileLock;

// The lock of FOLDER, "<folder>.lock", not yet taken. It is free once its holder has released it
// or ended, never by its age: a run may hold it for hours.
std::unique_ptr<FileLock> folderLock(const QString& folder);

// The cache folder of one run over a backup, beside the backup's own cache folder in
// backupCacheRootDir(): "<cache key>.run-<16 random hex digits>". No other run, in this program or
// in another copy of it, writes or removes it, so two imports of one backup never share copies.
//
// The lock file "<folder>.lock" is taken when the object is made, before anything is written into
// the folder, and held until the object goes, which removes the folder and then the lock. A program
// that ended in a run, however it ended, leaves its lock free (FileLock); removeAbandoned() removes
// such folders and locks. Made and destroyed in one thread; dir() may be read from any.
class BackupRunFolder
{
public:
    explicit BackupRunFolder(const QString& cacheKey);
    ~BackupRunFolder();
    BackupRunFolder(const BackupRunFolder&) = delete;
    BackupRunFolder& operator=(const BackupRunFolder&) = delete;

    // The folder, absolute; it is not created here.
    QDir dir() const { return m_dir; }
    // Why the lock could not be taken, or empty when it is held. Without it the folder is not
    // this run's: a run must neither fill nor remove it.
    QString error() const { return m_error; }

    // Removes every run folder in backupCacheRootDir() whose lock is free or missing, with its
    // lock; folders of running runs stay. Failures are logged, never thrown.
    static void removeAbandoned();

private:
    QDir m_dir;
    QString m_error;
    std::unique_ptr<FileLock> m_lock;
};
