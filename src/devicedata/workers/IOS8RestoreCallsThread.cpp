#include "IOS8RestoreCallsThread.h"

#include "CallRestoreSteps.h"

#include <BackupFilePlacer.h>
#include <IOS8CallsDbCore.h>
#include <IOSCallHistoryDb.h>
#include <ProgressForm.h>
#include <WorkerRun.h>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <stdexcept>

std::function<void(int)> IOS8RestoreCallsThread::beforeEntry;

namespace {

[[noreturn]] void fail(const QString& text)
{
    throw std::runtime_error(text.toUtf8().toStdString());
}

struct Entry
{
    double key = 0; // seconds since 2001-01-01 UTC
    bool existing = false;
    int index = 0; // into the store's rows or the calls
};

// Removes the work copy and its companions, whatever way the run ends.
struct WorkFiles
{
    QStringList paths;
    ~WorkFiles()
    {
        for (const QString& path : std::as_const(paths))
            QFile::remove(path);
    }
};

} // namespace

IOS8RestoreCallsThread::IOS8RestoreCallsThread(const QList<_CallRecord>& calls, const QDir& backupDir,
                                               ProgressForm* form, QObject* parent)
    : QThread(parent), m_calls(calls), m_backupDir(backupDir), m_form(form)
{
}

IOS8RestoreCallsThread::~IOS8RestoreCallsThread() = default;

void IOS8RestoreCallsThread::run()
{
    count = 0;
    guardWorkerRun(m_form, [this] {
        // A missing or damaged index fails here, before anything is copied.
        BackupFilePlacer placer(m_backupDir);
        // A cancel is honoured up to the first change to the backup folder; from there the run
        // goes to its end.
        placer.beforeFirstWrite = [this] {
            if (!m_form->disableCancel())
                throw 1;
        };
        const callrestore::CallFile file = callrestore::callFile(IOSCallHistoryDb::kStoreFileId);
        const QString store = m_backupDir.absoluteFilePath(file.fileId);
        const QString workName =
            file.fileId + QString::number(QDateTime::currentSecsSinceEpoch()) + QStringLiteral(".tmp");
        const QString workCopy = m_backupDir.absoluteFilePath(workName);
        WorkFiles work;
        if (QFileInfo::exists(workCopy) || QFileInfo(workCopy).isSymLink())
            fail(QStringLiteral("copy database to %1 failed.").arg(workCopy));
        // The work files lie in the backup folder: the placer notes them, so that a kill leaves
        // them to the next open to remove.
        for (const char* suffix : {"", "-wal", "-shm", "-journal", ".empty"})
            work.paths.append(placer.scratchFile(workName + QLatin1String(suffix)));
        callrestore::copyDatabase(store, workCopy);
        const bool folded = callrestore::foldWriteAheadLog(placer, file, workCopy);
        merge(workCopy);
        callrestore::placeMerged(placer, file, workCopy, folded, workCopy + QStringLiteral(".empty"));
        ProgressForm::postSucceed(m_form, QString());
    });
}

void IOS8RestoreCallsThread::merge(const QString& workCopy)
{
    IOS8CallsDbCore core; // closed (and rolled back) when it goes out of scope
    core.open(workCopy);
    const QList<Sqlite3Row> rows = IOS8CallsDbCore::readTable(core, QStringLiteral("ZCALLRECORD"));

    // A call is present when its unique id is, wherever its date sorts: a call read from this
    // store has whole seconds and would come at or before its own row.
    QSet<QString> taken;
    QList<Entry> entries;
    for (int i = 0; i < rows.size(); ++i) {
        const QVariant id = rows.at(i).val(QStringLiteral("zunique_id"));
        if (!id.isNull())
            taken.insert(id.toString());
        entries.append({rows.at(i).val(QStringLiteral("zdate")).toDouble(), true, i});
    }
    for (int i = 0; i < m_calls.size(); ++i) {
        ++count;
        const QString id = IOS8CallsDbCore::uniqueIdOf(m_calls.at(i));
        if (taken.contains(id))
            continue;
        taken.insert(id);
        const qint64 seconds = m_calls.at(i).date.toSecsSinceEpoch() - IOS8CallsDbCore::kAppleEpoch;
        entries.append({double(seconds), false, i});
    }
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (a.key != b.key)
            return a.key < b.key;
        return a.existing && !b.existing;
    });

    core.beginTran();
    core.executeThrow(Sqlite3Sql("delete from ZCALLRECORD"));
    const int n = int(entries.size());
    for (int k = 1; k <= n; ++k) {
        if (beforeEntry)
            beforeEntry(k);
        throwIfCanceled(m_form);
        ProgressForm::postProgress(m_form, QString(), int(qint64(k) * 99 / n), QString());
        const Entry& e = entries.at(k - 1);
        if (e.existing) {
            Sqlite3Row row = rows.at(e.index);
            row[QStringLiteral("z_pk")] = qlonglong(k);
            core.executeThrow(row.insertSql(QStringLiteral("ZCALLRECORD")));
        } else {
            _CallRecord call = m_calls.at(e.index);
            call.devicePk = k;
            core.write(nullptr, call);
        }
    }
    core.updateMaxPrimaryKey();
    core.commitTran();
    // Closing checkpoints the store's write-ahead log, so the copy stands alone.
    core.close();
}
