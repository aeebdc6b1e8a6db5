/*
 * Runs the contact restore in batches of 10. Each sendBatch opens a store transaction, saves every
 * contact of the batch and collects the rows the store reports as written. If any rows exist, it
 * opens one sync session: contacts needing a record go first, then their rows, 20 contacts per
 * request, and device ids are written back into the store. m_inTransaction and the socket passed
 * by reference let run's catch roll back the open transaction and close the socket before
 * rethrowing. Cancel is tested only at cancelPoint, which also feeds the test hook.
 */
#include "IOSRestoreContactsThread.h"

#include <CFType.h>
#include <ContactSyncIds.h>
#include <IOSDevice.h>
#include <LocalContactsDb.h>
#include <MobileSync.h>
#include <MobileSyncAnchors.h>
#include <ProgressForm.h>
#include <ServiceSocket.h>
#include <SyncContactRecords.h>
#include <WorkerRun.h>

#include <QMap>

#include <exception>

// Test hook; does nothing unless a test assigns it.
std::function<void(int)> IOSRestoreContactsThread::beforeCancelPoint;

namespace {

// Contacts per store transaction and per sync session.
const int kBatchSize = 10;
// Contacts per process-changes request within one session.
const int kContactsPerRequest = 20;

using RowsByType = LocalContactsDb::RowsByType;

// A later store of the same contact rewrites some rows again: those keep their later value, the
// others stay, so every row the batch wrote is sent.
void uniteRows(RowsByType& into, const RowsByType& rows)
{
    for (auto it = rows.cbegin(); it != rows.cend(); ++it) {
        QList<pim::_Entity>& list = into[it.key()];
        for (const pim::_Entity& row : it.value()) {
            // Rows match by id; a repeat replaces the earlier value in place, keeping its position
            // in the list.
            auto same = std::find_if(list.begin(), list.end(), [&](const pim::_Entity& r) { return r.id == row.id; });
            if (same != list.end())
                *same = row;
            else
                list.append(row);
        }
    }
}

// True when any changed row is of a kind contactsync places in the contact record itself, which
// forces the whole record to be sent.
bool needsContactRecord(const RowsByType& rows)
{
    for (auto it = rows.cbegin(); it != rows.cend(); ++it)
        for (const pim::_Entity& row : it.value())
            if (contactsync::belongsToContactRecord(it.key(), row))
                return true;
    return false;
}

} // namespace

IOSRestoreContactsThread::IOSRestoreContactsThread(_IOSDevice* device, LocalContactsDb* store,
                                                   const QList<pim::_Contact>& contacts, ProgressForm* dialog,
                                                   QObject* parent)
    : QThread(parent), m_device(device), m_store(store), m_contacts(contacts), m_form(dialog)
{
}

void IOSRestoreContactsThread::cancelPoint()
{
    if (beforeCancelPoint)
        beforeCancelPoint(++m_cancelPoints);
    throwIfCanceled(m_form);
}

void IOSRestoreContactsThread::run()
{
    // State resets per run; socket lives outside the lambda so the catch below can close it.
    m_total = int(m_contacts.size());
    m_processed = 0;
    m_merged = 0;
    m_inTransaction = false;
    m_cancelPoints = 0;
    int socket = -1;
    guardWorkerRun(m_form, [&] {
        ProgressForm::postProgress(m_form, tr("IDS_SENDING_CONTACTS"), 0, QString());
        try {
            // Each call advances m_processed by count, so batches run 10, 10, ... then the
            // remainder.
            while (m_processed < m_total)
                sendBatch(socket, m_processed, std::min(kBatchSize, m_total - m_processed));
        } catch (...) {
            // Rolls back a batch that failed mid-transaction. If endTran throws, the store is
            // closed instead; either way the original exception is rethrown to guardWorkerRun.
            if (m_inTransaction) {
                m_inTransaction = false;
                try {
                    m_store->endTran(false);
                } catch (const std::exception&) {
                    m_store->close(); // which drops the transaction all the same
                }
            }
            if (socket >= 0)
                mobiledevice_close_socket(socket);
            throw;
        }
        // m_processed - m_merged counts the contacts not merged into an existing cached one.
        if (m_merged < 1)
            ProgressForm::postSucceed(m_form, tr("IDS_SUC_TRANSFER_%1_CONTACTS_TO_IOS").arg(m_processed));
        else
            ProgressForm::postSucceed(
                m_form, tr("IDS_SUC_TRANSFER_%1_CONTACTS_TO_IOS_MERGED_%2").arg(m_processed - m_merged).arg(m_merged));
    });
}

