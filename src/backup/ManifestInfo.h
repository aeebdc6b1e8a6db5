#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

// Facts of a backup read from its Manifest.plist. Missing entries stay empty, null or false.
struct _ManifestInfo {
    QString uniqueDeviceId;
    QString deviceName;
    QDateTime date;
    QString productType;
    QString productVersion;
    QString serialNumber;
    bool isEncrypted = false;
    QByteArray backupKeyBag;
};
