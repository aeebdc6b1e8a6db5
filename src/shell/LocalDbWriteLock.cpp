/*
 * Holds at most one lock file at a time, in the local databases folder. lock first drops any lock
 * already held, makes sure the folder exists, then tries a FileLock named from the database's
 * folder name. Some failures still return true with no lock held, so the command goes on and meets
 * the problem itself. unlock, which the destructor also calls, removes the file and releases it.
 */
#include "LocalDbWriteLock.h"

#include "LocalDbNames.h"

#include <DataFolders.h>

#include <QDir>
#include <QFileInfo>

#include <cerrno>

LocalDbWriteLock::~LocalDbWriteLock()
{
    unlock();
}

bool LocalDbWriteLock::lock(const QString& folder, QString* error)
{
    unlock();
    const QString name = QFileInfo(folder).fileName();
    QString why;
    if (!makeFolderPath(localDatabasesDir().absolutePath(), &why))
        return true; // the database cannot be written either: the command says so
    auto lock =
        std::make_unique<FileLock>(localDatabasesDir().absoluteFilePath(localdbnames::lockFileName("write", name)));
    if (lock->lock()) {
        m_lock = std::move(lock);
        return true;
    }
    // A full disk or exceeded quota is logged and counted as taken; m_lock stays null.
    if (lock->error() == ENOSPC || lock->error() == EDQUOT) {
        qWarning("Cannot lock the local database %s: %s", qUtf8Printable(name), qUtf8Printable(lock->errorString()));
        return true;
    }
    // Only this false path writes *error, so error must be non-null whenever a lock can be
    // refused.
    if (lock->error() == EWOULDBLOCK)
        *error = QStringLiteral("The local database %1 is being written by another command or another running copy "
                                "of this program.")
                     .arg(name);
    else if (lock->refusedMadeFile())
        *error = QStringLiteral("The local database %1 cannot be written: %2. %3")
                     .arg(name, lock->errorString(), ownDataFolderAdvice());
    else
        *error = QStringLiteral("The local database %1 cannot be written now: %2 is the lock this program takes to "
                                "write into it, and %3. If no other command or copy of this program is writing "
                                "into it, remove that file and try again.")
                     .arg(name, QDir::toNativeSeparators(lock->path()), lock->errorString());
    return false;
}

void LocalDbWriteLock::unlock()
{
    // The file is removed while still held, then the FileLock is destroyed.
    if (m_lock)
        m_lock->removeAndUnlock();
    m_lock.reset();
}
