/*
 * Sends one edit of a contact, plus any deleted contacts, in a single sync session. If a change
 * touches the contact record itself, the whole record is sent once, and the returned device id is
 * stored and copied into the contact. Every other change then goes in one request. Added or
 * updated rows go under the contact's device id, keyed by their negated row id. Deleted rows and
 * contacts go under their device ids with an empty-parameter value. New row ids from the device
 * are stored, and the socket is closed on success or, via the catch, before rethrowing.
 */
#include "IOSSendChangesThread.h"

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

// The dialog comes first here, unlike the restore threads. The contact is written through (its
// srcId), so the caller's object receives the new device id.
IOSSendChangesThread::IOSSendChangesThread(ProgressForm* dialog, _IOSDevice* device, LocalContactsDb* store,
                                           pim::_Contact* contact, const QList<_EntityChange>& changes,
                                           const QList<pim::_Contact>& deletedContacts, QObject* parent)
    : QThread(parent), m_device(device), m_store(store), m_contact(contact), m_changes(changes),
      m_deletedContacts(deletedContacts), m_form(dialog)
{
}

void IOSSendChangesThread::run()
{
    int socket = -1;
    guardWorkerRun(m_form, [&] {
        try {
            // Progress is posted once, at 99, before the session opens.
            ProgressForm::postProgress(m_form, QString(), 99, QString());
            const _MobileSyncAnchors anchors(contactsync::kDataClass, QStringLiteral("---"),
                                             mobiledevice_sync_computer_anchor());
            const CFType actions = CFType::fromString(contactsync::kEmptyParameter);
            const CFType deletion = CFType::fromString(contactsync::kEmptyParameter);
            mobiledevice_sync_start(m_device->device, anchors, socket, true);

            bool recordSent = false;
            if (m_contact) {
                // The record is built from m_contact, not from the change, so one send covers all
                // record-level changes and the loop breaks after the first.
                for (const _EntityChange& change : m_changes) {
                    if (!contactsync::belongsToContactRecord(change.type, change.entity))
                        continue;
                    CFType set = CFType::newDictionary();
                    pim::contactToSyncRecord(set, *m_contact);
                    // If the contact yields no record fields, nothing is sent and recordSent stays
                    // false.
                    if (set.dictionaryCount() > 0) {
                        const CFType remap = mobiledevice_sync_process_changes(socket, set, anchors, actions);
                        // The one record sent is the contact; its new id is the only entry.
                        const QList<CFType> keys = remap.isDictionary() ? remap.dictionaryKeys() : QList<CFType>();
                        if (!keys.isEmpty()) {
                            const CFType value = CFType::dictionaryValue(remap, keys.first());
                            if (value.isString()) {
                                m_store->setContactSrcId(m_contact->id, value.toString());
                                m_contact->srcId = value.toString();
                            }
                        }
                        recordSent = true;
                    }
                    break;
                }
            }

            CFType set = CFType::newDictionary();
            for (const _EntityChange& change : m_changes) {
                if (contactsync::belongsToContactRecord(change.type, change.entity))
                    continue;
                // Row additions and updates need m_contact for its device id; without it only
                // deletions are gathered.
                if ((change.action == _EntityChange::ACTION_ADDED || change.action == _EntityChange::ACTION_UPDATED) &&
                    m_contact) {
                    pim::contactItemsToSyncRecords(set, m_contact->srcId, change.type, -change.entity.id,
                                                   change.entity);
                } else if (change.action == _EntityChange::ACTION_DELETED && !change.entity.srcId.isEmpty()) {
                    set.setValue(CFType::fromString(change.entity.srcId), deletion);
                }
            }
            for (const pim::_Contact& deleted : m_deletedContacts)
                if (!deleted.srcId.isEmpty())
                    set.setValue(CFType::fromString(deleted.srcId), deletion);

            // The session is finished only when something was sent; otherwise it is just closed.
            if (set.dictionaryCount() > 0) {
                const CFType remap = mobiledevice_sync_process_changes(socket, set, anchors, actions);
                contactsync::forEachRemap(remap, [&](const QString& key, const QString& value) {
                    const qint64 rowId = contactsync::remappedRowId(key);
                    if (rowId > 0)
                        m_store->setDataSrcId(rowId, value);
                });
                mobiledevice_sync_finish(socket, anchors);
            } else if (recordSent) {
                mobiledevice_sync_finish(socket, anchors);
            }
            mobiledevice_close_socket(socket);
            // Reset so the catch does not close the socket a second time.
            socket = -1;
        } catch (...) {
            if (socket >= 0)
                mobiledevice_close_socket(socket);
            throw;
        }
        // Success is reported with an empty message.
        ProgressForm::postSucceed(m_form, QString());
    });
}
