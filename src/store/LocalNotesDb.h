#pragma once

#include "AbsLocalDb.h"
#include "INotesDb.h"

// The notes of one local database folder or device cache, in its "notes.db". A note is known by
// its identity hash (title and content): saving a known note overwrites its row, whatever the
// stored dates. Dates are 64-bit Unix seconds.
// Errors: the wrapper's std::runtime_error passes through every operation but count().
// Threads: one thread at a time.
class LocalNotesDb : public AbsLocalDb, public INotesDb
{
public:
    explicit LocalNotesDb(const QString& filePath);
    ~LocalNotesDb() override;

    void open() override;
    // Every note, most recently modified first.
    QList<_NoteRecord> getNotes() override;

    // Overwrites the row holding the note's hash, or inserts a new one.
    void saveNote(const _NoteRecord& note);
    // Fills target from the note stored under hash (hexadecimal text) and returns true; returns
    // false and leaves target untouched when there is none.
    bool noteByHash(const QByteArray& hash, _NoteRecord* target);
    // Deletes the row with the note's hash. Needs the store open (callers bracket their deletes
    // with beginTran and endTran).
    void deleteNote(const _NoteRecord& note);

    // 0 on any error.
    qint64 count();
    void removeFile();
};
