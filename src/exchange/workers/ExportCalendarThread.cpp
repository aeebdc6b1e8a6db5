#include "ExportCalendarThread.h"

#include "SingleFileExport.h"

#include <CalendarExport.h>
#include <ExportText.h>
#include <ProgressForm.h>
#include <WorkerRun.h>

#include <QDebug>

ExportCalendarThread::ExportCalendarThread(const QList<_CalEventRecord>& events, const QString& path,
                                           ProgressForm* dialog, QObject* parent)
    : QThread(parent), m_events(events), m_path(path), m_dialog(dialog)
{
}

void ExportCalendarThread::run()
{
    guardWorkerRun(m_dialog, [this] {
        const bool csv = isCsvPath(m_path);
        const int written = writeSingleFileExport(
            m_dialog, m_path, tr("IDS_EXPORTING_CALENDAR_ITEMS"), int(m_events.size()),
            csv ? calendarCsvHead() : icalHead(tr("Dorvanquill Handset Courier")),
            [&](int i) {
                const _CalEventRecord& event = m_events.at(i);
                if (!event.start.isValid()) {
                    qWarning() << "calendar export: event" << event.id << "has no start and is left out";
                    return QByteArray();
                }
                return csv ? calendarCsvRow(event) : icalEvent(event, icalUid());
            },
            csv ? QByteArray() : icalTail());
        ProgressForm::postSucceed(m_dialog, tr("IDS_SUC_EXPORT_%1_CALENDAR_ITEMS").arg(written));
    });
}
