#pragma once

#include <CallRecord.h>

#include <QDir>
#include <QList>
#include <QThread>

#include <functional>

class ProgressForm;

// Merges calls into the iOS 8 call store of an unencrypted iTunes backup folder. The store is
// copied to "<store><unix time>.tmp" beside it, its rows and the calls not yet present (by
// unique id) are written back in date order with keys 1..N, and the copy is put into the backup
// with a rewritten Manifest.mbdb; the previous store and index stay beside them under
// time-suffixed names. A failure or a cancel leaves the backup folder as it was and removes the
// copy. Reports to the dialog only; the caller waits for the thread and then reads count.
class IOS8RestoreCallsThread : public QThread
{
    Q_OBJECT
public:
    IOS8RestoreCallsThread(const QList<_CallRecord>& calls, const QDir& backupDir, ProgressForm* form,
                           QObject* parent = nullptr);
    ~IOS8RestoreCallsThread() override;

    // Calls taken into the merge: the length of the list, those already present included.
    int count = 0;

    // Test seam: called on the worker thread before the cancel test of entry k (1..N) of the merge.
    static std::function<void(int)> beforeEntry;

protected:
    void run() override;

private:
    void merge(const QString& workCopy);

    const QList<_CallRecord> m_calls;
    const QDir m_backupDir;
    ProgressForm* m_form;
};
