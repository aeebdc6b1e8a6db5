#include "CallHistoryTransfer.h"

#include "BackupChecks.h"
#include "BackupManifest.h"
#include "DataFolders.h"
#include "DataSourceSelForm.h"
#include "IOS8RestoreCallsThread.h"
#include "IOSDevice.h"
#include "IOSMobileBackupThread.h"
#include "IOSMobileRestoreThread.h"
#include "ItemModelMain.h"
#include "ItemNodeType.h"
#include "LoadBkThread.h"
#include "LoadItunesBackupDlg.h"
#include "MessageBoxes.h"
#include "ProgressForm.h"
#include "RestoreCallsThread.h"
#include "WorkerRun.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>
#include <QUrl>

#include <stdexcept>

namespace callstransfer {
namespace {

QString tr(const char* key)
{
    return QCoreApplication::translate("CallHistoryMainForm", key);
}

// What the device layer says for a device without a connection (a virtual one).
const char kNoDeviceConnection[] = "No device connection.";

QString passcodeNote()
{
    const QString href = QString::fromLatin1(QUrl(IOSMobileRestoreThread::findMyIphoneHelpUrl()).toEncoded());
    return QCoreApplication::translate("QObject", "IDS_IPHONE_CONNECT_NOTE_PASSCODE_WHEN_RESTORE")
        .arg(href.toHtmlEscaped());
}

// Copies the backup's call files into the private cache folder and merges the calls into the
// backup folder. False when a step failed (already shown).
bool copyAndMerge(QWidget* page, BackupManifest& backup, const QList<_CallRecord>& calls, int* count)
{
    const QString cache = cacheFolder(backup);
    if (cache.isEmpty()) {
        showExceptionMessage(QStringLiteral("Cannot create the private cache folder."));
        return false;
    }
    {
        ProgressForm dialog(QString(), page);
        LoadBkThread worker(&backup, callFileRecords(backup), QDir(cache), &dialog);
        if (!runWorker(dialog, worker))
            return false;
    }
    ProgressForm dialog(tr("IDS_RESTORING_CALLS_TO_IOS_DEVICE"), page);
    // The backup's file list alone chooses the layout, not the device's version.
    if (backup.callHistoryStoreData) {
        IOS8RestoreCallsThread worker(calls, backup.dir, &dialog);
        if (!runWorker(dialog, worker))
            return false;
        *count = worker.count;
    } else {
        RestoreCallsThread worker(calls, QDir(cache), backup.dir, &dialog);
        if (!runWorker(dialog, worker))
            return false;
        *count = worker.count;
    }
    return true;
}

// Throws unless every file record of the opened backup has its stored file in the folder: a backup
// with files missing (removed while it was made or since) is not the device's.
void requireStoredFiles(const BackupManifest& backup)
{
    int missing = 0;
    QList<const _ManifestNode*> pending{&backup.root};
    while (!pending.isEmpty()) {
        const _ManifestNode* node = pending.takeLast();
        for (const _ManifestNode* child : node->children)
            pending.append(child);
        if ((node->record.mode & 0xF000) == 0x8000 && !QFileInfo(backup.dir.filePath(node->record.fileId())).isFile())
            ++missing;
    }
    if (missing > 0)
        throw std::runtime_error(QStringLiteral("%1 of its files are missing.").arg(missing).toUtf8().toStdString());
}

} // namespace

QList<AbsTreeItemModel::_ItemNode*> targets(AbsTreeItemModel::_ItemNode* devicesRoot, const QString& ownUdid)
{
    QList<AbsTreeItemModel::_ItemNode*> result;
    if (!devicesRoot)
        return result;
    for (AbsTreeItemModel::_ItemNode* node : devicesRoot->children) {
        if (node->type != NODE_IOS_DEVICE)
            continue;
        if (!ownUdid.isEmpty() && static_cast<_IOSDeviceItemNode*>(node)->device.uniqueDeviceId == ownUdid)
            continue;
        result << node;
    }
    return result;
}

void transferCalls(QWidget* page, AbsTreeItemModel::_ItemNode* devicesRoot, const QString& ownUdid,
                   const QList<_CallRecord>& calls)
{
    QList<_DataSourceItem> items;
    for (AbsTreeItemModel::_ItemNode* node : targets(devicesRoot, ownUdid))
        items << _DataSourceItem(QStringLiteral(":res/iphone.png"),
                                 static_cast<_IOSDeviceItemNode*>(node)->device.deviceName, node);
    DataSourceSelForm chooser(page);
    auto* chosen = static_cast<_IOSDeviceItemNode*>(
        chooser.setSources(QCoreApplication::translate("QObject", "IDS_SEL_ONE_IOS_DEVICE"), items));
    if (chosen)
        transferToDevice(page, chosen->device, calls);
}

void transferToDevice(QWidget* page, _IOSDevice& target, const QList<_CallRecord>& calls)
{
    if (!target.device) {
        showExceptionMessage(QString::fromLatin1(kNoDeviceConnection));
        return;
    }
    if (!checkBackupSettings(target, true, true))
        return;
    showInfoMessage(passcodeNote());

    QDir root;
    bool backedUp = false;
    {
        ProgressForm dialog(QString(), page);
        IOSMobileBackupThread worker(&target, &dialog);
        root = worker.backupRoot();
        backedUp = runWorker(dialog, worker);
    }
    // The fresh backup overwrote (or a failed one removed) the folder the target's pages opened,
    // and after the restore the device holds more calls than that backup did.
    target.forgetFullBackup();
    if (!backedUp)
        return;
    const QString folder = confinedPath(root.absolutePath(), target.uniqueDeviceId);
    if (folder.isEmpty()) {
        showExceptionMessage(QStringLiteral("Cannot open the backup of %1.").arg(target.uniqueDeviceId));
        return;
    }
    BackupManifest backup(folder, page);
    try {
        backup.loadManifestPlist();
        // The settings query may have failed and let an encrypting device through: its backup
        // cannot take plain files.
        if (!refuseEncryptedBackup(backup))
            return;
        if (!loadBackupIndex(backup))
            return;
    } catch (const std::exception& e) {
        showExceptionMessage(QString::fromUtf8(e.what()));
        return;
    }
    int count = 0;
    if (!copyAndMerge(page, backup, calls, &count))
        return;

    ProgressForm dialog(QString(), page);
    IOSMobileRestoreThread worker(&target, root, &dialog);
    if (!runWorker(dialog, worker))
        return;
    showInfoMessage(tr("IDS_SUC_RESTORE_%1_CALL_HISTORY_TO_IOS").arg(count));
}

void exportCallsToItunes(QWidget* page, const QList<_CallRecord>& calls)
{
    QSharedPointer<BackupManifest> backup;
    {
        LoadItunesBackupDlg chooser(page);
        if (chooser.exec() != QDialog::Accepted || !chooser.selectedBackup)
            return;
        backup = chooser.selectedBackup;
    }
    if (backup->info.isEncrypted) {
        showWarningMessage(QStringLiteral("Failed to export Call history to iTunes backup because your current "
                                          "iTunes backup is encrypted."));
        return;
    }
    try {
        if (!loadBackupIndex(*backup))
            return;
    } catch (const std::exception& e) {
        showExceptionMessage(QString::fromUtf8(e.what()));
        return;
    }
    int count = 0;
    if (copyAndMerge(page, *backup, calls, &count))
        showInfoMessage(QStringLiteral("Successfully exported %1 Call history.").arg(count));
}

bool makeFullBackup(QWidget* page, _IOSDevice& device, bool checkICloud)
{
    if (device.loadedAt[_IOSDevice::FullBackupMade].isValid())
        return true;
    if (checkICloud && !checkBackupSettings(device, true, false))
        return false;
    ProgressForm dialog(QCoreApplication::translate("QObject", "IDS_BACKUPING_IOS_DEVICE"), page);
    IOSMobileBackupThread worker(&device, &dialog);
    if (!runWorker(dialog, worker))
        return false;
    device.loadedAt[_IOSDevice::FullBackupMade] = QDateTime::currentDateTime();
    return true;
}

bool openFullBackup(_IOSDevice& device)
{
    if (device.loadedAt[_IOSDevice::BackupOpened].isValid() && device.backup)
        return true;
    const QString folder = confinedPath(IOSMobileBackupThread::backupTempDir().absolutePath(), device.uniqueDeviceId);
    try {
        if (folder.isEmpty())
            throw std::runtime_error("Its device's identifier names no folder.");
        if (!openBackup(device, folder))
            return false;
        requireStoredFiles(*device.backup);
    } catch (const std::exception& e) {
        // Kept for later visits only once read: the next visit backs the device up again, and no
        // later run hands the tool this one as a finished backup.
        const QString detail = QString::fromUtf8(e.what());
        qWarning().noquote() << "The backup" << folder << "could not be read:" << detail;
        device.forgetFullBackup();
        if (!folder.isEmpty() && QFileInfo::exists(folder))
            removeDirRecursive(folder);
        throw std::runtime_error(QStringLiteral("The backup made of this device could not be read, so it was not "
                                                "kept: it is incomplete or damaged. Open this page again to make a "
                                                "new backup.\n\nDetails: %1")
                                     .arg(detail)
                                     .toUtf8()
                                     .toStdString());
    }
    device.loadedAt[_IOSDevice::BackupOpened] = QDateTime::currentDateTime();
    return true;
}

QList<_ManifestNode*> callFileRecords(const BackupManifest& backup)
{
    return {backup.callHistoryStoreData ? backup.callHistoryStoreData : backup.callHistoryDb, backup.addressBookDb};
}

QString cacheFolder(const BackupManifest& backup)
{
    const QString root = privateCacheDir();
    if (root.isEmpty())
        return QString();
    // The key is hexadecimal digits only, so it names a folder inside root.
    return QDir(root).absoluteFilePath(backup.cacheKey());
}

} // namespace callstransfer
