// The contacts page's commands: delete, back up, export, print, transfer and import.
#include "ContactsMainForm.h"

#include "BackupContactsThread.h"
#include "ContactsPrintPreview.h"
#include "ExportToFileThread.h"
#include "FileDialogs.h"
#include "IOSDevice.h"
#include "ItemNodeType.h"
#include "LocalContactsDb.h"
#include "LocalDbCombineRule.h"
#include "LocalDbSelForm.h"
#include "MessageBoxes.h"
#include "MyTreeView.h"
#include "ProgressForm.h"
#include "WorkerRun.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace {
// Each store gets a rule of its own, held by the shared pointer the store takes.
QSharedPointer<AbsContactCombineRule> localRule()
{
    return QSharedPointer<AbsContactCombineRule>(new LocalDbCombineRule);
}
} // namespace

// Context-menu commands act on the selection only. Their toolbar twins fall back to every row
// through selectedOrAll, so an empty selection gives an empty list here but all contacts there.
void ContactsMainForm::miBackup()
{
    backupContacts(selectedContacts());
}

void ContactsMainForm::miToolbarBackup()
{
    backupContacts(selectedOrAll());
}

void ContactsMainForm::miExport()
{
    exportContacts(selectedContacts());
}

void ContactsMainForm::miToolbarExport()
{
    exportContacts(selectedOrAll());
}

void ContactsMainForm::miPrint()
{
    printContacts(selectedContacts());
}

void ContactsMainForm::miToolbarPrint()
{
    printContacts(selectedOrAll());
}

// The I2I and DB2I commands behave the same way: transferContacts lets the user choose the target
// device.
void ContactsMainForm::miI2I()
{
    transferContacts(selectedContacts());
}

void ContactsMainForm::miToolbarI2I()
{
    transferContacts(selectedOrAll());
}

void ContactsMainForm::miDB2I()
{
    transferContacts(selectedContacts());
}

void ContactsMainForm::miToolbarDB2I()
{
    transferContacts(selectedOrAll());
}

void ContactsMainForm::miAdd()
{
    // editContact fills in the contact's store id only when the contact was stored.
    pim::_Contact contact;
    editContact(contact);
    // The contact has its store id once it is stored.
    if (contact.id != 0)
        reportLocalDbWrite();
}

void ContactsMainForm::miEdit()
{
    editRow(treeContacts->currentIndex());
}

void ContactsMainForm::editRow(const QModelIndex& index)
{
    auto* node = dynamic_cast<ItemModelContacts::_ContactsItemNode*>(contactModel.nodeOf(index));
    if (!node)
        return;
    // A reload frees the row's node: nothing of it may be touched after one.
    if (!editContact(node->contact))
        return;
    // The row's texts and picture are made again from the stored result.
    node->texts.clear();
    node->picture = QImage();
    // Covers every column of the row, so the view asks again for the texts and picture that were
    // just cleared.
    emit contactModel.dataChanged(contactModel.index(index.row(), 0),
                                  contactModel.index(index.row(), contactModel.columnCount() - 1));
}

bool ContactsMainForm::changeInTransaction(const std::function<void()>& change, const std::function<bool()>& send)
{
    try {
        // If the transaction cannot begin, nothing has changed yet; the error is shown and false
        // is returned.
        store->beginTran();
    } catch (const std::exception& e) {
        showExceptionMessage(QString::fromUtf8(e.what()));
        return false;
    }
    try {
        change();
        // The send runs after the change and before the commit. If the device refuses the change,
        // the cache is rolled back so it keeps matching the device. A null send commits right
        // away.
        if (send && !send()) {
            store->endTran(false);
            return false;
        }
        store->endTran(true);
        return true;
    } catch (const std::exception& e) {
        try {
            store->endTran(false);
        } catch (const std::exception&) {
            // The connection is gone; closing it rolled the transaction back.
        }
        showExceptionMessage(QString::fromUtf8(e.what()));
        return false;
    }
}

void ContactsMainForm::deleteContacts(const QList<pim::_Contact>& contacts)
{
    if (!store || !askYesNo(tr("IDS_CONFIRM_DEL_SEL_CONTACTS")))
        return;
    std::function<bool()> send;
    if (isDevicePage())
        send = [this, contacts] { return sendToDevice(tr("IDS_DELETING_CONTACTS_FROM_IOS"), nullptr, {}, contacts); };
    const bool done = changeInTransaction(
        [this, contacts] {
            for (const pim::_Contact& contact : contacts)
                store->deleteContact(contact.id);
        },
        send);
    if (!done)
        return;
    // Reload only after a commit; a failed delete leaves the list as it was.
    reload();
    showInfoMessage(tr("IDS_REMOVE_CONTACTS_SUC"));
    reportLocalDbWrite();
}

