/*
 * Holds an exclusive flock on a named file for as long as its descriptor stays open, and opens
 * only files of the program's own kind. lock() checks the path with lstat before opening and the
 * descriptor with fstat after, locks it, then checks that the path still names the locked file.
 * Any race (the file vanished, was made by another run, or was replaced) starts another round, up
 * to 100. m_fd is the lock itself: unlock() closes it, and content(), append() and clear() act
 * only while it is open. m_errno, m_refusal and the made-file flags keep the last failure for
 * errorString().
 */
#include "FileLock.h"

#include "OwnFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Equal device and inode mean one file, so the descriptor held can be told from whatever the path
// names now.
bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Never waits on a pipe; never follows a link in the file's place.
constexpr int kOpenFlags = O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;

// Read at every lock attempt; atomic so a test setting it from another thread is no data race.
std::atomic<bool> locksUnsupported{false};

} // namespace

void FileLock::setLocksUnsupportedForTests(bool unsupported)
{
    locksUnsupported = unsupported;
}

FileLock::FileLock(const QString& path) : m_path(path) {}

FileLock::~FileLock()
{
    unlock();
}

bool FileLock::lock(Wait wait)
{
    if (isLocked())
        return true;
    // Cleared so errorString() never reports a made file from an earlier call.
    m_refusedMadeFile = m_removedMadeFile = false;
    const QByteArray path = QFile::encodeName(m_path);
    // A holder that removes the file releases the lock of a file no name leads to any more: a run
    // that waited for that lock takes the one its path names now.
    for (int attempt = 0; attempt < 100; ++attempt) {
        // Looked at before it is opened: opening a device may act on it.
        struct stat found = {};
        bool made = false;
        int fd = -1;
        if (::lstat(path.constData(), &found) == 0) {
            if (!isOwnKindOfFile(found))
                return refuseFile(found);
            fd = ::open(path.constData(), kOpenFlags);
        } else if (errno == ENOENT) {
            fd = ::open(path.constData(), kOpenFlags | O_CREAT | O_EXCL, 0600);
            made = fd >= 0;
            // Another run made the file between lstat and this open: the next round finds it with
            // lstat.
            if (fd < 0 && errno == EEXIST)
                continue;
        }
        if (fd < 0) {
            // The file was removed between lstat and open.
            if (errno == ENOENT)
                continue;
            return refuse(errno);
        }
        struct stat held = {};
        if (::fstat(fd, &held) != 0) {
            ::close(fd);
            return refuse(errno);
        }
        // Also catches a file swapped in between lstat and open.
        if (!isOwnKindOfFile(held)) {
            // A file system that shows new files as another user's (a stick or share mounted for
            // another user): the file this run made is refused, and goes with it.
            struct stat named = {};
            m_refusedMadeFile = made;
            // Unlinked only while the path still names the file opened, so a file someone else put
            // there stays.
            m_removedMadeFile = made && ::lstat(path.constData(), &named) == 0 && sameFile(held, named) &&
                                ::unlink(path.constData()) == 0;
            ::close(fd);
            return refuseFile(held);
        }
        int rc = -1;
        do
            rc = locksUnsupported ? (errno = ENOLCK, -1) : ::flock(fd, LOCK_EX | (wait == Wait::No ? LOCK_NB : 0));
        while (rc != 0 && errno == EINTR);
        if (rc != 0 && (errno == ENOLCK || errno == EOPNOTSUPP || errno == EINVAL)) {
            // Without locks only the run that made the file holds it; one found there may be in use.
            if (!made) {
                ::close(fd);
                return refuse(ENOLCK);
            }
            qWarning("No lock can be held on %s: held as the run that made it", path.constData());
            // The lock counts as taken, so the path check below runs as for a real one.
            rc = 0;
        }
        if (rc != 0) {
            // Mapped so errorString() reports the busy case even where EAGAIN and EWOULDBLOCK
            // differ.
            const int error = errno == EAGAIN ? EWOULDBLOCK : errno;
            ::close(fd);
            return refuse(error);
        }
        struct stat named = {};
        // A holder that removed the file leaves this lock on a nameless one; it is closed and the
        // path is tried again.
        if (::lstat(path.constData(), &named) == 0 && sameFile(held, named)) {
            m_fd = fd;
            m_errno = 0;
            return true;
        }
        ::close(fd);
    }
    // Even after 100 rounds of files vanishing or being replaced, the result is reported as held
    // by another run.
    return refuse(EWOULDBLOCK);
}

bool FileLock::refuse(int error)
{
    m_errno = error;
    return false;
}

bool FileLock::refuseFile(const struct stat& st)
{
    m_refusal = ownKindRefusal(st);
    return refuse(EPERM);
}

bool FileLock::holdsPath() const
{
    struct stat held = {};
    struct stat named = {};
    // isLocked() comes first, so fstat never gets -1.
    return isLocked() && ::fstat(m_fd, &held) == 0 && ::lstat(QFile::encodeName(m_path).constData(), &named) == 0 &&
           sameFile(held, named);
}

void FileLock::unlock()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

void FileLock::removeAndUnlock()
{
    // A failed unlink is kept in m_errno; the lock is released either way.
    if (holdsPath() && ::unlink(QFile::encodeName(m_path).constData()) != 0)
        m_errno = errno;
    unlock();
}

QByteArray FileLock::content() const
{
    QByteArray bytes;
    if (!isLocked())
        return bytes;
    char buffer[4096];
    for (off_t at = 0;;) {
        // pread does not move the file position, so this const read leaves append() unaffected; a
        // read error returns what was read so far.
        const ssize_t n = ::pread(m_fd, buffer, sizeof buffer, at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return bytes;
        bytes.append(buffer, n);
        at += n;
    }
}

bool FileLock::append(const QByteArray& bytes)
{
    if (!isLocked())
        return false;
    // ftruncate does not move the position: after clear() of a 120-byte file it is still 120, and
    // writing there would leave 120 zero bytes first.
    if (::lseek(m_fd, 0, SEEK_END) < 0) {
        m_errno = errno;
        return false;
    }
    const char* data = bytes.constData();
    qint64 left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(m_fd, data, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write that takes nothing is counted as a full disk.
            m_errno = n == 0 ? ENOSPC : errno;
            return false;
        }
        data += n;
        left -= n;
    }
    return true;
}

bool FileLock::clear()
{
    if (!isLocked())
        return false;
    if (::ftruncate(m_fd, 0) != 0) {
        m_errno = errno;
        return false;
    }
    return true;
}

QString FileLock::errorString() const
{
    switch (m_errno) {
    case EWOULDBLOCK:
        return QStringLiteral("it is held by another run");
    case EPERM:
        if (m_refusedMadeFile)
            return QStringLiteral("the file system shows the file this program made in %1 as not its own: %2, as on "
                                  "a disk or share mounted for another user. So that folder cannot hold this "
                                  "program's locks (%3)")
                .arg(QDir::toNativeSeparators(QFileInfo(m_path).absolutePath()), m_refusal,
                     m_removedMadeFile
                         ? QStringLiteral("the file was removed again")
                         : QStringLiteral("%1 could not be removed again").arg(QDir::toNativeSeparators(m_path)));
        return QStringLiteral("this program does not use it: %1").arg(m_refusal);
    case ENOLCK:
        return QStringLiteral("the file system keeps no locks, so whether a running program holds it cannot be told");
    default:
        return qt_error_string(m_errno);
    }
}
