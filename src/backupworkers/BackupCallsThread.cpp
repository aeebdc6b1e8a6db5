/*
 * Backs up the shown calls through a BackupRun against the call history store, one call per item.
 */
#include "BackupCallsThread.h"

#include "BackupRun.h"
#include "LocalCallHistoryDb.h"

BackupCallsThread::BackupCallsThread(LocalCallHistoryDb* store, const QList<_CallRecord>& calls, ProgressForm* dialog,
                                     QObject* parent)
    : QThread(parent), m_store(store), m_calls(&calls), m_dialog(dialog)
{
}

void BackupCallsThread::run()
{
    BackupRun backup;
    backup.count = int(m_calls->size());
    backup.write = [this](int i) { m_store->insertCall(m_calls->at(i)); };
    backup.text = [](int done, int total) { return tr("Calls:%1 / %2").arg(done).arg(total); };
    backup.success = [](int done) { return tr("IDS_SUC_BACKUP_%1_CALLS").arg(done); };
    backup.run(*m_store, m_dialog);
}
