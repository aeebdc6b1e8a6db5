#include "NewLocalDbMark.h"

#include "LocalDbNames.h"

#include <DataFolders.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>

namespace {

// By a digest of the name: the mark's name stays short whatever the folder's.
QString markName(const QString& folderName)
{
    return QStringLiteral(".new-%1.lock")
        .arg(QString::fromLatin1(QCryptographicHash::hash(folderName.toUtf8(), QCryptographicHash::Sha1).toHex()));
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
    auto lock = std::make_unique<FileLock>(localDatabasesDir().absoluteFilePath(markName(name)));
    QString why;
    if (!makeFolderPath(localDatabasesDir().absolutePath(), &why))
        return true; // the folder cannot be made either: the caller says so
    if (!lock->lock()) {
        if (lock->error() == EWOULDBLOCK) {
            *error = QStringLiteral("The local database %1 is being made by another running copy of this program.")
                         .arg(name);
            return false;
        }
    } else if (lock->clear() && lock->append(name.toUtf8())) {
        m_lock = std::move(lock);
        return true;
    }
    // No mark fits on the disk (it is full): the database is made unmarked, and the import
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
            // Another running copy of the program is making that database.
            QFile mark(root.absoluteFilePath(entry));
            if (lock.error() == EWOULDBLOCK && mark.open(QIODevice::ReadOnly))
                running.insert(QString::fromUtf8(mark.readAll()));
            continue;
        }
        // A mark whose name did not reach it was left before its folder was made.
        const QString name = QString::fromUtf8(lock.content());
        const QString folder = localdbnames::newFolderOf(name);
        if (!folder.isEmpty() && markName(name) == entry && present(folder) && !removeDirRecursive(folder)) {
            qWarning("Cannot remove the unfinished local database %s", qUtf8Printable(folder));
            running.insert(name);
            continue;
        }
        lock.removeAndUnlock();
    }
    return running;
}
