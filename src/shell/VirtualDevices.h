#pragma once

#include "IOSDevice.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

// Virtual devices: each sub-folder of "virtual_ios" in the data folder whose "dev.txt" describes
// a device by name=value pairs separated by ";" (Latin-1 up to the first zero byte, at most
// 64 KiB read), so a device's cached data can be browsed without the device.
namespace virtualdevices {

// The pairs of a description, the later value of a repeated name winning.
QHash<QString, QString> parsePairs(const QByteArray& bytes);

// The record of one folder: uid, displayName, ios, model, imei, serial; the folder's absolute
// path as device folder. A missing or unreadable "dev.txt" gives a record with empty texts.
_IOSDevice readDevice(const QString& folder);

// The records of every sub-folder of virtual_ios, in the file system's order. A folder whose
// non-empty uid is not safe as a folder name is left out and logged.
QList<_IOSDevice> readAll(const QString& virtualIosDir);

} // namespace virtualdevices
