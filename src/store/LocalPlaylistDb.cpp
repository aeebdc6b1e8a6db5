/*
 * Keeps music playlists in one SQLite file through the shared localdb helpers, storing each
 * playlist's members as one text column joined by a slash. insertPlaylist looks up the playlist's
 * computeHash first and returns the row id it finds. Inserting the same name and members twice
 * therefore gives one row. getPlaylists splits the column back into members.
 */
#include "LocalPlaylistDb.h"

#include "LocalDbFile.h"

namespace {

const QString SchemaResource = QStringLiteral(":res/local_playlists_db.sql");
// Used both to join on write and to split on read; _PlaylistRecord's hash joins with the same
// character.
const QString MemberSeparator = QStringLiteral("/");

} // namespace

LocalPlaylistDb::LocalPlaylistDb(const QString& filePath) : AbsLocalDb(filePath) {}

LocalPlaylistDb::~LocalPlaylistDb() = default;

void LocalPlaylistDb::open()
{
    localdb::open(*this, SchemaResource);
}

qint64 LocalPlaylistDb::count()
{
    return localdb::count(*this, QStringLiteral("select count(*) as total from playlists"));
}

void LocalPlaylistDb::removeFile()
{
    localdb::removeFile(*this);
}

QList<_PlaylistRecord> LocalPlaylistDb::getPlaylists()
{
    if (!isOpen())
        open();
    QList<_PlaylistRecord> playlists;
    Sqlite3Cursor cursor = db.queryThrow(Sqlite3Sql("select * from playlists order by name asc"));
    while (cursor.moveNext()) {
        _PlaylistRecord playlist(cursor.getInt64(QStringLiteral("_id")));
        playlist.name = cursor.getText(QStringLiteral("name"));
        // split keeps empty parts, so an empty members column reads back as one empty member.
        playlist.members = cursor.getText(QStringLiteral("members")).split(MemberSeparator);
        playlists.append(playlist);
    }
    return playlists;
}

qint64 LocalPlaylistDb::insertPlaylist(const _PlaylistRecord& playlist)
{
    if (!isOpen())
        open();
    // The hash is our own hexadecimal digits, so it may stand in the statement text.
    const QString hash = QString::fromLatin1(playlist.computeHash());
    Sqlite3Cursor found =
        db.queryThrow(Sqlite3Sql(QStringLiteral("select _id from playlists where hash='%1'").arg(hash)));
    // Column 0 is the selected _id; a match ends the call without writing anything.
    if (found.moveNext())
        return found.getInt64(0);

    Sqlite3Sql insert("insert into playlists(name, members, hash) values(?,?,?)");
    insert.addTextParam(playlist.name).addTextParam(playlist.members.join(MemberSeparator)).addTextParam(hash);
    db.executeThrow(insert);
    // The id SQLite assigned to the row just inserted.
    return db.lastInsertId();
}

void LocalPlaylistDb::deletePlaylist(qint64 rowId)
{
    if (!isOpen())
        open();
    db.executeThrow(Sqlite3Sql(QStringLiteral("delete from playlists where _id=%1").arg(rowId)));
}
