#pragma once

#include "MbdbFile.h"

#include <QDir>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>

// Puts local files into an unencrypted iTunes backup folder and rewrites its Manifest.mbdb, as a
// restore merge does. A file is named in the backup by its domain and its path relative to that
// domain ("HomeDomain", "Library/SMS/sms.db"); its stored file is the record's file id.
//
// The constructor reads the manifest and refuses a backup it cannot safely write: a missing
// manifest ("can not find %1."), an unreadable or truncated one (the reader's text), an encrypted
// backup (its stored files could not be refreshed from plain ones). The first write keeps the
// previous manifest as "Manifest.mbdb-<time>"; each put step copies the local file in under its
// file id and refreshes the record with MbdbFile::addLocalFile (size, hash, times; a full record
// and parent folders when missing); commit() writes the new manifest in one rename. A stored file
// that is replaced stays as "<file id>-<time>". A name already taken gets "-<n>" added with the
// first free n, so two runs in one second keep both previous files. A folder or link standing
// where a stored file goes is refused. Every write is checked to its last byte (WholeFile.h).
//
// Until commit() has put the new manifest in place, every change is undone when a step throws,
// when rollback() is called or when the object is destroyed: the backup folder is then as it was.
// Every error is a std::runtime_error with UTF-8 text naming the file. Not tied to a thread; one
// object serves one run.
class BackupFilePlacer
{
public:
    // The write steps, in the order one run takes them; Start comes just before beforeFirstWrite,
    // KeepManifest right after it, then KeepAside and PutFile for each file.
    enum class Step { Start, KeepManifest, KeepAside, PutFile, WriteManifest };

    // Test seam: called with the step and the path it is about to write, before each write into
    // the backup folder (Start: the folder). It may throw to inject a failure there.
    static std::function<void(Step, const QString&)> beforeStep;

    explicit BackupFilePlacer(const QDir& backupFolder);
    ~BackupFilePlacer();
    Q_DISABLE_COPY(BackupFilePlacer)

    // Called once, just before the first change to the backup folder (a run's last chance to
    // honour a cancel by throwing, with nothing changed).
    std::function<void()> beforeFirstWrite;

    // Puts a copy of LOCALPATH into the backup as DOMAIN/PATH; the stored file it replaces is kept
    // aside under its time-suffixed name.
    void replaceFile(const QString& localPath, const QString& domain, const QString& path);
    // Puts a copy of LOCALPATH into the backup as DOMAIN/PATH unless a stored file is already
    // there, which is then kept as it is; the record is refreshed in both cases.
    void addFile(const QString& localPath, const QString& domain, const QString& path);

    // Writes the new manifest (keeping the previous one aside first if nothing was put yet). After
    // it returns, nothing is undone.
    void commit();
    // Undoes every change made so far (best effort; failures are logged).
    void rollback();

    const MbdbFile::Records& records() const { return m_records; }
    // The stored file of DOMAIN/PATH in the backup folder.
    QString storedPath(const QString& domain, const QString& path) const;

private:
    void startWriting();
    QString checkedTarget(const QString& domain, const QString& path) const;
    QString freeName(const QString& base) const;
    void putCopy(const QString& localPath, const QString& target);

    const QDir m_backup;
    const QString m_manifest;
    const QString m_stamp;
    MbdbFile::Records m_records;
    qint32 m_lastInode = 0; // the highest inode number of m_records
    bool m_started = false;
    bool m_committed = false;
    QStringList m_created;
    QList<QPair<QString, QString>> m_movedAside; // (aside, original)
};
