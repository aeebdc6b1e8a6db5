/*
 * Exports each note to its own file in one folder on the worker thread. The folder is made first.
 * For each note, a path is built inside the folder by confinedPath, made unique for the run by
 * RunFileNames, and written through an ExportFile that is committed before the next note starts.
 * Progress is posted before each note, and one success report follows the loop.
 */
#include "ExportNotesThread.h"

#include "ExportItemHook.h"
#include <DataFolders.h>

#include <ExportFile.h>
#include <ExportText.h>
#include <NotesExport.h>
#include <ProgressForm.h>
#include <WorkerRun.h>

#include <QDir>

ExportNotesThread::ExportNotesThread(const QList<_NoteRecord>& notes, const QString& folder, ProgressForm* dialog,
                                     QObject* parent)
    : QThread(parent), m_notes(notes), m_folder(folder), m_dialog(dialog)
{
}

void ExportNotesThread::run()
{
    guardWorkerRun(m_dialog, [this] {
        QString reason;
        if (!makeFolderPath(m_folder, &reason))
            throwCreateFileError(reason);
        // A note's name used twice in this run is numbered; a file of an earlier run is replaced.
        RunFileNames names;
        const int total = int(m_notes.size());
        int count = 0;
        for (const _NoteRecord& note : m_notes) {
            callExportItemHook(count + 1);
            throwIfCanceled(m_dialog);
            ++count;
            ProgressForm::postProgress(m_dialog, tr("IDS_EXPORTING_NOTES"), percentOf(count, total),
                                       tr("Notes:%1 / %2").arg(count).arg(total));
            QString path = confinedPath(m_folder, noteFileName(note));
            if (path.isEmpty())
                path = QDir(m_folder).absoluteFilePath(QStringLiteral("note.html"));
            ExportFile file(names.claim(path), CopySync::Deferred);
            file.open();
            // A long note is cancelled inside too; the file then goes uncommitted.
            file.write(notePage(note, [this] { throwIfCanceled(m_dialog); }).toUtf8());
            file.commit();
        }
        ProgressForm::postSucceed(m_dialog, tr("IDS_SUC_EXPORT_%1_NOTES").arg(count));
    });
}