void ContactsMainForm::miDelete()
{
    const QList<pim::_Contact> contacts = selectedContacts();
    if (!contacts.isEmpty())
        deleteContacts(contacts);
}

void ContactsMainForm::miToolbarDelete()
{
    const QList<pim::_Contact> contacts = selectedContacts();
    if (!contacts.isEmpty()) {
        deleteContacts(contacts);
        return;
    }
    if (!isLocalDbPage()) {
        // A device's contacts are never deleted all at once.
        showWarningMessage(tr("IDS_PLEASE_SEL_CONTACTS_TO_DELETE_FROM_DEVICE"));
        return;
    }
    if (!store || !askYesNo(tr("IDS_CONFIRM_DEL_ALL_CONTACTS")))
        return;
    try {
        // Deleting every contact of a local database uses the store's removeFile instead of
        // deleting rows one by one; reload then reads from the store after the call.
        store->removeFile();
    } catch (const std::exception& e) {
        showExceptionMessage(QString::fromUtf8(e.what()));
        return;
    }
    showInfoMessage(tr("IDS_DEL_ALL_CONTACTS_SUC"));
    reload();
    reportLocalDbWrite();
}

void ContactsMainForm::backupContacts(const QList<pim::_Contact>& contacts)
{
    QString proposed = isDevicePage() ? device()->deviceName : QString();
    proposed.remove(QRegularExpression(QStringLiteral("[\\\\/:*?\"<>|]+")));
    proposed += QStringLiteral("-backup");
    LocalDbSelForm chooser(this, proposed);
    if (chooser.exec() != QDialog::Accepted)
        return;
    QList<pim::_Contact> copied = contacts;
    // Photos are read into a copy before the target store is opened, so nothing is written when
    // the read fails.
    if (!readPhotos(copied))
        return;
    LocalContactsDb target(chooser.selectedDir.absoluteFilePath(QStringLiteral("contacts.db")), localRule());
    {
        ProgressForm dialog(tr("IDS_TITLE_BACKUPING_CONTACTS"), this);
        chooser.keepNewWhenSucceeded(dialog);
        BackupContactsThread worker(&target, copied, &dialog);
        if (runWorker(dialog, worker))
            emit backupFinished(chooser.selectedDir.dirName());
    }
    // The target store is closed only after the dialog's scope ends and the worker is done with
    // it.
    target.close();
}

void ContactsMainForm::exportContacts(const QList<pim::_Contact>& contacts)
{
    struct Format
    {
        const char* filter;
        const char* suffix;
        int code;
    };
    static const Format formats[] = {
        {"VCard Files(*.vcf)", ".vcf", 1},  {"CSV Files(*.csv)", ".csv", 2},  {"Text Files(*.txt)", ".txt", 3},
        {"HTML files(*.html)", ".html", 4}, {"Word files(*.doc)", ".doc", 4}, {"PDF files(*.pdf)", ".pdf", 5},
    };
    QStringList filters;
    // The filters pass through tr, so indexOf matches the translated filter text the dialog
    // returns. HTML and Word share export code 4.
    for (const Format& f : formats)
        filters << tr(f.filter);
    const QString proposed = QDir::home().filePath(
        QStringLiteral("contacts(%1)").arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss"))));
    QString selected;
    QString path =
        filedialogs::getSaveFileName(this, QString(), proposed, filters.join(QStringLiteral(";;")), &selected);
    if (path.isEmpty())
        return;
    const int position = int(filters.indexOf(selected));
    if (position < 0)
        return;
    // A suffix is added only when the path has none. The proposed name has no dot, so keeping it
    // with the CSV filter (position 1) appends ".csv" and exports with code 2.
    if (QFileInfo(path).suffix().isEmpty())
        path += QString::fromLatin1(formats[position].suffix);
    QList<pim::_Contact> exported = contacts;
    if (!readPhotos(exported))
        return;
    ProgressForm dialog(tr("IDS_STARTING_EXPORT_CONTACTS_TO_FILE"), this);
    ExportToFileThread worker(exported, formats[position].code, path, &dialog);
    (void)runWorker(dialog, worker);
}

void ContactsMainForm::printContacts(const QList<pim::_Contact>& contacts)
{
    QList<pim::_Contact> printed = contacts;
    // The preview opens only when every photo was read; otherwise the error box has already been
    // shown.
    if (readPhotos(printed))
        ContactsPrintPreview::print(printed);
}
