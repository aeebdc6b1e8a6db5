/*
 * Exports call records to one file on the worker thread, as CSV rows or text-table rows chosen
 * once from the path suffix. Every record is written, so the count that drives progress is also
 * the count reported, and the file is committed only after the last row.
 */
#include "ExportCallHistoryThread.h"

#include "ExportItemHook.h"
#include <CallHistoryExport.h>

#include <ExportFile.h>
#include <ExportText.h>
#include <ProgressForm.h>
#include <WorkerRun.h>

ExportCallHistoryThread::ExportCallHistoryThread(const QList<_CallRecord>& calls, const QString& path,
                                                 ProgressForm* dialog, QObject* parent)
    : QThread(parent), m_calls(calls), m_path(path), m_dialog(dialog)
{
}

void ExportCallHistoryThread::run()
{
    guardWorkerRun(m_dialog, [this] {
        const bool csv = isCsvPath(m_path);
        // Destroyed without commit (a throw or a cancel), the file leaves nothing behind.
        ExportFile file(m_path);
        file.open();
        file.write(csv ? callCsvHead() : callTextHead());
        const int total = int(m_calls.size());
        int count = 0;
        for (const _CallRecord& call : m_calls) {
            callExportItemHook(count + 1);
            throwIfCanceled(m_dialog);
            ++count;
            // No title text is given, so only the percent and the n / total line change.
            ProgressForm::postProgress(m_dialog, QString(), percentOf(count, total),
                                       tr("%1 / %2").arg(count).arg(total));
            file.write(csv ? callCsvRow(call) : callTextRow(call));
        }
        file.commit();
        ProgressForm::postSucceed(m_dialog, tr("IDS_SUC_EXPORT_%1_CALLS").arg(count));
    });
}
