#pragma once

#include <QDateTime>
#include <QDir>
#include <QList>
#include <QSharedPointer>
#include <QString>

#include <array>

class BackupManifest;

// The record of one device as the rest of the program sees it: a device connected through the
// device library (filled from lockdown values on arrival) or a virtual device described by a
// text file in a folder. It travels by value; copies share the opened backup.
class _IOSDevice
{
public:
    // The per-category stamps of loadedAt, in order.
    enum LoadedCategory {
        FullBackupMade,
        BackupOpened,
        ContactsLoaded,
        NotesLoaded,
        CalendarsLoaded,
        BookmarksLoaded,
        UnusedCategory7,
        PlaylistsLoaded,
        UnusedCategory9,
        LoadedCategoryCount
    };

    _IOSDevice();

    // The device's cache folder "ios_cache/<UDID>" under the data folder, created with its
    // parents when missing. A UDID that is not safe as a folder name (see isSafeUdid) gets a
    // path under "ios_cache" that is never created, so nothing is written there and a later
    // recursive removal cannot reach another folder.
    QDir cacheDir() const;
    // The marketing name for productType, or productType itself when none is known.
    QString modelName() const;
    // The numbers of productVersion, such as 7, 1, 2 for "7.1.2".
    QList<int> parseVersion() const;

    // True for a non-empty UDID made only of ASCII letters, digits and "-".
    static bool isSafeUdid(const QString& udid);

    // Forgets the full backup of the temporary backup folder (stamps FullBackupMade and
    // BackupOpened, and the opened backup): for when a run wrote over that folder or removed it,
    // so the pages make and open their own again.
    void forgetFullBackup();

    QString deviceFolder;   // folder of a virtual device; empty for a connected one
    QString deviceName;     // "DeviceName"
    QString productType;    // "ProductType", such as iPhone5,2
    QString productVersion; // "ProductVersion", such as 7.1.2
    QString serialNumber;   // "SerialNumber"
    QString uniqueDeviceId; // "UniqueDeviceID"; names the cache folder
    void* device = nullptr; // the library's handle; null for a virtual device
    QString imei;           // "InternationalMobileEquipmentIdentity"
    QString mcc;            // home mobile country code
    QSharedPointer<BackupManifest> backup;
    std::array<QDateTime, LoadedCategoryCount> loadedAt;
};
