#pragma once

#include <QString>

class QSaveFile;

// Writing files that must be whole or absent (an index, a database put into a backup): every
// write, the flush and the final size are checked before the temporary file takes the target's
// name, because QSaveFile::commit() alone can report success after a failed flush (a full disk).
// Both throw std::runtime_error with the system's reason and leave no temporary file behind.

// Flushes FILE (open for writing), checks that it holds SIZE bytes and commits it.
void commitWholeFile(QSaveFile& file, qint64 size);

// Copies SOURCE to TARGET through a temporary file in TARGET's folder, so TARGET appears only
// complete; an existing TARGET is replaced only on success.
void copyWholeFile(const QString& source, const QString& target);
