#pragma once

#include <Contact.h>

#include <QList>
#include <QThread>

#include <functional>

class LocalContactsDb;
class ProgressForm;
class _IOSDevice;

// Writes contacts to a connected device through its sync service ("com.apple.Contacts"). Each
// contact is first stored into the device's contact cache, merged into the cached contact of the
// same full name; what the cache reports as written then goes to the device, and the ids the
// device assigns are written back into the cache, so later changes address the same records.
// The work runs in batches of at most 10 contacts: one cache transaction and at most one sync
// session each, so a failure or a cancel loses only the batch under way (rolled back in the cache
// and never finished on the device); earlier batches stay committed on both sides.
// Reports progress per contact and exactly one success or error; a cancel (seen before each
// request to the device) ends it with no report. The device record, the store and the dialog
// belong to the caller, who waits for the thread.
class IOSRestoreContactsThread : public QThread
{
    Q_OBJECT
public:
    IOSRestoreContactsThread(_IOSDevice* device, LocalContactsDb* store, const QList<pim::_Contact>& contacts,
                             ProgressForm* dialog, QObject* parent = nullptr);

    // Test seam: called on the worker thread just before each cancel test, numbered from 1 over
    // the whole run (the session start, each request and the finish of every batch).
    static std::function<void(int)> beforeCancelPoint;

protected:
    void run() override;

private:
    void sendBatch(int& socket, int first, int count);
    void cancelPoint();

    _IOSDevice* m_device;
    LocalContactsDb* m_store;
    const QList<pim::_Contact> m_contacts;
    ProgressForm* m_form;
    int m_total = 0;
    int m_processed = 0;
    int m_merged = 0;
    bool m_inTransaction = false;
    int m_cancelPoints = 0;
};
