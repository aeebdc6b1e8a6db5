#pragma once

#include "BackupCacheDb.h"

#include <QDir>
#include <QStringList>
#include <QThread>

class BackupManifest;
class ProgressForm;
struct _ManifestNode;

// Copies a backup's message folder and address book folder ("Library/SMS", "Library/AddressBook",
// found in any letter case) with their whole subtrees into "file-relay/var/mobile/Library" of a
// cache folder, decrypted, under the fixed names "SMS" and "AddressBook" that the readers open;
// deeper folder names are kept and file names cleaned. Copies current by the date cache
// "manifest.db" are kept. Names that cannot be confined to the target are skipped with a warning.
//
// One-shot worker of the progress-dialog protocol: one report per run, none after a cancel. A
// cancel or an error removes only what this worker fills (the two subtrees and "manifest.db",
// closed first) and the folders this run made when they are left empty; whatever else the cache
// folder holds (a device's stores, thumbnails) stays. The backup and the dialog are the caller's.
class ITunesCacheSMSThread : public QThread
{
    Q_OBJECT
public:
    // The backup's own cache folder under backupCacheRootDir(), named by its cache key.
    ITunesCacheSMSThread(BackupManifest* backup, ProgressForm* receiver, QObject* parent = nullptr);
    ITunesCacheSMSThread(BackupManifest* backup, const QDir& cacheDir, ProgressForm* receiver,
                         QObject* parent = nullptr);
    ~ITunesCacheSMSThread() override;

    QDir cacheDir() const { return m_cacheDir; }

    // The backup's "Library/SMS" folder node (names in any letter case), or null: without it
    // this worker has nothing to copy and fails.
    static const _ManifestNode* messageFolder(const BackupManifest& backup);

protected:
    void run() override;

private:
    // Copies NODE into FOLDER under NAME (its own name below the two top folders).
    void cacheRecord(const _ManifestNode* node, const QDir& folder, const QString& name);
    void removeFilled(const QString& target);

    BackupManifest* m_backup;
    ProgressForm* m_receiver;
    QDir m_cacheDir;
    BackupCacheDb m_dateCache;
    QStringList m_createdFolders;
};
