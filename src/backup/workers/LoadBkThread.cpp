/*
 * Copies the chosen backup files into a cache folder in the worker thread. It first creates the
 * date cache's schema when its file is missing. It then walks the entries in order, skipping nulls
 * and files absent from the backup folder, and posts progress and copies each remaining one under
 * its file id. A failure posts one exception and stops; a cancel closes the date cache and returns
 * without a report.
 */
#include "LoadBkThread.h"

#include "BackupCopyHelpers.h"
#include "BackupManifest.h"
#include "DataFolders.h"
#include "ProgressForm.h"

#include <QFileInfo>

#include <stdexcept>

LoadBkThread::LoadBkThread(BackupManifest* backup, const QList<_ManifestNode*>& records, const QDir& cacheDir,
                           ProgressForm* receiver, QObject* parent)
    : QThread(parent), m_backup(backup), m_records(records), m_receiver(receiver), m_cacheDir(cacheDir.absolutePath()),
      m_dateCache(m_cacheDir.absoluteFilePath(QStringLiteral("manifest2.db")))
{
    // A folder that cannot be made shows up as the date cache's error when the run starts.
    QDir().mkpath(m_cacheDir.absolutePath());
}

LoadBkThread::~LoadBkThread() = default;

void LoadBkThread::run()
{
    // An existing date cache file is reused as it is; only a missing one gets a fresh schema.
    if (!QFileInfo::exists(m_dateCache.path())) {
        try {
            m_dateCache.createSchema();
        } catch (const std::exception& e) {
            ProgressForm::postException(m_receiver,
                                        QStringLiteral("open cache DB error.%1").arg(QString::fromUtf8(e.what())));
            return;
        }
    }

    // The total counts every entry, nulls and missing files included, while the count grows only
    // for held files, so with 4 entries and one missing the last post reads 3 of 4, 75 percent.
    const int total = int(m_records.size());
    int count = 0;
    for (const _ManifestNode* node : qAsConst(m_records)) {
        if (m_receiver->canceled) {
            m_dateCache.close();
            return;
        }
        if (!node)
            continue;
        const _MbdbRecord& record = node->record;
        const QString fileId = record.fileId();
        if (!QFileInfo::exists(m_backup->dir.filePath(fileId)))
            continue;
        ++count;
        postFileProgress(node, total, count);

        // An empty path means the copy could not be kept inside the cache folder, and it is
        // reported like any copy error.
        const QString copy = confinedPath(m_cacheDir.absolutePath(), fileId);
        try {
            if (copy.isEmpty())
                throw std::runtime_error("A link stands in the place of the copy.");
            backupcopy::copyWithCompanions(*m_backup, node, copy, &m_dateCache, m_receiver);
        } catch (int) {
            m_dateCache.close(); // cancelled inside a copy
            return;
        } catch (const std::exception& e) {
            m_dateCache.close();
            ProgressForm::postException(m_receiver,
                                        QStringLiteral("Copy %1 error. %2").arg(fileId, QString::fromUtf8(e.what())));
            return;
        }
    }
    // The dates are on disk before the caller hears of success.
    m_dateCache.close();
    // A cancel can land after the last entry's copy, so success is posted only when none came.
    if (!m_receiver->canceled)
        ProgressForm::postSucceed(m_receiver, QString());
}

void LoadBkThread::postFileProgress(const _ManifestNode* node, int total, int count)
{
    // The count is at least 1 here, so the total is never zero; 1 of 3 truncates to 33.
    const int percent = static_cast<int>(double(count) / double(total) * 100.0);
    ProgressForm::postProgress(m_receiver, tr("IDS_LOADING_ITUNES_DB"), percent,
                               tr("IDS_CACHING_FILE_%1").arg(node->name));
}
