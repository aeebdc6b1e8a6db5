#pragma once

#include <QDateTime>
#include <QString>

// One entry of a device folder over AFC. A default record (empty type) is invalid.
struct _AfcFileInfo
{
    QString name; // the full device path that was asked for
    qint64 size = 0;
    QDateTime modified; // null when the device gave none
    QString type;       // "S_IFREG", "S_IFDIR", ...

    bool isValid() const { return !type.isEmpty(); }
    bool isFile() const { return type == QLatin1String("S_IFREG"); }
    bool isDir() const { return type == QLatin1String("S_IFDIR"); }
};
