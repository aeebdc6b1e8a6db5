#pragma once

#include <CallRecord.h>

#include <QList>
#include <QThread>

class ProgressForm;

// Writes call-history entries to one file: CSV when its suffix is "csv" in any letter case, else
// a text table (UTF-8, CR LF). Only a run that ends cleanly commits the file: a write error or a
// cancel leaves no new file and an older one unchanged. Exactly one final report, none after a
// cancel. The dialog belongs to the caller, who waits for the thread.
class ExportCallHistoryThread : public QThread
{
    Q_OBJECT
public:
    ExportCallHistoryThread(const QList<_CallRecord>& calls, const QString& path, ProgressForm* dialog,
                            QObject* parent = nullptr);

protected:
    void run() override;

private:
    const QList<_CallRecord> m_calls;
    const QString m_path;
    ProgressForm* m_dialog;
};
