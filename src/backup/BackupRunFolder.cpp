/*
 * Gives each run over a backup its own cache folder, named from the backup's cache key and a
 * random 64-bit suffix, and guarded by a lock file beside it. The constructor makes the cache
 * root, draws a name, takes that name's lock and clears any leftover folder of the same name
 * before it keeps the lock. The destructor removes the folder and only then releases the lock.
 * removeAbandoned finds run folders and locks in the cache root by name and removes each one whose
 * lock it can take, so the folders of running runs, whose locks are held, stay.
 */
#include "BackupRunFolder.h"

#include "BackupCacheDb.h"
#include "DataFolders.h"
#include "FileLock.h"

#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>

#include <cerrno>

namespace {

const QString kLockSuffix = QStringLiteral(".lock");

} // namespace

std::unique_ptr<FileLock> folderLock(const QString& folder)
{
    return std::make_unique<FileLock>(folder + kLockSuffix);
}

BackupRunFolder::BackupRunFolder(const QString& cacheKey)
{
    const QDir root = backupCacheRootDir();
    // A provisional path without a suffix. It stays in m_dir when making the root fails; otherwise
    // the loop below replaces it.
    m_dir.setPath(root.absoluteFilePath(cacheKey + QStringLiteral(".run")));
    QString why;
    if (!makeFolderPath(root.absolutePath(), &why)) {
        m_error = QStringLiteral("Cannot make the cache folder %1: %2").arg(root.absolutePath(), why);
        return;
    }
    // A name whose lock another run holds is drawn again.
    for (int attempt = 0; attempt < 8; ++attempt) {
        // 64 random bits in hex, padded to 16 digits: 0xabc gives "0000000000000abc". This is the
        // 16-digit form that removeAbandoned's pattern expects.
        const QString suffix = QString::number(QRandomGenerator::system()->generate64(), 16).rightJustified(16, u'0');
        m_dir.setPath(root.absoluteFilePath(cacheKey + QStringLiteral(".run-") + suffix));
        const QString path = m_dir.absolutePath();
        std::unique_ptr<FileLock> lock = folderLock(path);
        if (!lock->lock()) {
            // EWOULDBLOCK means another run holds this name's lock, so a new name is drawn. Any
            // other lock error ends the search with m_error set.
            if (lock->error() == EWOULDBLOCK)
                continue;
            m_error = QStringLiteral("Cannot lock the cache folder %1").arg(path);
            return;
        }
        // A folder of that name is a leftover of a program that ended: the lock is ours now.
        if ((QFileInfo::exists(path) || QFileInfo(path).isSymLink()) && !removeDirRecursive(path)) {
            m_error = QStringLiteral("Cannot remove the old cache folder %1").arg(path);
            return;
        }
        // Holding the lock in m_lock is what marks success: error() stays empty, and the
        // destructor will remove the folder and the lock.
        m_lock = std::move(lock);
        return;
    }
    // Reached only when all eight names drawn had locks held by other runs.
    m_error = QStringLiteral("Cannot find a free cache folder in %1").arg(root.absolutePath());
}

BackupRunFolder::~BackupRunFolder()
{
    if (!m_lock)
        return;
    const QString path = m_dir.absolutePath();
    // isSymLink catches a dangling link, which exists() misses because it follows the link.
    if ((QFileInfo::exists(path) || QFileInfo(path).isSymLink()) && !removeDirRecursive(path))
        qWarning("Cannot remove the cache folder %s", qUtf8Printable(path));
    // Released only after the folder is gone, so no sweep removes a folder that is still in use.
    m_lock->removeAndUnlock();
}

void BackupRunFolder::removeAbandoned()
{
    // A 32-digit hex cache key with a run suffix, with or without ".lock". A folder and its lock
    // fold into one run name, so a lock whose folder is already gone is still found and removed.
    static const QRegularExpression name(QStringLiteral("^[0-9a-f]{32}\\.run-[0-9a-f]{16}(\\.lock)?$"));
    const QDir root = backupCacheRootDir();
    QSet<QString> runs;
    for (const QString& entry : root.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        if (name.match(entry).hasMatch())
            runs.insert(entry.endsWith(kLockSuffix) ? entry.chopped(kLockSuffix.size()) : entry);
    }
    for (const QString& run : std::as_const(runs)) {
        const QString path = root.absoluteFilePath(run);
        const std::unique_ptr<FileLock> lock = folderLock(path);
        // A lock that cannot be taken is held by a run that is still going, so its folder stays.
        if (!lock->lock())
            continue;
        if ((QFileInfo::exists(path) || QFileInfo(path).isSymLink()) && !removeDirRecursive(path)) {
            qWarning("Cannot remove the abandoned cache folder %s", qUtf8Printable(path));
            // removeAndUnlock is skipped here, so the lock file stays with the folder and a later
            // sweep meets both again.
            continue;
        }
        lock->removeAndUnlock();
    }
}
