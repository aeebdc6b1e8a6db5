#pragma once

#include "BackupKeyBag.h"
#include "ManifestInfo.h"
#include "ManifestNode.h"

#include <QDir>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

#include <memory>

// Progress of BackupManifest::decryptFile: (stored size, bytes read so far, caller's context).
using BackupProgressFunc = void (*)(qint64 total, qint64 done, void *context);

// One iTunes backup folder: the facts of its Manifest.plist, the file tree built from its
// Manifest.mbdb, the well-known files and media indexed by role, and for an encrypted backup the
// unlocked keybag through which single files are decrypted.
//
// It carries no lock: construct, load and unlock it in the GUI thread; afterwards workers may
// read the tree and call decryptFile (which changes nothing) concurrently. The tree owns every
// node; the lists, maps and slots only point into it. Errors are std::runtime_error with UTF-8
// text; nothing is shown from here.
class BackupManifest : public QObject
{
    Q_OBJECT
public:
    explicit BackupManifest(const QString &backupDir, QObject *parent = nullptr);
    ~BackupManifest() override;

    // Where iTunes keeps the current user's backups (HC_BACKUP_ROOT when set); it need not exist.
    static QDir defaultBackupRoot();

    // Lower-case hexadecimal MD5 of the UTF-8 of the folder's absolute path.
    QString cacheKey() const;

    // Fills info and displayName from Manifest.plist; may be repeated. Refuses a folder of the
    // format of iOS 10 and later (Manifest.db without Manifest.mbdb), whose files it cannot list.
    void loadManifestPlist();

    // The device's own phone number as the backup's Info.plist gives it ("Phone Number"); empty
    // when it gives none or cannot be read (logged), never an error.
    QString phoneNumber() const;

    // Parses the keybag afresh and unlocks it with PASSWORD; false when the password is wrong.
    bool unlock(const QString &password);

    // Builds the tree and the indexes once; later calls do nothing. On error the tree stays
    // empty, so a later call tries again.
    void loadMbdb();

    // Copies the stored file of NODE (not a folder) to DESTINATION, decrypting it in an
    // encrypted backup, and gives it the record's modification time. The stored file is the
    // whole file whatever size its record states (records go stale): a plain one as it stands,
    // an encrypted one less its PKCS#7 padding; one without whole blocks or valid padding is
    // refused. The stored file is read as RegularFile reads (a link, pipe, device or folder in its
    // place is refused, naming it); DESTINATION is written whole (WholeFileWriter; a link there is
    // refused). PROGRESS is called after each piece and may throw to stop the copy (a cancel). The
    // file appears only when complete: after an error no new file exists and an earlier one stays
    // unchanged. The copy is not synced: a caller whose copies must be on the disk syncs after
    // them (syncFiles), and one that keeps a copy across runs checks it with copySize.
    void decryptFile(const _ManifestNode *node, const QString &destination, void *context = nullptr,
                     BackupProgressFunc progress = nullptr) const;

    // The size of the whole copy decryptFile makes of NODE (not a folder), found from the stored
    // file alone (its size, and in an encrypted backup the padding of its last block); -1 when it
    // cannot be copied. A copy of another size is not whole: one cut short by a crash before the
    // system wrote its bytes.
    qint64 copySize(const _ManifestNode *node) const;

    _ManifestInfo info;
    QString displayName;
    QDir dir;
    _ManifestNode root;
    BackupKeyBag keyBag;
    QList<_ManifestNode *> photos;
    QList<_ManifestNode *> videos;
    QMap<QString, _ManifestNode *> thumbnails;
    QMap<QString, _ManifestNode *> smsParts;
    QMap<QString, _ManifestNode *> smsAttachments;
    QMap<QString, _ManifestNode *> smsFiles;
    _ManifestNode *smsDb = nullptr;
    _ManifestNode *addressBookDb = nullptr;
    _ManifestNode *addressBookImagesDb = nullptr;
    _ManifestNode *notesDb = nullptr;
    _ManifestNode *calendarDb = nullptr;
    _ManifestNode *calendarExtrasDb = nullptr;
    _ManifestNode *recordingsDb = nullptr;
    _ManifestNode *voicemailDb = nullptr;
    _ManifestNode *bookmarksDb = nullptr;
    _ManifestNode *callHistoryDb = nullptr;
    _ManifestNode *callHistoryStoreData = nullptr;
    QMap<QString, _ManifestNode *> recordings;
    QMap<int, _ManifestNode *> voicemails;

private:
    // The nodes of the loaded tree, records of the file in file order; the tree links them.
    std::unique_ptr<_ManifestNode[]> m_nodes;
    qsizetype m_nodeCount = 0;

    void indexNode(_ManifestNode *node, const QString &domain, const QString &path);
    void indexCameraRoll(_ManifestNode *node, const QString &path);
    void indexHome(_ManifestNode *node, const QString &path);
    void indexMedia(_ManifestNode *node, const QString &path);
};
