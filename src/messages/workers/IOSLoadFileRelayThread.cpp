/*
 * Pulls the device's "UserDatabases" archive through file_relay on the worker thread, saves it in
 * the device cache, unpacks it into a staging folder and swaps that folder in for "file-relay".
 * run does these steps in order inside guardWorkerRun. receive writes the socket stream to the
 * archive file, and unpack expands it with progress for each entry. Both fail by throwing, which
 * ends the guarded block. After the block, run closes any socket still open and, unless the swap
 * finished, deletes the staging folder and the archive.
 */
#include "IOSLoadFileRelayThread.h"

#include <DataFolders.h>
#include <FileRelay.h>
#include <IOSDevice.h>
#include <ProgressForm.h>
#include <RelayArchive.h>
#include <ServiceSocket.h>
#include <WholeFile.h>
#include <WorkerRun.h>

#include <QFile>
#include <QFileInfo>
#include <QtDebug>

#include <stdexcept>

// Silence allowed, in milliseconds, on each mobiledevice_recv call that receive makes.
int IOSLoadFileRelayThread::waitMs = 60000;

namespace {

// Size of the receive buffer, 512 KiB; each recv call reads at most this many bytes.
constexpr int kBufferSize = 524288;

// Wraps the text in std::runtime_error, so the failing step leaves the guarded block in run with
// that text.
[[noreturn]] void fail(const QString& text)
{
    throw std::runtime_error(text.toStdString());
}

} // namespace

IOSLoadFileRelayThread::IOSLoadFileRelayThread(_IOSDevice* device, ProgressForm* dialog, QObject* parent)
    : QThread(parent), m_device(device), m_dialog(dialog)
{
}

void IOSLoadFileRelayThread::run()
{
    const QDir cache = m_device->cacheDir();
    const QString archivePath = cache.absoluteFilePath(QStringLiteral("file-relay.cpio"));
    const QString target = cache.absoluteFilePath(QStringLiteral("file-relay"));
    const QString staging = target + QStringLiteral(".new");
    // -1 means no open socket. It is reset right after the in-order close, so the cleanup after
    // the guarded block never closes it a second time.
    int socket = -1;
    // Set only after the swap and the archive removal succeed. While it is false, the cleanup
    // below deletes the partial staging folder and archive.
    bool done = false;
    guardWorkerRun(m_dialog, [&] {
        ProgressForm::postProgress(m_dialog, tr("IDS_LOADING_IOS_DATABASES"), 0, QString());
        mobiledevice_file_relay_start(m_device->device, socket);
        mobiledevice_file_relay_request(socket, {QStringLiteral("UserDatabases")});
        // mkpath also creates any missing parent folders of the cache.
        if (!cache.exists())
            QDir().mkpath(cache.absolutePath());
        receive(socket, archivePath);
        mobiledevice_close_socket(socket);
        socket = -1;

        removeDirRecursive(staging); // what a crashed run left
        if (!QDir().mkpath(staging))
            fail(QStringLiteral("create %1 failed.").arg(staging));
        unpack(archivePath, staging);

        // Swap the new tree in; stale files of the previous load (an old "-wal") go with it.
        const QString old = target + QStringLiteral(".old");
        removeDirRecursive(old);
        // The previous tree moves aside to ".old" first, so it can be put back if the staging
        // rename fails.
        if (QFileInfo::exists(target) && !QDir().rename(target, old))
            fail(QStringLiteral("can not replace %1.").arg(target));
        if (!QDir().rename(staging, target)) {
            // Puts the previous tree back; its result is ignored because the step fails either
            // way.
            QDir().rename(old, target);
            fail(QStringLiteral("can not replace %1.").arg(target));
        }
        // The old tree is deleted only once the new one is in place.
        removeDirRecursive(old);
        QFile::remove(archivePath);
        done = true;
        ProgressForm::postSucceed(m_dialog, QString());
    });
    // Also reached after a failure or cancel while receiving, when the socket is still open.
    if (socket >= 0)
        mobiledevice_close_socket(socket);
    if (!done) {
        removeDirRecursive(staging);
        QFile::remove(archivePath);
    }
}

void IOSLoadFileRelayThread::receive(int socket, const QString& archivePath)
{
    // Takes its name only when whole, and never writes through a link standing there.
    WholeFileWriter file(archivePath, CopySync::Deferred);
    if (!file.open())
        fail(QStringLiteral("create %1 failed. %2").arg(QFileInfo(archivePath).absoluteFilePath(), file.errorString()));
    QByteArray buffer(kBufferSize, '\0');
    qint64 total = 0;
    for (;;) {
        // A Full end with bytes read means more may follow. Full with zero bytes, or an orderly
        // close, ends the loop at the break below.
        SocketRecvEnd end = SocketRecvEnd::Full;
        const int count = mobiledevice_recv(socket, buffer.data(), kBufferSize, waitMs, end);
        if (count > 0) {
            // Cancel is checked only when data arrives. A silent device therefore ends the wait by
            // timeout, not by cancel.
            throwIfCanceled(m_dialog);
            total += count;
            // Percentage stays at 99 while bytes arrive; the note gives the running total in KB,
            // e.g. 1536000 bytes show as 1500KB.
            ProgressForm::postProgress(m_dialog, QString(), 99, QStringLiteral("Received:%L1KB").arg(total / 1024));
            if (!file.write(buffer.constData(), count))
                fail(QStringLiteral("write %1 failed. %2").arg(archivePath, file.errorString()));
        }
        if (end == SocketRecvEnd::Full && count > 0)
            continue;
        if (end == SocketRecvEnd::TimedOut)
            fail(QStringLiteral("the device stopped sending its databases."));
        if (end == SocketRecvEnd::Error)
            fail(QStringLiteral("receiving the device's databases failed."));
        break; // closed in order
    }
    // An empty stream is refused before commit, so no empty archive takes the name.
    if (total == 0)
        fail(QStringLiteral("the device sent no databases."));
    if (!file.commit())
        fail(QStringLiteral("write %1 failed. %2").arg(archivePath, file.errorString()));
}

void IOSLoadFileRelayThread::unpack(const QString& archivePath, const QString& folder)
{
    // An extracted value below 0 announces a new entry by the last part of its path, e.g.
    // "a/b/sms.db" shows as "Extracting sms.db". Otherwise the callback reports the current
    // entry's extracted bytes and size in KB. Cancel is checked on every callback.
    unpackRelayArchive(archivePath, folder, [this](const QString& name, qint64 extracted, qint64 size) {
        throwIfCanceled(m_dialog);
        if (extracted < 0)
            ProgressForm::postProgress(
                m_dialog, QStringLiteral("Extracting %1").arg(name.section(QLatin1Char('/'), -1)), -1, QString());
        else
            ProgressForm::postProgress(
                m_dialog, QString(), -1,
                QStringLiteral("Extracted: %L1KB / %L2KB").arg(extracted / 1024).arg(size / 1024));
    });
}
