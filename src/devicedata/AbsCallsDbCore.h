#pragma once

#include "TransactionIndex.h"

#include <CallRecord.h>
#include <sqlite_qt.h>

#include <QList>
#include <QString>

class IOSCallHistoryDb;

// A connection to a device call database of one layout. The owning IOSCallHistoryDb chooses the
// layout, supplies the contact names and finds the address-book person of a number. A core opens
// its file once and starts no transaction of its own: writers group their writes in one, inside
// which write() finds present calls through an index of that transaction alone (TransactionIndex),
// so n writes cost time in step with n and the committed file keeps the device's schema.
// Errors: the wrapper's std::runtime_error passes through every operation.
// Threads: one thread at a time.
class AbsCallsDbCore : public Sqlite3DB
{
public:
    ~AbsCallsDbCore() override = default;

    // The writers' transaction. These hide the connection's own, so that a core's commit first
    // drops the index of its presence test; a rollback takes the index away by itself.
    void commitTran();
    void rollbackTran();

    // Opens the existing file read-write; does nothing when open.
    virtual void open(const QString& path) = 0;
    // Every call, newest first, with the owner's contact name of each address.
    virtual QList<_CallRecord> readAll(const IOSCallHistoryDb& owner) = 0;
    virtual qint64 count() = 0;
    // Stores the call unless the file holds it; the row id of the new or present row. OWNER may
    // be null where the layout needs no person lookup.
    virtual qint64 write(IOSCallHistoryDb* owner, const _CallRecord& call) = 0;

protected:
    // COLUMNS of TABLE: the index that the layout's presence test finds its rows by.
    AbsCallsDbCore(const QString& table, const QString& columns) : m_lookup(table, columns) {}
    // Before each presence test: makes the index when a transaction is open.
    void prepareLookup() { m_lookup.use(*this); }

private:
    TransactionIndex m_lookup;
};

inline void AbsCallsDbCore::commitTran()
{
    if (tranDepth() == 1)
        m_lookup.drop(*this);
    Sqlite3DB::commitTran();
}

inline void AbsCallsDbCore::rollbackTran()
{
    m_lookup.forget();
    Sqlite3DB::rollbackTran();
}
