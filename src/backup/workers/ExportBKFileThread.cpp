/*
 * Counts every file under the chosen entries first, then walks each entry depth-first, making
 * folders and decrypting files into them. Every folder made and every file written is collected in
 * m_written, so all of them are synced together at the end. Skipped and missing files still
 * advance m_processedFiles, so the percentage reaches 100 even when fewer files are copied.
 */
#include "ExportBKFileThread.h"

#include "BackupCopyHelpers.h"
#include "BackupManifest.h"
#include "ByteProgress.h"
#include "DataFolders.h"
#include "ProgressForm.h"
#include "WholeFile.h"
#include "WorkerRun.h"

#include <QFileInfo>

namespace {

// A file counts 1, a folder the files of its whole subtree, and an empty folder 0.
qint64 filesUnder(const _ManifestNode* node)
{
    if (!node->record.isDirectory())
        return 1;
    qint64 files = 0;
    for (const _ManifestNode* child : node->children)
        files += filesUnder(child);
    return files;
}

void warnSkipped(const _ManifestNode* node, const QString& folder)
{
    qWarning("Skipped the backup entry \"%s\" in %s: its name cannot be used there", qUtf8Printable(node->name),
             qUtf8Printable(folder));
}

} // namespace

ExportBKFileThread::ExportBKFileThread(BackupManifest* backup, const QList<_ManifestNode*>& records,
                                       const QDir& destination, ProgressForm* receiver, QObject* parent)
    : QThread(parent), m_backup(backup), m_records(records), m_destination(destination.absolutePath()),
      m_receiver(receiver)
{
}

ExportBKFileThread::~ExportBKFileThread() = default;

void ExportBKFileThread::run()
{
    guardWorkerRun(m_receiver, [this] {
        // The counters and the written list start from zero, so the values read after the run
        // describe this run alone.
        m_totalFiles = 0;
        m_processedFiles = 0;
        m_copiedFiles = 0;
        m_written.clear();
        for (const _ManifestNode* node : qAsConst(m_records))
            countFiles(node);
        for (const _ManifestNode* node : qAsConst(m_records))
            copyEntry(m_destination, node);
        // The copies were not synced one by one: they go to the disk all together, with the
        // folders made for them, and nothing else written meanwhile is waited for.
        if (m_copiedFiles > 0)
            syncFiles(m_written);
        // A cancelled run posts nothing; only a finished walk reports success.
        if (!m_receiver->canceled)
            ProgressForm::postSucceed(m_receiver, QString());
    });
}

void ExportBKFileThread::countFiles(const _ManifestNode* node)
{
    if (node)
        m_totalFiles += filesUnder(node);
}

void ExportBKFileThread::copyEntry(const QDir& folder, const _ManifestNode* node)
{
    // Tested for every node, children included, so a cancel stops the walk before the next entry.
    if (m_receiver->canceled || !node)
        return;
    const QString base = folder.absolutePath();
    if (node->record.isDirectory()) {
        // A folder keeps its own name; the cleaned form only decides whether that name is refused.
        const QString path = backupcopy::isRefusedName(backupcopy::stripForbidden(node->name))
                                 ? QString()
                                 : confinedPath(base, node->name);
        if (path.isEmpty()) {
            warnSkipped(node, base);
            // The files of a skipped folder count as processed, keeping the percentage in step
            // with the total.
            m_processedFiles += filesUnder(node);
            return;
        }
        backupcopy::makeFolder(path, &m_written);
        const QDir sub(path);
        for (const _ManifestNode* child : node->children)
            copyEntry(sub, child);
        return;
    }

    const qint64 before = m_processedFiles++;
    // No division by zero: this file was counted in m_totalFiles. For the third of ten files,
    // before is 2, giving 30% and "Files:2/10".
    const int percent = static_cast<int>(double(m_processedFiles) / double(m_totalFiles) * 100.0);
    ProgressForm::postProgress(m_receiver, tr("IDS_COPYING_FILE_%1").arg(node->name), percent,
                               tr("Files:%1/%2").arg(before).arg(m_totalFiles));

    // A file the backup folder does not hold is counted but neither copied nor warned about.
    if (!QFileInfo::exists(m_backup->dir.filePath(node->record.fileId())))
        return;
    const QString name = backupcopy::stripForbidden(node->name);
    const QString target = backupcopy::isRefusedName(name) ? QString() : confinedPath(base, name);
    if (target.isEmpty()) {
        warnSkipped(node, base);
        return;
    }
    m_backup->decryptFile(node, target, m_receiver, byteProgressCallback);
    // Recorded only after decryptFile returns, so a file whose copy throws is never synced or
    // counted.
    m_written.append(target);
    ++m_copiedFiles;
}
