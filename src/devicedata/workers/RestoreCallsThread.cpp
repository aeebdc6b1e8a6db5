/*
 * Merges calls on a worker thread. run copies the call databases from the work folder into a
 * temporary folder and folds any write-ahead log into the chosen file. It then saves every call
 * inside one transaction and hands the merged file to callrestore::placeMerged, which writes it
 * into the backup through the BackupFilePlacer. The placer's first write checks for a cancel, so a
 * cancel that comes after the merge still stops before the backup changes. count is shared with
 * the waiting caller, and the static beforeCall lets a test act before each call.
 */
#include "RestoreCallsThread.h"

#include "CallRestoreSteps.h"

#include <BackupFilePlacer.h>
#include <IOSCallHistoryDb.h>
#include <ProgressForm.h>
#include <WorkerRun.h>

#include <QFile>
#include <QTemporaryDir>

#include <stdexcept>

// Empty by default, so run calls it only when a test has set it.
std::function<void(int)> RestoreCallsThread::beforeCall;

namespace {

[[noreturn]] void fail(const QString& text)
{
    throw std::runtime_error(text.toUtf8().toStdString());
}

} // namespace

RestoreCallsThread::RestoreCallsThread(const QList<_CallRecord>& calls, const QDir& workDir, const QDir& backupDir,
                                       ProgressForm* form, QObject* parent)
    : QThread(parent), m_calls(calls), m_workDir(workDir), m_backupDir(backupDir), m_form(form)
{
}

RestoreCallsThread::~RestoreCallsThread() = default;

void RestoreCallsThread::run()
{
    // Reset first, so a reused thread never reports the previous run's count, even when the call
    // list is empty.
    count = 0;
    // An empty list is reported as an error, not a success, and nothing is touched.
    if (m_calls.isEmpty()) {
        ProgressForm::postError(m_form, tr("IDS_NO_CALLS_TO_RESTORE"));
        return;
    }
    guardWorkerRun(m_form, [this] {
        BackupFilePlacer placer(m_backupDir);
        placer.beforeFirstWrite = [this] { throwIfCanceled(m_form); };

        // The merge runs on copies: a run that fails after its commit must not leave merged calls
        // in the work folder, where the next run would take them for the backup's own.
        QTemporaryDir temp(m_workDir.filePath(QStringLiteral("merge-XXXXXX")));
        // temp removes its folder when it leaves scope, on success or on a throw. A folder that
        // cannot be created ends the run before any copy is made.
        if (!temp.isValid())
            fail(QStringLiteral("can not create %1: %2").arg(temp.path(), temp.errorString()));
        const QDir tempDir(temp.path());
        for (const QString& id :
             {IOSCallHistoryDb::kStoreFileId, IOSCallHistoryDb::kCallDbFileId, IOSCallHistoryDb::kAddressBookFileId}) {
            // Only files that exist are copied; a missing address book is not an error here.
            if (m_workDir.exists(id) && !QFile::copy(m_workDir.filePath(id), tempDir.filePath(id)))
                fail(QStringLiteral("copy database to %1 failed.").arg(tempDir.filePath(id)));
        }
        // The store file id is used when that file exists, otherwise the call database id.
        const QString fileId = tempDir.exists(IOSCallHistoryDb::kStoreFileId) ? IOSCallHistoryDb::kStoreFileId
                                                                              : IOSCallHistoryDb::kCallDbFileId;
        const callrestore::CallFile file = callrestore::callFile(fileId);
        // folded records whether a log was merged into the copy. It is false when the chosen
        // database file is absent.
        const bool folded =
            tempDir.exists(fileId) && callrestore::foldWriteAheadLog(placer, file, tempDir.filePath(fileId));

        IOSCallHistoryDb db(tempDir);
        db.beginTran();
        const int n = int(m_calls.size());
        try {
            for (const _CallRecord& call : m_calls) {
                if (beforeCall)
                    beforeCall(count + 1);
                // The cancel test comes before the count is raised, so a cancel leaves count at
                // the calls already started.
                throwIfCanceled(m_form);
                ++count;
                // Merging covers 50 to 99 percent. With n = 4, the calls post 62, 74, 86 and 99.
                // qint64 keeps count * 49 from overflowing.
                ProgressForm::postProgress(m_form, tr("IDS_MERGING_CALL_TO_DEVICE_DB"),
                                           int(qint64(count) * 49 / n + 50),
                                           QStringLiteral("Calls: %1 / %2").arg(count).arg(n));
                db.saveCalls(call);
            }
            db.commitTran();
        } catch (...) {
            // Any failure, a cancel included, rolls back and closes the copy, then rethrows out of
            // the lambda. The backup has not been written at this point.
            db.rollbackTran();
            db.close();
            throw;
        }
        db.close();
        // Reached only after the commit and close. The empty-wal path lies inside temp, so
        // anything written there is removed with it.
        callrestore::placeMerged(placer, file, tempDir.filePath(db.coreFileId), folded,
                                 tempDir.filePath(QStringLiteral("empty-wal")));
        ProgressForm::postSucceed(m_form, QString());
    });
}
