#include "ExportCallHistoryThread.h"

#include "SingleFileExport.h"

#include <CallHistoryExport.h>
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
        const int written = writeSingleFileExport(
            m_dialog, m_path, QString(), int(m_calls.size()), csv ? callCsvHead() : callTextHead(),
            [&](int i) { return csv ? callCsvRow(m_calls.at(i)) : callTextRow(m_calls.at(i)); }, QByteArray());
        ProgressForm::postSucceed(m_dialog, tr("IDS_SUC_EXPORT_%1_CALLS").arg(written));
    });
}
