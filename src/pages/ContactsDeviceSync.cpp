// The contacts page's imports and its writes to devices: transfers and changes sent through a
// device's sync service.
#include "ContactsMainForm.h"

#include "BackupContactsThread.h"
#include "FileDialogs.h"
#include "IOSDevice.h"
#include "IOSLoadContactsThread.h"
#include "IOSRestoreContactsThread.h"
#include "IOSSendChangesThread.h"
#include "ImportContactsToLocalThread.h"
#include "ItemModelMain.h"
#include "ItemNodeType.h"
#include "LocalContactsDb.h"
#include "LocalDbCombineRule.h"
#include "MessageBoxes.h"
#include "MobileDeviceSession.h"
#include "ProgressForm.h"
#include "TargetDeviceChooser.h"
#include "WorkerRun.h"

#include <QDir>

bool ContactsMainForm::sendToDevice(const QString& title, pim::_Contact* contact, const QList<_EntityChange>& changes,
                                    const QList<pim::_Contact>& deleted)
{
    _IOSDevice* target = device();
    // A virtual device's contacts are its folder's store itself: the change is already there.
    if (!target->deviceFolder.isEmpty())
        return true;
    ProgressForm dialog(title, this);
    // The worker never reads the cancel flag: a cancel would roll back the cache while the
    // device kept the change.
    dialog.setCancelEnabled(false);
    IOSSendChangesThread worker(&dialog, target, store.get(), contact, changes, deleted);
    return runOnStore(dialog, worker);
}

void ContactsMainForm::transferContacts(const QList<pim::_Contact>& contacts)
{
    if (!devicesRoot)
        return;
    _IOSDeviceItemNode* chosen = chooseTargetDevice(this, devicesRoot, sourceNode);
    if (!chosen)
        return;
    _IOSDevice* target = &chosen->device;
    // A virtual device has no sync service: refuse before its cache folder or store is made.
    if (!target->device) {
        showExceptionMessage(mobiledevice_no_connection_text());
        return;
    }
    QList<pim::_Contact> sent = contacts;
    if (!readPhotos(sent))
        return;
    // The target's own page uses the device rule; a transfer merges by the local one.
    LocalContactsDb targetStore(target->cacheDir().absoluteFilePath(QStringLiteral("contacts.db")),
                                QSharedPointer<AbsContactCombineRule>(new LocalDbCombineRule));
    bool loaded = false;
    {
        // The target's current contacts first, every time; its stamp stays as it is.
        ProgressForm dialog(QString(), this);
        IOSLoadContactsThread worker(target, &targetStore, &dialog);
        loaded = runWorker(dialog, worker);
    }
    if (loaded) {
        ProgressForm dialog(tr("IDS_TRANSFERING_CONTACTS_TO_IOS"), this);
        IOSRestoreContactsThread worker(target, &targetStore, sent, &dialog);
        (void)runWorker(dialog, worker);
    }
    targetStore.close();
}

void ContactsMainForm::miImport()
{
    if (!store)
        return;
    const QStringList filters{tr("VCard Files(*.vcf)"), tr("CSV Files(*.csv)")};
    QString selected;
    const QString path =
        filedialogs::getOpenFileName(this, QString(), QDir::homePath(), filters.join(QStringLiteral(";;")), &selected);
    if (path.isEmpty())
        return;
    const int format = int(filters.indexOf(selected)) + 1;
    if (format < 1)
        return;
    QList<pim::_Contact> contacts;
    {
        ProgressForm dialog(tr("IDS_LOADING_CONTACTS_FROM_FILE"));
        ImportContactsToLocalThread worker(path, format, &dialog);
        if (!runWorker(dialog, worker))
            return;
        contacts = worker.contacts();
    }
    if (contacts.isEmpty()) {
        showWarningMessage(tr("IDS_FOUND_NO_CONTACTS_IN_THE_FILE"));
        return;
    }
    bool stored = false;
    if (isDevicePage()) {
        ProgressForm dialog(tr("IDS_TRANSFERING_CONTACTS_TO_IOS"), this);
        IOSRestoreContactsThread worker(device(), store.get(), contacts, &dialog);
        (void)runOnStore(dialog, worker);
    } else {
        ProgressForm dialog(tr("IDS_TITLE_BACKUPING_CONTACTS"), this);
        BackupContactsThread worker(store.get(), contacts, &dialog);
        stored = runOnStore(dialog, worker);
    }
    reload();
    if (stored)
        reportLocalDbWrite();
}
