#pragma once

#include <Contact.h>
#include <EntityChange.h>

#include <QList>
#include <QThread>

class LocalContactsDb;
class ProgressForm;
class _IOSDevice;

// Sends the edits of one contact, or the deletion of whole contacts, from a device's contact cache
// to the device's sync service ("com.apple.Contacts") in one session, and writes the ids the
// device assigns to new records into the cache, inside the transaction the caller opened (it
// commits only when this run succeeded). At most two requests: the contact record when a change
// touches it, then the item rows and the deletions; a deletion the device never had (no device
// id) is not sent. Reports one progress of 99, then one success (no text) or one error; it never
// reads the dialog's cancel flag. The contact (whose device id it updates), the device record, the
// store and the dialog belong to the caller, who waits for the thread.
class IOSSendChangesThread : public QThread
{
    Q_OBJECT
public:
    IOSSendChangesThread(ProgressForm* dialog, _IOSDevice* device, LocalContactsDb* store, pim::_Contact* contact,
                         const QList<_EntityChange>& changes, const QList<pim::_Contact>& deletedContacts,
                         QObject* parent = nullptr);

protected:
    void run() override;

private:
    _IOSDevice* m_device;
    LocalContactsDb* m_store;
    pim::_Contact* m_contact;
    const QList<_EntityChange> m_changes;
    const QList<pim::_Contact> m_deletedContacts;
    ProgressForm* m_form;
};
