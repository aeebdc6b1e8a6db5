/*
 * Computes a playlist's identity hash from its name and joined members, and orders playlists by
 * lower-cased name.
 */
#include "PlaylistRecord.h"

#include "RecordHash.h"

QByteArray _PlaylistRecord::computeHash() const
{
    return recordhash::md5Hex(name.toUtf8() + members.join(QLatin1Char('/')).toUtf8());
}

bool lessPlaylistByName(const _PlaylistRecord& a, const _PlaylistRecord& b)
{
    return a.name.toLower() < b.name.toLower();
}
