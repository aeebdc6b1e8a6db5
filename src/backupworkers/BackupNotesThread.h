#pragma once

#include "NoteRecord.h"

#include <QList>
#include <QThread>

class LocalNotesDb;
class ProgressForm;

// Backs shown notes up into a local database's notes store, in one transaction: a note already
// stored (same hash) is overwritten. Reports to the dialog only; a cancel rolls back silently.
// The store and the dialog belong to the caller, who waits for the thread.
class BackupNotesThread : public QThread
{
    Q_OBJECT
public:
    BackupNotesThread(LocalNotesDb* store, const QList<_NoteRecord>& notes, ProgressForm* dialog,
                      QObject* parent = nullptr);

protected:
    void run() override;

private:
    LocalNotesDb* m_store;
    const QList<_NoteRecord> m_notes;
    ProgressForm* m_dialog;
};
