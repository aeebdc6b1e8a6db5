/*
 * Loads a device's contacts over its sync session into the local contacts store. run fetches every
 * record set of the contacts data class first, then hands syncload::replaceStore a removal of the
 * store file and storeRecords. storeRecords makes two passes over the fetched sets, contact
 * records and then item records, and links items to contacts through a map of record id to stored
 * contact id. Progress and success are posted to the dialog inside guardWorkerRun.
 */
#include "IOSLoadContactsThread.h"

#include <CFType.h>
#include <IOSDevice.h>
#include <LocalContactsDb.h>
#include <ProgressForm.h>
#include <SyncContactFormat.h>
#include <SyncContactRecords.h>
#include <WorkerRun.h>

#include <QMap>

// Shared by every instance and passed to replaceStore on each run.
syncload::StageHook IOSLoadContactsThread::stageHookForTest;

namespace {

bool isContactRecord(const CFType& record)
{
    // An exact comparison with the table's contact record name, letter case included.
    return CFType::value(record, pim::kSyncEntityNameKey).toString() == pim::syncContactRecordFormat().name;
}

// Every contact record of every set first, then the items: the device may send an item before
// its contact, in the same set or in an earlier one. Lookups never add to the map, so an item
// whose contact never comes is simply not stored.
void storeRecords(LocalContactsDb& store, const QList<CFType>& recordSets)
{
    QMap<QString, qint64> contactIds;
    for (const CFType& records : recordSets) {
        for (const CFType& key : records.dictionaryKeys()) {
            const CFType record = CFType::dictionaryValue(records, key);
            if (!isContactRecord(record))
                continue;
            const QString recordId = key.toString();
            QList<QPair<int, pim::_Entity>> rows = pim::contactRowsFromSyncRecord(record, recordId);
            pim::_Contact contact(0, recordId, pim::syncContactFullName(rows));
            store.insertContact(contact);
            // The map keeps the id that insertContact left in contact; item records are matched
            // against it in the second pass.
            contactIds.insert(recordId, contact.id);
            for (auto& row : rows)
                store.insertDataRow(contact.id, row.first, row.second);
        }
    }
    for (const CFType& records : recordSets) {
        for (const CFType& key : records.dictionaryKeys()) {
            const CFType record = CFType::dictionaryValue(records, key);
            int rowType = 0;
            pim::_Entity row;
            if (!pim::itemFromSyncRecord(record, key.toString(), rowType, row))
                continue;
            const CFType contacts = CFType::value(record, pim::kSyncContactKey);
            for (int i = 0; i < contacts.arrayCount(); ++i) {
                // Ids not in the map read as 0 and are skipped; an item naming several contacts is
                // stored once under each.
                const qint64 contactId = contactIds.value(CFType::arrayValue(contacts, i).toString(), 0);
                if (contactId <= 0)
                    continue;
                // A fresh copy for each contact, so whatever insertDataRow does to the row it gets
                // does not carry over to the next contact.
                pim::_Entity copy = row;
                store.insertDataRow(contactId, rowType, copy);
            }
        }
    }
}

} // namespace

IOSLoadContactsThread::IOSLoadContactsThread(_IOSDevice* device, LocalContactsDb* store, ProgressForm* dialog,
                                             QObject* parent)
    : QThread(parent), m_device(device), m_store(store), m_dialog(dialog)
{
}

void IOSLoadContactsThread::run()
{
    guardWorkerRun(m_dialog, [&] {
        ProgressForm::postProgress(m_dialog, tr("IDS_LOADING_IOS_DEVICE_CONTACTS"), 99, QString());
        // The whole fetch ends before replaceStore is entered, so the store is never removed on
        // the strength of a partial fetch.
        const QList<CFType> recordSets = syncload::fetchAllRecords(
            m_device->device, QStringLiteral("com.apple.Contacts"), QStringLiteral("Contacts"), m_dialog);
        syncload::replaceStore(
            *m_store, [&] { m_store->removeFile(); }, [&] { storeRecords(*m_store, recordSets); }, stageHookForTest);
        ProgressForm::postSucceed(m_dialog, QString());
    });
}
