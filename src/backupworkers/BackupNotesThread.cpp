/*
 * Fills a BackupRun with the per-note write and the progress and success texts, then runs it on
 * the worker thread against the caller's store and dialog.
 */
#include "BackupNotesThread.h"

#include "BackupRun.h"
#include "LocalNotesDb.h"

BackupNotesThread::BackupNotesThread(LocalNotesDb* store, const QList<_NoteRecord>& notes, ProgressForm* dialog,
                                     QObject* parent)
    : QThread(parent), m_store(store), m_notes(notes), m_dialog(dialog)
{
}

void BackupNotesThread::run()
{
    BackupRun backup;
    backup.count = int(m_notes.size());
    // No weight is set, so each note adds 1 to done: three notes report 1 / 3, 2 / 3, 3 / 3.
    backup.write = [this](int i) { m_store->saveNote(m_notes.at(i)); };
    backup.title = tr("IDS_BACKUPING_NOTES");
    backup.text = [](int done, int total) { return tr("Notes:%1 / %2").arg(done).arg(total); };
    backup.success = [](int done) { return tr("IDS_SUC_BACKUP_%1_NOTES").arg(done); };
    backup.run(*m_store, m_dialog);
}
