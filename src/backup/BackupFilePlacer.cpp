#include "BackupFilePlacer.h"

#include "BackupWriteNames.h"
#include "LeftWrite.h"
#include "ManifestPlistReader.h"
#include "RenameList.h"

#include <DataFolders.h>
#include <OwnFiles.h>
#include <ProgramKey.h>
#include <RegularFile.h>
#include <WholeFile.h>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QtDebug>

#include <stdexcept>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::function<void(BackupFilePlacer::Step, const QString&)> BackupFilePlacer::beforeStep;

namespace {

using backupwritenames::kJournalName;
using backupwritenames::kLockName;

[[noreturn]] void fail(const QString& text)
{
    throw std::runtime_error(text.toUtf8().toStdString());
}

} // namespace

void BackupFilePlacer::reachStep(Step s, const QString& path)
{
    if (beforeStep)
        beforeStep(s, path);
}

void BackupFilePlacer::finishLeftWrite(const QDir& backupFolder)
{
    const QString lockPath = backupFolder.absoluteFilePath(kLockName);
    const QString journal = backupFolder.absoluteFilePath(kJournalName);
    const bool listed = pathTaken(journal);
    if (!listed && !pathTaken(lockPath))
        return;
    // A run that has written its list of renames is putting its files in place: that takes a
    // moment, after which it is waited for. One that has not may run for minutes and changes
    // nothing a reader sees meanwhile.
    FileLock lock(lockPath);
    QString because;
    QString next;
    if (!lock.lock(listed ? FileLock::Wait::Yes : FileLock::Wait::No)) {
        if (lock.error() == EWOULDBLOCK && !listed)
            return;
        qWarning("Cannot lock %s: %s", qUtf8Printable(lockPath), qUtf8Printable(lock.errorString()));
        if (lock.refusedMadeFile()) {
            because = lock.errorString();
            next = QStringLiteral("Open the backup where the files this program makes are its own: mount its disk "
                                  "for your user, or copy the backup into a folder of your own and open it there.");
        } else {
            because =
                QStringLiteral("%1 is its lock, and %2").arg(QDir::toNativeSeparators(lockPath), lock.errorString());
            next = QStringLiteral("If no other copy of this program is writing into the backup, remove that lock file "
                                  "and open the backup again.");
        }
    } else {
        // A lock this open made, or one that holds no notes, goes whatever comes.
        const auto release = qScopeGuard([&lock] {
            if (lock.isLocked() && lock.content().isEmpty())
                lock.removeAndUnlock();
        });
        try {
            leftwrite::finishOrUndo(backupFolder, lock);
            return;
        } catch (const UnfinishedBackupWrite& e) {
            if (e.isPartlyPlaced())
                throw;
            // Nothing of it is in place, or all of it: the backup reads as its index says.
            qWarning("%s", e.what());
            return;
        } catch (const std::exception& e) {
            qWarning("Cannot finish the write left in %s: %s", qUtf8Printable(backupFolder.absolutePath()), e.what());
            because = QStringLiteral("finishing it failed: %1").arg(QString::fromUtf8(e.what()));
            next = QStringLiteral("Once that is mended, open the backup again: that finishes the write.");
        }
    }
    // Whatever kept the write from being finished, a backup with some of its files in place and
    // not the index that describes them is not read as if whole.
    leftwrite::refuseUnlessWhole(backupFolder, because, next);
}

void BackupFilePlacer::putBackLeftWrite(const QDir& backupFolder)
{
    FileLock lock(backupFolder.absoluteFilePath(kLockName));
    if (!lock.lock()) {
        if (lock.error() == EWOULDBLOCK)
            fail(QStringLiteral("%1 is being written by another run of this program; try again once it has finished.")
                     .arg(QDir::toNativeSeparators(backupFolder.absolutePath())));
        fail(QStringLiteral("%1 is the lock this program takes to write into the backup, and %2.")
                 .arg(QDir::toNativeSeparators(lock.path()), lock.errorString()));
    }
    leftwrite::putBack(backupFolder, lock);
    if (lock.content().isEmpty())
        lock.removeAndUnlock();
}

