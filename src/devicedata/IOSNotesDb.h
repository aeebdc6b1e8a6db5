#pragma once

#include <INotesDb.h>
#include <sqlite_qt.h>

#include <QDir>

class BackupManifest;

// The notes of a backup's notes.sqlite (ZNOTE joined to its ZNOTEBODY; a note without a body row
// is not read), stamped with the backup's device id. The file is the copy in FOLDER named by its
// backup file id, opened read-only on first use. The backup is the caller's.
// Errors: std::runtime_error ("Cannot find notes.sqlite." when the backup has none, else the
// wrapper's text); nothing partial is returned. Threads: one thread at a time.
class IOSNotesDb : public INotesDb
{
public:
    IOSNotesDb(BackupManifest* backup, const QDir& folder);
    ~IOSNotesDb() override;
    IOSNotesDb(const IOSNotesDb&) = delete;
    IOSNotesDb& operator=(const IOSNotesDb&) = delete;

    void open();
    // Every ZNOTE row, with a body or not.
    qint64 count();
    // In the query's order; equal notes are all returned.
    QList<_NoteRecord> getNotes() override;

    BackupManifest* const backup;
    const QDir folder;
    Sqlite3DB connection;
};
