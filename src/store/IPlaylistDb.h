#pragma once

#include "PlaylistRecord.h"

#include <QList>

// Every playlist of one source, from a device reader or a local store alike.
class IPlaylistDb
{
public:
    virtual ~IPlaylistDb() = default;
    virtual QList<_PlaylistRecord> getPlaylists() = 0;
};
