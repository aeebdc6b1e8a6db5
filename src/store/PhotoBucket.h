#pragma once

#include "PhotoRecord.h"

#include <QList>
#include <QString>

// One photo album with its photos; a plain value.
struct _PhotoBucket
{
    _PhotoBucket() = default;
    _PhotoBucket(qint64 albumId, const QString& albumName) : id(albumId), name(albumName) {}

    qint64 id = 0; // the album's row id in the device's photo database
    QString name;
    QList<_PhotoRecord> photos;
};

// By name, case-sensitive, UTF-16 code units, ascending.
bool bucketLessThan(const _PhotoBucket& a, const _PhotoBucket& b);
