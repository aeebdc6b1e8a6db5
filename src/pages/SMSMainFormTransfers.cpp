// The messages page's transfers: onto another device (a fresh full backup of it, merged and
// restored) and into an iTunes backup on this computer.
#include "SMSMainForm.h"

#include "TargetDeviceChooser.h"

#include <BackupChecks.h>
#include <BackupManifest.h>
#include <IOS6MessageDb.h>
#include <IOS6RestoreMessagesThread.h>
#include <IOSMobileBackupThread.h>
#include <IOSMobileRestoreThread.h>
#include <ITunesCacheSMSThread.h>
#include <ItemModelMain.h>
#include <ItemNodeType.h>
#include <LoadItunesBackupDlg.h>
#include <MessageBoxes.h>
#include <MobileDeviceSession.h>
#include <MobileDeviceTypes.h>
#include <ProgressForm.h>
#include <WorkerRun.h>

#include <QUrl>

#include <memory>
#include <stdexcept>

namespace {

// False, after an error box, when the target can take no backup or restore now: a virtual device
// has no connection, and the handle of one unplugged since it was listed says it is gone.
bool targetConnected(const _IOSDevice& target)
{
    const QString name = plainTextToHtml(target.deviceName);
    if (!target.deviceFolder.isEmpty() || !target.device) {
        showMessageBox(QMessageBox::Critical, SMSMainForm::tr("IDS_TRANSFER_TARGET_IS_VIRTUAL_%1").arg(name),
                       QMessageBox::Ok);
        return false;
    }
    // Only a removed device is refused here; other session faults are the later steps' to report.
    QString error;
    const int code = mobiledevice_connect_session(target.device, error);
    if (code == 0)
        mobiledevice_end_session(target.device);
    if (code == int(kAMDDeviceGoneError)) {
        showMessageBox(QMessageBox::Critical, SMSMainForm::tr("IDS_TRANSFER_TARGET_NOT_CONNECTED_%1").arg(name),
                       QMessageBox::Ok);
        return false;
    }
    return true;
}

} // namespace

void SMSMainForm::miMMSI2I()
{
    transferMessagesToDevice(selectedMessages());
}
void SMSMainForm::miHandleI2I()
{
    transferMessagesToDevice(listedMessages());
}
void SMSMainForm::miToolbarI2I()
{
    transferMessagesToDevice(toolbarMessages());
}
void SMSMainForm::miMMSDB2I()
{
    transferMessagesToDevice(selectedMessages());
}
void SMSMainForm::miHandleDB2I()
{
    transferMessagesToDevice(listedMessages());
}
void SMSMainForm::miToolbarDB2I()
{
    transferMessagesToDevice(toolbarMessages());
}
void SMSMainForm::miMMS2Itunes()
{
    exportMessagesToItunesBackup(selectedMessages());
}
void SMSMainForm::miHandle2Itunes()
{
    exportMessagesToItunesBackup(listedMessages());
}

