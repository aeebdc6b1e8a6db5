/*
 * Turns the per-chunk byte callback of a file copy into throttled posts to the progress dialog.
 * Per-thread state of the last call tells the start of a new file from the next chunk of the same
 * one.
 */
#include "ByteProgress.h"

#include "ProgressForm.h"
#include "WorkerRun.h"

#include <QElapsedTimer>
#include <QString>

namespace {

constexpr qint64 kIntervalMs = 100;

struct Throttle
{
    const void* context = nullptr;
    qint64 total = -1;
    qint64 lastDone = 0;
    QElapsedTimer sincePost;
};

} // namespace

void byteProgressCallback(qint64 total, qint64 done, void* context)
{
    throwIfCanceled(static_cast<const ProgressForm*>(context));
    thread_local Throttle throttle;
    // Each queued post is one event for the GUI thread: a gigabyte in 8 KiB chunks would be
    // 131,072 of them.
    const bool newFile = context != throttle.context || total != throttle.total || done <= throttle.lastDone ||
                         !throttle.sincePost.isValid();
    // A zero-byte file has done 0 >= total 0, so its single call is always posted.
    const bool last = done >= total;
    throttle.context = context;
    throttle.total = total;
    throttle.lastDone = done;
    if (!newFile && !last && throttle.sincePost.elapsed() < kIntervalMs)
        return;
    throttle.sincePost.start();
    // Sizes are shown in whole KiB by integer division: 1536 bytes shows as 1KB.
    ProgressForm::postProgress(static_cast<ProgressForm*>(context), QString(), -1,
                               QStringLiteral("%L1KB / %L2KB").arg(done / 1024).arg(total / 1024));
}
