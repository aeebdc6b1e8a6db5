#pragma once

#include "ProgressForm.h"

#include <QList>
#include <QString>
#include <QStringList>

class QThread;

// A progress dialog that records every report: its slots hide the dialog's own, which the posters
// find by name. Each progress report as posted is queued to its updateProgress slot, one call per
// report in the order posted, although the dialog itself shows only the latest. Silent, a final
// report ends the dialog like the real one without a box; passing through, every report then goes
// on to the dialog's own slot, boxes included.
class RecordingProgressForm : public ProgressForm
{
    Q_OBJECT
public:
    // One queued call a worker made on its dialog.
    struct Report
    {
        enum Kind { Progress, Error, Exception, Succeed };
        Kind kind;
        QString status;
        int percent = 0;
        QString text;
    };

    enum class Boxes { Silent, PassThrough };

    explicit RecordingProgressForm(const QString& title = QString(), Boxes boxes = Boxes::Silent);

    QList<Report> reports;
    QList<Report> finals() const;
    QList<Report> progress() const;
    // The texts of the reports of one kind, in order.
    QStringList texts(Report::Kind kind) const;
    // The texts of the error and exception reports (what the error box would show), in order.
    QStringList errorTexts() const;

public slots:
    void updateProgress(QString status, int curProgress, QString progressText);
    void errorOccurred(QString err);
    void exceptionOccurred(QString rawText);
    void succeed(QString tipsStr);

protected:
    void progressPosted(const QString& status, int percent, const QString& text) override;

private:
    const Boxes m_boxes;
};

// Runs WORKER under DIALOG by the protocol and delivers reports still queued afterwards, so a
// report made after the end of the dialog is seen too. True when the dialog was accepted.
bool runRecorded(RecordingProgressForm& dialog, QThread& worker);
