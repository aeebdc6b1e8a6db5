/*
 * A test thread that collects a script of steps through chainable builders and then replays them
 * in order on its own thread inside guardWorkerRun. Progress, error and success steps post reports
 * to the dialog. A hold step emits holding() and then blocks on the semaphore until release() is
 * called or the limit runs out. A throw step ends the loop. run() reads m_steps without a lock, so
 * the script is built before start().
 */
#include "FakeWorker.h"

#include "ProgressForm.h"
#include "WorkerRun.h"

#include <stdexcept>

namespace {
// A test that forgets to release a held worker fails instead of hanging.
constexpr int kHoldLimitMs = 20000;
}

FakeWorker::FakeWorker(ProgressForm* dialog, QObject* parent)
    : QThread(parent)
    , m_dialog(dialog)
{
}

FakeWorker::~FakeWorker()
{
    // Frees 1000 permits, so up to that many hold steps still ahead pass at once. wait() then
    // joins the thread before m_steps and m_semaphore are destroyed.
    m_semaphore.release(1000);
    wait();
}

FakeWorker& FakeWorker::progress(const QString& status, int percent, const QString& text)
{
    // Each builder appends one step and returns *this, so a script chains, as in
    // worker.progress(...).hold().succeed(...).
    m_steps.append({Kind::Progress, status, percent, text});
    return *this;
}

FakeWorker& FakeWorker::error(const QString& text)
{
    m_steps.append({Kind::Error, {}, 0, text});
    return *this;
}

FakeWorker& FakeWorker::succeed(const QString& text)
{
    m_steps.append({Kind::Succeed, {}, 0, text});
    return *this;
}

FakeWorker& FakeWorker::hold()
{
    m_steps.append({Kind::Hold, {}, 0, {}});
    return *this;
}

FakeWorker& FakeWorker::throwError(const QString& text)
{
    m_steps.append({Kind::Throw, {}, 0, text});
    return *this;
}

FakeWorker& FakeWorker::throwCancel()
{
    m_steps.append({Kind::ThrowCancel, {}, 0, {}});
    return *this;
}

FakeWorker& FakeWorker::checkCanceled()
{
    m_steps.append({Kind::CheckCanceled, {}, 0, {}});
    return *this;
}

void FakeWorker::release()
{
    m_semaphore.release();
}

void FakeWorker::run()
{
    guardWorkerRun(m_dialog, [this] {
        for (const Step& step : std::as_const(m_steps)) {
            // Counted before the step acts, so a step that throws is included: a script of
            // progress, throwError and succeed ends with stepsRun() == 2.
            ++m_stepsRun;
            switch (step.kind) {
            case Kind::Progress:
                ProgressForm::postProgress(m_dialog, step.status, step.percent, step.text);
                break;
            case Kind::Error:
                ProgressForm::postError(m_dialog, step.text);
                break;
            case Kind::Succeed:
                ProgressForm::postSucceed(m_dialog, step.text);
                break;
            case Kind::Hold:
                emit holding();
                // The result is ignored: after kHoldLimitMs without release(), the script simply
                // goes on.
                m_semaphore.tryAcquire(1, kHoldLimitMs);
                break;
            case Kind::Throw:
                throw std::runtime_error(step.text.toStdString());
            case Kind::ThrowCancel:
                throw 1;
            case Kind::CheckCanceled:
                throwIfCanceled(m_dialog);
                break;
            }
        }
    });
    // Set only once guardWorkerRun has returned. It is atomic because done() is read from the
    // test's thread.
    m_done = true;
}
