#include "BackupFilePlacer.h"

#include "ManifestPlistReader.h"

#include <OwnFiles.h>
#include <RegularFile.h>
#include <WholeFile.h>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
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

// A name is taken when anything sits there, a dangling symbolic link included.
bool pathTaken(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

void step(BackupFilePlacer::Step s, const QString& path)
{
    if (BackupFilePlacer::beforeStep)
        BackupFilePlacer::beforeStep(s, path);
}

// The names the program makes in a backup folder, and the only ones a note left there may name:
// a stored file's id or the index as BASE; BASE.new, a new file beside its name; BASE-<time>[-<n>],
// a previous file kept aside; a restore's work files, "<file id><time>.tmp" and SQLite's files
// beside it. A note naming anything else (a stored file, a property list) was not written by the
// program and is passed over.
const QString kBase = QStringLiteral("(?:[0-9a-f]{40}|Manifest\\.mbdb)");

bool isStagedName(const QString& name)
{
    static const QRegularExpression form(QStringLiteral("^%1\\.new$").arg(kBase));
    return form.match(name).hasMatch();
}

bool isAsideName(const QString& name)
{
    static const QRegularExpression form(QStringLiteral("^%1-[0-9]+(?:-[0-9]+)?$").arg(kBase));
    return form.match(name).hasMatch();
}

bool isScratchName(const QString& name)
{
    static const QRegularExpression form(QStringLiteral("^[0-9a-f]{40}[0-9]+\\.tmp(?:-wal|-shm|-journal|\\.empty)?$"));
    return form.match(name).hasMatch();
}

// The name a kept copy was kept from: "<base>-<time>[-<n>]" without its suffix.
QString asideBase(const QString& aside)
{
    return aside.left(aside.indexOf(QLatin1Char('-'), aside.startsWith(QLatin1String("Manifest.mbdb")) ? 13 : 40));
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

// The renames a list written by this program asks for, each (new file, name): a list whose every
// line puts BASE.new of the identity the run noted under BASE, the new file there still being
// that file or already renamed. Throws, naming the list, for anything else: such a list is not
// the program's, and nothing it names is renamed.
QList<QPair<QString, QString>> provenRenames(const QDir& backup, const QString& journal)
{
    const auto foreign = [&journal] {
        fail(QStringLiteral("%1 is not a list of renames this program wrote; remove it to write into the backup.")
                 .arg(QDir::toNativeSeparators(journal)));
    };
    struct stat info = {};
    if (!isOwnKindOfFile(journal, &info) || info.st_size > (1 << 20))
        foreign();
    QList<QPair<QString, QString>> renames;
    for (const QByteArray& line : readRegularFile(journal).split('\n')) {
        if (line.isEmpty())
            continue;
        const QList<QByteArray> words = line.split(' ');
        MadeFileIdentity noted;
        if (words.size() != 7 || !MadeFileIdentity::parse(words.mid(2).join(' '), &noted))
            foreign();
        const QString from = QString::fromUtf8(words.at(0));
        const QString to = QString::fromUtf8(words.at(1));
        if (!isStagedName(from) || from != to + kNewSuffix)
            foreign();
        const QString source = backup.absoluteFilePath(from);
        MadeFileIdentity found;
        if (pathTaken(source) && (!ownFileIdentity(source, &found) || found != noted))
            foreign();
        renames.append(qMakePair(source, backup.absoluteFilePath(to)));
    }
    if (renames.isEmpty())
        foreign();
    return renames;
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
        for (const auto& [source, target] : provenRenames(backup, journal)) {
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
    if (!pathTaken(lockPath))
        return;
    // A run that has written its list of renames is putting its files in place: that takes a
    // moment, after which it is waited for. One that has not may run for minutes and changes
    // nothing a reader sees meanwhile.
    FileLock lock(lockPath);
    const bool waiting = QFileInfo::exists(backupFolder.absoluteFilePath(kJournalName));
    if (!lock.lock(waiting ? FileLock::Wait::Yes : FileLock::Wait::No)) {
        if (lock.error() != EWOULDBLOCK)
            qWarning("Cannot lock %s: %s", qUtf8Printable(lockPath), qUtf8Printable(lock.errorString()));
        return;
    }
    try {
        finishOrUndo(backupFolder, lock);
    } catch (const std::exception& e) {
        qWarning("Cannot finish the write left in %s: %s", qUtf8Printable(backupFolder.absolutePath()), e.what());
        return;
    }
    lock.removeAndUnlock();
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
        fail(QStringLiteral("can not write %1: %2").arg(QDir::toNativeSeparators(m_lock.path()), m_lock.errorString()));
    }
    try {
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
    copyWholeFile(path, aside);
}

QString BackupFilePlacer::scratchFile(const QString& name)
{
    if (!isScratchName(name))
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
    copyWholeFile(localPath, staged);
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
    // finished, now or by the next open.
    // Each new file with what identifies it as the one this run wrote: the next open puts only
    // that file in place.
    QByteArray journal;
    for (const auto& [from, to] : std::as_const(m_renames)) {
        MadeFileIdentity made;
        if (!ownFileIdentity(from, &made))
            fail(QStringLiteral("%1 is not the file this run wrote.").arg(QDir::toNativeSeparators(from)));
        journal +=
            QFileInfo(from).fileName().toUtf8() + ' ' + QFileInfo(to).fileName().toUtf8() + ' ' + made.toText() + '\n';
    }
    const QString journalPath = m_backup.absoluteFilePath(kJournalName);
    step(Step::Commit, journalPath);
    QString error;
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
