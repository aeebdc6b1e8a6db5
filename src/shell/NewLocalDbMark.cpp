#include "NewLocalDbMark.h"

#include "LocalDbNames.h"

#include <DataFolders.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>

namespace {

QString markName(const QString& folderName)
{
    return localdbnames::lockFileName("new", folderName);
}

// Removes FOLDER, a database NAME that a program ended before it was whole, logging it by name.
bool removeUnfinished(const QString& folder, const QString& name)
{
    if (!removeDirRecursive(folder))
        return false;
    qWarning("Removed the unfinished local database \"%s\": the program making it ended before it was whole",
             qUtf8Printable(name));
    return true;
}

bool present(const QString& path)
{
    return QFileInfo::exists(path) || QFileInfo(path).isSymLink();
}

} // namespace

bool NewLocalDbMark::mark(const QString& folder, QString* error)
{
    const QString name = QFileInfo(folder).fileName();
    m_folder = folder;
    QString why;
    if (!makeFolderPath(localDatabasesDir().absolutePath(), &why))
        return true; // the folder cannot be made either: the caller says so
    auto lock = std::make_unique<FileLock>(localDatabasesDir().absoluteFilePath(markName(name)));
    if (!lock->lock()) {
        if (lock->error() == ENOSPC || lock->error() == EDQUOT) {
            qWarning("Cannot mark the new local database %s: %s", qUtf8Printable(name),
                     qUtf8Printable(lock->errorString()));
            return true;
        }
        m_folder.clear();
        *error = lock->error() == EWOULDBLOCK
                     ? QStringLiteral("The local database %1 is being made by another running copy of this program.")
                           .arg(name)
                     : QStringLiteral("The local database %1 cannot be marked as being made (%2): %3.")
                           .arg(name, lock->path(), lock->errorString());
        return false;
    }
    // The mark of a program that ended: its unfinished database goes before the name is used again.
    if (lock->content() == name.toUtf8() && present(folder) && !removeUnfinished(folder, name)) {
        m_folder.clear();
        *error = QStringLiteral("Cannot remove the unfinished local database %1 that an ended program left.").arg(name);
        return false;
    }
    if (lock->clear() && lock->append(name.toUtf8())) {
        m_lock = std::move(lock);
        return true;
    }
    // No mark fits on the disk (it is full): the database is made unmarked, and the command
    // meets the same disk and says why.
    qWarning("Cannot mark the new local database %s: %s", qUtf8Printable(name), qUtf8Printable(lock->errorString()));
    lock->removeAndUnlock();
    return true;
}

void NewLocalDbMark::finish()
{
    if (m_lock)
        m_lock->removeAndUnlock();
    m_lock.reset();
    m_folder.clear();
}

bool NewLocalDbMark::removeDatabase()
{
    if (m_folder.isEmpty())
        return true;
    if (!removeDirRecursive(m_folder)) {
        qWarning("Cannot remove the unfinished local database %s", qUtf8Printable(m_folder));
        m_lock.reset();
        m_folder.clear();
        return false;
    }
    finish();
    return true;
}

bool NewLocalDbMark::hasMark(const QString& name)
{
    return present(localDatabasesDir().absoluteFilePath(markName(name)));
}

QSet<QString> NewLocalDbMark::removeAbandoned()
{
    static const QRegularExpression pattern(QStringLiteral("^\\.new-[0-9a-f]{40}\\.lock$"));
    const QDir root = localDatabasesDir();
    QSet<QString> running;
    for (const QString& entry : root.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (!pattern.match(entry).hasMatch())
            continue;
        FileLock lock(root.absoluteFilePath(entry));
        if (!lock.lock()) {
            // Another running copy of the program is making that database, or, where the file
            // system keeps no locks, may be.
            QFile mark(root.absoluteFilePath(entry));
            if ((lock.error() != EWOULDBLOCK && lock.error() != ENOLCK) || !mark.open(QIODevice::ReadOnly))
                continue;
            const QString name = QString::fromUtf8(mark.read(4096));
            running.insert(name);
            if (lock.error() == ENOLCK)
                qWarning("The local database \"%s\" is not listed: it may still be being made (%s: %s)",
                         qUtf8Printable(name), qUtf8Printable(lock.path()), qUtf8Printable(lock.errorString()));
            continue;
        }
        // A mark whose name did not reach it was left before its folder was made.
        const QString name = QString::fromUtf8(lock.content());
        const QString folder = localdbnames::newFolderOf(name);
        if (!folder.isEmpty() && markName(name) == entry && present(folder) && !removeUnfinished(folder, name)) {
            qWarning("Cannot remove the unfinished local database %s", qUtf8Printable(folder));
            running.insert(name);
            continue;
        }
        lock.removeAndUnlock();
    }
    return running;
}
