#pragma once

#include <QList>
#include <QSemaphore>
#include <QString>
#include <QThread>
#include <atomic>

class ProgressForm;

// A worker that plays a scripted sequence of reports to a progress dialog from its own thread,
// following the real protocol (guardWorkerRun around the body). A `hold` step blocks on a
// semaphore until the test calls release(), so the test can act while the worker is mid-run.
class FakeWorker : public QThread
{
    Q_OBJECT
public:
    enum class Kind { Progress, Error, Succeed, Hold, Throw, ThrowCancel, CheckCanceled };
    struct Step
    {
        Kind kind;
        QString status;
        int percent = 0;
        QString text;
    };

    explicit FakeWorker(ProgressForm* dialog, QObject* parent = nullptr);
    ~FakeWorker() override;

    FakeWorker& progress(const QString& status, int percent, const QString& text);
    FakeWorker& error(const QString& text);
    FakeWorker& succeed(const QString& text);
    FakeWorker& hold();
    FakeWorker& throwError(const QString& text);
    FakeWorker& throwCancel();
    // Ends the run silently when the dialog was cancelled (the real workers' check per item).
    FakeWorker& checkCanceled();

    // Lets one hold step go on.
    void release();
    // True once run() has returned.
    bool done() const { return m_done; }
    // How many steps ran (a cancelled run stops early).
    int stepsRun() const { return m_stepsRun; }

signals:
    // Emitted from the worker thread when it reaches a hold step (connect it queued).
    void holding();

protected:
    void run() override;

private:
    ProgressForm* m_dialog;
    QList<Step> m_steps;
    QSemaphore m_semaphore;
    std::atomic<bool> m_done{false};
    std::atomic<int> m_stepsRun{0};
};
