#pragma once

#include "AbsMainForm.h"
#include "AbsTreeItemModel.h"
#include "Contact.h"
#include "EntityChange.h"
#include "ItemModelContacts.h"

#include <QItemSelection>
#include <functional>
#include <memory>

class ContactDisplayer;
class LocalContactsDb;
class MyTreeView;
class ProgressForm;
class QLabel;
class QLineEdit;
class QSplitter;
class QThread;
class QToolButton;
class _IOSDevice;

// The contacts page of a device or a local database: a search row, the contact list and its
// count on the left, the card on the right. It opens the source's contacts store (a connected
// device's cache, loaded from the device once per connection; a virtual device's or a local
// database's "contacts.db") and starts every contact command. Changes to the store run inside
// its transactions; on a device page they are also sent to the device before the commit.
// Store errors show the error box and leave the list as it was. GUI thread only; workers run
// under modal progress dialogs while the page reads nothing from the store.
class ContactsMainForm : public AbsMainForm
{
    Q_OBJECT
public:
    ContactsMainForm(AbsTreeItemModel::_ItemNode* sourceNode, AbsTreeItemModel::_ItemNode* devicesRoot,
                     QWidget* parent = nullptr);
    ~ContactsMainForm() override;

    QList<QAction*> toolbarActions() override;

    void reload();
    // The selected rows' contacts, their photo bytes left in the store (the commands below read
    // them).
    QList<pim::_Contact> selectedContacts() const;
    // False when the page reloaded its list (the contact's row, and so the contact, are gone).
    bool editContact(pim::_Contact& contact);
    void backupContacts(const QList<pim::_Contact>& contacts);
    void exportContacts(const QList<pim::_Contact>& contacts);
    void printContacts(const QList<pim::_Contact>& contacts);
    void transferContacts(const QList<pim::_Contact>& contacts);

    LocalContactsDb* contactsStore() const { return store.get(); }
    ItemModelContacts& model() { return contactModel; }

signals:
    void backupFinished(const QString& folderName);

public slots:
    void onContactsTreeItemSelected(const QItemSelection& selected, const QItemSelection& deselected);
    void onContactsTreeItemDoubleClicked(const QModelIndex& index);
    void onBtnSearchPressed();
    void contextMenu();
    void miBackup();
    void miToolbarBackup();
    void miExport();
    void miToolbarExport();
    void miPrint();
    void miToolbarPrint();
    void miAdd();
    void miEdit();
    void miImport();
    void miDelete();
    void miToolbarDelete();
    void miI2I();
    void miToolbarI2I();
    void miDB2I();
    void miToolbarDB2I();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildWidgets();
    void openStore();
    bool isDevicePage() const;
    bool isLocalDbPage() const;
    // "Total:" with the rows the list holds.
    void showCount();
    // The last step of a command that wrote into the local database the page shows: emits
    // backupFinished with its folder name, so the tree counts it again. Nothing for other sources.
    void reportLocalDbWrite();
    _IOSDevice* device() const;
    int deviceCount() const;
    // The selected rows' contacts, else every row's as it is now (edited and added ones included).
    QList<pim::_Contact> selectedOrAll() const;
    void editRow(const QModelIndex& index);
    bool contactMatches(const pim::_Contact& contact, const QString& keyword) const;
    void deleteContacts(const QList<pim::_Contact>& contacts);
    // Runs a store change in a transaction; on a device page the send runs before the commit.
    // False (rolled back, error shown) when anything failed.
    // Sends a change (a contact with its change list, or deleted contacts) to the page's device
    // under a progress dialog without Cancel; true when the device took it. A virtual device's
    // store is the device itself, so nothing is sent.
    bool sendToDevice(const QString& title, pim::_Contact* contact, const QList<_EntityChange>& changes,
                      const QList<pim::_Contact>& deleted);
    bool changeInTransaction(const std::function<void()>& change, const std::function<bool()>& send);
    // The list holds its contacts without their photo bytes: whatever shows, edits or copies a
    // contact reads them first. False (error shown) when the store failed.
    bool readPhotos(QList<pim::_Contact>& contacts);
    bool readPhotos(pim::_Contact& contact);
    // runWorker for a worker that uses the page's store on its thread: meanwhile the list reads
    // no photo from it.
    bool runOnStore(ProgressForm& dialog, QThread& worker);

    AbsTreeItemModel::_ItemNode* sourceNode;
    AbsTreeItemModel::_ItemNode* devicesRoot;
    std::unique_ptr<LocalContactsDb> store;
    bool storeLent = false;
    ItemModelContacts contactModel;

    QSplitter* splitter = nullptr;
    QLineEdit* txtKeyword = nullptr;
    QToolButton* btnSearch = nullptr;
    MyTreeView* treeContacts = nullptr;
    QLabel* lbCount = nullptr;
    ContactDisplayer* wdContactInfo = nullptr;
};

namespace pages {
// Puts the contacts page into the page table for the contacts nodes.
void registerContactsPage();
} // namespace pages
