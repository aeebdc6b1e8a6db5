#pragma once

#include "CallRecord.h"

#include <QList>
#include <QThread>

class LocalCallHistoryDb;
class ProgressForm;

// Backs shown calls up into a local database's call history store, in one transaction; a call
// already stored (same hash) is left as it is. Reads the caller's list in place: the caller keeps
// it alive and unchanged until the thread has finished. Reports to the dialog only; a cancel
// rolls back silently.
class BackupCallsThread : public QThread
{
    Q_OBJECT
public:
    BackupCallsThread(LocalCallHistoryDb* store, const QList<_CallRecord>& calls, ProgressForm* dialog,
                      QObject* parent = nullptr);

protected:
    void run() override;

private:
    LocalCallHistoryDb* m_store;
    const QList<_CallRecord>* m_calls;
    ProgressForm* m_dialog;
};
