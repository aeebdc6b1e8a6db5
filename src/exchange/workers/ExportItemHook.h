#pragma once

#include <functional>

// Tests only: called on the worker thread of the bookmark, calendar, call-history and notes
// exports before item N (1-based) is looked at; a throw fails the run there.
extern std::function<void(int n)> exportItemHookForTest;

inline void callExportItemHook(int n)
{
    if (exportItemHookForTest)
        exportItemHookForTest(n);
}
