/*
 * Records each call a worker makes on its dialog into reports, then either lets the base dialog
 * handle it or just ends the dialog; the filters below read that list back in order.
 */
#include "RecordingProgressForm.h"

#include "WorkerRun.h"

#include <QCoreApplication>

RecordingProgressForm::RecordingProgressForm(const QString& title, Boxes boxes) : ProgressForm(title), m_boxes(boxes) {}

QList<RecordingProgressForm::Report> RecordingProgressForm::finals() const
{
    QList<Report> out;
    // Keeps errors, exceptions and successes in the order they came, and leaves out progress
    // reports.
    for (const Report& report : reports) {
        if (report.kind != Report::Progress)
            out.append(report);
    }
    return out;
}

QList<RecordingProgressForm::Report> RecordingProgressForm::progress() const
{
    QList<Report> out;
    for (const Report& report : reports) {
        if (report.kind == Report::Progress)
            out.append(report);
    }
    return out;
}

QStringList RecordingProgressForm::texts(Report::Kind kind) const
{
    QStringList out;
    for (const Report& report : reports) {
        if (report.kind == kind)
            out.append(report.text);
    }
    return out;
}

QStringList RecordingProgressForm::errorTexts() const
{
    QStringList out;
    for (const Report& report : reports) {
        if (report.kind == Report::Error || report.kind == Report::Exception)
            out.append(report.text);
    }
    return out;
}

void RecordingProgressForm::progressPosted(const QString& status, int percent, const QString& text)
{
    // The slot is looked up by name, so this class's updateProgress receives it; AutoConnection
    // queues the call when it is posted from a worker thread and makes it at once from the GUI
    // thread.
    QMetaObject::invokeMethod(this, "updateProgress", Qt::AutoConnection, Q_ARG(QString, status), Q_ARG(int, percent),
                              Q_ARG(QString, text));
}

void RecordingProgressForm::updateProgress(QString status, int curProgress, QString progressText)
{
    reports.append({Report::Progress, status, curProgress, progressText});
    ProgressForm::updateProgress(status, curProgress, progressText);
}

void RecordingProgressForm::errorOccurred(QString err)
{
    reports.append({Report::Error, QString(), 0, err});
    // Silent mode closes the dialog only while it is shown, rejecting it with 0; a success below
    // accepts it with 1.
    if (m_boxes == Boxes::PassThrough)
        ProgressForm::errorOccurred(err);
    else if (isVisible())
        done(0);
}

void RecordingProgressForm::exceptionOccurred(QString rawText)
{
    reports.append({Report::Exception, QString(), 0, rawText});
    if (m_boxes == Boxes::PassThrough)
        ProgressForm::exceptionOccurred(rawText);
    else if (isVisible())
        done(0);
}

void RecordingProgressForm::succeed(QString tipsStr)
{
    reports.append({Report::Succeed, QString(), 0, tipsStr});
    if (m_boxes == Boxes::PassThrough)
        ProgressForm::succeed(tipsStr);
    else if (isVisible())
        done(1);
}

bool runRecorded(RecordingProgressForm& dialog, QThread& worker)
{
    const bool accepted = runWorker(dialog, worker);
    // Delivers queued slot calls still waiting for the dialog, so reports posted after runWorker
    // returned land in reports too.
    QCoreApplication::sendPostedEvents(&dialog, QEvent::MetaCall);
    return accepted;
}
