#pragma once

#include <IPlaylistDb.h>
#include <sqlite_qt.h>

// The playlists of a local copy of the device's media library database: every visible playlist
// that has a member list, with its members' titles in playlist order (repeats kept; ids without
// a title left out; a member list of odd length read as empty). Opened on first use; the
// wrapper's errors pass out and a later call tries again. One thread at a time.
class IOSPlaylistDb : public IPlaylistDb
{
public:
    explicit IOSPlaylistDb(const QString& path);
    ~IOSPlaylistDb() override;

    QList<_PlaylistRecord> getPlaylists() override;

private:
    void ensureOpen();

    QString path;
    Sqlite3DB db;
};
