#include "FileLock.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace

FileLock::FileLock(const QString& path) : m_path(path) {}

FileLock::~FileLock()
{
    unlock();
}

bool FileLock::lock(Wait wait)
{
    if (isLocked())
        return true;
    const QByteArray path = QFile::encodeName(m_path);
    // A holder that removes the file releases the lock of a file no name leads to any more: a run
    // that waited for that lock takes the one its path names now.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            m_errno = errno;
            return false;
        }
        int rc;
        do
            rc = ::flock(fd, LOCK_EX | (wait == Wait::No ? LOCK_NB : 0));
        while (rc != 0 && errno == EINTR);
        // A file system that keeps no locks (some network and FUSE ones) still lets the run go on,
        // as it did before it had locks; only two runs at once there are not kept apart.
        if (rc != 0 && (errno == ENOLCK || errno == EOPNOTSUPP || errno == EINVAL)) {
            qWarning("No lock can be held on %s: %s", path.constData(), qUtf8Printable(qt_error_string(errno)));
            rc = 0;
        }
        if (rc != 0) {
            m_errno = errno == EAGAIN ? EWOULDBLOCK : errno;
            ::close(fd);
            return false;
        }
        struct stat held = {};
        struct stat named = {};
        if (::fstat(fd, &held) == 0 && ::lstat(path.constData(), &named) == 0 && sameFile(held, named)) {
            m_fd = fd;
            m_errno = 0;
            return true;
        }
        ::close(fd);
    }
    m_errno = EWOULDBLOCK;
    return false;
}

bool FileLock::holdsPath() const
{
    struct stat held = {};
    struct stat named = {};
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
    return m_errno == EWOULDBLOCK ? QStringLiteral("it is held by another run") : qt_error_string(m_errno);
}
