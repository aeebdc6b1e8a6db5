#pragma once

#include <QString>
#include <QtGlobal>

#include <sys/stat.h>

// What lets a sweep of a killed run act on a file it finds in a folder others may write to (a
// backup, an export folder, the local databases): the file must be of the program's own kind, a
// regular file (not a link, pipe or device) with one name, owned by the user who runs the
// program. A file with a second name (a hard link) may be another's file under a name of the
// program's form; emptying, renaming or removing it would reach that file too. Every lock, journal,
// record, temporary and staged file a sweep reads, renames or removes is checked here first.
//
// A made file's identity (device, inode, size, modification and change times) is what a run notes
// when it makes it, so that a later sweep removes only what still is that file. The change time
// is the system's own: no archive or copy can set it, so a planted note cannot name a file that
// came with it. Free functions, any thread.

// ST (from lstat or fstat) is a regular file of one name owned by this user.
bool isOwnKindOfFile(const struct stat& st);
// The same for the entry NAME of the folder open as DIRFD (not following a link); *ST gets its status
// when given.
bool isOwnKindOfFileAt(int dirfd, const char* name, struct stat* st = nullptr);
bool isOwnKindOfFile(const QString& path, struct stat* st = nullptr);
// Why ST is not of the program's own kind, as a refusal says it ("it has a second name ..."); empty
// when it is. A second name and another owner are what copies and mounts of the program's own
// files give them, so the text says what the file is, never that the program did not make it.
QString ownKindRefusal(const struct stat& st);

// The identity of a made file as a run notes it.
struct MadeFileIdentity
{
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 modifiedNs = 0;
    qint64 changedNs = 0;

    bool operator==(const MadeFileIdentity& other) const
    {
        return device == other.device && inode == other.inode && size == other.size && modifiedNs == other.modifiedNs &&
               changedNs == other.changedNs;
    }
    bool operator!=(const MadeFileIdentity& other) const { return !(*this == other); }

    static MadeFileIdentity of(const struct stat& st);
    // "<device> <inode> <size> <mtime ns> <ctime ns>", as a record notes it; parse() reads it back (false on
    // anything else).
    QByteArray toText() const;
    static bool parse(const QByteArray& text, MadeFileIdentity* identity);
};

// The identity of PATH when it is a file of the program's own kind; false otherwise.
bool ownFileIdentity(const QString& path, MadeFileIdentity* identity);
