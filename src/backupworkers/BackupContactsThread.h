#pragma once

#include "Contact.h"

#include <QList>
#include <QThread>

class LocalContactsDb;
class ProgressForm;

// Backs shown contacts up into a local database's contacts store, in one transaction: each
// contact is saved, or merged into the stored contact of the same full name. Unlike the other
// backups, a cancel keeps the contacts saved so far: it commits them and posts the success text.
// The store and the dialog belong to the caller, who waits for the thread.
class BackupContactsThread : public QThread
{
    Q_OBJECT
public:
    BackupContactsThread(LocalContactsDb* store, const QList<pim::_Contact>& contacts, ProgressForm* dialog,
                         QObject* parent = nullptr);

protected:
    void run() override;

private:
    LocalContactsDb* m_store;
    const QList<pim::_Contact> m_contacts;
    ProgressForm* m_dialog;
};
