#pragma once

#include <QList>
#include <QString>

#include <SongRecord.h>

class AfcClient;
class QDir;

// The songs and ringtones a device holds, read the three ways the music pages need. The device
// readers use one open AFC connection to the media area; they run on any one thread.

// A virtual device's "music.txt" or "ringtones.txt": one song a line, "title;date;size;seconds"
// with the date as "yyyy-M-d h:m:s", up to the first empty line. Missing or bad parts give an
// empty title, an invalid date, 0 (a size above 2^31-1 too); a file that cannot be read gives
// nothing.
QList<_SongRecord> readVirtualSongs(const QString& file);

// The media library's songs: the database (with its "-wal" and "-shm") copied into CACHEDIR
// first, then each song's date and size from the device. Empty when the library cannot be
// copied; throws the database's error when the copy is no usable library.
QList<_SongRecord> readDeviceMusic(AfcClient& client, const QDir& cacheDir);

// The ringtones listed in "Ringtones.plist". Empty when the list cannot be opened; throws when it
// is no property list or lacks the "Ringtones" dictionary.
QList<_SongRecord> readDeviceRingtones(AfcClient& client);

// The name a song is exported under: the title ("unnamed" when nothing is left of it once cleaned
// of the characters file names cannot hold), with the device file's extension added when it has
// no ".".
QString songExportName(const _SongRecord& song);
