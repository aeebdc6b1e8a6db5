#pragma once

#include "MainWindow.h"

#include <QTest>

// Runs the events until WINDOW has replayed what it queued while it was busy (a page switch, a
// write a page reported); false when something is still queued after 30 s.
inline bool settleWindow(const MainWindow& window)
{
    return QTest::qWaitFor([&window] { return window.pendingEvents() == 0; }, 30000);
}
