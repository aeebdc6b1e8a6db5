#include "BackupFilePlacer.h"

#include "BackupWriteNames.h"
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

const QString kLockName = QStringLiteral("Manifest.mbdb.lock");
const QString kJournalName = QStringLiteral("Manifest.mbdb.journal");
const QString kNewSuffix = QStringLiteral(".new");

// What the lock file notes of a run, one line each: "<kind> <name>".
const char kAside[] = "aside";
const char kNew[] = "new";
const char kScratch[] = "scratch";

[[noreturn]] void fail(const QString& text)
{
    throw std::runtime_error(text.toUtf8().toStdString());
}

void step(BackupFilePlacer::Step s, const QString& path)
{
    if (BackupFilePlacer::beforeStep)
        BackupFilePlacer::beforeStep(s, path);
}

// The lines of BYTES split at their first blank: (first word, rest).
QList<QPair<QString, QString>> pairsOf(const QByteArray& bytes)
{
    QList<QPair<QString, QString>> pairs;
    for (const QByteArray& line : bytes.split('\n')) {
        const qsizetype blank = line.indexOf(' ');
        if (blank > 0)
            pairs.append(qMakePair(QString::fromUtf8(line.left(blank)), QString::fromUtf8(line.mid(blank + 1))));
    }
    return pairs;
}

