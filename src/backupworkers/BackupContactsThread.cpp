/*
 * Backs the contacts up through a BackupRun that commits on cancel, and counts merges for the
 * success text.
 */
#include "BackupContactsThread.h"

#include "BackupRun.h"
#include "LocalContactsDb.h"

BackupContactsThread::BackupContactsThread(LocalContactsDb* store, const QList<pim::_Contact>& contacts,
                                           ProgressForm* dialog, QObject* parent)
    : QThread(parent), m_store(store), m_contacts(contacts), m_dialog(dialog)
{
}

void BackupContactsThread::run()
{
    // The counter lives in run, and the write and success lambdas that capture it by reference are
    // used only within backup.run below.
    int mergedCount = 0;
    BackupRun backup;
    backup.count = int(m_contacts.size());
    backup.write = [this, &mergedCount](int i) {
        pim::_Contact stored;
        bool merged = false;
        m_store->saveContact(m_contacts.at(i), stored, merged);
        if (merged)
            ++mergedCount;
    };
    backup.title = tr("IDS_IMPORTING_CONTACTS_TO_LOCALDB");
    backup.text = [](int done, int total) { return tr("Contacts:%1/%2").arg(done).arg(total); };
    backup.success = [&mergedCount](int done) {
        if (mergedCount == 0)
            return tr("IDS_SUC_IMPORT_%1_TO_LOCALDB").arg(done);
        // With 10 contacts written and 3 merged, the text reports 7 new and 3 merged.
        return tr("IDS_SUC_IMPORT_%1_TO_LOCALDB_%2_MERGED").arg(done - mergedCount).arg(mergedCount);
    };
    backup.commitOnCancel = true;
    backup.run(*m_store, m_dialog);
}
