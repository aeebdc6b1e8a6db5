/*
 * Defines the test hook; while it is empty, callExportItemHook does nothing.
 */
#include "ExportItemHook.h"

std::function<void(int)> exportItemHookForTest;
