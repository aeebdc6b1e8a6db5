#pragma once

#include "BackupCacheDb.h"

#include <QDir>
#include <QList>
#include <QPair>
#include <QStringList>
#include <QThread>

class BackupManifest;
class ProgressForm;
struct _ManifestNode;

// Copies a backup's message folder and address book folder ("Library/SMS", "Library/AddressBook",
// found in any letter case, listed or not) with their whole subtrees into
// "file-relay/var/mobile/Library" of a cache folder, decrypted, under the fixed names "SMS" and
// "AddressBook" that the readers open; the message database and the address books the backup
// holds take the readers' fixed names too ("sms.db", "AddressBook.sqlitedb",
// "AddressBookImages.sqlitedb"); deeper folder names are kept and other file names cleaned.
// Copies current by the date cache "manifest.db" are kept. Names that cannot be confined to the
// target are skipped with a warning.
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

    // The backup's "Library/SMS" folder node (names in any letter case), or null.
    static const _ManifestNode* messageFolder(const BackupManifest& backup);
    // True when the backup lists a message folder or a message database; without either this
    // worker has nothing to copy and fails.
    static bool holdsMessages(const BackupManifest& backup);

protected:
    void run() override;

private:
    // The nodes that make up the backup's folder "Library/NAME", each with its path below that
    // folder: the folder's own node ("") when the backup lists it, and the nodes below it that
    // hang at the tree's root because a folder between them is not listed.
    static QList<QPair<const _ManifestNode*, QString>> folderParts(const BackupManifest& backup, const QString& name);
    // Copies the parts of the backup's folder "Library/NAME" into TARGET/NAME.
    void cacheFolder(const QDir& target, const QString& name);
    // Copies NODE into FOLDER under NAME (its own name below the two top folders).
    void cacheRecord(const _ManifestNode* node, const QDir& folder, const QString& name);
    void removeFilled(const QString& target);

    BackupManifest* m_backup;
    ProgressForm* m_receiver;
    QDir m_cacheDir;
    BackupCacheDb m_dateCache;
    QStringList m_createdFolders;
};
