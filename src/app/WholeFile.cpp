#include "WholeFile.h"

#include "FileModes.h"
#include "OwnFiles.h"
#include "RegularFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSet>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

[[noreturn]] void fail(const QString& path, const QString& reason)
{
    throw std::runtime_error(
        QStringLiteral("can not write %1: %2").arg(QDir::toNativeSeparators(path), reason).toUtf8().toStdString());
}

[[noreturn]] void failRead(const QString& path, int error)
{
    throw std::runtime_error(QStringLiteral("can not read %1: %2")
                                 .arg(QDir::toNativeSeparators(path), qt_error_string(error))
                                 .toUtf8()
                                 .toStdString());
}

// A descriptor closed on every path; close() reports the error a deferred write may only show there.
class Descriptor
{
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int fd() const { return m_fd; }
    bool close()
    {
        const int fd = m_fd;
        m_fd = -1;
        return ::close(fd) == 0;
    }

private:
    int m_fd;
};

// The temporary copy, removed unless it took the target's name.
class TemporaryName
{
public:
    explicit TemporaryName(QByteArray path) : m_path(std::move(path)) {}
    ~TemporaryName()
    {
        if (!m_path.isEmpty())
            ::unlink(m_path.constData());
    }
    TemporaryName(const TemporaryName&) = delete;
    TemporaryName& operator=(const TemporaryName&) = delete;

    const char* path() const { return m_path.constData(); }
    void release() { m_path.clear(); }

private:
    QByteArray m_path;
};

// A temporary file is locked (flock) by its writer from its making until it has taken its name,
// through a descriptor of its own that outlives the checked close of the written one: a program
// that sweeps a folder tells a temporary a living writer holds from one a killed program left.
int holdTemporary(int fd)
{
    const int held = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (held >= 0)
        (void)::flock(held, LOCK_EX | LOCK_NB);
    return held;
}

bool isTemporaryName(const char* name)
{
    const auto tail = [name](const char* prefix, std::size_t size) {
        if (std::strncmp(name, prefix, size) != 0 || name[size] == '\0')
            return false;
        for (const char* c = name + size; *c; ++c) {
            if (!std::isalnum(static_cast<unsigned char>(*c)))
                return false;
        }
        return true;
    };
    return tail(".copy-", 6) || tail(".part-", 6);
}

// Nothing is written through a link, nor is one replaced: what it stands for is not ours to change.
QString linkReason()
{
    return QStringLiteral("it is a symbolic link");
}

// How many files are synced at once. ext4 commits the fsyncs that wait together in one journal
// commit, and the disk flushes its cache once for the flushes asked for together, so files synced
// side by side cost one round each instead of one commit and flush each; on a virtual disk 64 did
// better than 16 or 32, and 128 or 256 hardly better.
constexpr std::size_t kSyncThreads = 64;
// Starting a file's write-back is processor work (placing its blocks), which threads beyond the
// processors only contend over.
constexpr std::size_t kWriteBackThreads = 8;

int startWriteBack(int fd)
{
    return ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
}

// Runs OPERATION on every path in PATHS, opened for reading, on up to THREADS threads at once.
// When CHECKED, a failure stops the rest and is thrown, naming its path; otherwise failures are
// ignored.
void onEachAtOnce(const QList<QByteArray>& paths, int (*operation)(int fd), bool checked, std::size_t threads)
{
    std::atomic<qsizetype> next{0};
    std::atomic<bool> stop{false};
    std::mutex failure;
    qsizetype failedAt = -1;
    int failedError = 0;
    const auto work = [&] {
        while (!stop) {
            const qsizetype i = next++;
            if (i >= paths.size())
                return;
            // Non-blocking, so that a pipe in a file's place fails at its sync instead of hanging.
            const Descriptor file(::open(paths.at(i).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
            if ((file.fd() >= 0 && operation(file.fd()) == 0) || !checked)
                continue;
            const int error = errno;
            const std::lock_guard<std::mutex> hold(failure);
            if (!stop.exchange(true)) {
                failedAt = i;
                failedError = error;
            }
        }
    };
    std::vector<std::thread> helpers;
    const std::size_t wanted = std::min<std::size_t>(threads, std::size_t(paths.size()));
    for (std::size_t n = 1; n < wanted; ++n) {
        try {
            helpers.emplace_back(work);
        } catch (const std::system_error&) {
            break; // fewer at once is only slower
        }
    }
    work();
    for (std::thread& helper : helpers)
        helper.join();
    if (failedAt >= 0)
        fail(QFile::decodeName(paths.at(failedAt)), qt_error_string(failedError));
}

bool writeAll(int fd, const char* data, qint64 size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0)
            errno = ENOSPC;
        if (n <= 0)
            return false;
        data += n;
        size -= n;
    }
    return true;
}

} // namespace

