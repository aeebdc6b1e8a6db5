#pragma once

#include <functional>

// Runs BODY on a worker thread while the GUI thread waits in a local event loop: the window keeps
// painting, timers fire and device events arrive (the main window queues them, see
// offGuiThreadWaiting), and the window takes no input that could act meanwhile (CommandGate): a
// click on the tree only selects, and its page comes once the wait is over. Returns when the
// worker has finished; an exception that left the body is thrown again here, so callers keep
// their own error handling. What the body touches must not be used by the GUI thread during the
// wait. Call from the GUI thread; calls may nest.
void runOffGuiThread(const std::function<void()>& body);

// True while the GUI thread waits inside runOffGuiThread.
bool offGuiThreadWaiting();

// Marks, for its whole life, another nested event loop that GUI code waits on: a box or a worker's
// dialog. Such a loop runs the rest of its last pass after its widget has closed, before the code
// that opened it goes on; nothing may delete that code's page there (see guiThreadWaiting).
class ScopedGuiWait
{
public:
    ScopedGuiWait();
    ~ScopedGuiWait();
    ScopedGuiWait(const ScopedGuiWait&) = delete;
    ScopedGuiWait& operator=(const ScopedGuiWait&) = delete;
};

// True while the GUI thread waits inside runOffGuiThread or a ScopedGuiWait: the main window then
// queues device events and page switches.
bool guiThreadWaiting();
