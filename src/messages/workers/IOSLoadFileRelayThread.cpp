#include "IOSLoadFileRelayThread.h"

#include <DataFolders.h>
#include <FileRelay.h>
#include <IOSDevice.h>
#include <ProgressForm.h>
#include <ServiceSocket.h>
#include <WorkerRun.h>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QtDebug>

#include <archive.h>
#include <archive_entry.h>

#include <memory>
#include <stdexcept>

int IOSLoadFileRelayThread::waitMs = 60000;

namespace {

constexpr int kBufferSize = 524288;

struct ArchiveFree
{
    void operator()(archive* a) const { archive_read_free(a); }
};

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
    int socket = -1;
    bool done = false;
    guardWorkerRun(m_dialog, [&] {
        ProgressForm::postProgress(m_dialog, tr("IDS_LOADING_IOS_DATABASES"), 0, QString());
        mobiledevice_file_relay_start(m_device->device, socket);
        mobiledevice_file_relay_request(socket, {QStringLiteral("UserDatabases")});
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
        if (QFileInfo::exists(target) && !QDir().rename(target, old))
            fail(QStringLiteral("can not replace %1.").arg(target));
        if (!QDir().rename(staging, target)) {
            QDir().rename(old, target);
            fail(QStringLiteral("can not replace %1.").arg(target));
        }
        removeDirRecursive(old);
        QFile::remove(archivePath);
        done = true;
        ProgressForm::postSucceed(m_dialog, QString());
    });
    if (socket >= 0)
        mobiledevice_close_socket(socket);
    if (!done) {
        removeDirRecursive(staging);
        QFile::remove(archivePath);
    }
}

void IOSLoadFileRelayThread::receive(int socket, const QString& archivePath)
{
    QFile file(archivePath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        fail(QStringLiteral("create %1 failed. %2").arg(QFileInfo(archivePath).absoluteFilePath(), file.errorString()));
    QByteArray buffer(kBufferSize, '\0');
    qint64 total = 0;
    for (;;) {
        SocketRecvEnd end = SocketRecvEnd::Full;
        const int count = mobiledevice_recv(socket, buffer.data(), kBufferSize, waitMs, end);
        if (count > 0) {
            throwIfCanceled(m_dialog);
            total += count;
            ProgressForm::postProgress(m_dialog, QString(), 99, QStringLiteral("Received:%L1KB").arg(total / 1024));
            if (file.write(buffer.constData(), count) != count)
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
    if (total == 0)
        fail(QStringLiteral("the device sent no databases."));
    if (!file.flush())
        fail(QStringLiteral("write %1 failed. %2").arg(archivePath, file.errorString()));
    file.close();
}

void IOSLoadFileRelayThread::unpack(const QString& archivePath, const QString& folder)
{
    std::unique_ptr<archive, ArchiveFree> reader(archive_read_new());
    archive_read_support_filter_all(reader.get());
    archive_read_support_format_all(reader.get());
    const int opened = archive_read_open_filename(reader.get(), archivePath.toUtf8().constData(), kBufferSize);
    if (opened != ARCHIVE_OK)
        fail(QStringLiteral("open %1(%2) error.").arg(archivePath).arg(opened));

    static const QRegularExpression leadingDot(QStringLiteral("^\\./"));
    static const QRegularExpression reserved(QStringLiteral("[\\:*?\"<>|]"));
    const QDir root(folder);
    QByteArray buffer(kBufferSize, '\0');
    archive_entry* entry = nullptr;
    for (;;) {
        const int r = archive_read_next_header(reader.get(), &entry);
        if (r == ARCHIVE_EOF)
            break;
        if (r != ARCHIVE_OK && r != ARCHIVE_WARN)
            fail(QStringLiteral("read %1 error. %2")
                     .arg(archivePath, QString::fromUtf8(archive_error_string(reader.get()))));
        throwIfCanceled(m_dialog);
        QString name = QString::fromUtf8(archive_entry_pathname(entry));
        name.remove(leadingDot);
        name.remove(reserved);
        ProgressForm::postProgress(m_dialog, QStringLiteral("Extracting %1").arg(name.section(QLatin1Char('/'), -1)),
                                   -1, QString());
        const QStringList parts = name.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || name.contains(QLatin1Char('\0')) ||
            (name.size() > 1 && name.at(1) == QLatin1Char(':')) || parts.contains(QStringLiteral("..")) ||
            parts.isEmpty() || parts == QStringList{QStringLiteral(".")})
            continue;
        const QString path = root.absoluteFilePath(parts.join(QLatin1Char('/')));
        const mode_t type = archive_entry_filetype(entry);
        if (type == AE_IFDIR) {
            if (!QDir().mkpath(path))
                fail(QStringLiteral("create %1 error.").arg(path));
            continue;
        }
        if (type != AE_IFREG)
            continue; // links, devices and pipes are never made
        if (!QDir().mkpath(QFileInfo(path).absolutePath()))
            fail(QStringLiteral("create %1 error.").arg(path));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            fail(QStringLiteral("create %1 error. %2").arg(path, file.errorString()));
        const qint64 size = archive_entry_size(entry);
        qint64 extracted = 0;
        for (;;) {
            throwIfCanceled(m_dialog);
            ProgressForm::postProgress(
                m_dialog, QString(), -1,
                QStringLiteral("Extracted: %L1KB / %L2KB").arg(extracted / 1024).arg(size / 1024));
            const la_ssize_t count = archive_read_data(reader.get(), buffer.data(), kBufferSize);
            if (count == 0)
                break;
            if (count < 0)
                fail(QStringLiteral("read %1 error. %2")
                         .arg(path, QString::fromUtf8(archive_error_string(reader.get()))));
            extracted += count;
            if (file.write(buffer.constData(), count) != count)
                fail(QStringLiteral("write %1 error. %2").arg(path, file.errorString()));
        }
        if (!file.flush())
            fail(QStringLiteral("write %1 error. %2").arg(path, file.errorString()));
        // Times are set through the open file, after its last write; a failure here is harmless.
        file.setFileTime(QDateTime::fromSecsSinceEpoch(archive_entry_atime(entry)), QFileDevice::FileAccessTime);
        file.setFileTime(QDateTime::fromSecsSinceEpoch(archive_entry_mtime(entry)), QFileDevice::FileModificationTime);
        file.close();
    }
}
