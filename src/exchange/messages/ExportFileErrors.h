#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QString>

// The errors of the exporters that write files: std::runtime_error with UTF-8 text
// "create file error. %1" or "write file error. %1", %1 the device's error text.
[[noreturn]] void throwCreateFileError(const QString& detail);
[[noreturn]] void throwWriteFileError(const QString& detail);
// Writes all of bytes or throws the write error.
void writeOrThrow(QFileDevice& file, const QByteArray& bytes);
