#pragma once

#include <FileLock.h>

#include <QSet>
#include <QString>

#include <memory>

// The mark of a new local database that a command makes and fills (an import of a backup, a
// page's backup into a new database): a lock file in the local databases folder,
// ".new-<SHA-1 of the folder's name>.lock", holding that name. It is taken before the folder is
// made and held until the database is whole: the command removes it as soon as its last write is
// reported done (finish()), before any box, or removes the database whole and then the mark
// (removeDatabase()). A program ended meanwhile leaves the mark with its lock free (FileLock): the
// next start removes that database whole before it lists the databases (removeAbandoned()), so a
// half-filled one is never listed as finished. A mark another running copy of the program holds
// stays, and so does one whose holder cannot be told (a file system without locks). GUI thread.
class NewLocalDbMark
{
public:
    NewLocalDbMark() = default;
    ~NewLocalDbMark() = default; // a mark neither finished nor removed stays for the next start
    Q_DISABLE_COPY(NewLocalDbMark)

    // Marks FOLDER, a folder of the local databases folder that is not made yet; what a program
    // that ended left under a mark of that name goes first (logged). False, with the reason in
    // *ERROR, when another running copy makes that database, when that cannot be told, or when
    // the left database cannot be removed. A mark that does not fit on the disk is left out
    // (logged): the command then meets the full disk itself.
    bool mark(const QString& folder, QString* error);
    bool isMarked() const { return m_lock && m_lock->isLocked(); }
    // The database is whole: the mark goes, the database stays.
    void finish();
    // The database goes whole (also one left unmarked), then its mark; false (the mark staying for
    // the next start) when the folder could not be removed.
    bool removeDatabase();

    // True when a mark for the database folder NAME is there: a copy makes it, or one that ended
    // left it unfinished. Such a database is not taken for an existing one.
    static bool hasMark(const QString& name);

    // Removes every marked database whose mark no running program holds, then its mark, logging
    // each by name; failures are logged and the mark stays for the next try. The names of the
    // marked databases that stay (another running copy makes them, that cannot be told, or they
    // could not be removed): not whole, not listed.
    static QSet<QString> removeAbandoned();

private:
    QString m_folder;
    std::unique_ptr<FileLock> m_lock;
};
