#pragma once

#include <NoteRecord.h>

#include <QList>
#include <QThread>

class ProgressForm;

// Writes each note to an XHTML file of its own in one folder (made when missing), under a free
// name from its source id and summary. Each file is written whole or not at all; a failure ends
// the run with the file's error, and a cancel ends it silently: the notes written before stay.
// Exactly one final report, none after a cancel. The dialog belongs to the caller, who waits for
// the thread.
class ExportNotesThread : public QThread
{
    Q_OBJECT
public:
    ExportNotesThread(const QList<_NoteRecord>& notes, const QString& folder, ProgressForm* dialog,
                      QObject* parent = nullptr);

protected:
    void run() override;

private:
    const QList<_NoteRecord> m_notes;
    const QString m_folder;
    ProgressForm* m_dialog;
};
