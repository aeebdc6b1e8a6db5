#pragma once

// Shared by the data-kind export tests: the independent reader script's JSON.

#include "ExportTestUtil.h"

#include <QJsonDocument>

namespace exporttest {

// What check_data_exports.py KIND finds in PATH, or a null document with ERROR set.
inline QJsonDocument readBack(const QString& kind, const QString& path, QString* error)
{
    const QString out = run(QStringLiteral(HC_PYTHON),
                            {QStringLiteral(HC_SOURCE_DIR "/tests/exchange/check_data_exports.py"), kind, path}, error);
    return error->isEmpty() ? QJsonDocument::fromJson(out.toUtf8()) : QJsonDocument();
}

} // namespace exporttest
