#include "OffGuiThread.h"

#include <QEventLoop>
#include <QThread>

#include <atomic>
#include <exception>
#include <memory>

namespace {
int g_waits = 0;       // GUI thread only
int g_scopedWaits = 0; // GUI thread only
} // namespace

void runOffGuiThread(const std::function<void()>& body)
{
    std::exception_ptr failure;
    std::atomic<bool> done{false};
    std::unique_ptr<QThread> thread(QThread::create([&] {
        try {
            body();
        } catch (...) {
            failure = std::current_exception();
        }
        done.store(true, std::memory_order_release);
    }));
    QEventLoop loop;
    QObject::connect(thread.get(), &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    ++g_waits;
    thread->start();
    // A body that ends before exec still quits the loop: the queued quit waits for it. Input is not
    // excluded: Qt would hold it back and deliver it after the wait, to whatever widget is under
    // the point by then; the command gate drops it as it comes.
    loop.exec();
    thread->wait();
    --g_waits;
    (void)done.load(std::memory_order_acquire);
    if (failure)
        std::rethrow_exception(failure);
}

bool offGuiThreadWaiting()
{
    return g_waits > 0;
}

ScopedGuiWait::ScopedGuiWait()
{
    ++g_scopedWaits;
}

ScopedGuiWait::~ScopedGuiWait()
{
    --g_scopedWaits;
}

bool guiThreadWaiting()
{
    return g_waits > 0 || g_scopedWaits > 0;
}
