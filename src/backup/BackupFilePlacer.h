#pragma once

#include "LeftWrite.h"
#include "MbdbFile.h"

#include <FileLock.h>

#include <QDir>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>

// Puts local files into an unencrypted iTunes backup folder and rewrites its Manifest.mbdb, as a
// restore merge does. A file is named in the backup by its domain and its path relative to that
// domain ("HomeDomain", "Library/SMS/sms.db"); its stored file is the record's file id.
//
// The constructor takes the backup's write lock ("Manifest.mbdb.lock", a FileLock: another run
// that writes into the backup is refused, and a lock file it cannot use is refused saying what to
// do) and this user's program key, finishes or undoes a write a killed program left there,
// reads the manifest and refuses a backup it cannot safely write: a missing manifest ("can not
// find %1."), an unreadable or truncated one (the reader's text), an encrypted backup (its stored
// files could not be refreshed from plain ones). A folder or link standing where a stored file
// goes is refused.
//
// Nothing a reader of the backup sees changes before commit(). Until then each put step writes
// the new file beside its name ("<file id>.new") and refreshes the record from it with
// MbdbFile::addLocalFile (size, hash, times; a full record and parent folders when missing); the
// first write keeps the previous manifest as "Manifest.mbdb-<time>" and a stored file that is
// replaced stays as "<file id>-<time>", both kept as a second name of the same file (a copy where
// the file system has no such names). A name already taken gets "-<n>" added with the first free
// n, so two runs in one second keep both previous files. commit() writes the new manifest beside
// its name too, then the list of the renames that put the new files in place
// ("Manifest.mbdb.journal", whole or absent): from then on the write is finished, by this run or,
// after a kill, by the next open (finishLeftWrite). The renames put the stored files in place one
// by one and the manifest last, so under each name the manifest lists there is always the old
// file or the new one.
//
// What the run makes is noted in the lock file before it is made, a kept file with its size and
// SHA-1. Until the list of renames is written, every change is undone when a step throws, when
// rollback() is called or when the object is destroyed, and by the next open after a kill: the
// backup folder is then as it was. The notes, the lock and the list are files anyone may put into
// a backup: the next open acts on the notes only when the lock is the program's own kind of file
// (OwnFiles.h), and removes or renames only names of the forms it makes (BackupWriteNames.h). The
// list names each new file by its size and content, and what its name held before, and is sealed
// with this user's program key (RenameList.h), so that the write is finished wherever the backup
// has been copied, moved or remounted since, whatever its length, only the files the run wrote
// are put in place, and only over what the names held when it began (LeftWrite.h). A kept copy
// goes only while it is a second name of the file it was kept from, so no previous file a write
// kept is ever lost.
//
// A list the next open cannot finish (not sealed with this user's key, a file it names changed
// since, the backup written anew since) renames nothing. A writer refuses it, saying why and what
// the user can do. A reader reads the backup as it stands, logged, while that is whole; a backup
// that holds some of the write's files and not the index that describes them cannot be read as a
// whole and is refused by readers and writers alike (UnfinishedBackupWrite), saying what finishes
// the write; where the write's kept files allow it, putBackLeftWrite() puts the backup back as it
// was before the write.
// Every write is checked to its last byte (WholeFile.h). Every error is a std::runtime_error with
// UTF-8 text naming the file. Not tied to a thread; one object serves one run.
class BackupFilePlacer
{
public:
    // The write steps, in the order one run takes them: Start just before beforeFirstWrite,
    // KeepManifest right after it; then for each file KeepAside (the previous stored file) and
    // PutFile (the new one, beside its name; the path is its name); WriteManifest (beside its
    // name), Commit (the list of renames), Apply before each rename (the path is the name it
    // puts a file under) and Finish before the list is removed, Done after it (before the notes
    // go). The next open's finishing of a left write takes Apply, Finish and Done too.
    // PutBack comes before each previous file putBackLeftWrite() puts back.
    enum class Step { Start, KeepManifest, KeepAside, PutFile, WriteManifest, Commit, Apply, Finish, Done, PutBack };

    // Test seam: called with the step and the path it is about to write, before each write into
    // the backup folder (Start: the folder). It may throw to inject a failure there.
    static std::function<void(Step, const QString&)> beforeStep;
    // Calls beforeStep, when set: the placer's own steps and those of the next open.
    static void reachStep(Step s, const QString& path);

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
    // A work file of the run inside the backup folder, named NAME: noted before the caller makes
    // it, so that whatever way the run ends (a kill included) it goes with the run. Its path.
    QString scratchFile(const QString& name);

    // Writes the new manifest (keeping the previous one aside first if nothing was put yet) and
    // puts every new file in place. After it returns, nothing is undone; once it has written the
    // list of renames, a failure leaves the rest to the next open.
    void commit();
    // Undoes every change made so far (best effort; failures are logged and left to the next open).
    void rollback();

    const MbdbFile::Records& records() const { return m_records; }
    // The stored file of DOMAIN/PATH in the backup folder (as it stands, not as this run put it).
    QString storedPath(const QString& domain, const QString& path) const;

    // Finishes a write into BACKUPFOLDER that a program killed after its list of renames left,
    // or undoes one killed before (its files beside their names, its kept copies, its work files
    // and half-written temporaries go): done by whoever opens the backup next, before reading it.
    // A write still running in another program is waited for once it is putting its files in
    // place, and left alone before. Costs two checks when nothing is left. What it cannot do is
    // logged and left for the next open; it throws (an UnfinishedBackupWrite saying what to do)
    // only when the backup cannot be read as a whole: a write left part of its files in place and
    // cannot be finished.
    static void finishLeftWrite(const QDir& backupFolder);
    // Puts BACKUPFOLDER back as it was before a write that was cut off in it and that cannot be
    // finished (finishLeftWrite refused it with an UnfinishedBackupWrite that can be put back):
    // the previous files that write kept go back in place, each proven by its content, and the
    // files standing there are kept beside them. Throws a std::runtime_error saying why when it
    // cannot be done.
    static void putBackLeftWrite(const QDir& backupFolder);

private:
    // What a name held before the run replaced it: the name its file is kept under, its size and
    // SHA-1.
    struct Previous
    {
        QString aside;
        qint64 size = 0;
        QByteArray sha1;
    };

    void startWriting();
    QString checkedTarget(const QString& domain, const QString& path) const;
    QString freeName(const QString& base) const;
    void note(const char* kind, const QString& path, qint64 size = -1, const QByteArray& sha1 = QByteArray());
    void keepAside(const QString& path, Step step);
    QString stage(const QString& localPath, const QString& target);
    void finishRenames();
    void removeNoted();

    const QDir m_backup;
    const QString m_manifest;
    const QString m_stamp;
    FileLock m_lock;
    QByteArray m_key; // this user's program key, which seals the list of renames
    MbdbFile::Records m_records;
    qint32 m_lastInode = 0; // the highest inode number of m_records
    bool m_started = false;
    bool m_committed = false;
    // Everything this run made, (kind, path): noted in the lock file, removed again unless it was
    // committed (work files then too).
    QList<QPair<QByteArray, QString>> m_made;
    // (new file beside its name, name), stored files first, the manifest last.
    QList<QPair<QString, QString>> m_renames;
    QMap<QString, QString> m_staged;    // name -> new file beside it
    QMap<QString, Previous> m_previous; // name -> what it held
    QStringList m_keptCopies;           // kept files this run copied (no second names here)
    bool m_leftForNextOpen = false;
};
