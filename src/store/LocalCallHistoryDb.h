#pragma once

#include "AbsLocalDb.h"
#include "ICallHistoryDb.h"

#include <QHash>

// The call history of one local database folder, in its "calls.db". Opening adds the thirteen
// columns that older files lack. A call is stored once per identity hash; dates are 64-bit Unix
// seconds. Unlike the other stores, removeFile() reports a missing file as an error.
// Errors: the wrapper's std::runtime_error passes through every operation but count().
// Threads: one thread at a time.
class LocalCallHistoryDb : public AbsLocalDb, public ICallHistoryDb
{
public:
    explicit LocalCallHistoryDb(const QString& filePath);
    ~LocalCallHistoryDb() override;

    // Opens or creates the file and upgrades it; does nothing when open. A file the upgrade
    // fails on is left unchanged and the store closed.
    void open() override;
    // Every call, newest first. Flags other than 4, 5 and 8 read as 0.
    QList<_CallRecord> getCalls() override;

    // Stores the call unless a row with its hash exists; returns the stored or new row id. A call
    // with a direction whose row was stored with type 0 updates that row's type and hash.
    qint64 insertCall(const _CallRecord& call);
    void deleteCall(int rowId);

    // 0 on any error.
    qint64 count();
    // Throws also when the file is already gone.
    void removeFile();

    // The call table's columns as of the latest open; only the upgrade reads it.
    QHash<QString, _SqliteCol> columns;

private:
    void upgrade();
};
