#pragma once

#include <PhotoBucket.h>

#include <QList>

#include <functional>

class Sqlite3DB;

// Reads the albums of one asset kind from a copy of the device's "Photos.sqlite". Entity numbers
// come from Z_PRIMARYKEY (names matched without regard to case). Runs on the caller's thread;
// throws the SQLite wrapper's errors. Cancel is the caller's: the row hook may throw.
class PhotoLibrary
{
public:
    enum Kind { Photos = 0, Videos = 1 };

    // Albums ordered by id; ROW gets each row's 1-based number and the row count before it is read.
    static QList<_PhotoBucket> readAlbums(Sqlite3DB& db, Kind kind, const std::function<void(int, int)>& row = {});
};

// The records of all albums in one list, latest first (equal times keep album order).
QList<_PhotoRecord> flattenAlbumPhotos(const QList<_PhotoBucket>& albums);