void IOSRestoreContactsThread::sendBatch(int& socket, int first, int count)
{
    m_store->beginTran();
    // Set right after beginTran so any later throw is rolled back by run.
    m_inTransaction = true;

    QMap<qint64, RowsByType> changedRows; // by stored contact id
    QMap<qint64, QString> deviceIds;
    QMap<qint64, pim::_Contact> latest; // the last stored value of each contact
    QList<qint64> storedOrder;
    for (int i = first; i < first + count; ++i) {
        ++m_processed;
        // Example: contact 3 of 40 gives 7 percent (7.5 truncated by the int cast).
        ProgressForm::postProgress(m_form, QString(), int(m_processed * 100.0 / m_total),
                                   QStringLiteral("Contacts: %1/%2").arg(m_processed).arg(m_total));
        pim::_Contact stored;
        bool wasMerged = false;
        // saveContact fills stored with the cached contact's id and device id, and returns the
        // rows it wrote, grouped by type. An empty result means nothing changed, so that contact
        // is not sent.
        const RowsByType rows = m_store->saveContact(m_contacts.at(i), stored, wasMerged);
        if (wasMerged)
            ++m_merged;
        if (rows.isEmpty())
            continue;
        // Two inputs merged into one cached contact share a stored id. storedOrder keeps its first
        // appearance, while latest keeps its last value.
        if (!latest.contains(stored.id))
            storedOrder.append(stored.id);
        latest.insert(stored.id, stored);
        deviceIds.insert(stored.id, stored.srcId);
        uniteRows(changedRows[stored.id], rows);
    }

    // A contact the device does not know yet goes as a record too, whatever rows changed: its
    // rows can only be keyed by the id the device gives it.
    QList<pim::_Contact> records;
    for (qint64 id : storedOrder)
        if (deviceIds.value(id).isEmpty() || needsContactRecord(changedRows.value(id)))
            records.append(latest.value(id));

    // No session is opened when the batch wrote nothing.
    if (!records.isEmpty() || !changedRows.isEmpty()) {
        const _MobileSyncAnchors anchors(contactsync::kDataClass, QStringLiteral("---"),
                                         mobiledevice_sync_computer_anchor());
        const CFType actions = CFType::fromString(contactsync::kEmptyParameter);
        cancelPoint();
        // The socket is opened here; until it is closed below, run's catch owns closing it.
        mobiledevice_sync_start(m_device->device, anchors, socket, true);

        for (int at = 0; at < records.size(); at += kContactsPerRequest) {
            cancelPoint();
            CFType set = CFType::newDictionary();
            for (const pim::_Contact& contact : records.mid(at, kContactsPerRequest))
                pim::contactToSyncRecord(set, contact);
            const CFType remap = mobiledevice_sync_process_changes(socket, set, anchors, actions);
            // Each new device id is stored at once and kept in deviceIds, so the rows sent next
            // are keyed to it.
            contactsync::forEachRemap(remap, [&](const QString& key, const QString& value) {
                const qint64 id = contactsync::remappedContactId(key);
                if (id <= 0)
                    return;
                qDebug("IOS Sync, cid:%d => %s", int(id), value.toLocal8Bit().constData());
                m_store->setContactSrcId(id, value);
                deviceIds.insert(id, value);
            });
        }

        // Rows go per contact in ascending stored id, 20 contacts per request, each under its
        // contact's device id with the negated row id as its temporary key.
        const QList<qint64> ids = changedRows.keys();
        for (int at = 0; at < ids.size(); at += kContactsPerRequest) {
            cancelPoint();
            CFType set = CFType::newDictionary();
            for (qint64 id : ids.mid(at, kContactsPerRequest)) {
                const RowsByType& rows = changedRows[id];
                for (auto it = rows.cbegin(); it != rows.cend(); ++it)
                    for (const pim::_Entity& row : it.value())
                        pim::contactItemsToSyncRecords(set, deviceIds.value(id), it.key(), -row.id, row);
            }
            // A chunk whose rows produced no sync records is not requested.
            if (set.dictionaryCount() < 1)
                continue;
            const CFType remap = mobiledevice_sync_process_changes(socket, set, anchors, actions);
            contactsync::forEachRemap(remap, [&](const QString& key, const QString& value) {
                const qint64 rowId = contactsync::remappedRowId(key);
                if (rowId <= 0)
                    return;
                qDebug("IOS Sync, ent:%s => %s", qPrintable(key), qPrintable(value));
                m_store->setDataSrcId(rowId, value);
            });
        }

        // Finish and close precede endTran(true), so the store commits only after the device
        // session is done. Resetting socket to -1 keeps the catch from closing it again.
        cancelPoint();
        mobiledevice_sync_finish(socket, anchors);
        mobiledevice_close_socket(socket);
        socket = -1;
    }

    m_store->endTran(true);
    m_inTransaction = false;
}