// Device removals wait while a modal widget is open and nothing here spins an event loop outside
// one, so the chosen node outlives this call.
void SMSMainForm::transferMessagesToDevice(const MsgMessageList& messages)
{
    if (!m_devicesRoot)
        return;
    _IOSDeviceItemNode* chosen = chooseTargetDevice(this, m_devicesRoot, m_source);
    if (!chosen)
        return;
    _IOSDevice& target = chosen->device;

    const QList<int> version = target.parseVersion();
    if (!version.isEmpty() && version.first() <= 5) {
        showWarningMessage(tr("Failed to recover. Only iOS 6 or above is supported."));
        return;
    }
    if (!targetConnected(target) || !checkBackupSettings(target, true, true))
        return;
    if (!target.productType.startsWith(QLatin1String("iPhone"), Qt::CaseInsensitive) &&
        !askYesNo(tr("You can recover iMessage only to an iPad/iPod. Want to continue?")))
        return;
    const QString help = QString::fromLatin1(QUrl(IOSMobileRestoreThread::findMyIphoneHelpUrl()).toEncoded());
    if (!askYesNo(tr("IDS_RESTORE_IOS_TIPS_FIND_MY_IPHONE_MUST_OFF").arg(help.toHtmlEscaped())))
        return;
    // The questions left time to unplug it.
    if (!targetConnected(target))
        return;

    QDir root;
    bool backedUp = false;
    {
        ProgressForm dialog(QString(), this);
        IOSMobileBackupThread worker(&target, &dialog);
        root = worker.backupRoot();
        backedUp = runWorker(dialog, worker);
    }
    // The fresh backup overwrote (or a failed one removed) the folder the target's pages opened.
    target.forgetFullBackup();
    if (!backedUp)
        return;

    BackupManifest backup(root.filePath(target.uniqueDeviceId), this);
    try {
        backup.loadManifestPlist();
        // Its settings query may have failed and let an encrypting device through.
        if (!refuseEncryptedBackup(backup))
            return;
        if (!loadBackupIndex(backup))
            return;
    } catch (const std::exception& e) {
        showExceptionMessage(QString::fromUtf8(e.what()));
        return;
    }
    int restored = 0;
    int unresolved = 0;
    {
        ProgressForm cacheDialog(QString(), this);
        ITunesCacheSMSThread cache(&backup, &cacheDialog);
        if (!runWorker(cacheDialog, cache))
            return;
        std::unique_ptr<IOS6MessageDb> db;
        try {
            db = std::make_unique<IOS6MessageDb>(cache.cacheDir(), target.mcc, false);
        } catch (const std::exception& e) {
            showExceptionMessage(QString::fromUtf8(e.what()));
            return;
        }
        ProgressForm dialog(QString(), this);
        IOS6RestoreMessagesThread merge(target.mcc, messages, db.get(), backup.dir, &dialog);
        if (!runWorker(dialog, merge))
            return;
        restored = merge.restoredCount;
        unresolved = merge.unresolvedChatCount;
    }
    {
        ProgressForm dialog(QString(), this);
        IOSMobileRestoreThread worker(&target, root, &dialog);
        if (!runWorker(dialog, worker))
            return;
    }
    if (unresolved > 0)
        showInfoMessage(tr("IDS_SUC_RESTORE_%1_MESSAGES_TO_IOS_%2_UNKNOWN_NUMBER").arg(restored).arg(unresolved));
    else
        showInfoMessage(tr("IDS_SUC_RESTORE_%1_MESSAGES_TO_IOS").arg(restored));
}

void SMSMainForm::exportMessagesToItunesBackup(const MsgMessageList& messages)
{
    QSharedPointer<BackupManifest> backup;
    {
        LoadItunesBackupDlg chooser(this);
        if (chooser.exec() != QDialog::Accepted || !chooser.selectedBackup)
            return;
        backup = chooser.selectedBackup;
    }
    if (backup->info.isEncrypted) {
        showWarningMessage(
            tr("Failed to export SMS to iTunes backup because your current iTunes backup is encrypted."));
        return;
    }
    try {
        if (!loadBackupIndex(*backup))
            return;
    } catch (const std::exception& e) {
        showExceptionMessage(QString::fromUtf8(e.what()));
        return;
    }
    ProgressForm cacheDialog(QString(), this);
    ITunesCacheSMSThread cache(backup.data(), &cacheDialog);
    if (!runWorker(cacheDialog, cache))
        return;
    std::unique_ptr<IOS6MessageDb> db;
    try {
        db = std::make_unique<IOS6MessageDb>(cache.cacheDir(), QString(), false);
    } catch (const std::exception& e) {
        showExceptionMessage(QString::fromUtf8(e.what()));
        return;
    }
    ProgressForm dialog(QString(), this);
    IOS6RestoreMessagesThread merge(QString(), messages, db.get(), backup->dir, &dialog);
    if (runWorker(dialog, merge))
        showInfoMessage(tr("Successfully exported %1 SMS.").arg(merge.restoredCount));
}
