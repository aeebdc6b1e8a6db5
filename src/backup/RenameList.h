#pragma once

#include <OwnFiles.h>

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

// The list of renames that finishes a write into a backup folder ("Manifest.mbdb.journal"): each
// new file beside its name ("<name>.new") with the name it goes under, its size and the SHA-1 of
// its content, and what that name held when the write began: the previous file's size and SHA-1
// with the name it was kept under ("<name>-<time>"), or that no file was there. The list is sealed
// with this user's program key (ProgramKey.h). The seal and the content of the files prove a list
// the program's own and the backup the one it was written into, not where they lie: the write is
// finished after the backup was copied, archived, moved or remounted, a list someone else put
// there renames nothing, and neither does one whose backup has been written since. A list may be
// of any length: it is read line by line, never whole. Free functions; any thread.
namespace renamelist {

struct Entry
{
    QString from; // plain names in the backup folder
    QString to;
    // The new file: size and SHA-1 (20 bytes), or, in an earlier version's list, its identity.
    qint64 size = -1;
    QByteArray sha1;
    MadeFileIdentity identity;
    bool hasIdentity = false;
    // What TO held before: the name of its kept copy (empty when no file was there), and that
    // file's size and SHA-1 when the list or the notes say them.
    QString aside;
    bool previousKnown = false; // whether ASIDE says what was there (this version's lists)
    qint64 previousSize = -1;
    QByteArray previousSha1;
};

// The forms a list has had. This version seals its lists and names what each name held before;
// the version before sealed them without that; an earlier one named each new file by its identity
// (device, inode, size and times), unsealed.
enum class Form { Sealed, SealedWithoutPrevious, Identities, Other };

// The list of ENTRIES as its file holds it, sealed with KEY.
QByteArray sealed(const QList<Entry>& entries, const QByteArray& key);

// A list as read from its file.
struct List
{
    bool readable = false; // a regular file that could be read
    QString unreadable;    // else why not
    Form form = Form::Other;
    // Sealed forms: whether the seal is that of the rest, made with the key given to read().
    bool sealMatches = false;
    // Every line of the form (lines of other forms are dropped, and make the list's form Other);
    // for the Other form, the lines that name a new file beside its name in the program's way.
    QList<Entry> entries;
    QDateTime modified; // when the list was written
};

// Reads the list at PATH; KEY, when not empty, checks the seal. Never throws.
List read(const QString& path, const QByteArray& key);

} // namespace renamelist
