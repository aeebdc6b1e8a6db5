/*
 * Reads playlists from a media library database file. It first builds a map from item id to title,
 * then reads each visible container with its packed list of member ids and turns those ids into
 * titles through the map.
 */
#include "IOSPlaylistDb.h"

#include <RegularFile.h>

#include <QMap>
#include <QtEndian>

IOSPlaylistDb::IOSPlaylistDb(const QString& filePath) : path(filePath) {}

IOSPlaylistDb::~IOSPlaylistDb()
{
    db.close();
}

void IOSPlaylistDb::ensureOpen()
{
    if (!db.isOpen())
        openDatabaseFile(db, path, 2);
}

QList<_PlaylistRecord> IOSPlaylistDb::getPlaylists()
{
    ensureOpen();
    // item_pid is read as text: the library stores 64-bit ids, some negative.
    QMap<qint64, QString> titles;
    Sqlite3Cursor items = db.queryThrow("select item_pid,title from item_extra");
    while (items.moveNext()) {
        bool ok = false;
        const qint64 id = items.getText("item_pid").toLongLong(&ok);
        // An id that does not parse is stored under 0, and for a repeated id the map keeps the
        // last title inserted.
        titles.insert(ok ? id : 0, items.getText("title"));
    }

    QList<_PlaylistRecord> playlists;
    Sqlite3Cursor cursor =
        db.queryThrow("select a.container_pid, a.name, b.item_pid_data from container as a inner join "
                      "container_items as b on a.container_pid=b.container_pid and a.is_hidden=0");
    while (cursor.moveNext()) {
        _PlaylistRecord playlist(cursor.getInt64("container_pid"));
        playlist.name = cursor.getText("name");
        // The members: packed signed 64-bit little-endian item ids, in playlist order.
        const QByteArray data = cursor.getBlob("item_pid_data");
        // A blob whose size is not a multiple of 8 adds no members, but the playlist is still
        // returned.
        if (data.size() > 0 && data.size() % 8 == 0) {
            for (qsizetype at = 0; at < data.size(); at += 8) {
                // qFromLittleEndian reads from any byte offset, so the blob needs no alignment.
                const auto it = titles.constFind(qFromLittleEndian<qint64>(data.constData() + at));
                if (it != titles.cend())
                    playlist.members.append(it.value());
            }
        }
        playlists.append(playlist);
    }
    return playlists;
}
