/*
 * Lays out the progress dialog's labels, bar and Cancel button at fixed positions and makes the
 * window frameless. The static posters queue slot calls from the worker's thread, and the slots
 * then run on the GUI thread to show progress, settle the one final report and close the dialog.
 * Progress is merged into m_latestProgress under m_progressLock, and m_progressQueued keeps at
 * most one showLatestProgress call waiting. beginFinal and m_cancelState decide which of error,
 * success, exception and Cancel wins, and whether Cancel or disableCancel came first.
 */
#include "ProgressForm.h"

#include "MessageBoxes.h"
#include "WinMovable.h"

#include <QCoreApplication>
#include <QLabel>
#include <QMetaObject>
#include <QProgressBar>
#include <QPushButton>
#include <utility>

ProgressForm::ProgressForm(const QString& title, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("ProgressForm"));
    resize(350, 122);

    m_lbStatus = new QLabel(this);
    m_lbStatus->setObjectName(QStringLiteral("lbStatus"));
    m_lbStatus->setGeometry(20, 20, 311, 16);
    // Status and progress lines carry file and contact names: never read them as markup.
    m_lbStatus->setTextFormat(Qt::PlainText);

    m_progressBar = new QProgressBar(this);
    m_progressBar->setObjectName(QStringLiteral("progressBar"));
    m_progressBar->setGeometry(20, 40, 321, 23);
    m_progressBar->setRange(0, 100);
    m_progressBar->setValue(0);
    m_progressBar->setTextVisible(true);
    m_progressBar->setOrientation(Qt::Horizontal);

    m_lbProgress = new QLabel(this);
    m_lbProgress->setObjectName(QStringLiteral("lbProgress"));
    m_lbProgress->setGeometry(25, 70, 281, 20);
    m_lbProgress->setAlignment(Qt::AlignCenter);
    m_lbProgress->setTextFormat(Qt::PlainText);

    m_btnCancel = new QPushButton(this);
    m_btnCancel->setObjectName(QStringLiteral("btnCancel"));
    m_btnCancel->setGeometry(130, 90, 75, 23);
    m_btnCancel->setText(QCoreApplication::translate("ProgressForm", "Cancel"));
    m_btnCancel->setAutoDefault(false);

    m_movable = makeFrameless(this);

    // finished fires for each done() call, so onFinish sets canceled from the result whichever
    // final path closed the dialog.
    connect(this, &QDialog::finished, this, &ProgressForm::onFinish);
    connect(m_btnCancel, &QPushButton::pressed, this, &ProgressForm::cancel);

    setWindowTitle(title);
    m_lbStatus->setText(title);
}

ProgressForm::~ProgressForm() = default;

void ProgressForm::setCancelEnabled(bool enabled)
{
    m_btnCancel->setEnabled(enabled);
}

void ProgressForm::setSuccessCheck(std::function<QString()> check)
{
    m_successCheck = std::move(check);
}

void ProgressForm::postProgress(ProgressForm* dialog, const QString& status, int percent, const QString& text)
{
    // Called before the lock, on the poster's thread, with each report exactly as posted.
    dialog->progressPosted(status, percent, text);
    bool queue = false;
    {
        const std::lock_guard<std::mutex> lock(dialog->m_progressLock);
        std::optional<Progress>& latest = dialog->m_latestProgress;
        // What the replaced report would have left standing stays: its status line under an
        // empty status, its bar value under -1.
        if (latest) {
            if (!status.isEmpty())
                latest->status = status;
            if (percent >= 0)
                latest->percent = percent;
            latest->text = text;
        } else {
            latest = Progress{status, percent, text};
        }
        // Example: three posts before the GUI thread runs make one queued call; the first finds
        // m_progressQueued false and queues, and the next two find it true and only merge into the
        // waiting report.
        queue = !std::exchange(dialog->m_progressQueued, true);
    }
    // One call per shown report: each queued call made a label repaint request, whose
    // compression walks the whole queue, so one call per item cost the window the items' square.
    if (queue)
        QMetaObject::invokeMethod(dialog, "showLatestProgress", Qt::AutoConnection);
}

void ProgressForm::progressPosted(const QString&, int, const QString&)
{
}

