#pragma once

#include "FileLock.h"

#include <QString>

#include <memory>

// What one run makes inside a folder the user chose (an export's pages, copies and sub-folders),
// noted in a record before it is made, so that a run that does not end well leaves nothing of
// its own: a failed or cancelled run removes it itself (undo()), and one killed on the way leaves
// its record, ".<stem>-<16 hex digits>.run" in the folder, whose lock (FileLock) died with it; the
// next run into the folder removes what such a record notes (removeAbandoned()). A finished run
// keeps what it made and drops the record (keep()). Files and folders are removed only while they
// are what the record notes: a folder only when it is empty, so nothing anyone else put there
// goes. One thread at a time.
class RunRecord
{
public:
    RunRecord(const QString& folder, const QString& stem);
    ~RunRecord(); // undoes unless kept
    RunRecord(const RunRecord&) = delete;
    RunRecord& operator=(const RunRecord&) = delete;

    // Why the record could not be made; empty when it is held.
    QString error() const { return m_error; }
    // Notes PATH (inside the folder), which the run is about to make; false, with error(), when
    // the note cannot be written.
    bool noteFile(const QString& path);
    bool noteFolder(const QString& path);
    // Keeps what the run made; the record goes.
    void keep();
    // Removes what the run noted (files, then empty folders, newest first); the record goes.
    void undo();

    // Undoes the records of STEM in FOLDER whose runs are gone, and removes the temporary files
    // that killed writers left there (removeAbandonedTemporaries). Failures are logged.
    static void removeAbandoned(const QString& folder, const QString& stem);

private:
    bool note(char kind, const QString& path);

    QString m_folder;
    std::unique_ptr<FileLock> m_lock;
    QString m_error;
};
