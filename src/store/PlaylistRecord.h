#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// One music playlist; a plain value.
struct _PlaylistRecord
{
    _PlaylistRecord() = default;
    explicit _PlaylistRecord(qint64 playlistId) : id(playlistId) {}

    // MD5 of the UTF-8 of name followed directly by the members joined with "/", as 32
    // lower-case hexadecimal digits; the id plays no part.
    QByteArray computeHash() const;

    qint64 id = 0;
    QString name;
    QStringList members; // song titles in playlist order
};

// By name in lower case, UTF-16 code units, ascending.
bool lessPlaylistByName(const _PlaylistRecord& a, const _PlaylistRecord& b);