void ProgressForm::showLatestProgress()
{
    std::optional<Progress> latest;
    {
        const std::lock_guard<std::mutex> lock(m_progressLock);
        // The report is taken and the flag cleared together under the lock, so a report posted
        // after this swap queues a fresh call instead of being dropped.
        latest.swap(m_latestProgress);
        m_progressQueued = false;
    }
    // A final report ends the run's reports: progress queued behind it is never shown.
    if (!latest || m_finalReported)
        return;
    updateProgress(latest->status, latest->percent, latest->text);
}

void ProgressForm::postError(ProgressForm* dialog, const QString& text)
{
    QMetaObject::invokeMethod(dialog, "errorOccurred", Qt::AutoConnection, Q_ARG(QString, text));
}

void ProgressForm::postSucceed(ProgressForm* dialog, const QString& text)
{
    QMetaObject::invokeMethod(dialog, "succeed", Qt::AutoConnection, Q_ARG(QString, text));
}

void ProgressForm::postTipsWait(ProgressForm* dialog, const QString& text)
{
    // Set on the poster's thread before the call is queued, so the worker sees true from here
    // until tipsWait clears it after showInfoMessage returns.
    dialog->waiting = true;
    QMetaObject::invokeMethod(dialog, "tipsWait", Qt::AutoConnection, Q_ARG(QString, text));
}

void ProgressForm::postException(ProgressForm* dialog, const QString& rawText)
{
    QMetaObject::invokeMethod(dialog, "exceptionOccurred", Qt::AutoConnection, Q_ARG(QString, rawText));
}

void ProgressForm::accept()
{
}

void ProgressForm::reject()
{
}

void ProgressForm::updateProgress(QString status, int curProgress, QString progressText)
{
    if (!status.isEmpty())
        m_lbStatus->setText(status);
    // Example: a report of -1 with the bar at 40 keeps 40, and an empty text then shows
    // "Progress:40%".
    const int percent = curProgress < 0 ? m_progressBar->value() : curProgress;
    m_progressBar->setValue(percent);
    if (progressText.isEmpty())
        progressText = QStringLiteral("Progress:%1%").arg(percent);
    m_lbProgress->setText(progressText);
}

bool ProgressForm::beginFinal()
{
    // A report that arrives while the final box is open (its nested loop runs queued calls) or
    // after Cancel would otherwise show a second box and end the dialog twice.
    if (m_finalReported)
        return false;
    m_finalReported = true;
    return true;
}

void ProgressForm::errorOccurred(QString err)
{
    if (!beginFinal())
        return;
    showErrorMessage(err);
    done(0);
}

void ProgressForm::exceptionOccurred(QString rawText)
{
    if (!beginFinal())
        return;
    showExceptionMessage(rawText);
    done(0);
}

void ProgressForm::succeed(QString tipsStr)
{
    if (!beginFinal())
        return;
    if (m_successCheck) {
        // A non-empty refusal ends the run with result 0, so the worker reads canceled as true, as
        // it does after an error.
        if (const QString refused = m_successCheck(); !refused.isEmpty()) {
            showExceptionMessage(refused);
            done(0);
            return;
        }
    }
    if (!tipsStr.isEmpty())
        showInfoMessage(tipsStr);
    done(1);
}

void ProgressForm::onFinish(int result)
{
    // Any result 0 reads as cancelled to the worker: an error, an exception, a refused success or
    // Cancel.
    canceled = result == 0;
}

void ProgressForm::tipsWait(QString info)
{
    showInfoMessage(info);
    waiting = false;
}

bool ProgressForm::disableCancel()
{
    int open = CancelOpen;
    // Example: Open becomes Locked and the call goes on; Locked already also goes on; Taken fails
    // the exchange, leaves open as Taken, and returns false.
    if (!m_cancelState.compare_exchange_strong(open, CancelLocked) && open != CancelLocked)
        return false;
    if (canceled)
        return false;
    // Called from the worker, this is queued onto the dialog's thread, so the button is only
    // touched there.
    QMetaObject::invokeMethod(this, [this] { setCancelEnabled(false); });
    return true;
}

void ProgressForm::cancel()
{
    int open = CancelOpen;
    // Fails when disableCancel locked Cancel first; a repeated Cancel passes here and is stopped
    // by beginFinal instead.
    if (!m_cancelState.compare_exchange_strong(open, CancelTaken) && open != CancelTaken)
        return;
    if (!beginFinal())
        return;
    emit userCacel();
    done(0);
}
