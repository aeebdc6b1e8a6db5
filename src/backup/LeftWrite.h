#pragma once

#include <QByteArray>
#include <QDir>
#include <QList>
#include <QString>

#include <stdexcept>

class FileLock;

// What a write into a backup folder (BackupFilePlacer) that did not end leaves there, and what the
// next open does with it: its notes in the backup's lock, its list of renames (RenameList.h), its
// new files beside their names and the previous files it kept aside. Every file is judged by its
// content against what the list and the notes say of it, so the judgement holds wherever the
// backup has been copied, moved or remounted since, and a file another program has written since
// is never taken for one of the write's. Free functions over a folder whose lock the caller holds;
// not tied to a thread.
namespace leftwrite {

// The notes a write keeps in the lock file, one line each: "<kind> <name>", and for a previous
// file kept aside also its size and SHA-1 (hexadecimal), so that it can be put back even when the
// list of renames is gone.
inline constexpr char kAside[] = "aside";
inline constexpr char kNew[] = "new";
inline constexpr char kScratch[] = "scratch";

QByteArray noteLine(const char* kind, const QString& name, qint64 size = -1, const QByteArray& sha1 = QByteArray());

// A left write that the next open does not finish. What the text says is what the user can do;
// PARTLYPLACED: some of its files are in place and others not, so the backup cannot be read as a
// whole either, and CANPUTBACK: the files the write kept can put the backup back as it was before
// it (putBack()); askText() is the text without that offer, for a box that asks.
class UnfinishedBackupWrite : public std::runtime_error
{
public:
    UnfinishedBackupWrite(const QString& text, const QString& askText, bool partlyPlaced, bool canPutBack);
    QString askText() const { return m_askText; }
    bool isPartlyPlaced() const { return m_partlyPlaced; }
    bool canPutBack() const { return m_canPutBack; }

private:
    QString m_askText;
    bool m_partlyPlaced;
    bool m_canPutBack;
};

// With the lock LOCK of BACKUP held: finishes the write its notes and list describe when the list
// is the program's own and every name holds what it held when the write began or what the write
// put there; undoes a write that wrote no list (its new files and work files go, its kept copies
// stay unless they are still second names of the files they were kept from). Anything else is
// left as it is and refused with UnfinishedBackupWrite. Throws std::runtime_error when a file
// cannot be renamed or removed (the notes then stay).
void finishOrUndo(const QDir& backup, FileLock& lock);

// Without the lock, which cannot be used (BECAUSE, a clause; NEXT, what the user can do about it):
// refuses the backup with UnfinishedBackupWrite when what a left write left makes it not whole;
// returns when it reads whole as it stands.
void refuseUnlessWhole(const QDir& backup, const QString& because, const QString& next);

// With the lock of BACKUP held: puts the backup back as it was before a left write that cannot be
// finished, from the previous files it kept, each proven by its content. The files standing in
// their place are kept beside them ("<name>-<time>"); the write's new files beside their names,
// its list and its notes go. Throws std::runtime_error saying why when that cannot be done.
void putBack(const QDir& backup, FileLock& lock);

// Removes what a run noted as made (KIND, the file's plain NAME in BACKUP) when it provably is: a
// name of the program's form, a file of its own kind; a kept copy only while it is a second name
// of the file it was kept from, so that it goes only when nothing is lost with it. Whatever fails
// that is left where it is. False when a removal fails.
bool removeMade(const QDir& backup, const QString& kind, const QString& name);

// Puts FROM in TO's place in one step (QFile::rename never replaces a file).
bool replaceWith(const QString& from, const QString& to);

// The folder's entries (renames and new names in it) reach the disk.
void syncFolder(const QDir& folder);

} // namespace leftwrite

using leftwrite::UnfinishedBackupWrite;
