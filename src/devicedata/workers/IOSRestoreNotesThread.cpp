/*
 * Restores notes in batches of 20: run loops over restoreBatch until m_done reaches the total,
 * then posts one success. restoreBatch looks up each note's hash in the store and counts matches
 * as merged. It saves the rest and gathers them into one dictionary under temporary keys. A
 * session opens only when at least one note is new, and the store batch commits after that session
 * finishes.
 */
#include "IOSRestoreNotesThread.h"

#include <IOSDevice.h>
#include <LocalNotesDb.h>
#include <ProgressForm.h>
#include <WorkerRun.h>

syncwrite::BatchHook IOSRestoreNotesThread::batchHookForTest;

IOSRestoreNotesThread::IOSRestoreNotesThread(_IOSDevice* device, LocalNotesDb* store, const QList<_NoteRecord>& notes,
                                             ProgressForm* dialog, QObject* parent)
    : QThread(parent), m_device(device), m_store(store), m_notes(notes), m_dialog(dialog)
{
}

void IOSRestoreNotesThread::run()
{
    guardWorkerRun(m_dialog, [&] {
        m_total = int(m_notes.size());
        m_done = 0;
        m_merged = 0;
        for (int batch = 1; m_done < m_total; ++batch) {
            restoreBatch(m_done, qMin(m_total - m_done, 20));
            if (batchHookForTest)
                batchHookForTest(batch);
        }
        if (m_merged > 0)
            ProgressForm::postSucceed(m_dialog,
                                      tr("IDS_SUC_RESTORE_NOTES_%1_MERGED_%2").arg(m_done - m_merged).arg(m_merged));
        else
            ProgressForm::postSucceed(m_dialog, tr("IDS_SUC_RESTORE_NOTES_%1").arg(m_done));
    });
}

void IOSRestoreNotesThread::restoreBatch(int first, int count)
{
    syncwrite::StoreBatch batch(*m_store);
    CFType records = CFType::newDictionary();
    // Counts down from 0. It is both the next temporary key and, once negative, the sign that
    // something needs sending. Three new notes get "Note/-1", "Note/-2" and "Note/-3".
    int newNumber = 0;
    for (int i = first; i < first + count; ++i) {
        throwIfCanceled(m_dialog);
        ++m_done;
        ProgressForm::postProgress(m_dialog, QString(), syncwrite::percentOf(m_done, m_total),
                                   QStringLiteral("Notes:%1 / %2").arg(m_done).arg(m_total));
        const _NoteRecord& note = m_notes.at(i);
        _NoteRecord known;
        // A note whose hash is already stored is merged: neither saved again nor sent.
        if (m_store->noteByHash(note.computeHash(), &known)) {
            ++m_merged;
            continue;
        }
        m_store->saveNote(note);
        CFType record = CFType::newDictionary();
        record.setValue(CFType::fromString(QStringLiteral("subject")), CFType::fromString(note.title));
        record.setValue(CFType::fromString(QStringLiteral("content")), CFType::fromString(note.content));
        record.setValue(CFType::fromString(QStringLiteral("com.apple.syncservices.RecordEntityName")),
                        CFType::fromString(QStringLiteral("com.apple.notes.Note")));
        record.setValue(CFType::fromString(QStringLiteral("dateCreated")), CFType::fromDateTime(note.created));
        record.setValue(CFType::fromString(QStringLiteral("dateModified")), CFType::fromDateTime(note.modified));
        record.setValue(CFType::fromString(QStringLiteral("contentType")),
                        CFType::fromString(QStringLiteral("text/html")));
        records.setValue(CFType::fromString(QStringLiteral("Note/%1").arg(--newNumber)), record);
    }
    // A last cancel test before the session, so a cancel after the final note still abandons the
    // batch.
    throwIfCanceled(m_dialog);
    if (newNumber < 0) {
        syncwrite::Session session(m_device->device, QStringLiteral("com.apple.Notes"));
        session.send(records);
        session.finish();
    }
    // Reached even when every note merged, so merged-only batches still commit.
    batch.commit();
}
