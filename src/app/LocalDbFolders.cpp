/*
 * Records whether a local database folder is finished by whether the ".unfinished" file exists
 * inside it. makeUnfinished creates the folder and the mark and syncs both the folder and its
 * parent. markWhole unlinks the mark and syncs the folder. removeUnfinished deletes every other
 * entry before the mark, so a delete that stops part-way still reads as unfinished. isWhole and
 * wholeNames answer only from the mark's absence, and the two test counters make removeMark fail
 * on demand.
 */
#include "LocalDbFolders.h"

#include "DataFolders.h"
#include "FileModes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace localdbfolders {

namespace {

// Forced failures still to come: positive counts down, negative fails every removal, zero lets
// unlink run.
std::atomic<int> failingRemovals{0};
std::atomic<int> failingError{0};

QString markOf(const QString& folder)
{
    return QDir(folder).absoluteFilePath(QLatin1String(kUnfinishedName));
}

// FOLDER's entries (a mark made or removed in it) reach the disk.
bool syncFolder(const QString& folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0 || errno == EINVAL; // some file systems cannot sync folders
    ::close(fd);
    return synced;
}

// Removes the unfinished mark MARK: 0, or the system's error.
int removeMark(const QString& mark)
{
    // A negative count is never changed; with a count of 2, two removals fail and the third
    // unlinks. A lost compare-exchange still fails this removal without lowering the count.
    if (int left = failingRemovals.load(); left != 0) {
        if (left > 0)
            failingRemovals.compare_exchange_strong(left, left - 1);
        return failingError;
    }
    return ::unlink(QFile::encodeName(mark).constData()) == 0 ? 0 : errno;
}

} // namespace

void failMarkRemovalsForTests(int times, int error)
{
    // The error is stored before the count, so a removal that sees the new count also sees the new
    // error.
    failingError = error;
    failingRemovals = times;
}

bool isWhole(const QString& folder)
{
    return !pathTaken(markOf(folder));
}

QStringList wholeNames()
{
    const QDir root = localDatabasesDir();
    QStringList names;
    for (const QString& name : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
        if (isWhole(root.absoluteFilePath(name)))
            names.append(name);
    }
    return names;
}

bool makeUnfinished(const QString& folder, QString* error)
{
    const QByteArray path = QFile::encodeName(folder);
    if (const int failed = filemodes::makeFolder(folder)) {
        *error = qt_error_string(failed);
        return false;
    }
    // O_EXCL with O_NOFOLLOW fails if anything, a link included, already holds the mark's name.
    const int fd = ::open(QFile::encodeName(markOf(folder)).constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    const int made = fd < 0 ? errno : 0;
    if (fd >= 0)
        ::close(fd);
    // The folder sync makes the mark durable and the parent sync makes the folder's own entry
    // durable; any failure undoes both.
    if (made != 0 || !syncFolder(folder) || !syncFolder(QFileInfo(folder).absolutePath())) {
        *error = qt_error_string(made != 0 ? made : errno);
        QFile::remove(markOf(folder));
        ::rmdir(path.constData());
        return false;
    }
    return true;
}

bool markWhole(const QString& folder, QString* error)
{
    const QString mark = markOf(folder);
    // No mark means the database is already whole, so there is nothing to remove or sync.
    if (!pathTaken(mark))
        return true;
    if (const int failed = removeMark(mark)) {
        *error = qt_error_string(failed);
        return false;
    }
    // The mark is already unlinked, so a failed sync only warns and the database still counts as
    // whole.
    if (!syncFolder(folder))
        qWarning("Cannot sync %s: %s", qUtf8Printable(folder), qUtf8Printable(qt_error_string(errno)));
    return true;
}

bool removeUnfinished(const QString& folder)
{
    const QFileInfo top(folder);
    // A link or non-folder is never descended into; the result is true only when nothing is left
    // at that name.
    if (top.isSymLink() || !top.isDir())
        return !pathTaken(folder);
    const QString mark = markOf(folder);
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        // The mark is skipped here so that it is removed last.
        if (entry.absoluteFilePath() == mark)
            continue;
        // Only real subfolders are removed recursively; a link is removed as an entry, so its
        // target is untouched.
        const bool removed = entry.isDir() && !entry.isSymLink() ? removeDirRecursive(entry.absoluteFilePath())
                                                                 : QFile::remove(entry.absoluteFilePath());
        if (!removed)
            return false;
    }
    if (pathTaken(mark) && removeMark(mark) != 0)
        return false;
    // The rmdir result is ignored; success is judged by whether the folder is still there.
    QDir().rmdir(folder);
    return !pathTaken(folder);
}

} // namespace localdbfolders
