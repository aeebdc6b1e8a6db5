#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

struct stat;

// A lock on a file that the kernel keeps for its holder (flock(2) on a descriptor of its own) and
// drops when the holder releases it or its process ends, however it ends. A lock left by a
// program that crashed or was killed is thus free again at once, whatever process id a later
// start has (a start in a PID namespace of its own has the same one each time). Two objects never
// share a lock, also within one process. What the file holds is its holder's: a run may log in it
// what it makes, for a later run to undo when the run did not end.
//
// The file is used only when it is of the program's own kind (OwnFiles.h): a regular file of one
// name, its user's. A link, a second name of another file, another user's file, a pipe or a
// device in its place is refused, never opened for writing, emptied or written through.
//
// Where the file system keeps no locks (some network and FUSE ones), a lock is held only by the
// run that made the file; a file that is there already may be held by a running program, which
// cannot be told, and is refused (ENOLCK): so no sweep takes a file in use for abandoned, and two
// writers are still kept apart.
//
// Used by one thread at a time; errors are kept with the system's reason, nothing is thrown.
class FileLock
{
public:
    explicit FileLock(const QString& path);
    ~FileLock(); // releases the lock; the file stays
    Q_DISABLE_COPY(FileLock)

    enum class Wait { No, Yes };
    // Takes the lock, making the file (private to its user) when it is missing. False when another
    // holder has it (error() is EWOULDBLOCK), when the file is not of the program's own kind
    // (EPERM; a file this call made and then refused is removed again), when the file system
    // keeps no locks and the file was there already (ENOLCK), or when it cannot be made or opened. A file removed or replaced while the lock was being taken
    // is taken again, so a holder always holds the file its path names at that moment.
    bool lock(Wait wait = Wait::No);
    bool isLocked() const { return m_fd >= 0; }
    // True while the lock is held and the path still names the locked file (not removed or
    // replaced from outside since).
    bool holdsPath() const;
    // Releases the lock, leaving the file.
    void unlock();
    // Removes the file while the lock is still held, then releases it: no one can hold a file
    // that is going. A file that no longer is the locked one is left alone.
    void removeAndUnlock();

    // The file's content, appending to it and emptying it (held lock only; false on a failure).
    QByteArray content() const;
    bool append(const QByteArray& bytes);
    bool clear();

    QString path() const { return m_path; }
    int error() const { return m_errno; }
    // Why the lock was not taken. It says what the file is, not whose: a copy or a mount may have
    // given the program's own lock file a second name or another owner. The caller adds what the
    // user can do about it.
    QString errorString() const;
    // The refusal (EPERM) was of the file the last lock() made: the folder shows what the program
    // makes there as not its own (a stick or share mounted for another user), so no lock of the
    // program can be held in it, and removing a file there changes nothing. The file is gone again
    // (errorString() names it when it could not be removed).
    bool refusedMadeFile() const { return m_refusedMadeFile; }

    // Test seam: while true, every file system is taken to keep no locks (as flock failing with
    // ENOLCK). Set it while no lock is being taken.
    static void setLocksUnsupportedForTests(bool unsupported);

private:
    bool refuse(int error);
    bool refuseFile(const struct stat& st);

    QString m_path;
    QString m_refusal; // why the file is not of the program's own kind (EPERM)
    bool m_refusedMadeFile = false;
    bool m_removedMadeFile = false;
    int m_fd = -1;
    int m_errno = 0;
};
