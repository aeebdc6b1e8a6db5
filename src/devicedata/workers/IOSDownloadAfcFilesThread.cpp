#include "IOSDownloadAfcFilesThread.h"

#include <AfcFile.h>
#include <AfcFileCopy.h>
#include <DataFolders.h>
#include <FileEntry.h>
#include <IOSDevice.h>
#include <ProgressForm.h>
#include <WorkerRun.h>

#include <QFileInfo>

#include <stdexcept>

IOSDownloadAfcFilesThread::IOSDownloadAfcFilesThread(_IOSDevice* device, const QList<_FileEntry*>& entries,
                                                     const QDir& target, ProgressForm* dialog, QObject* parent)
    : QThread(parent), m_device(device), m_entries(entries), m_target(target), m_dialog(dialog),
      m_client(device ? device->device : nullptr)
{
}

IOSDownloadAfcFilesThread::~IOSDownloadAfcFilesThread() = default;

void IOSDownloadAfcFilesThread::run()
{
    guardWorkerRun(m_dialog, [this] {
        m_totalFiles = 0;
        m_filesDone = 0;
        m_written.clear();
        for (const _FileEntry* entry : m_entries)
            m_totalFiles += entry->countFiles();
        m_client.open(m_entries.isEmpty() ? QString() : m_entries.first()->appId);
        for (const _FileEntry* entry : m_entries)
            downloadEntry(entry, m_target);
        m_client.close();
        ProgressForm::postSucceed(m_dialog, tr("IDS_SUC_DOWNLOAD_%1_FILES").arg(m_filesDone));
    });
}

void IOSDownloadAfcFilesThread::downloadEntry(const _FileEntry* entry, const QDir& folder)
{
    throwIfCanceled(m_dialog);
    const QString name = entry->label.isEmpty() ? entry->name : entry->label;
    QString localPath = localPathForDeviceName(folder, name);
    if (!entry->isFolder) {
        if (m_written.contains(localPath))
            localPath = uniqueFilePath(localPath);
        m_written.insert(localPath);
        downloadFile(entry, localPath);
        return;
    }
    const QFileInfo existing(localPath);
    if (existing.exists() && !existing.isDir())
        throw std::runtime_error(QStringLiteral("%1 is not a folder.").arg(localPath).toUtf8().toStdString());
    if (!existing.exists() && !folder.mkdir(QFileInfo(localPath).fileName()))
        throw std::runtime_error(QStringLiteral("Can not create folder %1.").arg(localPath).toUtf8().toStdString());
    for (const _FileEntry* child : entry->children)
        downloadEntry(child, QDir(localPath));
}

void IOSDownloadAfcFilesThread::downloadFile(const _FileEntry* entry, const QString& localPath)
{
    ++m_filesDone;
    // A total of 0 cannot happen with a file to copy, but the division stays guarded.
    const int percent = m_totalFiles > 0 ? int(double(m_filesDone) * 100 / double(m_totalFiles)) : 0;
    ProgressForm::postProgress(m_dialog, tr("IDS_DOWNLOADING_FILES"), percent,
                               QStringLiteral("Files:%1/%2").arg(m_filesDone).arg(m_totalFiles));
    // The device file opens first: one that cannot be opened creates nothing. Its size and time
    // come in the same round trip.
    AfcFile file;
    _AfcFileInfo info;
    if (!m_client.openForRead(entry->path, file, info))
        throw std::runtime_error(
            QStringLiteral("can not open device file %1.").arg(entry->path).toUtf8().toStdString());
    const QString localName = QFileInfo(localPath).fileName();
    ProgressForm::postProgress(m_dialog, tr("IDS_DOWNLOADING_FILE_%1").arg(localName), -1, QString());
    AfcCopyHooks hooks;
    hooks.canceled = [this] { return m_dialog->canceled.load(); };
    hooks.progress = [this, &info](qint64 copied) {
        ProgressForm::postProgress(m_dialog, QString(), -1,
                                   QStringLiteral("%L1KB / %L2KB").arg(copied / 1024).arg(info.size / 1024));
    };
    if (!copyDeviceFileTo(file, entry->path, localPath, m_buffer, hooks, info.modified))
        throwIfCanceled(m_dialog);
}
