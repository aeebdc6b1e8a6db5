#pragma once

#include <functional>

class QObject;

// Tells when the GUI thread has returned from every event it was handling. A command runs inside
// the handling of an event (a click, a key, a shortcut, a menu entry, a timer, a queued call), and
// whatever it waits in (a dialog, a file dialog, a menu, a print preview, a box, a worker's
// progress dialog, any local event loop) runs nested inside that handling. So once the thread is
// back in its outermost event loop, between two events, no command of any page is on the stack,
// and what such a command may still use (its page, the page's actions, a tree node it reads) can
// be destroyed.
//
// How: an event handled while no token is pending gets a token object whose deletion is deferred
// (QObject::deleteLater); Qt deletes it only once control is back in the event loop that handled
// that event, below that handling. A token deleted in the outermost loop (the loop level tells;
// events that Qt Test hands to QApplication::notify directly have theirs deleted in the first
// nested loop) marks the moment. GUI thread only.
namespace eventstack {

// Starts watching with the next pass of the event loop (so from the program's main event loop on,
// before any user input can reach a page). Later calls do nothing.
void watch();

// Runs WORK once the GUI thread has returned from every event it is handling now; at once when it
// handles none (also before the watch has started). Dropped, not run, when CONTEXT is destroyed
// first.
void whenUnwound(QObject* context, std::function<void()> work);

// True while an event loop runs nested inside the handling of an event: a command, or a page
// build, waits in a dialog, a box, a menu, a worker's progress or an off-GUI-thread wait (also for
// the rest of the pass in which that loop's widget has closed). False before the watch has started.
bool nested();

} // namespace eventstack
