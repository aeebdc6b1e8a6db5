#include "RegularFile.h"

#include <sqlite_qt.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <stdexcept>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Never blocks: a named pipe without a writer, or a device, would hold the open forever.
constexpr int kReadFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW;

// Opens NAME in the folder DIR without following a link; a link in the place of a folder fails
// with ELOOP, as one in the place of the file does.
int openFolderEntry(int dir, const QByteArray& name, int flags)
{
    const int fd = ::openat(dir, name.constData(), flags);
    if (fd < 0 && errno == ENOTDIR) {
        struct stat info = {};
        if (::fstatat(dir, name.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode))
            errno = ELOOP;
        else
            errno = ENOTDIR;
    }
    return fd;
}

// Opens PATH below the folder ROOT one component at a time, each relative to the folder opened
// before it and none followed when it is a link, so no link and no ".." leads out of ROOT.
int openBelow(const QString& root, const QString& path)
{
    const QString base = QDir::cleanPath(QDir(root).absolutePath());
    const QString full = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const QString prefix = base.endsWith(QLatin1Char('/')) ? base : base + QLatin1Char('/');
    if (!full.startsWith(prefix) || full.size() == prefix.size()) {
        errno = EXDEV;
        return -1;
    }
    const QList<QByteArray> parts = QFile::encodeName(full.mid(prefix.size())).split('/');
    int dir = ::open(QFile::encodeName(base).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    for (qsizetype i = 0; dir >= 0 && i < parts.size(); ++i) {
        const bool last = i == parts.size() - 1;
        const int next =
            openFolderEntry(dir, parts.at(i), last ? kReadFlags : O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const int error = errno;
        ::close(dir);
        errno = error;
        if (last)
            return next;
        dir = next;
    }
    return -1;
}

} // namespace

std::function<void(const QString&)> RegularFile::beforeOpen;

RegularFile::~RegularFile()
{
    close();
}

bool RegularFile::fail(int error)
{
    m_errno = error;
    const QString shown = QDir::toNativeSeparators(m_path);
    // ELOOP: a link where the file or a folder on its way belongs; EXDEV: a path out of its root.
    m_error = error == ELOOP || error == EXDEV ? QStringLiteral("%1 is not a regular file.").arg(shown)
                                               : QStringLiteral("%1: %2").arg(shown, qt_error_string(error));
    close();
    return false;
}

bool RegularFile::open(const QString& path, const QString& root)
{
    return openAs(path, root, false);
}

bool RegularFile::openChosen(const QString& path)
{
    return openAs(path, QString(), true);
}

bool RegularFile::openAs(const QString& path, const QString& root, bool followLink)
{
    close();
    m_path = path;
    m_error.clear();
    m_errno = 0;
    m_size = 0;
    m_pos = 0;
    if (beforeOpen)
        beforeOpen(path);
    const int flags = followLink ? kReadFlags & ~O_NOFOLLOW : kReadFlags;
    m_fd = root.isEmpty() ? ::open(QFile::encodeName(path).constData(), flags) : openBelow(root, path);
    if (m_fd < 0)
        return fail(errno);
    struct stat info = {};
    if (::fstat(m_fd, &info) != 0)
        return fail(errno);
    if (!S_ISREG(info.st_mode))
        return fail(ELOOP);
    // A regular file never blocks; reads then wait for the disk as usual.
    const int status = ::fcntl(m_fd, F_GETFL);
    if (status < 0 || ::fcntl(m_fd, F_SETFL, status & ~O_NONBLOCK) != 0)
        return fail(errno);
    m_size = info.st_size;
    return true;
}

void RegularFile::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

int RegularFile::release()
{
    const int fd = m_fd;
    m_fd = -1;
    return fd;
}

qint64 RegularFile::read(char* data, qint64 max)
{
    if (m_fd < 0)
        return -1;
    const qint64 wanted = qMax<qint64>(0, qMin(max, m_size - m_pos));
    qint64 done = 0;
    while (done < wanted) {
        const ssize_t n = ::read(m_fd, data + done, size_t(wanted - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            m_errno = errno;
            m_error = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(m_path), qt_error_string(errno));
            return -1;
        }
        if (n == 0)
            break;
        done += n;
    }
    m_pos += done;
    return done;
}

bool RegularFile::readAll(QByteArray* bytes, qint64 limit)
{
    qint64 size = qMax<qint64>(0, m_size - m_pos);
    if (limit >= 0)
        size = qMin(size, limit);
    bytes->resize(size);
    const qint64 n = read(bytes->data(), size);
    if (n < 0) {
        bytes->clear();
        return false;
    }
    bytes->resize(n);
    return true;
}

QString RegularFile::checkName(const QString& path, const QString& root)
{
    RegularFile file;
    // ENOENT only when nothing is there: a link, dangling or not, fails with ELOOP.
    return file.open(path, root) || file.error() == ENOENT ? QString() : file.errorString();
}

QByteArray readRegularFile(const QString& path, qint64 limit)
{
    RegularFile file;
    QByteArray bytes;
    if (!file.open(path) || !file.readAll(&bytes, limit))
        throw std::runtime_error(file.errorString().toUtf8().toStdString());
    return bytes;
}

void openDatabaseFile(Sqlite3DB& db, const QString& path, int flags, const QString& root)
{
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
        const QString error = RegularFile::checkName(path + QLatin1String(suffix), root);
        if (!error.isEmpty())
            throw std::runtime_error(error.toUtf8().toStdString());
    }
    db.openThrow(path, flags);
}
