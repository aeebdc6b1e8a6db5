#pragma once

#include <FileLock.h>

#include <QString>

#include <memory>

// The making of a new local database by a command (an import of a backup, a page's backup into a
// new database). Whether the database is whole is said by its own folder (LocalDbFolders.h: the
// file ".unfinished" in it from when the folder is made until the command's last write is done);
// the mark beside it, a lock file in the local databases folder ".new-<SHA-1 of the folder's
// name>.lock" holding that name, only tells whether a running program still makes it. The mark is
// taken before the folder is made (mark(), then makeFolder()) and held until the database is
// whole: the command makes it whole as soon as its last write is reported done (finish()), before
// any box, or removes it (removeDatabase()); one that cannot be made whole is reported as the
// command's failure, never as made. A program ended meanwhile leaves the database
// unfinished and its mark's lock free (FileLock): the next start removes it whole before it lists
// the databases (removeAbandoned()), and so does a new mark of that name. A database whose mark
// another running copy holds, or whose mark cannot be told held or free, stays unfinished and
// unlisted; the refusal of its name says what the user can do. GUI thread.
class NewLocalDbMark
{
public:
    NewLocalDbMark() = default;
    ~NewLocalDbMark() = default; // a mark neither finished nor removed stays for the next start
    Q_DISABLE_COPY(NewLocalDbMark)

    // Marks FOLDER, a folder of the local databases folder that holds no whole database; an
    // unfinished database a program that ended left under that name goes first (logged). False,
    // with the reason and what the user can do in *ERROR, when another running copy makes that
    // database, when that cannot be told, or when the left database cannot be removed. A mark that
    // does not fit on the disk is left out (logged): the command then meets the full disk itself.
    bool mark(const QString& folder, QString* error);
    bool isMarked() const { return m_lock && m_lock->isLocked(); }
    // Makes the marked folder, unfinished; false with the system's reason in *ERROR, nothing made.
    bool makeFolder(QString* error);
    // The database is whole: it is so marked, then the mark goes. False, with the reason in *ERROR
    // when given (logged otherwise), when it cannot be marked whole: it stays unfinished and marked,
    // for removeDatabase() or, once this program ends, the next start.
    bool finish(QString* error = nullptr);
    // The database goes whole (also one left unmarked), then its mark; false (the mark staying for
    // the next start) when the folder could not be removed.
    bool removeDatabase();

    // Removes every unfinished database no running program makes (its mark's lock is free, or it
    // has no mark), then its mark and any write lock left for it, logging each by name; failures
    // are logged and what failed stays for the next try. An unfinished database whose mark cannot
    // be told held or free stays, logged with what the user can do. A new database's folder that a
    // program ended left empty goes too: it holds nothing.
    static void removeAbandoned();

private:
    QString m_folder;
    std::unique_ptr<FileLock> m_lock;
};
