/*
 * Exports a bookmark tree to one file on the worker thread. run counts the links, writes the head,
 * hands each top-level record to writeFolder in sortedBookmarks order, writes the tail, commits
 * and posts one success report. writeFolder recurses: it wraps a folder in its head and tail lines
 * and writes a link as one line and one progress step. m_total and m_written carry the counts
 * between the two methods and are reset on each run.
 */
#include "ExportBookmarkThread.h"

#include "ExportItemHook.h"
#include <BookmarkExport.h>

#include <ExportFile.h>
#include <ExportText.h>
#include <ProgressForm.h>
#include <WorkerRun.h>

ExportBookmarkThread::ExportBookmarkThread(const QList<_BookmarkRecord*>& records, const QString& path,
                                           ProgressForm* dialog, QObject* parent)
    : QThread(parent), m_records(records), m_path(path), m_dialog(dialog)
{
}

void ExportBookmarkThread::run()
{
    guardWorkerRun(m_dialog, [this] {
        m_total = countLinks(m_records);
        m_written = 0;
        // Destroyed without commit (a throw or a cancel), the file leaves nothing behind.
        ExportFile file(m_path);
        file.open();
        file.write(bookmarkFileHead().toUtf8());
        for (const _BookmarkRecord* record : sortedBookmarks(m_records))
            writeFolder(file, *record);
        file.write(bookmarkFileTail().toUtf8());
        file.commit();
        ProgressForm::postSucceed(m_dialog, tr("IDS_SUC_EXPORT_%1_BOOKMARKS").arg(m_written));
    });
}

void ExportBookmarkThread::writeFolder(ExportFile& file, const _BookmarkRecord& record)
{
    if (!record.isFolder) {
        // The hook gets the 1-based number of this link, before the cancel check and before the
        // count moves.
        callExportItemHook(m_written + 1);
        throwIfCanceled(m_dialog);
        ++m_written;
        ProgressForm::postProgress(m_dialog, tr("IDS_EXPORTING_BOOKMARKS"), percentOf(m_written, m_total),
                                   QStringLiteral("%1 / %2").arg(m_written).arg(m_total));
        file.write(bookmarkLinkLine(record).toUtf8());
        return;
    }
    throwIfCanceled(m_dialog);
    file.write(bookmarkFolderHead(record).toUtf8());
    for (const _BookmarkRecord* child : sortedBookmarks(record.children))
        writeFolder(file, *child);
    file.write(bookmarkFolderTail().toUtf8());
}
