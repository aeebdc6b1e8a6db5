// Adding and editing a contact on the contacts page.
#include "ContactsMainForm.h"

#include "ContactDisplayer.h"
#include "ContactOps.h"
#include "EditContactForm.h"
#include "EntityType.h"
#include "LocalContactsDb.h"
#include "MessageBoxes.h"
#include "MyTreeView.h"
#include "SyncContactRecords.h"

namespace {
// A company card's listed name: its company, as the device loader names it, else its name row's.
QString companyCardName(const pim::_Contact& contact)
{
    QList<QPair<int, pim::_Entity>> rows;
    for (int type : {pim::ENTITY_NAME, pim::ENTITY_ORGANIZATION}) {
        const QList<pim::_Entity> stored = contact.entities.value(type);
        if (!stored.isEmpty())
            rows.append({type, stored.first()});
    }
    return pim::syncContactFullName(rows);
}
} // namespace

bool ContactsMainForm::editContact(pim::_Contact& contact)
{
    if (!store)
        return true;
    const bool isNew = contact.id == 0;
    // The editor shows the photo and keeps it unless the user removes it: it needs the bytes.
    if (!isNew && !readPhotos(contact))
        return true;
    QList<_EntityChange> changes;
    {
        EditContactForm dialog(&contact, isNew ? store.get() : nullptr, nullptr);
        if (dialog.exec() != QDialog::Accepted)
            return true;
        changes = dialog.getChanges(store->rule().data(), contact);
    }
    if (changes.isEmpty())
        return true;

    pim::_Contact working = contact;
    const bool companyCard = !isNew && pim::isCompanyCard(contact);
    auto change = [&] {
        if (isNew) {
            for (const _EntityChange& c : std::as_const(changes)) {
                if (c.action == _EntityChange::ACTION_ADDED && c.type == pim::ENTITY_NAME) {
                    contact.fullName = pim::fullName(c.entity);
                    break;
                }
            }
            store->insertContact(contact);
            working.id = contact.id;
            working.srcId = contact.srcId;
            working.fullName = contact.fullName;
        }
        bool renamed = false;
        // An added row gets its id in the change list itself: the device keys the new record by
        // that id and answers with the device id the cache keeps for it.
        for (_EntityChange& c : changes) {
            pim::_Entity& row = c.entity;
            switch (c.action) {
            case _EntityChange::ACTION_UPDATED:
                store->updateDataRow(c.type, row);
                if (c.type == pim::ENTITY_NAME) {
                    working.fullName = pim::fullName(row);
                    store->updateContact(working);
                }
                break;
            case _EntityChange::ACTION_DELETED:
                store->deleteData(row.id);
                break;
            case _EntityChange::ACTION_ADDED:
                store->insertDataRow(working.id, c.type, row);
                break;
            default:
                break;
            }
            renamed = renamed || c.type == pim::ENTITY_NAME || c.type == pim::ENTITY_ORGANIZATION;
        }
        if (companyCard && renamed) {
            const QString name = companyCardName(store->getContact(working.id));
            if (name != working.fullName) {
                working.fullName = name;
                store->updateContact(working);
            }
        }
        if (isDevicePage())
            working = store->getContact(working.id);
    };
    std::function<bool()> send;
    if (isDevicePage())
        send = [&] { return sendToDevice(tr("IDS_SENGING_CHANGES_TO_IOS_DEVICE"), &working, changes, {}); };
    if (!changeInTransaction(change, send)) {
        if (isNew)
            contact.id = 0;
        if (isDevicePage()) {
            reload();
            return false;
        }
        return true;
    }
    try {
        contact = store->getContact(contact.id);
    } catch (const std::exception& e) {
        // Committed already: the list is read again so it shows what the store holds.
        showExceptionMessage(QString::fromUtf8(e.what()));
        reload();
        return false;
    }
    if (isNew) {
        auto* node = contactModel.addContact(contact);
        treeContacts->setCurrentIndex(contactModel.indexOfNode(node));
        // The list was not read again: the count follows the row added.
        showCount();
    }
    // The card follows the list: another row clicked while the editor closed keeps its own card.
    const auto* current = dynamic_cast<ItemModelContacts::_ContactsItemNode*>(
        contactModel.nodeOf(treeContacts->currentIndex()));
    if (current && current->contact.id == contact.id)
        wdContactInfo->showContact(contact);
    return true;
}
