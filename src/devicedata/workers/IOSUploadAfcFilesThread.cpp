/*
 * Runs one upload on a worker thread. run first counts every local file so progress has a total,
 * opens the AFC client for the app id, walks each source through uploadEntry, and posts a success
 * with the number of files sent. uploadEntry creates device folders when they are missing and
 * hands each file to uploadFile. uploadFile streams the file in fixed chunks to a partial name,
 * then renames it into place. A failure throws std::runtime_error out of the guarded lambda.
 * m_filesDone and m_totalFiles are shared by these calls and are reset at the start of each run.
 */
#include "IOSUploadAfcFilesThread.h"

#include <AfcFile.h>
#include <AfcFileCopy.h>
#include <DataFolders.h>
#include <IOSDevice.h>
#include <LocalFiles.h>
#include <ProgressForm.h>
#include <WorkerRun.h>

#include <QFile>

#include <stdexcept>

namespace {

// Size of every read and write, 512 KiB. The buffer grows to this size once and is then reused for
// every file.
constexpr int kChunk = 524288;

// Throws the message as std::runtime_error, which ends the whole upload. Callers rely on it never
// returning.
[[noreturn]] void fail(const QString& text)
{
    throw std::runtime_error(text.toUtf8().toStdString());
}

} // namespace

IOSUploadAfcFilesThread::IOSUploadAfcFilesThread(_IOSDevice* device, const QString& targetPath, const QString& appId,
                                                 const QList<QFileInfo>& sources, ProgressForm* dialog, QObject* parent)
    : QThread(parent), m_device(device), m_targetPath(targetPath), m_appId(appId), m_sources(sources), m_dialog(dialog),
      m_client(device ? device->device : nullptr)
{
}

IOSUploadAfcFilesThread::~IOSUploadAfcFilesThread() = default;

QString IOSUploadAfcFilesThread::partialPath(const QString& devicePath)
{
    // A name of fixed length, so that a file whose name is as long as the device allows still
    // has one; the digest keeps two uploads into one folder apart.
    const int slash = devicePath.lastIndexOf(QLatin1Char('/'));
    // Example: "/Media/a/b.mp4" gives slash 8, so the partial is "/Media/a/.hcpart-" followed by
    // md5Hex of "b.mp4". A path without a slash gives slash -1 and uses the name alone.
    return devicePath.left(slash + 1) + QStringLiteral(".hcpart-") + md5Hex(devicePath.mid(slash + 1));
}

void IOSUploadAfcFilesThread::run()
{
    guardWorkerRun(m_dialog, [this] {
        m_totalFiles = 0;
        m_filesDone = 0;
        // Counted before the client opens, so the first percent already has its denominator.
        for (const QFileInfo& source : m_sources)
            m_totalFiles += countLocalFiles(source);
        // Stays open for the whole run. close is reached only when every entry was sent.
        m_client.open(m_appId);
        for (const QFileInfo& source : m_sources)
            uploadEntry(m_targetPath, source);
        m_client.close();
        // m_filesDone counts the files started, which on this path equals the files finished.
        ProgressForm::postSucceed(m_dialog, tr("IDS_SUC_UPLOAD_%1_FILES_TO_IOS").arg(m_filesDone));
    });
}

void IOSUploadAfcFilesThread::uploadEntry(const QString& deviceFolder, const QFileInfo& local)
{
    const QString devicePath = joinDevicePath(deviceFolder, local.fileName());
    if (local.isFile()) {
        uploadFile(devicePath, local);
    } else if (local.isDir()) {
        // An existing device folder is reused and only a missing one is created, so a second
        // upload into the same folder merges into it.
        if (!m_client.fileInfo(devicePath).isValid() && !m_client.makeDirectory(devicePath))
            fail(QStringLiteral("create directory %1 error.").arg(devicePath));
        for (const QFileInfo& child : listLocalFolder(local))
            uploadEntry(devicePath, child);
    }
}

void IOSUploadAfcFilesThread::uploadFile(const QString& devicePath, const QFileInfo& local)
{
    // Checked once per file before the device is touched, so a cancel between files leaves no
    // partial file behind.
    throwIfCanceled(m_dialog);
    ++m_filesDone;
    // Percent of files started. For example, 3 of 8 gives 37. The zero test guards the division.
    const int percent = m_totalFiles > 0 ? int(double(m_filesDone) * 100 / double(m_totalFiles)) : 0;
    ProgressForm::postProgress(m_dialog, QString(), percent,
                               QStringLiteral("Files:%1 / %2").arg(m_filesDone).arg(m_totalFiles));
    // The local file opens first: one that cannot be read leaves the device untouched.
    QFile in(local.absoluteFilePath());
    if (!in.open(QIODevice::ReadOnly))
        fail(QStringLiteral("open %1 failed. %2").arg(local.absoluteFilePath(), in.errorString()));
    const QString partial = partialPath(devicePath);
    AfcFile out;
    if (!m_client.openForWrite(partial, out))
        fail(QStringLiteral("cant write device file %1.").arg(devicePath));
    const auto dropPartial = [&] {
        out.close();
        m_client.remove(partial);
    };
    // Whole kilobytes, used only for display: a 1500-byte file shows as 1KB.
    const qint64 sizeKb = local.size() / 1024;
    if (m_buffer.size() < kChunk)
        m_buffer.resize(kChunk);
    qint64 sent = 0;
    while (!in.atEnd()) {
        // On a cancel the partial file is closed and removed first, and only then does
        // throwIfCanceled throw.
        if (m_dialog->canceled) {
            dropPartial();
            throwIfCanceled(m_dialog);
        }
        const qint64 n = in.read(m_buffer.data(), kChunk);
        if (n < 0) {
            dropPartial();
            fail(QStringLiteral("read %1 failed. %2").arg(local.absoluteFilePath(), in.errorString()));
        }
        // A zero-byte read ends the loop even if atEnd has not yet reported the end.
        if (n == 0)
            break;
        sent += n;
        ProgressForm::postProgress(m_dialog, tr("IDS_UPLOADING_FILE_%1").arg(local.fileName()), -1,
                                   QStringLiteral("%L1KB / %L2KB").arg(sent / 1024).arg(sizeKb));
        // A short write fails the file. n is at most kChunk, so the int cast cannot overflow.
        if (out.write(m_buffer.constData(), int(n)) != int(n)) {
            dropPartial();
            fail(QStringLiteral("write device file %1 error.").arg(devicePath));
        }
    }
    out.close();
    // The complete copy replaces the device's file of that name in one step.
    if (!m_client.rename(partial, devicePath)) {
        m_client.remove(partial);
        fail(QStringLiteral("write device file %1 error.").arg(devicePath));
    }
}
