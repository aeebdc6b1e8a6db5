#include "FileModes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QScopeGuard>
#include <QStringList>

#include <cerrno>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QMutex g_modesMutex;
bool g_privateMode = false;
mode_t g_userUmask = 0;
QStringList g_privateFolders; // absolute and clean

// The calling thread's umask, read without setting it: umask() only reads by setting, and a
// moment of another mask would hold for every thread.
mode_t currentUmask()
{
    QFile status(QStringLiteral("/proc/thread-self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine()) {
            if (line.startsWith("Umask:")) {
                bool ok = false;
                const uint mask = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok)
                    return mode_t(mask);
            }
        }
    }
    const mode_t mask = ::umask(077);
    ::umask(mask);
    return mask;
}

QString cleanAbsolutePath(const QString& path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

} // namespace

namespace filemodes {

void makeCreatedFilesPrivate()
{
    QMutexLocker lock(&g_modesMutex);
    if (g_privateMode)
        return;
    g_userUmask = ::umask(077);
    g_privateMode = true;
}

mode_t userUmask()
{
    QMutexLocker lock(&g_modesMutex);
    return g_privateMode ? g_userUmask : currentUmask();
}

void addPrivateFolder(const QString& folder)
{
    if (folder.isEmpty())
        return;
    const QString clean = cleanAbsolutePath(folder);
    {
        QMutexLocker lock(&g_modesMutex);
        if (!g_privateFolders.contains(clean))
            g_privateFolders.append(clean);
    }
    const QByteArray path = QFile::encodeName(clean);
    struct stat info = {};
    if (::lstat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode) && (info.st_mode & 0777) != 0700)
        ::chmod(path.constData(), 0700);
}

bool isPrivatePath(const QString& path)
{
    const QString clean = cleanAbsolutePath(path);
    QMutexLocker lock(&g_modesMutex);
    for (const QString& folder : std::as_const(g_privateFolders)) {
        if (clean == folder || (clean.startsWith(folder) && clean.at(folder.size()) == QLatin1Char('/')))
            return true;
    }
    return false;
}

mode_t newFileMode(const QString& path)
{
    return isPrivatePath(path) ? 0600 : 0666 & ~userUmask();
}

mode_t newFolderMode(const QString& path)
{
    return isPrivatePath(path) ? 0700 : 0777 & ~userUmask();
}

int makeFolder(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    if (::mkdir(name.constData(), 0777) != 0)
        return errno;
    // mkdir's mode is cut by the program's umask.
    if (::chmod(name.constData(), newFolderMode(path)) != 0) {
        const int error = errno;
        ::rmdir(name.constData());
        return error;
    }
    return 0;
}

void runForUser(const std::function<void()>& start)
{
    mode_t mask = 0;
    {
        QMutexLocker lock(&g_modesMutex);
        if (!g_privateMode) {
            lock.unlock();
            start();
            return;
        }
        mask = g_userUmask;
    }
    // The umask is shared by the threads of a process: this thread first takes a copy of its own
    // (its folder and root go with it; the program changes neither), so a worker writing a
    // private file meanwhile keeps 077. Where that is refused the user's umask still holds for
    // the started program, and the program's folders stay 0700.
    (void)::unshare(CLONE_FS);
    const mode_t own = ::umask(mask);
    const auto restore = qScopeGuard([own] { ::umask(own); });
    start();
}

void resetForTests()
{
    QMutexLocker lock(&g_modesMutex);
    if (g_privateMode)
        ::umask(g_userUmask);
    g_privateMode = false;
    g_privateFolders.clear();
}

} // namespace filemodes
