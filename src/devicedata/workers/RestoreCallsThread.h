#pragma once

#include <CallRecord.h>

#include <QDir>
#include <QList>
#include <QThread>

#include <functional>

class ProgressForm;

// Merges calls into the iOS 5 to 7 call database of an unencrypted iTunes backup folder. The
// work folder holds the backup's call database (and its address book, for the person of each new
// row) under their backup file names; the merge runs on copies of them in a temporary folder
// inside it, removed whatever the outcome, so the work folder's files stay as they are. The
// merged copy is put into the backup with a rewritten Manifest.mbdb; the previous database and
// index stay beside them under time-suffixed names. A failure or a cancel leaves the backup
// folder as it was. Reports to the dialog only; the caller waits and then reads count.
class RestoreCallsThread : public QThread
{
    Q_OBJECT
public:
    RestoreCallsThread(const QList<_CallRecord>& calls, const QDir& workDir, const QDir& backupDir, ProgressForm* form,
                       QObject* parent = nullptr);
    ~RestoreCallsThread() override;

    // Calls handled before the end or the cancel.
    int count = 0;

    // Test seam: called on the worker thread before the cancel test of call k (1..N).
    static std::function<void(int)> beforeCall;

protected:
    void run() override;

private:
    const QList<_CallRecord> m_calls;
    const QDir m_workDir;
    const QDir m_backupDir;
    ProgressForm* m_form;
};
