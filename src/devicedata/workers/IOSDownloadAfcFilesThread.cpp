#include "IOSDownloadAfcFilesThread.h"

#include <AfcFile.h>
#include <AfcFileCopy.h>
#include <DataFolders.h>
#include <FileEntry.h>
#include <FileModes.h>
#include <IOSDevice.h>
#include <ProgressForm.h>
#include <WorkerRun.h>

#include <QFileInfo>

#include <stdexcept>

namespace {

// The closing box names this many failed files at most.
constexpr int kFailuresNamed = 20;

[[noreturn]] void fail(const QString& text)
{
    throw std::runtime_error(text.toUtf8().toStdString());
}

} // namespace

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
        m_filesFailed = 0;
        m_failures.clear();
        m_names = RunFileNames();
        for (const _FileEntry* entry : m_entries)
            m_totalFiles += entry->countFiles();
        m_client.open(m_entries.isEmpty() ? QString() : m_entries.first()->appId);
        try {
            for (const _FileEntry* entry : m_entries)
                downloadEntry(entry, m_target);
        } catch (const TargetFullError& e) {
            // Every later file would fail the same way: the run ends, saying what it did.
            if (m_failures.isEmpty())
                throw;
            m_failures.append(QString::fromUtf8(e.what()));
            ++m_filesFailed;
        }
        m_client.close();
        const qint64 copied = m_filesDone - m_filesFailed;
        if (m_failures.isEmpty()) {
            ProgressForm::postSucceed(m_dialog, tr("IDS_SUC_DOWNLOAD_%1_FILES").arg(copied));
            return;
        }
        // One file asked for, and it failed: its own error says it all.
        if (m_totalFiles == 1 && m_failures.size() == 1)
            fail(m_failures.first());
        QStringList lines;
        for (const QString& failure : m_failures.mid(0, kFailuresNamed))
            lines.append(failure.toHtmlEscaped());
        if (m_failures.size() > kFailuresNamed)
            lines.append(tr("IDS_AND_%1_MORE").arg(m_failures.size() - kFailuresNamed));
        ProgressForm::postError(m_dialog, tr("IDS_EXTRACTED_%1_OF_%2_FILES").arg(copied).arg(m_totalFiles) +
                                              QStringLiteral("<br/>") + lines.join(QStringLiteral("<br/>")));
    });
}

void IOSDownloadAfcFilesThread::downloadEntry(const _FileEntry* entry, const QDir& folder)
{
    throwIfCanceled(m_dialog);
    const QString name = entry->label.isEmpty() ? entry->name : entry->label;
    if (!entry->isFolder) {
        try {
            downloadFile(entry, m_names.claim(localPathForDeviceName(folder, name)));
        } catch (const TargetFullError&) {
            throw;
        } catch (const std::exception& e) {
            // One file that cannot be had (gone from the device, a name the disk refuses) is
            // named in the closing box; the others are still copied.
            m_failures.append(QString::fromUtf8(e.what()));
            ++m_filesFailed;
        }
        return;
    }
    QString localPath;
    try {
        localPath = localPathForDeviceName(folder, name);
        const QFileInfo existing(localPath);
        if (existing.exists() && !existing.isDir())
            fail(QStringLiteral("%1 is not a folder.").arg(localPath));
        if (!existing.exists() && filemodes::makeFolder(localPath) != 0)
            fail(QStringLiteral("Can not create folder %1.").arg(localPath));
    } catch (const std::exception& e) {
        // Its files are not copied, and count as failed.
        m_failures.append(QString::fromUtf8(e.what()));
        m_filesDone += entry->countFiles();
        m_filesFailed += entry->countFiles();
        return;
    }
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
        fail(QStringLiteral("can not open device file %1.").arg(entry->path));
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
