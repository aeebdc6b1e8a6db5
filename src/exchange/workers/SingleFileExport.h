#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

class ProgressForm;

// The body of an export of a list into one file: HEAD, then for each of TOTAL items (after the
// test hook, a cancel check and a progress report of TITLE with "n / total") the bytes ITEM
// gives for its index, then TAIL; the file is committed only after all of it. An item that
// gives no bytes is left out and not counted. Returns the count written; throws as ExportFile
// does, or the cancel integer. Runs on the worker thread.
int writeSingleFileExport(ProgressForm* dialog, const QString& path, const QString& title, int total,
                          const QByteArray& head, const std::function<QByteArray(int index)>& item,
                          const QByteArray& tail);
