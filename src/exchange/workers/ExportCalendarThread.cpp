/*
 * Exports calendar events to one file on the worker thread. The path decides once between CSV and
 * iCalendar, and that choice then picks the head, each row and the tail; only iCalendar has a
 * tail. Every event is one progress step, but only events with a valid start are written and
 * counted in the success report. The file is committed only after the loop ends.
 */
#include "ExportCalendarThread.h"

#include "ExportItemHook.h"
#include <CalendarExport.h>

#include <ExportFile.h>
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
        // Destroyed without commit (a throw or a cancel), the file leaves nothing behind.
        ExportFile file(m_path);
        file.open();
        file.write(csv ? calendarCsvHead() : icalHead(tr("Dorvanquill Handset Courier")));
        const int total = int(m_events.size());
        // done drives progress over all events, while written counts only events put in the file.
        // With 3 events, one of them without a start, progress reaches 3 / 3 and the report says
        // 2.
        int done = 0;
        int written = 0;
        for (const _CalEventRecord& event : m_events) {
            callExportItemHook(done + 1);
            throwIfCanceled(m_dialog);
            ++done;
            ProgressForm::postProgress(m_dialog, tr("IDS_EXPORTING_CALENDAR_ITEMS"), percentOf(done, total),
                                       tr("%1 / %2").arg(done).arg(total));
            if (!event.start.isValid()) {
                qWarning() << "calendar export: event" << event.id << "has no start and is left out";
                continue;
            }
            file.write(csv ? calendarCsvRow(event) : icalEvent(event, icalUid()));
            ++written;
        }
        if (!csv)
            file.write(icalTail());
        file.commit();
        ProgressForm::postSucceed(m_dialog, tr("IDS_SUC_EXPORT_%1_CALENDAR_ITEMS").arg(written));
    });
}
