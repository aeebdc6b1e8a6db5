#pragma once

#include "FileLock.h"
#include "OwnFiles.h"

#include <QList>
#include <QString>

#include <memory>

// What one run makes inside a folder the user chose (an export's pages, copies and sub-folders),
// noted in a record as soon as it is made, so that a run that does not end well leaves nothing of
// its own: a failed or cancelled run removes it itself (undo()), and one killed on the way leaves
// its record, ".<stem>-<16 hex digits>.run" in the folder, whose lock (FileLock) died with it; the
// next run into the folder removes what such a record notes (removeAbandoned()). A finished run
// keeps what it made and drops the record (keep()).
//
// The folder is the user's and may hold a record that someone else put there: a name alone proves
// nothing. Each note holds what identifies the thing made (a file's device, inode, size and
// modification time; a folder's device and inode), and only what still is that exact thing goes:
// a regular file of one name, the user's, not a link, and a folder only when it is empty. A line
// without such an identity is passed over. A run killed between making a file and noting it
// leaves that file, whole, in the folder; files are written under a temporary name that the next
// run removes (removeAbandonedTemporaries) until they take their own. One thread at a time.
class RunRecord
{
public:
    RunRecord(const QString& folder, const QString& stem);
    ~RunRecord(); // undoes unless kept
    RunRecord(const RunRecord&) = delete;
    RunRecord& operator=(const RunRecord&) = delete;

    // Why the record could not be made or written; empty when it is held.
    QString error() const { return m_error; }
    // Notes PATH (inside the folder), which the run has just made under its final name (a path
    // with nothing there is not noted); false, with error(), when it cannot be read or the note
    // cannot be written. A file the note could not
    // be written for is still undone by this run.
    bool noteFile(const QString& path);
    bool noteFolder(const QString& path);
    // Keeps what the run made; the record goes.
    void keep();
    // Removes what the run noted (files, then empty folders, newest first); the record goes.
    void undo();

    // Undoes the records of STEM in FOLDER whose runs are gone, and removes the temporary files
    // that killed writers left there (removeAbandonedTemporaries). Failures are logged.
    static void removeAbandoned(const QString& folder, const QString& stem);

    // A thing noted: a file or folder, its absolute path, and what it was when noted (a folder's
    // size and time are not kept: they change with what is put into it).
    struct Note
    {
        bool folder = false;
        QString path;
        MadeFileIdentity identity;
    };

private:
    bool note(bool folder, const QString& path);

    QString m_folder;
    std::unique_ptr<FileLock> m_lock;
    QList<Note> m_notes;
    QString m_error;
};
