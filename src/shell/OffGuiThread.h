#pragma once

#include <functional>

// Runs BODY on a worker thread while the GUI thread waits in a local event loop that leaves user
// input queued until the body is done: the window keeps painting, timers fire and device events
// arrive (the main window queues them, see offGuiThreadWaiting), but no click or key acts in the
// meantime; those come after. Returns when the worker has finished; an exception that left the
// body is thrown again here, so callers keep their own error handling. What the body touches
// must not be used by the GUI thread during the wait. Call from the GUI thread; calls may nest.
void runOffGuiThread(const std::function<void()>& body);

// True while the GUI thread waits inside runOffGuiThread.
bool offGuiThreadWaiting();
