#include "RunRecord.h"

#include "DataFolders.h"
#include "WholeFile.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <cerrno>

namespace {

// The noted names that are paths below the folder, from the newest: (kind, absolute path). A
// record is a file in a folder others may write to: a name that leaves the folder, also through
// a link below it, is passed over.
QList<QPair<char, QString>> notesOf(const QByteArray& content, const QDir& folder)
{
    QList<QPair<char, QString>> notes;
    for (const QByteArray& line : content.split('\n')) {
        if (line.size() < 3 || line.at(1) != ' ')
            continue;
        const QString path = confinedPath(folder.absolutePath(), QString::fromUtf8(line.mid(2)));
        if (!path.isEmpty())
            notes.prepend(qMakePair(line.at(0), path));
    }
    return notes;
}

void undoNotes(const QByteArray& content, const QDir& folder)
{
    const auto notes = notesOf(content, folder);
    for (const auto& [kind, path] : notes) {
        const QFileInfo info(path);
        if (kind == 'f' && (info.isFile() || info.isSymLink()) && !QFile::remove(path))
            qWarning("Cannot remove %s", qUtf8Printable(path));
    }
    for (const auto& [kind, path] : notes) {
        // rmdir only removes an empty folder: anything put there meanwhile stays.
        if (kind == 'd' && QFileInfo(path).isDir() && !QFileInfo(path).isSymLink()) {
            removeAbandonedTemporaries(path);
            QDir().rmdir(path);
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

bool RunRecord::note(char kind, const QString& path)
{
    if (!m_lock)
        return false;
    const QString relative = QDir(m_folder).relativeFilePath(path);
    if (!m_lock->append(QByteArray(1, kind) + ' ' + relative.toUtf8() + '\n')) {
        m_error = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(m_lock->path()), m_lock->errorString());
        return false;
    }
    return true;
}

bool RunRecord::noteFile(const QString& path)
{
    return note('f', path);
}

bool RunRecord::noteFolder(const QString& path)
{
    return note('d', path);
}

void RunRecord::keep()
{
    if (m_lock)
        m_lock->removeAndUnlock();
    m_lock.reset();
}

void RunRecord::undo()
{
    if (!m_lock)
        return;
    undoNotes(m_lock->content(), QDir(m_folder));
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
        undoNotes(lock.content(), dir);
        lock.removeAndUnlock();
    }
    removeAbandonedTemporaries(dir.absolutePath());
}
