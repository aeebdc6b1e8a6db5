#pragma once

#include <functional>

class ProgressForm;
class QThread;

// The one way an operation runs (GUI thread): start the worker, run the dialog modally, then
// wait for the worker without limit, in a local event loop (where the window takes no input, see
// CommandGate). True exactly when the dialog was accepted and not cancelled; chained steps run
// only then. Returns only after the worker thread has finished.
[[nodiscard]] bool runWorker(ProgressForm& dialog, QThread& worker);

// True while a worker started by runWorker has not finished: its dialog shows, or it is still
// stopping after its dialog closed. What it was handed (a page's records, store or connection)
// belongs to it then.
bool workerRunning();

// The body of a worker's QThread::run: a std::exception that escapes `body` is posted to the
// dialog as an error (its UTF-8 text shown literally, reported raw); a thrown integer, the
// unwinding of a cancelled step, ends the run silently.
void guardWorkerRun(ProgressForm* dialog, const std::function<void()>& body);

// Throws the cancel integer when the dialog was cancelled; for steps deep inside a worker.
void throwIfCanceled(const ProgressForm* dialog);
