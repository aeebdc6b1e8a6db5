#include "RunRecord.h"

#include "DataFolders.h"
#include "WholeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace {

// A note is one line: "file <device> <inode> <size> <mtime ns> <ctime ns> <path>" or
// "folder <device> <inode> <path>", the path relative to the folder, its bytes percent-encoded
// (slashes kept) so that blanks, line breaks and bytes of no encoding survive.
QByteArray noteLine(const RunRecord::Note& note, const QString& folder)
{
    const QByteArray path = QFile::encodeName(QDir(folder).relativeFilePath(note.path)).toPercentEncoding("/");
    if (note.folder)
        return "folder " + QByteArray::number(note.identity.device) + ' ' + QByteArray::number(note.identity.inode) +
               ' ' + path + '\n';
    return "file " + note.identity.toText() + ' ' + path + '\n';
}

bool readNote(const QByteArray& line, const QString& folder, RunRecord::Note* note)
{
    RunRecord::Note read;
    read.folder = line.startsWith("folder ");
    if (!read.folder && !line.startsWith("file "))
        return false;
    // The identity's numbers, then the path.
    const int numbers = read.folder ? 2 : 5;
    const qsizetype start = line.indexOf(' ') + 1;
    qsizetype end = start;
    for (int i = 0; i < numbers; ++i) {
        end = line.indexOf(' ', end);
        if (end < 0)
            return false;
        ++end;
    }
    const QByteArray identity = line.mid(start, end - 1 - start);
    // A folder's size and time are not noted: they change with what goes into it.
    if (!MadeFileIdentity::parse(read.folder ? identity + " 0 0 0" : identity, &read.identity))
        return false;
    read.path = confinedPath(folder, QFile::decodeName(QByteArray::fromPercentEncoding(line.mid(end))));
    if (read.path.isEmpty())
        return false;
    *note = read;
    return true;
}

// The notes of a record whose identities read and whose names are paths below the folder. A
// record is a file in a folder others may write to: a name that leaves the folder, also through
// a link below it, is passed over, as is a line of any other form.
QList<RunRecord::Note> notesOf(const QByteArray& content, const QString& folder)
{
    QList<RunRecord::Note> notes;
    for (const QByteArray& line : content.split('\n')) {
        RunRecord::Note note;
        if (readNote(line, folder, &note))
            notes.append(note);
    }
    return notes;
}

// PATH is still what the note says the run made: the same folder, or the same file of the
// program's own kind (one name, the user's, not a link), neither written to nor replaced since.
bool stillMade(const RunRecord::Note& note)
{
    if (note.folder) {
        struct stat st = {};
        return ::lstat(QFile::encodeName(note.path).constData(), &st) == 0 && S_ISDIR(st.st_mode) &&
               quint64(st.st_dev) == note.identity.device && quint64(st.st_ino) == note.identity.inode;
    }
    MadeFileIdentity found;
    return ownFileIdentity(note.path, &found) && found == note.identity;
}

// Removes the noted files, then the noted folders that are empty then, newest first.
void undoNotes(const QList<RunRecord::Note>& notes)
{
    for (auto it = notes.crbegin(); it != notes.crend(); ++it) {
        if (!it->folder && stillMade(*it) && !QFile::remove(it->path))
            qWarning("Cannot remove %s", qUtf8Printable(it->path));
    }
    for (auto it = notes.crbegin(); it != notes.crend(); ++it) {
        // rmdir only removes an empty folder: anything put there meanwhile stays.
        if (it->folder && stillMade(*it)) {
            removeAbandonedTemporaries(it->path);
            QDir().rmdir(it->path);
        }
    }
}

} // namespace

RunRecord::RunRecord(const QString& folder, const QString& stem) : m_folder(QDir(folder).absolutePath())
{
    for (int attempt = 0; attempt < 8; ++attempt) {
        const QString suffix = QString::number(QRandomGenerator::system()->generate64(), 16).rightJustified(16, u'0');
        const QString path = QDir(m_folder).absoluteFilePath(QStringLiteral(".%1-%2.run").arg(stem, suffix));
        if (QFileInfo::exists(path) || QFileInfo(path).isSymLink())
            continue;
        auto lock = std::make_unique<FileLock>(path);
        if (lock->lock()) {
            m_lock = std::move(lock);
            return;
        }
        if (lock->error() != EWOULDBLOCK) {
            m_error = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), lock->errorString());
            return;
        }
    }
    m_error = QStringLiteral("%1: no free name for the run's record").arg(QDir::toNativeSeparators(m_folder));
}

RunRecord::~RunRecord()
{
    undo();
}

bool RunRecord::note(bool folder, const QString& path)
{
    if (!m_lock)
        return false;
    Note made;
    made.folder = folder;
    made.path = QFileInfo(path).absoluteFilePath();
    struct stat st = {};
    if (::lstat(QFile::encodeName(made.path).constData(), &st) != 0) {
        // Nothing there is nothing to undo (a writer that sent its bytes elsewhere).
        if (errno == ENOENT)
            return true;
        m_error =
            QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(made.path), QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    made.identity = MadeFileIdentity::of(st);
    if (folder)
        made.identity.size = made.identity.modifiedNs = made.identity.changedNs = 0;
    // Kept before the line is written: a note that cannot be written is still this run's to undo.
    m_notes.append(made);
    if (!m_lock->append(noteLine(made, m_folder))) {
        m_error = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(m_lock->path()), m_lock->errorString());
        return false;
    }
    return true;
}

bool RunRecord::noteFile(const QString& path)
{
    return note(false, path);
}

bool RunRecord::noteFolder(const QString& path)
{
    return note(true, path);
}

void RunRecord::keep()
{
    if (m_lock)
        m_lock->removeAndUnlock();
    m_lock.reset();
    m_notes.clear();
}

void RunRecord::undo()
{
    if (!m_lock)
        return;
    undoNotes(m_notes);
    keep();
}

void RunRecord::removeAbandoned(const QString& folder, const QString& stem)
{
    const QDir dir(folder);
    const QRegularExpression name(QStringLiteral("^\\.%1-[0-9a-f]{16}\\.run$").arg(QRegularExpression::escape(stem)));
    for (const QString& entry : dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (!name.match(entry).hasMatch())
            continue;
        FileLock lock(dir.absoluteFilePath(entry));
        if (!lock.lock())
            continue;
        undoNotes(notesOf(lock.content(), dir.absolutePath()));
        lock.removeAndUnlock();
    }
    removeAbandonedTemporaries(dir.absolutePath());
}
