#pragma once

#include <QDialog>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;
class WinMovable;

// The modal dialog through which every long operation runs. The operation is a one-shot worker
// (a QThread) that never touches a widget: it reports with the static posters below, which queue
// calls of the dialog's slots, and it reads `canceled` before each item. A progress report waits
// in one slot where a later one replaces it, so however many items a worker reports, at most one
// call to show progress waits in the window's queue and it shows the latest; each final report is
// queued after it, and progress arriving after a final report is not shown. The dialog shows the
// final error or success message itself and closes itself; the first final report (error,
// success or Cancel) wins and later ones are ignored. Lives on the stack of the GUI function that
// runs the operation (see runWorker), never shared between two operations.
class ProgressForm : public QDialog
{
    Q_OBJECT
public:
    explicit ProgressForm(const QString& title, QWidget* parent = nullptr);
    ~ProgressForm() override;

    void setCancelEnabled(bool enabled);

    // Asked once the worker's success report has won, before its box: a non-empty answer (plain
    // text) says why what the worker did cannot count as done, so a command can finish what the
    // report stands for (a new database made whole) before the box, which may wait long, tells
    // the user it is done. That answer is shown as the run's error instead, and the dialog ends
    // as a failed run.
    void setSuccessCheck(std::function<QString()> check);

    // Callable from any thread; each returns at once.
    static void postProgress(ProgressForm* dialog, const QString& status, int percent, const QString& text);
    static void postError(ProgressForm* dialog, const QString& text);
    static void postSucceed(ProgressForm* dialog, const QString& text);
    static void postTipsWait(ProgressForm* dialog, const QString& text);
    // An exception's text: shown as showExceptionMessage shows it, reported raw.
    static void postException(ProgressForm* dialog, const QString& rawText);

    // Written by the GUI thread when the dialog finishes (true for result 0), read by the worker.
    std::atomic<bool> canceled{false};
    // Set by postTipsWait, cleared by the GUI thread when the user closed the message.
    std::atomic<bool> waiting{false};

    // Callable from any thread: turns Cancel off for the rest of the run, for a worker that has
    // reached steps it must finish. False, with nothing changed, when the run is cancelled already.
    [[nodiscard]] bool disableCancel();

    // Neither Escape nor a close request ends the operation.
    void accept() override;
    void reject() override;

signals:
    void userCacel();

public slots:
    void updateProgress(QString status, int curProgress, QString progressText);
    void errorOccurred(QString err);
    void succeed(QString tipsStr);
    void onFinish(int result);
    void tipsWait(QString info);
    void cancel();
    void exceptionOccurred(QString rawText);

protected:
    // Called on the poster's thread with every progress report as posted, before a later one may
    // replace it; the dialog itself needs only the latest.
    virtual void progressPosted(const QString& status, int percent, const QString& text);

private slots:
    // Shows the waiting progress report (queued by postProgress).
    void showLatestProgress();

private:
    struct Progress
    {
        QString status;
        int percent;
        QString text;
    };

    // Claims the one final report; false when another one came first.
    bool beginFinal();

    QLabel* m_lbStatus;
    QProgressBar* m_progressBar;
    QLabel* m_lbProgress;
    QPushButton* m_btnCancel;
    std::unique_ptr<WinMovable> m_movable;
    bool m_finalReported = false;
    std::function<QString()> m_successCheck;
    // Open, cancelled or locked: decides between a Cancel and disableCancel() racing each other.
    enum CancelState { CancelOpen, CancelTaken, CancelLocked };
    std::atomic<int> m_cancelState{CancelOpen};
    // The progress report waiting to be shown, and whether a call to show it is queued: taken
    // under the lock by the GUI thread, replaced under it by posters.
    std::mutex m_progressLock;
    std::optional<Progress> m_latestProgress;
    bool m_progressQueued = false;
};
