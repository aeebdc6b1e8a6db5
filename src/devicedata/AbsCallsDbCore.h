#pragma once

#include <CallRecord.h>
#include <sqlite_qt.h>

#include <QList>
#include <QString>

class IOSCallHistoryDb;

// A connection to a device call database of one layout. The owning IOSCallHistoryDb chooses the
// layout, supplies the contact names and finds the address-book person of a number. A core opens
// its file once and starts no transaction of its own: writers group their writes in one.
// Errors: the wrapper's std::runtime_error passes through every operation.
// Threads: one thread at a time.
class AbsCallsDbCore : public Sqlite3DB
{
public:
    ~AbsCallsDbCore() override = default;

    // Opens the existing file read-write; does nothing when open.
    virtual void open(const QString& path) = 0;
    // Every call, newest first, with the owner's contact name of each address.
    virtual QList<_CallRecord> readAll(const IOSCallHistoryDb& owner) = 0;
    virtual qint64 count() = 0;
    // Stores the call unless the file holds it; the row id of the new or present row. OWNER may
    // be null where the layout needs no person lookup.
    virtual qint64 write(IOSCallHistoryDb* owner, const _CallRecord& call) = 0;
};
