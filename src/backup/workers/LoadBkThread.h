#pragma once

#include "BackupCacheDb.h"

#include <QDir>
#include <QList>
#include <QThread>

class BackupManifest;
class ProgressForm;
struct _ManifestNode;

// Copies chosen backup files, decrypted, flat into a cache folder under their file ids, where
// readers open them by the same names as in the backup folder. A file whose copy is current by
// the date cache "manifest2.db" is not copied again. A null entry, or one whose stored file is
// missing from the backup folder, is skipped.
//
// One-shot worker of the progress-dialog protocol: one report per run (errors "open cache DB
// error.%1" and "Copy %1 error. %2", else success with an empty text), none after a cancel, which
// is tested before each entry; copies made before a cancel or an error stay, with their dates.
// The backup, its nodes and the dialog are the caller's and outlive the run.
class LoadBkThread : public QThread
{
    Q_OBJECT
public:
    // Creates the cache folder (with its parents) when missing.
    LoadBkThread(BackupManifest* backup, const QList<_ManifestNode*>& records, const QDir& cacheDir,
                 ProgressForm* receiver, QObject* parent = nullptr);
    ~LoadBkThread() override;

protected:
    void run() override;

private:
    void postFileProgress(const _ManifestNode* node, int total, int count);

    BackupManifest* m_backup;
    QList<_ManifestNode*> m_records;
    ProgressForm* m_receiver;
    QDir m_cacheDir;
    BackupCacheDb m_dateCache;
};
