#pragma once

#include <QDateTime>
#include <QString>

// One song or ringtone of a device; a plain value.
struct _SongRecord
{
    QString id; // the media library's item id in decimal, or the ringtone's GUID; may be empty
    QString title;
    QDateTime modified; // of the file on the device
    QString path;       // the file's path on the device; may be empty
    qint64 size = 0;    // bytes
    int duration = 0;   // whole seconds
};
