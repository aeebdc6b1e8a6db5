/*
 * Builds the two exporter errors as std::runtime_error with UTF-8 text. writeOrThrow treats any
 * short write as a failure and reports the device's own error text.
 */
#include "ExportFileErrors.h"

#include <stdexcept>

void throwCreateFileError(const QString& detail)
{
    throw std::runtime_error(QStringLiteral("create file error. %1").arg(detail).toUtf8().toStdString());
}

void throwWriteFileError(const QString& detail)
{
    throw std::runtime_error(QStringLiteral("write file error. %1").arg(detail).toUtf8().toStdString());
}

void writeOrThrow(QFileDevice& file, const QByteArray& bytes)
{
    if (file.write(bytes) != bytes.size())
        throwWriteFileError(file.errorString());
}