// The folder's entries (the renames in it) reach the disk.
void syncFolder(const QDir& folder)
{
    const int fd = ::open(QFile::encodeName(folder.absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    if (::fsync(fd) != 0)
        qWarning("Cannot sync %s: %s", qUtf8Printable(folder.absolutePath()), qUtf8Printable(qt_error_string(errno)));
    ::close(fd);
}

// Puts FROM in TO's place in one step (QFile::rename never replaces a file).
bool replaceWith(const QString& from, const QString& to)
{
    return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

bool removeIfThere(const QString& path)
{
    return !pathTaken(path) || QFile::remove(path);
}

bool sameFile(const QString& a, const QString& b)
{
    struct stat first = {};
    struct stat second = {};
    return ::lstat(QFile::encodeName(a).constData(), &first) == 0 &&
           ::lstat(QFile::encodeName(b).constData(), &second) == 0 && S_ISREG(first.st_mode) &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// Removes what a run noted as made (KIND, the file's plain NAME in BACKUP) when it provably is:
// a name of the program's form, a file of its own kind; a kept copy only while it is a second
// name of the file it was kept from, so that it goes only when nothing is lost with it. Whatever
// fails that is left where it is. False when a removal fails.
bool removeMade(const QDir& backup, const QString& kind, const QString& name)
{
    using namespace backupwritenames;
    const QString path = backup.absoluteFilePath(name);
    if (kind == QLatin1String(kAside)) {
        if (!isAsideName(name) || !sameFile(path, backup.absoluteFilePath(asideBase(name))))
            return true;
    } else if ((kind == QLatin1String(kNew) && isStagedName(name)) ||
               (kind == QLatin1String(kScratch) && isScratchName(name))) {
        if (!isOwnKindOfFile(path))
            return true;
    } else {
        return true;
    }
    return removeIfThere(path);
}

// A left write that the next open does not finish: its list of renames is not proven the
// program's own (RenameList.h). PARTLYPLACED: the write was cut off when some of its files were in
// place and others not, so the backup cannot be read as a whole either.
class UnfinishedWrite : public std::runtime_error
{
public:
    UnfinishedWrite(const std::string& text, bool partlyPlaced) : std::runtime_error(text), partlyPlaced(partlyPlaced)
    {
    }
    const bool partlyPlaced;
};

// What the user can do about a write whose list of renames is sealed with another key.
const char kOpenWhereWritten[] = "open the backup with this program as the user, and on the computer, that wrote into "
                                 "it: that finishes the write";

// The refusal of a backup whose left write cannot be finished BECAUSE (a clause), with NEXT, what
// the user can do.
[[noreturn]] void refusePartlyPlaced(const QDir& backup, const QString& because, const QString& next)
{
    throw UnfinishedWrite(QStringLiteral("%1 cannot be read as a whole backup: a write into it was cut off when some "
                                         "of its files were in place and others not, and this program cannot "
                                         "finish it, because %2. To go on, %3.")
                              .arg(QDir::toNativeSeparators(backup.absolutePath()), because, next)
                              .toUtf8()
                              .toStdString(),
                          true);
}

// Finishes nothing and refuses the write that LEFT, its list at JOURNAL, describes.
[[noreturn]] void refuseUnfinished(const QDir& backup, const QString& journal, const renamelist::Left& left)
{
    if (left.isPartlyPlaced())
        refusePartlyPlaced(backup, left.whyNot,
                           left.otherKey ? QLatin1String(kOpenWhereWritten)
                                         : QStringLiteral("restore the backup folder from a copy made before that "
                                                          "write, or make a new backup of the device"));
    const QString elsewhere =
        left.otherKey ? QStringLiteral(" (or %1)").arg(QLatin1String(kOpenWhereWritten)) : QString();
    throw UnfinishedWrite(QStringLiteral("%1 lists the renames of a write into the backup that was cut off, and this "
                                         "program does not finish that write, because %2. The backup reads as its "
                                         "index describes it. To write into it, remove that list%3: the write is "
                                         "then given up, and the new files it left beside their names (ending in "
                                         "\".new\") can be removed too.")
                              .arg(QDir::toNativeSeparators(journal), left.whyNot, elsewhere)
                              .toUtf8()
                              .toStdString(),
                          false);
}

// With the backup's lock held: finishes the renames of a written list, or undoes a run that had
// not written one, as LOCK's notes and the list say. Throws when a name cannot be put in place,
// a noted file cannot be removed or the list is not the program's; the notes then stay.
void finishOrUndo(const QDir& backup, FileLock& lock)
{
    const QByteArray notes = lock.content();
    const QString journal = backup.absoluteFilePath(kJournalName);
    const bool finishing = pathTaken(journal);
    if (notes.isEmpty() && !finishing)
        return;
    if (finishing) {
        const renamelist::Left left = renamelist::read(backup, journal);
        if (!left.proven)
            refuseUnfinished(backup, journal, left);
        for (const auto& [source, target] : left.renames) {
            step(BackupFilePlacer::Step::Apply, target);
            if (pathTaken(source) && !replaceWith(source, target))
                fail(QStringLiteral("can not overwrite %1: %2").arg(target, qt_error_string(errno)));
        }
        syncFolder(backup);
        step(BackupFilePlacer::Step::Finish, journal);
        if (!QFile::remove(journal))
            fail(QStringLiteral("can not remove %1.").arg(journal));
    }
    // A finished write keeps the previous files it kept aside; an undone one made them too, as
    // second names of the files they were kept from (which removeMade checks, so that a write
    // whose list of renames is gone already keeps them as well).
    step(BackupFilePlacer::Step::Done, lock.path());
    const auto made = pairsOf(notes);
    for (auto it = made.crbegin(); it != made.crend(); ++it) {
        if (finishing && it->first == QLatin1String(kAside))
            continue;
        if (!removeMade(backup, it->first, it->second))
            fail(QStringLiteral("can not remove %1.").arg(backup.absoluteFilePath(it->second)));
    }
    removeAbandonedTemporaries(backup.absolutePath());
    lock.clear();
}

} // namespace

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
    QString next = QStringLiteral("restore the backup folder from a copy made before that write, or make a new "
                                  "backup of the device");
    if (!lock.lock(listed ? FileLock::Wait::Yes : FileLock::Wait::No)) {
        if (lock.error() == EWOULDBLOCK && !listed)
            return;
        qWarning("Cannot lock %s: %s", qUtf8Printable(lockPath), qUtf8Printable(lock.errorString()));
        because = QStringLiteral("%1 is its lock, and %2")
                      .arg(QDir::toNativeSeparators(lockPath), lock.errorString());
        next = QStringLiteral("if no other copy of this program is writing into the backup, remove that lock file "
                              "and open the backup again: that finishes the write");
    } else {
        // A lock this open made, or one that holds no notes, goes whatever comes.
        const auto release = qScopeGuard([&lock] {
            if (lock.isLocked() && lock.content().isEmpty())
                lock.removeAndUnlock();
        });
        try {
            finishOrUndo(backupFolder, lock);
            return;
        } catch (const UnfinishedWrite& e) {
            if (e.partlyPlaced)
                throw;
            // Nothing of it is in place, or all of it: the backup reads as its index says.
            qWarning("%s", e.what());
            return;
        } catch (const std::exception& e) {
            qWarning("Cannot finish the write left in %s: %s", qUtf8Printable(backupFolder.absolutePath()), e.what());
            because = QStringLiteral("finishing it failed: %1").arg(QString::fromUtf8(e.what()));
        }
    }
    // Whatever kept the write from being finished, a backup with some of its files in place and
    // not the index that describes them is not read as if whole.
    if (listed && renamelist::read(backupFolder, journal).isPartlyPlaced())
        refusePartlyPlaced(backupFolder, because, next);
}

BackupFilePlacer::BackupFilePlacer(const QDir& backupFolder)
    : m_backup(backupFolder), m_manifest(backupFolder.absoluteFilePath(QStringLiteral("Manifest.mbdb"))),
      m_stamp(QString::number(QDateTime::currentSecsSinceEpoch())), m_lock(backupFolder.absoluteFilePath(kLockName))
{
    if (!QFileInfo::exists(m_manifest))
        fail(QStringLiteral("can not find %1.").arg(m_manifest));
    if (!m_lock.lock()) {
        if (m_lock.error() == EWOULDBLOCK)
            fail(QStringLiteral("%1 is being written by another run of this program; try again once it has finished.")
                     .arg(QDir::toNativeSeparators(backupFolder.absolutePath())));
        // What the lock holds, when anything, are the notes of a cut-off write: without them its
        // new files stay in the folder.
        const QFileInfo lockFile(m_lock.path());
        const QString cost = !lockFile.isSymLink() && lockFile.size() > 0
                                 ? QStringLiteral(" (the notes of a cut-off write in it then go with it, and the new "
                                                  "files that write left, ending in \".new\", stay in the folder)")
                                 : QString();
        fail(QStringLiteral("%1 is the lock this program takes to write into the backup, and %2. "
                            "If no other copy of this program is writing into the backup, remove that file and try "
                            "again%3.")
                 .arg(QDir::toNativeSeparators(m_lock.path()), m_lock.errorString(), cost));
    }
    try {
        // Without the key no list of renames could be sealed: refused before anything is written.
        QString keyError;
        if (programkey::key(true, &keyError).isEmpty())
            fail(QStringLiteral("can not write into %1: %2")
                     .arg(QDir::toNativeSeparators(backupFolder.absolutePath()), keyError));
        finishOrUndo(m_backup, m_lock);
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

void BackupFilePlacer::note(const char* kind, const QString& path)
{
    // Noted before it is made: a kill right after the making still finds it.
    if (!m_lock.append(QByteArray(kind) + ' ' + QFileInfo(path).fileName().toUtf8() + '\n'))
        fail(QStringLiteral("can not write %1: %2").arg(QDir::toNativeSeparators(m_lock.path()), m_lock.errorString()));
    m_made.append(qMakePair(QByteArray(kind), path));
}

void BackupFilePlacer::startWriting()
{
    if (m_committed)
        fail(QStringLiteral("%1 is already written.").arg(m_manifest));
    if (m_started)
        return;
    step(Step::Start, m_backup.absolutePath());
    if (beforeFirstWrite)
        beforeFirstWrite();
    m_started = true;
    // The previous index is kept before anything is replaced; without it the run does not go on.
    keepAside(m_manifest, Step::KeepManifest);
}

void BackupFilePlacer::keepAside(const QString& path, Step at)
{
    const QString aside = freeName(path);
    note(kAside, aside);
    step(at, aside);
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
    note(kScratch, path);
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
        staged = target + kNewSuffix;
        note(kNew, staged);
        m_staged.insert(target, staged);
        m_renames.append(qMakePair(staged, target));
    }
    step(Step::PutFile, target);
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
    const QString staged = m_manifest + kNewSuffix;
    note(kNew, staged);
    step(Step::WriteManifest, m_manifest);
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
        entries.append(entry);
    }
    QString error;
    const QByteArray journal = renamelist::sealed(entries, &error);
    if (journal.isEmpty())
        fail(QStringLiteral("can not seal the list of renames: %1").arg(error));
    // Every new file and kept copy, the folder's entries (second names of kept files too) and
    // the notes of what the run made are on the disk before the list that puts them in place;
    // what other programs left to write is not waited for.
    QStringList written = m_keptCopies;
    for (const auto& renamed : std::as_const(m_renames))
        written.append(renamed.first);
    written.append(m_lock.path());
    syncFiles(written);
    const QString journalPath = m_backup.absoluteFilePath(kJournalName);
    step(Step::Commit, journalPath);
    if (!writeWholeFile(journalPath, journal, &error, CopySync::PerFile))
        fail(QStringLiteral("can not write %1: %2").arg(QDir::toNativeSeparators(journalPath), error));
    syncFolder(m_backup);
    m_committed = true;
    finishRenames();
}

void BackupFilePlacer::finishRenames()
{
    m_leftForNextOpen = true;
    for (const auto& [from, to] : std::as_const(m_renames)) {
        step(Step::Apply, to);
        if (!replaceWith(from, to))
            fail(QStringLiteral("can not overwrite %1: %2").arg(to, qt_error_string(errno)));
    }
    syncFolder(m_backup);
    const QString journalPath = m_backup.absoluteFilePath(kJournalName);
    step(Step::Finish, journalPath);
    if (!QFile::remove(journalPath))
        fail(QStringLiteral("can not remove %1.").arg(journalPath));
    step(Step::Done, m_lock.path());
    m_leftForNextOpen = false;
    // Work files go with the run; the kept files stay.
    m_made.removeIf([](const QPair<QByteArray, QString>& made) { return made.first != kScratch; });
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
        if (!removeMade(m_backup, QString::fromLatin1(it->first), QFileInfo(it->second).fileName())) {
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
