#pragma once

#include <FileLock.h>

#include <QString>

#include <memory>

// Held while a command writes into a local database (an import of a backup, a page's backup), so
// that one database is written by one command at a time, in this program or in another running
// copy of it: a lock file in the local databases folder, ".write-<SHA-1 of the folder's name>.lock"
// (FileLock), removed when the lock is released. A program that ended leaves its lock free. Where
// the file system keeps no locks, a lock file that is there already may be another copy's and is
// refused. GUI thread.
class LocalDbWriteLock
{
public:
    LocalDbWriteLock() = default;
    ~LocalDbWriteLock();
    Q_DISABLE_COPY(LocalDbWriteLock)

    // Takes the lock of the local database FOLDER. False, with the reason in *ERROR, when another
    // command holds it or when it cannot be taken; a lock file that does not fit on the disk is
    // left out (logged): the command then meets the full disk itself.
    bool lock(const QString& folder, QString* error);
    void unlock();

private:
    std::unique_ptr<FileLock> m_lock;
};