BackupFilePlacer::BackupFilePlacer(const QDir& backupFolder)
    : m_backup(backupFolder), m_manifest(backupFolder.absoluteFilePath(backupwritenames::kIndexName)),
      m_stamp(QString::number(QDateTime::currentSecsSinceEpoch())), m_lock(backupFolder.absoluteFilePath(kLockName))
{
    if (!QFileInfo::exists(m_manifest))
        fail(QStringLiteral("can not find %1.").arg(m_manifest));
    if (!m_lock.lock()) {
        if (m_lock.error() == EWOULDBLOCK)
            fail(QStringLiteral("%1 is being written by another run of this program; try again once it has finished.")
                     .arg(QDir::toNativeSeparators(backupFolder.absolutePath())));
        if (m_lock.refusedMadeFile())
            fail(QStringLiteral("%1 cannot be written into: %2. Open the backup where the files this program makes "
                                "are its own: mount its disk for your user, or copy the backup into a folder of your "
                                "own.")
                     .arg(QDir::toNativeSeparators(backupFolder.absolutePath()), m_lock.errorString()));
        // What the lock holds, when anything, are the notes of a cut-off write: without them its
        // new files stay in the folder, unless its list of renames finishes it.
        const QFileInfo lockFile(m_lock.path());
        QString cost;
        if (pathTaken(backupFolder.absoluteFilePath(kJournalName)))
            cost = QStringLiteral(" (the write that was cut off in it is then finished from its list of renames)");
        else if (!lockFile.isSymLink() && lockFile.size() > 0)
            cost = QStringLiteral(" (the notes of a cut-off write in it then go with it, and the new files that write "
                                  "left, ending in \".new\", stay in the folder)");
        fail(QStringLiteral("%1 is the lock this program takes to write into the backup, and %2. "
                            "If no other copy of this program is writing into the backup, remove that file and try "
                            "again%3.")
                 .arg(QDir::toNativeSeparators(m_lock.path()), m_lock.errorString(), cost));
    }
    try {
        // A left write is judged with the key as it is: a new one made first would hide that the
        // one that sealed its list is missing.
        leftwrite::finishOrUndo(m_backup, m_lock);
        // Without the key no list of renames could be sealed: refused before anything is written.
        QString keyError;
        m_key = programkey::key(true, &keyError);
        if (m_key.isEmpty())
            fail(QStringLiteral("can not write into %1: %2")
                     .arg(QDir::toNativeSeparators(backupFolder.absolutePath()), keyError));
        m_records = MbdbFile::read(m_manifest);
        m_lastInode = MbdbFile::highestInode(m_records);

        bool encrypted = false;
        const QString plist = backupFolder.absoluteFilePath(QStringLiteral("Manifest.plist"));
        if (QFileInfo::exists(plist))
            encrypted = readManifestPlist(readRegularFile(plist), plist).isEncrypted;
        for (auto it = m_records.cbegin(); !encrypted && it != m_records.cend(); ++it)
            encrypted = it->encryptionKey.hasBytes();
        if (encrypted)
            fail(QStringLiteral("%1 is an encrypted backup; nothing can be put into it.")
                     .arg(QDir::toNativeSeparators(backupFolder.absolutePath())));
    } catch (...) {
        // A write left by a killed program that could not be finished keeps its notes.
        if (m_lock.content().isEmpty())
            m_lock.removeAndUnlock();
        throw;
    }
}

BackupFilePlacer::~BackupFilePlacer()
{
    if (!m_committed)
        rollback();
    if (m_leftForNextOpen)
        m_lock.unlock();
    else
        m_lock.removeAndUnlock();
}

QString BackupFilePlacer::storedPath(const QString& domain, const QString& path) const
{
    return m_backup.absoluteFilePath(mbdbFileId(domain, path));
}

void BackupFilePlacer::note(const char* kind, const QString& path, qint64 size, const QByteArray& sha1)
{
    // Noted before it is made: a kill right after the making still finds it.
    if (!m_lock.append(leftwrite::noteLine(kind, QFileInfo(path).fileName(), size, sha1)))
        fail(QStringLiteral("can not write %1: %2").arg(QDir::toNativeSeparators(m_lock.path()), m_lock.errorString()));
    m_made.append(qMakePair(QByteArray(kind), path));
}

