#pragma once

#include "AbsLocalDb.h"
#include "IPlaylistDb.h"

// The music playlists of one local database folder, in its "playlists.db". A playlist is stored
// once per identity hash (name and members in order); its members are kept joined with "/", so a
// member title holding "/" reads back as two members.
// Errors: the wrapper's std::runtime_error passes through every operation but count().
// Threads: one thread at a time.
class LocalPlaylistDb : public AbsLocalDb, public IPlaylistDb
{
public:
    explicit LocalPlaylistDb(const QString& filePath);
    ~LocalPlaylistDb() override;

    void open() override;
    // Every playlist by name (byte order).
    QList<_PlaylistRecord> getPlaylists() override;

    // Stores the playlist unless a row with its hash exists; returns the stored or new row id.
    qint64 insertPlaylist(const _PlaylistRecord& playlist);
    void deletePlaylist(qint64 rowId);

    // 0 on any error.
    qint64 count();
    void removeFile();
};
