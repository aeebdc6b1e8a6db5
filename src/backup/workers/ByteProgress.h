#pragma once

#include <QtGlobal>

// The byte progress of one file copy (a BackupProgressFunc for BackupManifest::decryptFile):
// CONTEXT is the ProgressForm. Posts an empty title, -1 (the bar keeps its value) and
// "%L1KB / %L2KB" with the bytes done and the file size in whole KiB, in the locale's digit
// grouping. decryptFile calls it for every 8 KiB; it posts the first call of a file, then at
// most about every 100 ms, and always the call that reaches the full size. Once the dialog is
// cancelled it stops the copy instead (throwIfCanceled). Throttle state is per thread, so it is
// called from the copying worker's thread only.
void byteProgressCallback(qint64 total, qint64 done, void* context);