void BackupFilePlacer::startWriting()
{
    if (m_committed)
        fail(QStringLiteral("%1 is already written.").arg(m_manifest));
    if (m_started)
        return;
    reachStep(Step::Start, m_backup.absolutePath());
    if (beforeFirstWrite)
        beforeFirstWrite();
    m_started = true;
    // The previous index is kept before anything is replaced; without it the run does not go on.
    keepAside(m_manifest, Step::KeepManifest);
}

void BackupFilePlacer::keepAside(const QString& path, Step at)
{
    const QString aside = freeName(path);
    // What the name held, so that the next open knows it again wherever the backup went, and can
    // put it back when the write cannot be finished.
    Previous previous;
    previous.aside = QFileInfo(aside).fileName();
    previous.size = QFileInfo(path).size();
    previous.sha1 = sha1OfFile(path);
    if (previous.sha1.size() != 20)
        fail(QStringLiteral("can not read %1.").arg(QDir::toNativeSeparators(path)));
    note(leftwrite::kAside, aside, previous.size, previous.sha1);
    m_previous.insert(path, previous);
    reachStep(at, aside);
    // A second name of the file, which the rename of the new one leaves to the old; a copy where
    // the file system has no second names.
    if (::link(QFile::encodeName(path).constData(), QFile::encodeName(aside).constData()) == 0)
        return;
    const int error = errno;
    if (error != EPERM && error != EXDEV && error != EMLINK && error != EOPNOTSUPP && error != ENOSYS)
        fail(QStringLiteral("can not keep %1 as %2: %3").arg(path, aside, qt_error_string(error)));
    copyWholeFile(path, aside, CopySync::Deferred);
    m_keptCopies.append(aside);
}

QString BackupFilePlacer::scratchFile(const QString& name)
{
    if (!backupwritenames::isScratchName(name))
        fail(QStringLiteral("%1 is no name in %2.").arg(name, m_backup.absolutePath()));
    const QString path = m_backup.absoluteFilePath(name);
    note(leftwrite::kScratch, path);
    return path;
}

QString BackupFilePlacer::checkedTarget(const QString& domain, const QString& path) const
{
    const QString target = storedPath(domain, path);
    const QFileInfo info(target);
    if (info.isSymLink() || (info.exists() && !info.isFile()))
        fail(QStringLiteral("%1 (%2 %3) is not a regular file.").arg(QDir::toNativeSeparators(target), domain, path));
    return target;
}

QString BackupFilePlacer::freeName(const QString& base) const
{
    QString name = base + QLatin1Char('-') + m_stamp;
    for (int n = 1; pathTaken(name); ++n)
        name = base + QLatin1Char('-') + m_stamp + QLatin1Char('-') + QString::number(n);
    return name;
}

QString BackupFilePlacer::stage(const QString& localPath, const QString& target)
{
    QString staged = m_staged.value(target);
    if (staged.isEmpty()) {
        staged = target + backupwritenames::kStagedSuffix;
        note(leftwrite::kNew, staged);
        m_staged.insert(target, staged);
        m_renames.append(qMakePair(staged, target));
    }
    reachStep(Step::PutFile, target);
    // On the disk before the list of renames is (commit()): synced with the others, not alone.
    copyWholeFile(localPath, staged, CopySync::Deferred);
    return staged;
}

void BackupFilePlacer::replaceFile(const QString& localPath, const QString& domain, const QString& path)
{
    const QString target = checkedTarget(domain, path);
    startWriting();
    if (pathTaken(target) && !m_staged.contains(target))
        keepAside(target, Step::KeepAside);
    MbdbFile::addLocalFile(m_records, stage(localPath, target), domain, path, &m_lastInode);
}

void BackupFilePlacer::addFile(const QString& localPath, const QString& domain, const QString& path)
{
    const QString target = checkedTarget(domain, path);
    if (m_staged.contains(target)) {
        MbdbFile::addLocalFile(m_records, m_staged.value(target), domain, path, &m_lastInode);
        return;
    }
    if (!pathTaken(target)) {
        startWriting();
        MbdbFile::addLocalFile(m_records, stage(localPath, target), domain, path, &m_lastInode);
        return;
    }
    MbdbFile::addLocalFile(m_records, target, domain, path, &m_lastInode);
}

