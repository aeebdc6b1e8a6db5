/*
 * Keeps notes in one SQLite file through the shared localdb helpers and the db wrapper. Open,
 * count and removeFile hand the work to those helpers. The read and save methods open the store
 * themselves when needed; deleteNote does not. readNote turns each row into a _NoteRecord and
 * turns the stored second counts back into dates. A note's row is found by its computeHash text,
 * so saveNote first asks for that hash and then either updates the row it found by _id or inserts
 * a new row that carries the hash.
 */
#include "LocalNotesDb.h"

#include "LocalDbFile.h"
#include "RecordHash.h"

namespace {

// The schema script that localdb::open applies, read from the Qt resources.
const QString SchemaResource = QStringLiteral(":res/local_notes_db.sql");

// Builds a note from the cursor's current row, so the caller must already have moved onto a row.
// Dates are stored as seconds, and multiplying by 1000 gives the milliseconds QDateTime expects:
// 90 becomes 90000 ms.
_NoteRecord readNote(const Sqlite3Cursor& cursor)
{
    _NoteRecord note(cursor.getText(QStringLiteral("dev_id")), cursor.getText(QStringLiteral("src_id")));
    note.title = cursor.getText(QStringLiteral("title"));
    note.created = QDateTime::fromMSecsSinceEpoch(cursor.getInt64(QStringLiteral("create_date")) * 1000);
    note.modified = QDateTime::fromMSecsSinceEpoch(cursor.getInt64(QStringLiteral("modified_date")) * 1000);
    note.summary = cursor.getText(QStringLiteral("summary"));
    note.content = cursor.getText(QStringLiteral("content"));
    return note;
}

} // namespace

LocalNotesDb::LocalNotesDb(const QString& filePath) : AbsLocalDb(filePath) {}

LocalNotesDb::~LocalNotesDb() = default;

void LocalNotesDb::open()
{
    localdb::open(*this, SchemaResource);
}

qint64 LocalNotesDb::count()
{
    return localdb::count(*this, QStringLiteral("select count(*) from notes"));
}

void LocalNotesDb::removeFile()
{
    localdb::removeFile(*this);
}

QList<_NoteRecord> LocalNotesDb::getNotes()
{
    // Reads open the store on demand, so callers need not call open first.
    if (!isOpen())
        open();
    QList<_NoteRecord> notes;
    // queryThrow lets the wrapper's error reach the caller. The SQL order puts the newest modified
    // note first.
    Sqlite3Cursor cursor = db.queryThrow(Sqlite3Sql("select * from notes order by modified_date desc"));
    while (cursor.moveNext())
        notes.append(readNote(cursor));
    return notes;
}

bool LocalNotesDb::noteByHash(const QByteArray& hash, _NoteRecord* target)
{
    if (!isOpen())
        open();
    Sqlite3Sql find("select * from notes where hash=? limit 1");
    find.addTextParam(QString::fromLatin1(hash.constData())); // up to the first zero byte
    Sqlite3Cursor cursor = db.queryThrow(find);
    // No row means no note is stored under that hash.
    if (!cursor.moveNext())
        return false;
    *target = readNote(cursor);
    return true;
}

void LocalNotesDb::saveNote(const _NoteRecord& note)
{
    if (!isOpen())
        open();
    // The hash is the lookup key: the same title and content mean the same row, whatever the
    // dates, summary or ids.
    const QString hash = QString::fromLatin1(note.computeHash());
    Sqlite3Sql find("select _id,modified_date from notes where hash=?");
    find.addTextParam(hash);
    Sqlite3Cursor found = db.queryThrow(find);
    // Only the first matching row is used; its _id picks the row that the update rewrites.
    const bool stored = found.moveNext();

    // Both statements take the same first seven parameters in the same order, so one bind chain
    // serves either; only the eighth differs.
    Sqlite3Sql write(stored ? "update notes set create_date=?,modified_date=?,title=?,summary=?,content=?,dev_id=?,"
                              "src_id=? where _id=?"
                            : "insert into notes(create_date,modified_date,title,summary,content,dev_id,src_id,hash)"
                              " values(?,?,?,?,?,?,?,?)");
    write.addInt64Param(recordhash::epochSeconds(note.created))
        .addInt64Param(recordhash::epochSeconds(note.modified))
        .addTextParam(note.title)
        .addTextParam(note.summary)
        .addTextParam(note.content)
        .addTextParam(note.devId)
        .addTextParam(note.srcId);
    // The update targets the found row id. The insert instead stores the hash so later lookups
    // find the row. An updated row keeps its stored hash, which already equals this one.
    if (stored)
        write.addInt64Param(found.getInt64(QStringLiteral("_id")));
    else
        write.addTextParam(hash);
    db.executeThrow(write);
}

void LocalNotesDb::deleteNote(const _NoteRecord& note)
{
    // The statement has no limit, so it removes every row that carries the note's hash.
    Sqlite3Sql remove("delete from notes where hash=?");
    remove.addTextParam(QString::fromLatin1(note.computeHash()));
    db.executeThrow(remove);
}