void copyWholeFile(const QString& source, const QString& target, CopySync sync, const std::function<void()>& poll)
{
    RegularFile in;
    if (!in.open(source)) {
        if (in.error() == ELOOP)
            throw std::runtime_error(in.errorString().toUtf8().toStdString());
        failRead(source, in.error());
    }
    struct stat sourceInfo = {};
    if (::fstat(in.handle(), &sourceInfo) != 0)
        failRead(source, errno);
    mode_t mode = filemodes::newFileMode(target);
    struct stat targetInfo = {};
    if (::lstat(QFile::encodeName(target).constData(), &targetInfo) == 0) {
        if (S_ISLNK(targetInfo.st_mode))
            fail(target, linkReason());
        mode = targetInfo.st_mode & 07777;
    }

    // A short name of its own: the target's name may already be as long as a name can be.
    QByteArray pattern = QFile::encodeName(QFileInfo(target).absolutePath()) + "/.copy-XXXXXX";
    Descriptor out(::mkostemp(pattern.data(), O_CLOEXEC));
    if (out.fd() < 0)
        fail(target, qt_error_string(errno));
    TemporaryName temporary(pattern);
    // Held until the copy has its name: the lock tells it from one a killed program left.
    const Descriptor held(holdTemporary(out.fd()));

    if (::ioctl(out.fd(), FICLONE, in.handle()) != 0) {
        QByteArray buffer(1 << 17, Qt::Uninitialized);
        for (;;) {
            if (poll)
                poll();
            const qint64 n = in.read(buffer.data(), buffer.size());
            if (n < 0)
                failRead(source, in.error());
            if (n == 0)
                break;
            if (!writeAll(out.fd(), buffer.constData(), n))
                fail(target, qt_error_string(errno));
        }
    }
    if (::fchmod(out.fd(), mode) != 0 || (sync == CopySync::PerFile && ::fdatasync(out.fd()) != 0) || !out.close())
        fail(target, qt_error_string(errno));
    if (poll)
        poll();
    if (::rename(temporary.path(), QFile::encodeName(target).constData()) != 0)
        fail(target, qt_error_string(errno));
    temporary.release();
}

WholeFileWriter::WholeFileWriter(const QString& target, CopySync sync) : m_target(target), m_sync(sync) {}

WholeFileWriter::~WholeFileWriter()
{
    cancel();
}

bool WholeFileWriter::failed(int error)
{
    m_errno = error;
    m_error = qt_error_string(error);
    cancel();
    return false;
}

bool WholeFileWriter::open()
{
    cancel();
    m_error.clear();
    m_errno = 0;
    const QByteArray target = QFile::encodeName(m_target);
    struct stat targetInfo = {};
    if (::lstat(target.constData(), &targetInfo) == 0) {
        if (S_ISLNK(targetInfo.st_mode)) {
            failed(ELOOP);
            m_error = linkReason();
            return false;
        }
        if (S_ISDIR(targetInfo.st_mode))
            return failed(EISDIR);
        if (::access(target.constData(), W_OK) != 0)
            return failed(errno);
    }
    // A short name of its own: the target's name may already be as long as a name can be. It
    // has a new target's mode from the start, for a printer that fills it by name.
    const QByteArray folder = QFile::encodeName(QFileInfo(m_target).absolutePath());
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray name = folder + "/.part-" + QByteArray::number(QRandomGenerator::global()->generate64(), 36);
        m_fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (m_fd >= 0) {
            m_held = holdTemporary(m_fd);
            m_temporary = name;
            m_written = 0;
            if (::fchmod(m_fd, filemodes::newFileMode(m_target)) != 0)
                return failed(errno);
            return true;
        }
        if (errno != EEXIST)
            break;
    }
    return failed(errno);
}

bool WholeFileWriter::write(const char* data, qint64 size)
{
    if (m_fd < 0)
        return false;
    if (!writeAll(m_fd, data, size))
        return failed(errno);
    m_written += size;
    return true;
}

QString WholeFileWriter::temporaryPath() const
{
    return QFile::decodeName(m_temporary);
}

bool WholeFileWriter::commit()
{
    return commitFile(true);
}

bool WholeFileWriter::commitFilledByName()
{
    return commitFile(false);
}

