/*
 * Pre-flight checks and index loading around a device backup, each showing its own boxes.
 * checkBackupSettings reads the device's backup domain and stops on cloud backup or encryption.
 * openBackup makes the manifest once per device record, asks for the password of an encrypted
 * backup, then reads the index through loadBackupIndex. loadBackupIndex recovers from an
 * interrupted write by offering to restore the kept files and reading again.
 */
#include "BackupChecks.h"

#include "BackupFilePlacer.h"
#include "BackupManifest.h"
#include "CFType.h"
#include "IOSDevice.h"
#include "MessageBoxes.h"
#include "MobileDeviceSession.h"
#include "PasscodeDlg.h"

#include <QDebug>

#include <stdexcept>

namespace {

QString boxText(const QString& text, const QString& picture)
{
    return QStringLiteral("%1<br/><br/><img src=\"%2\"/>").arg(text, picture);
}

void showEncryptionBox()
{
    showWarningMessage(boxText(QStringLiteral("Failed to transfer data to device. Your iTunes backup is encrypted. "
                                              "Please run iTunes on computer and then uncheck \"Encrypt iPhone "
                                              "backup\" option to try again."),
                               QStringLiteral(":res/close_itunesbkenc.jpg")));
}

} // namespace

bool checkBackupSettings(_IOSDevice& device, bool checkICloud, bool checkEncryption)
{
    try {
        const QList<CFType> values =
            mobiledevice_copy_values(device.device, QStringList{QString()}, QStringLiteral("com.apple.mobile.backup"));
        // No values leaves the settings unknown, and the transfer goes ahead.
        if (values.isEmpty())
            return true;
        const CFType& domain = values.first();
        // A key counts as set only when the domain is a dictionary and the value is a boolean
        // true. A missing key, or a value of another type, reads as false.
        auto flag = [&domain](const char* key) {
            if (!domain.isDictionary())
                return false;
            const CFType value = CFType::value(domain, QLatin1String(key));
            return value.isBoolean() && value.toBool();
        };
        if (checkICloud && flag("CloudBackupEnabled")) {
            showWarningMessage(boxText(QStringLiteral("Failed to transfer data to device. Please turn off iCloud "
                                                      "backup on your iPhone to try again."),
                                       QStringLiteral(":res/close_icloudbk.jpg")));
            return false;
        }
        if (checkEncryption && flag("WillEncrypt")) {
            showEncryptionBox();
            return false;
        }
        return true;
    } catch (const std::exception& e) {
        qWarning().noquote() << "backup settings query failed:" << QString::fromUtf8(e.what());
        return true;
    }
}

bool openBackup(_IOSDevice& device, const QString& backupDir)
{
    if (!device.backup)
        device.backup = QSharedPointer<BackupManifest>(new BackupManifest(backupDir));
    device.backup->loadManifestPlist();
    if (device.backup->info.isEncrypted) {
        PasscodeDlg dialog(device.backup.data(), nullptr);
        // Cancelling the dialog returns false before the index is read.
        if (dialog.exec() != QDialog::Accepted)
            return false;
    }
    return loadBackupIndex(*device.backup);
}

bool loadBackupIndex(BackupManifest& backup)
{
    try {
        backup.loadMbdb();
        return true;
    } catch (const UnfinishedBackupWrite& e) {
        // A write that cannot be put back rethrows the same exception unchanged.
        if (!e.canPutBack())
            throw;
        if (!askYesNo(plainTextToHtml(e.askText()) +
                      QStringLiteral("<br/><br/>Put the backup back as it was before that write now? The previous "
                                     "files the write kept go back in place, and the files standing there now are "
                                     "kept beside them.")))
            return false;
        // After the put-back, control leaves the catch and the loadMbdb below reads the restored
        // folder. Any exception from that second read passes on without asking again.
        BackupFilePlacer::putBackLeftWrite(backup.dir);
    }
    backup.loadMbdb();
    return true;
}

bool refuseEncryptedBackup(const BackupManifest& backup)
{
    if (!backup.info.isEncrypted)
        return true;
    showEncryptionBox();
    return false;
}
