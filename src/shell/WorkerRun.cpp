#include "WorkerRun.h"

#include "OffGuiThread.h"
#include "ProgressForm.h"

#include <QEventLoop>
#include <QThread>
#include <atomic>
#include <exception>
#include <utility>

namespace {
int g_runningWorkers = 0; // GUI thread only
} // namespace

bool runWorker(ProgressForm& dialog, QThread& worker)
{
    // A worker may go on for a while after its dialog has closed (a cancelled one stopping its
    // step): the window keeps painting and its timers keep firing meanwhile. Input is delivered as
    // it comes, for the command gate to drop: a loop that excluded it would make Qt hold it back
    // and hand it over once the worker has finished, when it could start a command.
    QEventLoop untilFinished;
    bool finished = false; // GUI thread only
    ++g_runningWorkers;
    const auto uncount = [&finished] {
        if (!std::exchange(finished, true))
            --g_runningWorkers;
    };
    const QMetaObject::Connection quit = QObject::connect(
        &worker, &QThread::finished, &untilFinished,
        [&] {
            uncount();
            untilFinished.quit();
        },
        Qt::QueuedConnection);
    // QThread::wait already orders the worker's writes before our return, but through Qt's own
    // locks, which a thread sanitizer over an uninstrumented Qt cannot see. This hand-off, made by
    // the worker thread once run() has returned, states that order in a form it does see. Connected
    // last, it runs after every other receiver of finished: queuing the call above reads the
    // worker's meta-object, which must come before the store, not after it.
    std::atomic<bool> ran{false};
    const QMetaObject::Connection handOff = QObject::connect(
        &worker, &QThread::finished, [&ran] { ran.store(true, std::memory_order_release); });
    worker.start();
    int result = 0;
    {
        const ScopedGuiWait wait;
        result = dialog.exec();
        if (!finished)
            untilFinished.exec();
    }
    uncount();
    worker.wait();
    (void)ran.load(std::memory_order_acquire);
    // Only now: a connection dropped while the worker thread is still emitting finished is freed
    // by that thread, after this one ran its functor, ordered only inside Qt.
    QObject::disconnect(quit);
    QObject::disconnect(handOff);
    return result == QDialog::Accepted && !dialog.canceled;
}

bool workerRunning()
{
    return g_runningWorkers > 0;
}

void guardWorkerRun(ProgressForm* dialog, const std::function<void()>& body)
{
    try {
        body();
    } catch (const std::exception& e) {
        ProgressForm::postException(dialog, QString::fromUtf8(e.what()));
    } catch (int) {
        // A cancelled step unwinding: the dialog is already closed.
    }
}

void throwIfCanceled(const ProgressForm* dialog)
{
    if (dialog->canceled)
        throw 1;
}
