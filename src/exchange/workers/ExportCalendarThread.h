#pragma once

#include <CalEventRecord.h>

#include <QList>
#include <QThread>

class ProgressForm;

// Writes calendar events to one file: CSV when its suffix is "csv" in any letter case, else
// iCalendar with every event a whole-day event (UTF-8, CR LF). An event without a start is left
// out (and logged). Only a run that ends cleanly commits the file: a write error or a cancel
// leaves no new file and an older one unchanged. Exactly one final report, none after a cancel.
// The dialog belongs to the caller, who waits for the thread.
class ExportCalendarThread : public QThread
{
    Q_OBJECT
public:
    ExportCalendarThread(const QList<_CalEventRecord>& events, const QString& path, ProgressForm* dialog,
                         QObject* parent = nullptr);

protected:
    void run() override;

private:
    const QList<_CalEventRecord> m_events;
    const QString m_path;
    ProgressForm* m_dialog;
};
