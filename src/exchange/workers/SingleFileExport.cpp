/*
 * Writes the head, the items and the tail into one ExportFile and commits it only when the loop
 * finishes. A throw from the hook, the cancel check, ITEM or the file leaves the file uncommitted.
 */
#include "SingleFileExport.h"

#include "ExportItemHook.h"

#include <ExportFile.h>
#include <ExportText.h>
#include <ProgressForm.h>
#include <WorkerRun.h>

#include <QCoreApplication>

int writeSingleFileExport(ProgressForm* dialog, const QString& path, const QString& title, int total,
                          const QByteArray& head, const std::function<QByteArray(int)>& item, const QByteArray& tail)
{
    // Destroyed without commit (a throw or a cancel), the file leaves nothing behind.
    ExportFile file(path);
    file.open();
    file.write(head);
    int written = 0;
    for (int i = 0; i < total; ++i) {
        callExportItemHook(i + 1);
        throwIfCanceled(dialog);
        ProgressForm::postProgress(dialog, title, percentOf(i + 1, total),
                                   QCoreApplication::translate("QObject", "%1 / %2").arg(i + 1).arg(total));
        const QByteArray bytes = item(i);
        // A skipped item still counts for progress: with 4 items of which one gives no bytes,
        // progress reaches 4 / 4 and 3 is returned.
        if (bytes.isEmpty())
            continue;
        file.write(bytes);
        ++written;
    }
    file.write(tail);
    file.commit();
    return written;
}
