#include "AttachmentExtractThread.h"

#include <DataFolders.h>
#include <ExportFileNames.h>
#include <MsgAttachment.h>
#include <MsgHelpers.h>
#include <ProgressForm.h>
#include <WholeFile.h>
#include <WorkerRun.h>

#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>

AttachmentExtractThread::CopyFunction AttachmentExtractThread::copyForTest;

namespace {

// Apple seconds since 2001-01-01 UTC to Unix seconds.
constexpr qint64 kAppleEpoch = 978307200;

bool copyFile(const QString& from, const QString& to, QString* error, const std::function<void()>& poll)
{
    if (AttachmentExtractThread::copyForTest)
        return AttachmentExtractThread::copyForTest(from, to, error);
    // TO is free (FreeFileNames); the copy takes that name only when complete. Many small
    // files: one sync for all of them is left to the system. A long one is cancelled inside too.
    try {
        copyWholeFile(from, to, CopySync::Deferred, poll);
    } catch (const std::exception& e) {
        *error = QString::fromUtf8(e.what());
        return false;
    }
    return true;
}

void setFileTimes(const QString& path, qint64 unixSeconds)
{
    const timespec times[2] = {{time_t(unixSeconds), 0}, {time_t(unixSeconds), 0}};
    // The date is a courtesy: a file system that refuses it leaves the copy as good.
    (void)utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW);
}

} // namespace

AttachmentExtractThread::AttachmentExtractThread(ProgressForm* dialog, const MsgMessageList& messages,
                                                 const QString& targetFolder, QObject* parent)
    : QThread(parent), m_dialog(dialog), m_messages(messages), m_targetFolder(QDir(targetFolder).absolutePath())
{
}

void AttachmentExtractThread::run()
{
    guardWorkerRun(m_dialog, [this] {
        try {
            extract();
        } catch (...) {
            removeCreated();
            throw;
        }
    });
}

void AttachmentExtractThread::extract()
{
    const QString folder = m_targetFolder.absolutePath();
    QString reason;
    if (!makeFolderPath(folder, &reason, &m_createdFolders))
        throw std::runtime_error(QStringLiteral("create folder error. %1: %2").arg(folder, reason).toStdString());

    // Attachments kept as a phone keeps them mostly share a few names ("image.jpeg").
    FreeFileNames names;
    const int total = int(m_messages.size());
    int started = 0;
    int copied = 0;
    for (const _MsgMessage* message : m_messages) {
        throwIfCanceled(m_dialog);
        ++started;
        ProgressForm::postProgress(m_dialog, tr("IDS_EXTRACTING_MEDIA_FILES"), int(qint64(started) * 100 / total),
                                   QString());
        // Key order: of two attachments with one name, the lower rowid keeps the plain name.
        for (const _MsgAttachment* attachment : valuesInKeyOrder(message->msgAttachments)) {
            throwIfCanceled(m_dialog);
            if (!attachment || attachment->localPath.isEmpty())
                continue;
            const QFileInfo source(attachment->localPath);
            if (source.isSymLink() || !source.isFile())
                continue;

            const QString name = attachmentCopyName(attachment->filename);
            QString target = confinedPath(folder, name);
            if (target.isEmpty())
                target = m_targetFolder.absoluteFilePath(QStringLiteral("attachment"));
            // A counter may push a name cut to the limit past it.
            target = takeFittingFileName(names, target);

            QString error;
            if (!copyFile(source.absoluteFilePath(), target, &error, [this] { throwIfCanceled(m_dialog); })) {
                throw std::runtime_error(
                    QStringLiteral("copy file error. %1: %2").arg(QFileInfo(target).fileName(), error).toStdString());
            }
            m_copied << target;
            ++copied;
            setFileTimes(target, kAppleEpoch + message->date);
        }
    }
    ProgressForm::postSucceed(m_dialog,
                              tr("IDS_SUC_EXTRACT_%1_MEDIA_FILES_TO_%2").arg(copied).arg(folder.toHtmlEscaped()));
}

void AttachmentExtractThread::removeCreated()
{
    for (const QString& path : std::as_const(m_copied))
        (void)QFile::remove(path);
    m_copied.clear();
    // rmdir removes only an empty folder: files put there meanwhile keep it.
    for (auto it = m_createdFolders.crbegin(); it != m_createdFolders.crend(); ++it)
        (void)QDir().rmdir(*it);
    m_createdFolders.clear();
}