bool WholeFileWriter::commitFile(bool checkSize)
{
    if (m_fd < 0)
        return false;
    const QByteArray target = QFile::encodeName(m_target);
    struct stat targetInfo = {};
    const bool replacing = ::stat(target.constData(), &targetInfo) == 0;
    struct stat written = {};
    if (::fstat(m_fd, &written) != 0)
        return failed(errno);
    // Every write() was checked, so a size that differs means the file changed under us.
    if (checkSize && written.st_size != m_written)
        return failed(EIO);
    const int fd = m_fd;
    m_fd = -1;
    if ((replacing && ::fchmod(fd, targetInfo.st_mode & 07777) != 0) ||
        (m_sync == CopySync::PerFile && ::fdatasync(fd) != 0)) {
        const int error = errno;
        ::close(fd);
        return failed(error);
    }
    if (::close(fd) != 0 || ::rename(m_temporary.constData(), target.constData()) != 0)
        return failed(errno);
    m_temporary.clear();
    releaseHeld();
    return true;
}

QString WholeFileWriter::probeWriteError()
{
    if (m_fd < 0)
        return QString();
    const off_t end = ::lseek(m_fd, 0, SEEK_END);
    const QByteArray block(1 << 16, '\0');
    QString reason;
    if (end < 0 || !writeAll(m_fd, block.constData(), block.size()))
        reason = qt_error_string(errno);
    if (end >= 0)
        (void)::ftruncate(m_fd, end);
    return reason;
}

void WholeFileWriter::cancel()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    if (!m_temporary.isEmpty())
        ::unlink(m_temporary.constData());
    m_temporary.clear();
    releaseHeld();
}

void WholeFileWriter::releaseHeld()
{
    if (m_held >= 0)
        ::close(m_held);
    m_held = -1;
}

bool writeWholeFile(const QString& path, const QByteArray& bytes, QString* error, CopySync sync)
{
    WholeFileWriter out(path, sync);
    if (out.open() && out.write(bytes.constData(), bytes.size()) && out.commit())
        return true;
    *error = out.errorString();
    return false;
}

void removeAbandonedTemporaries(const QString& folder)
{
    Descriptor dir(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.fd() < 0)
        return;
    const int listed = ::fcntl(dir.fd(), F_DUPFD_CLOEXEC, 0);
    DIR* entries = listed >= 0 ? ::fdopendir(listed) : nullptr;
    if (!entries) {
        if (listed >= 0)
            ::close(listed);
        return;
    }
    QList<QByteArray> names;
    while (const dirent* entry = ::readdir(entries)) {
        if (isTemporaryName(entry->d_name))
            names.append(QByteArray(entry->d_name));
    }
    ::closedir(entries);
    for (const QByteArray& name : std::as_const(names)) {
        const Descriptor file(::openat(dir.fd(), name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat opened = {};
        struct stat named = {};
        // Removed only while this program holds its lock and its name is still that file: a
        // writer that renames it meanwhile keeps it.
        if (file.fd() < 0 || ::fstat(file.fd(), &opened) != 0 || !isOwnKindOfFile(opened) ||
            ::flock(file.fd(), LOCK_EX | LOCK_NB) != 0 ||
            ::fstatat(dir.fd(), name.constData(), &named, AT_SYMLINK_NOFOLLOW) != 0 || named.st_dev != opened.st_dev ||
            named.st_ino != opened.st_ino)
            continue;
        if (::unlinkat(dir.fd(), name.constData(), 0) != 0)
            qWarning("Cannot remove the abandoned temporary file %s/%s", qUtf8Printable(folder), name.constData());
    }
}

void syncFiles(const QStringList& paths)
{
    QList<QByteArray> files;
    QList<QByteArray> folders;
    QSet<QByteArray> seen;
    files.reserve(paths.size());
    for (const QString& path : paths) {
        files.append(QFile::encodeName(path));
        const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
        if (!seen.contains(folder)) {
            seen.insert(folder);
            folders.append(folder);
        }
    }
    // Every file's bytes start for the disk first, all together, so that the syncs after them
    // mostly find them written and their records in one journal commit: 10,000 small files took
    // about a quarter less time than with the syncs alone.
    onEachAtOnce(files, startWriteBack, false, kWriteBackThreads);
    onEachAtOnce(files, ::fsync, true, kSyncThreads);
    // The names last: each then names a file that is whole on the disk.
    onEachAtOnce(folders, ::fsync, true, kSyncThreads);
}
