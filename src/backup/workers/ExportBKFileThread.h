#pragma once

#include <QDir>
#include <QList>
#include <QStringList>
#include <QThread>

class BackupManifest;
class ProgressForm;
struct _ManifestNode;

// Copies chosen entries of a backup's file tree, files and whole folders, decrypted, into a
// folder the user picked, reporting per file ("Files:%1/%2") and per byte. Folder names are kept;
// file names lose the nine characters Windows forbids. Entries whose names would leave the
// target (".", "..", nothing left after cleaning) are skipped with a warning, their files counted
// as processed but not copied; so are files missing from the backup folder.
//
// One-shot worker of the progress-dialog protocol: a copy error ends the run with its text,
// otherwise success with an empty text; nothing is reported after a cancel, tested before each
// entry. Files copied before an error or a cancel stay; a failed file leaves nothing behind. The
// copies, and the folders made for them, are synced to the disk together after the last of them
// (before success is reported).
// The counters are read by the caller after the run.
class ExportBKFileThread : public QThread
{
    Q_OBJECT
public:
    ExportBKFileThread(BackupManifest* backup, const QList<_ManifestNode*>& records, const QDir& destination,
                       ProgressForm* receiver, QObject* parent = nullptr);
    ~ExportBKFileThread() override;

    qint64 totalFiles() const { return m_totalFiles; }
    qint64 processedFiles() const { return m_processedFiles; }
    qint64 copiedFiles() const { return m_copiedFiles; }

protected:
    void run() override;

private:
    void countFiles(const _ManifestNode* node);
    void copyEntry(const QDir& folder, const _ManifestNode* node);

    BackupManifest* m_backup;
    QList<_ManifestNode*> m_records;
    QDir m_destination;
    ProgressForm* m_receiver;
    qint64 m_totalFiles = 0;
    qint64 m_processedFiles = 0;
    qint64 m_copiedFiles = 0;
    QStringList m_written; // the copies and the folders made for them, synced at the end
};
