#pragma once

#include <QByteArray>
#include <QDir>
#include <QList>
#include <QPair>
#include <QString>

// The list of renames that finishes a write into a backup folder ("Manifest.mbdb.journal"): each
// new file beside its name ("<name>.new") with the name it goes under, its size and the SHA-1 of
// its content, sealed with this user's program key (ProgramKey.h). The seal and the content of the
// files it names prove a list the program's own, not where they lie: the write is finished after
// the backup was copied, archived, moved or remounted (new inode numbers and change times), and a
// list someone else put there renames nothing. A list may be of any length: it is read twice,
// line by line, never whole. Free functions; any thread.
namespace renamelist {

struct Entry
{
    QString from; // plain names in the backup folder
    QString to;
    qint64 size = 0;
    QByteArray sha1; // of the content, 20 bytes
};

// The list of ENTRIES as its file holds it, sealed; empty, with *ERROR, when there is no key.
QByteArray sealed(const QList<Entry>& entries, QString* error);

// What a list left in a backup folder says. A write puts its files in place in the list's order,
// the index last: one cut off part-way has put its first files in place and not the others.
struct Left
{
    // The program's own list, every file it names still the one listed (beside its name, or in
    // place already): RENAMES finish the write.
    bool proven = false;
    QList<QPair<QString, QString>> renames; // (new file, name), absolute, in the list's order
    // Else why not, as a clause after "because".
    QString whyNot;
    // Whether it was not proven because the seal was not made with this user's key.
    bool otherKey = false;
    // A listed name holds its new file already (the file beside it is gone); a new file is still
    // beside its name. Both: the write was cut off part-way, and the index does not describe the
    // files in place until the write is finished.
    bool somePlaced = false;
    bool someBeside = false;
    bool isPartlyPlaced() const { return somePlaced && someBeside; }
};

// Reads the list LIST in BACKUP and checks it against the files it names. Never throws.
Left read(const QDir& backup, const QString& list);

} // namespace renamelist