void BackupFilePlacer::commit()
{
    startWriting();
    const QString staged = m_manifest + backupwritenames::kStagedSuffix;
    note(leftwrite::kNew, staged);
    reachStep(Step::WriteManifest, m_manifest);
    QList<_MbdbRecord> list = m_records.values();
    MbdbFile::write(list, staged);
    m_renames.append(qMakePair(staged, m_manifest));

    // The list of renames is the point of no return: once whole on the disk, the write is
    // finished, now or by the next open. It names each new file by its size and content, so that
    // only what this run wrote is put in place, wherever the backup is opened next. A stored
    // file's record took its hash from the new file itself (addLocalFile): no second read.
    QList<renamelist::Entry> entries;
    for (const auto& [from, to] : std::as_const(m_renames)) {
        renamelist::Entry entry;
        entry.from = QFileInfo(from).fileName();
        entry.to = QFileInfo(to).fileName();
        struct stat st = {};
        if (!isOwnKindOfFile(from, &st))
            fail(QStringLiteral("%1 is not the file this run wrote.").arg(QDir::toNativeSeparators(from)));
        entry.size = st.st_size;
        entry.sha1 = to == m_manifest ? sha1OfFile(from) : m_records.value(entry.to).dataHash.bytes;
        if (entry.sha1.size() != 20)
            fail(QStringLiteral("can not read %1.").arg(QDir::toNativeSeparators(from)));
        // What the name held when the run began: a file it kept aside, or none (addFile stages
        // only where nothing is).
        if (const auto it = m_previous.constFind(to); it != m_previous.cend()) {
            entry.aside = it->aside;
            entry.previousSize = it->size;
            entry.previousSha1 = it->sha1;
        }
        entries.append(entry);
    }
    const QByteArray journal = renamelist::sealed(entries, m_key);
    QString error;
    // Every new file and kept copy, the folder's entries (second names of kept files too) and
    // the notes of what the run made are on the disk before the list that puts them in place;
    // what other programs left to write is not waited for.
    QStringList written = m_keptCopies;
    for (const auto& renamed : std::as_const(m_renames))
        written.append(renamed.first);
    written.append(m_lock.path());
    syncFiles(written);
    const QString journalPath = m_backup.absoluteFilePath(kJournalName);
    reachStep(Step::Commit, journalPath);
    if (!writeWholeFile(journalPath, journal, &error, CopySync::PerFile))
        fail(QStringLiteral("can not write %1: %2").arg(QDir::toNativeSeparators(journalPath), error));
    leftwrite::syncFolder(m_backup);
    m_committed = true;
    finishRenames();
}

void BackupFilePlacer::finishRenames()
{
    m_leftForNextOpen = true;
    for (const auto& [from, to] : std::as_const(m_renames)) {
        reachStep(Step::Apply, to);
        if (!leftwrite::replaceWith(from, to))
            fail(QStringLiteral("can not overwrite %1: %2").arg(to, qt_error_string(errno)));
    }
    leftwrite::syncFolder(m_backup);
    const QString journalPath = m_backup.absoluteFilePath(kJournalName);
    reachStep(Step::Finish, journalPath);
    if (!QFile::remove(journalPath))
        fail(QStringLiteral("can not remove %1.").arg(journalPath));
    reachStep(Step::Done, m_lock.path());
    m_leftForNextOpen = false;
    // Work files go with the run; the kept files stay.
    m_made.removeIf([](const QPair<QByteArray, QString>& made) { return made.first != leftwrite::kScratch; });
    removeNoted();
}

void BackupFilePlacer::rollback()
{
    if (m_committed)
        return;
    removeNoted();
    m_renames.clear();
    m_staged.clear();
    m_keptCopies.clear();
}

void BackupFilePlacer::removeNoted()
{
    bool removed = true;
    for (auto it = m_made.crbegin(); it != m_made.crend(); ++it) {
        if (!leftwrite::removeMade(m_backup, QString::fromLatin1(it->first), QFileInfo(it->second).fileName())) {
            qWarning().noquote() << QStringLiteral("can not remove %1.").arg(it->second);
            removed = false;
        }
    }
    m_made.clear();
    // What could not be removed is left to the next open, by the notes.
    if (removed)
        m_lock.clear();
    else
        m_leftForNextOpen = true;
}
