// The contacts page's tool-bar actions and the list's context menu.
#include "ContactsMainForm.h"

#include <QAction>
#include <QCursor>
#include <QMenu>

namespace {
// One action's description: resource icon path, translation key passed to tr, the member slot it
// triggers, and its starting enabled state.
struct Entry
{
    const char* icon;
    const char* key;
    void (ContactsMainForm::*slot)();
    bool enabled;
};
} // namespace

// A page that is neither a device nor a local database gets no actions. Otherwise the source's own
// entries come first, then the five shared ones, each turned into an action parented to the page.
QList<QAction*> ContactsMainForm::toolbarActions()
{
    QList<Entry> entries;
    if (isDevicePage()) {
        // Device-to-device transfer needs a second device node, hence at least two. A local
        // database needs only one device to transfer to.
        entries << Entry{":res/save-to-database.png", "IDS_MI_TOOLBAR_BACKUP_CONTACTS",
                         &ContactsMainForm::miToolbarBackup, true}
                << Entry{":res/i2i.png", "IDS_MI_TOOLBAR_TRANSFER_I2I", &ContactsMainForm::miToolbarI2I,
                         deviceCount() >= 2};
    } else if (isLocalDbPage()) {
        entries << Entry{":res/db2i.png", "IDS_MI_TOOLBAR_TRANSFER_DB2I", &ContactsMainForm::miToolbarDB2I,
                         deviceCount() >= 1};
    } else {
        return {};
    }
    entries << Entry{":res/mi_export-sms.png", "IDS_MI_TOOLBAR_EXPORT_CONTACTS", &ContactsMainForm::miToolbarExport,
                     true}
            << Entry{":res/mi_print.png", "IDS_MI_TOOLBAR_PRINT_CONTACTS", &ContactsMainForm::miToolbarPrint, true}
            << Entry{":res/new_ct.png", "IDS_MI_NEW_CONTACT", &ContactsMainForm::miAdd, true}
            << Entry{":res/import.png", "IDS_MI_IMPORT", &ContactsMainForm::miImport, true}
            << Entry{":res/mi_delete.png", "IDS_MI_TOOLBAR_DELETE_CONTACTS", &ContactsMainForm::miToolbarDelete, true};
    QList<QAction*> actions;
    for (const Entry& e : std::as_const(entries)) {
        auto* action = new QAction(QIcon(QString::fromLatin1(e.icon)), tr(e.key), this);
        action->setEnabled(e.enabled);
        connect(action, &QAction::triggered, this, e.slot);
        actions << action;
    }
    return actions;
}

void ContactsMainForm::contextMenu()
{
    // No menu opens without a selected contact, nor on a page that is neither a device nor a local
    // database.
    if ((!isDevicePage() && !isLocalDbPage()) || selectedContacts().isEmpty())
        return;
    QList<Entry> entries;
    if (isDevicePage()) {
        entries << Entry{":res/save-to-database.png", "IDS_MI_BACKUP_CONTACTS", &ContactsMainForm::miBackup, true}
                << Entry{":res/i2i.png", "IDS_MI_TRANSFER_I2I", &ContactsMainForm::miI2I, deviceCount() >= 2};
    } else {
        entries << Entry{":res/db2i.png", "IDS_MI_TRANSFER_DB2I", &ContactsMainForm::miDB2I, deviceCount() >= 1};
    }
    // Unlike the tool bar, the menu offers Edit, uses the menu keys, and leaves out New and
    // Import.
    entries << Entry{":res/mi_export-sms.png", "IDS_MI_EXPORT_CONTACTS", &ContactsMainForm::miExport, true}
            << Entry{":res/mi_print.png", "IDS_MI_PRINT", &ContactsMainForm::miPrint, true}
            << Entry{":res/edit.png", "IDS_MI_EDIT", &ContactsMainForm::miEdit, true}
            << Entry{":res/mi_delete.png", "IDS_MI_DELETE", &ContactsMainForm::miDelete, true};
    // The menu lives on the stack. exec blocks at the cursor until an item is chosen or the menu
    // closes, and the actions added to it are destroyed with it.
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("contactsMenu"));
    for (const Entry& e : std::as_const(entries)) {
        QAction* action = menu.addAction(QIcon(QString::fromLatin1(e.icon)), tr(e.key), this, e.slot);
        action->setEnabled(e.enabled);
    }
    menu.exec(QCursor::pos());
}
