#include "NewLocalDbMark.h"

#include "LocalDbNames.h"

#include <DataFolders.h>
#include <LocalDbFolders.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>

#include <cerrno>

namespace {

QString markName(const QString& folderName)
{
    return localdbnames::lockFileName("new", folderName);
}

// Removes FOLDER, the unfinished database NAME of a program that ended, logging it by name, and
// the write lock left for it: no command writes an unfinished database but the one that makes it.
// The lock's name goes whatever it is (a second name, another owner's, a file system without
// locks), which changes no other file.
bool removeUnfinished(const QString& folder, const QString& name)
{
    if (!localdbfolders::removeUnfinished(folder))
        return false;
    qWarning("Removed the unfinished local database \"%s\": the program making it ended before it was whole",
             qUtf8Printable(name));
    const QString writeLock = localDatabasesDir().absoluteFilePath(localdbnames::lockFileName("write", name));
    if (pathTaken(writeLock) && !QFile::remove(writeLock))
        qWarning("Cannot remove %s", qUtf8Printable(writeLock));
    return true;
}

// Why the mark LOCK of the database NAME was refused, and what the user can do.
QString refusal(const QString& name, const FileLock& lock)
{
    if (lock.error() == EWOULDBLOCK)
        return QStringLiteral("The local database %1 is being made by another running copy of this program.")
            .arg(name);
    // No file is left to remove, and no other would do: the folder cannot hold the mark at all.
    if (lock.refusedMadeFile())
        return QStringLiteral("The local database %1 cannot be made: %2. %3")
            .arg(name, lock.errorString(), ownDataFolderAdvice());
    return QStringLiteral("The local database %1 cannot be made now: %2 is this program's mark of it as being made, "
                          "and %3. If no other copy of this program is running, remove that file and try again: an "
                          "unfinished database of that name that an ended run left is then removed first.")
        .arg(name, QDir::toNativeSeparators(lock.path()), lock.errorString());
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
        *error = refusal(name, *lock);
        return false;
    }
    // An unfinished database a program that ended left: it goes before the name is used again.
    if (pathTaken(folder) && !localdbfolders::isWhole(folder) && !removeUnfinished(folder, name)) {
        m_folder.clear();
        *error = QStringLiteral("Cannot remove the unfinished local database %1 that an ended program left (%2).")
                     .arg(name, QDir::toNativeSeparators(folder));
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

bool NewLocalDbMark::makeFolder(QString* error)
{
    return localdbfolders::makeUnfinished(m_folder, error);
}

bool NewLocalDbMark::finish(QString* error)
{
    QString why;
    if (!m_folder.isEmpty() && !localdbfolders::markWhole(m_folder, &why)) {
        const QString unfinished = QDir(m_folder).absoluteFilePath(QLatin1String(localdbfolders::kUnfinishedName));
        why = QStringLiteral("%1 cannot be removed: %2").arg(QDir::toNativeSeparators(unfinished), why);
        if (error)
            *error = why;
        else
            qWarning("Cannot mark the local database %s as whole: %s", qUtf8Printable(m_folder), qUtf8Printable(why));
        return false;
    }
    if (m_lock)
        m_lock->removeAndUnlock();
    m_lock.reset();
    m_folder.clear();
    return true;
}

bool NewLocalDbMark::removeDatabase()
{
    if (m_folder.isEmpty())
        return true;
    if (!localdbfolders::removeUnfinished(m_folder)) {
        qWarning("Cannot remove the unfinished local database %s", qUtf8Printable(m_folder));
        m_lock.reset();
        m_folder.clear();
        return false;
    }
    finish();
    return true;
}

void NewLocalDbMark::removeAbandoned()
{
    static const QRegularExpression pattern(QStringLiteral("^\\.new-[0-9a-f]{40}\\.lock$"));
    const QDir root = localDatabasesDir();
    const auto isEmptyFolder = [](const QString& folder) {
        const QFileInfo info(folder);
        return info.isDir() && !info.isSymLink() &&
               QDir(folder).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    };
    QHash<QString, QString> undecided; // mark -> why its lock cannot be told held or free
    for (const QString& entry : root.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (!pattern.match(entry).hasMatch())
            continue;
        FileLock lock(root.absoluteFilePath(entry));
        if (!lock.lock()) {
            if (lock.error() != EWOULDBLOCK)
                undecided.insert(entry, lock.errorString());
            continue;
        }
        // A mark whose name did not reach it was left before its folder was made; one whose
        // database is whole was left just after it was made whole.
        const QString name = QString::fromUtf8(lock.content());
        const QString folder = localdbnames::newFolderOf(name);
        if (!folder.isEmpty() && markName(name) == entry && QFileInfo(folder).isDir() &&
            (!localdbfolders::isWhole(folder) || isEmptyFolder(folder)) && !removeUnfinished(folder, name)) {
            qWarning("Cannot remove the unfinished local database %s", qUtf8Printable(folder));
            continue;
        }
        lock.removeAndUnlock();
    }
    // An unfinished database without a mark (the user removed it, as a refusal says) is made by
    // no one.
    for (const QString& name : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
        const QString folder = root.absoluteFilePath(name);
        if (localdbfolders::isWhole(folder))
            continue;
        const QString mark = markName(name);
        if (undecided.contains(mark))
            qWarning("The local database \"%s\" is unfinished and not listed: whether a running copy of this program "
                     "still makes it cannot be told (%s: %s). If no other copy is running, remove that file: the "
                     "next start then removes the unfinished database.",
                     qUtf8Printable(name), qUtf8Printable(root.absoluteFilePath(mark)),
                     qUtf8Printable(undecided.value(mark)));
        if (!pathTaken(root.absoluteFilePath(mark)) && !removeUnfinished(folder, name))
            qWarning("Cannot remove the unfinished local database %s", qUtf8Printable(folder));
    }
}
