/*
 * Copies files from a device over AFC into local files. Names are made safe and kept inside a
 * folder. The data streams through AfcFile reads in 512 KiB chunks into a WholeFileWriter, which
 * takes its final name only on commit, and the device's modification time is stamped on
 * afterwards. Local disk-full errors are thrown as TargetFullError and others as
 * std::runtime_error. downloadSqliteFile also fetches a database's -shm and -wal files.
 */
#include "AfcFileCopy.h"

#include <AfcClient.h>
#include <AfcFile.h>
#include <DataFolders.h>
#include <WholeFile.h>

#include <QFile>

#include <cerrno>
#include <sys/time.h>

#include <stdexcept>

namespace {

constexpr int kChunk = 524288;

[[noreturn]] void fail(const QString& text)
{
    throw std::runtime_error(text.toUtf8().toStdString());
}

// A failure of the local file; one of its whole disk is told apart.
[[noreturn]] void failLocal(const WholeFileWriter& out, const QString& text)
{
    // ENOSPC, EDQUOT and EROFS (no space, quota reached, read-only file system) mean the target as
    // a whole cannot take the data.
    const int error = out.error();
    if (error == ENOSPC || error == EDQUOT || error == EROFS)
        throw TargetFullError(text.toUtf8().toStdString());
    fail(text);
}

void setFileTimes(const QString& path, const QDateTime& modified)
{
    const qint64 seconds = modified.toSecsSinceEpoch();
    // utimes takes both an access and a modification time, and both get the same whole seconds.
    struct timeval times[2];
    times[0].tv_sec = time_t(seconds);
    times[0].tv_usec = 0;
    times[1] = times[0];
    // A failure leaves the copy's own time: the data is complete either way.
    ::utimes(QFile::encodeName(path).constData(), times);
}

} // namespace

QString localPathForDeviceName(const QDir& folder, const QString& deviceName)
{
    QString name = sanitizeFileName(deviceName);
    // A name that cleans to nothing, to "." or to ".." becomes "unnamed", so a device file never
    // names the folder itself or its parent.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        name = QStringLiteral("unnamed");
    const QString path = confinedPath(folder.absolutePath(), name);
    // confinedPath gives an empty path for a name it refuses, and that ends the copy with an
    // error.
    if (path.isEmpty())
        fail(QStringLiteral("invalid file name %1.").arg(deviceName));
    return path;
}

bool copyDeviceFileTo(AfcFile& file, const QString& devicePath, const QString& localPath, QByteArray& buffer,
                      const AfcCopyHooks& hooks, const QDateTime& modified)
{
    // A device file stays on the device, so an export's copies are not synced one by one (as with
    // copyWholeFile's deferred copies); each still takes its name only when complete.
    WholeFileWriter out(localPath, CopySync::Deferred);
    if (!out.open())
        failLocal(out, QStringLiteral("create %1 error. %2").arg(localPath, out.errorString()));
    // The caller's buffer is reused across files and is only ever grown, never shrunk.
    if (buffer.size() < kChunk)
        buffer.resize(kChunk);
    qint64 copied = 0;
    for (;;) {
        // Checked before each chunk. A cancel discards the partial local file and returns false
        // without an error.
        if (hooks.canceled && hooks.canceled()) {
            out.cancel();
            return false;
        }
        const int n = file.read(buffer.data(), kChunk);
        if (n < 0) {
            // The partial file is discarded before throwing.
            out.cancel();
            fail(QStringLiteral("read device file %1 error.").arg(devicePath));
        }
        if (n == 0)
            break;
        if (!out.write(buffer.constData(), n))
            failLocal(out, QStringLiteral("write file %1 failed. %2").arg(localPath, out.errorString()));
        copied += n;
        if (hooks.progress)
            hooks.progress(copied);
    }
    file.close();
    if (!out.commit())
        failLocal(out, QStringLiteral("write file %1 failed. %2").arg(localPath, out.errorString()));
    // Times are set after commit, on the final name. An invalid MODIFIED leaves the copy's own
    // time.
    if (modified.isValid())
        setFileTimes(localPath, modified);
    return true;
}

bool downloadAfcFile(AfcClient& client, const QString& devicePath, const QString& localPath)
{
    AfcFile file;
    // A device file that cannot be opened gives false, not an exception.
    if (!client.openForRead(devicePath, file))
        return false;
    QByteArray buffer;
    return copyDeviceFileTo(file, devicePath, localPath, buffer);
}

bool downloadSqliteFile(AfcClient& client, const QString& devicePath, const QString& localPath)
{
    // Leftover -wal and -shm files from an earlier copy are removed first, so SQLite never pairs
    // them with the new main file.
    for (const char* suffix : {"-wal", "-shm"}) {
        QFile companion(localPath + QLatin1String(suffix));
        if (companion.exists() && !companion.remove())
            fail(QStringLiteral("create %1 error. %2").arg(companion.fileName(), companion.errorString()));
    }
    if (!downloadAfcFile(client, devicePath, localPath))
        return false;
    // Each companion is fetched only when the device has it as a regular file. A failed open of
    // one makes the whole download return false.
    for (const char* suffix : {"-shm", "-wal"}) {
        const QString companion = devicePath + QLatin1String(suffix);
        if (client.fileInfo(companion).isFile() &&
            !downloadAfcFile(client, companion, localPath + QLatin1String(suffix)))
            return false;
    }
    return true;
}

QString joinDevicePath(const QString& folder, const QString& name)
{
    // Example: "/a/" with "b" gives "/a/b", and so does "/a" with "b".
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}
