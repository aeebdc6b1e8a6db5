#pragma once

#include "AbsCallsDbCore.h"

#include <CountryLibDb.h>

// The call core of the Core Data store "CallHistory.storedata" (iOS 8 on): table "ZCALLRECORD"
// with dates in seconds since 2001-01-01 UTC, and the key bookkeeping table "Z_PRIMARYKEY". A
// call is present when a row has its unique id; a call without one gets an id derived from its
// identity hash, so the same call always gets the same id. Rows written with chosen keys need
// updateMaxPrimaryKey afterwards, so that Core Data goes on above the highest key.
class IOS8CallsDbCore : public AbsCallsDbCore
{
public:
    IOS8CallsDbCore();
    ~IOS8CallsDbCore() override;

    void open(const QString& path) override;
    QList<_CallRecord> readAll(const IOSCallHistoryDb& owner) override;
    qint64 count() override;
    // Uses no owner; inserts "Z_PK" when the call's devicePk is not 0.
    qint64 write(IOSCallHistoryDb* owner, const _CallRecord& call) override;

    void updateMaxPrimaryKey();

    // The call's own unique id, or the one derived from its identity hash (MD5 of the hash's 32
    // hexadecimal digits, upper case, hyphenated 8-4-4-4-12).
    static QString uniqueIdOf(const _CallRecord& call);
    // Every row of TABLE as stored, each value in its own storage class.
    static QList<Sqlite3Row> readTable(Sqlite3DB& db, const QString& table);

    // Seconds between 1970-01-01 and 2001-01-01 UTC.
    static constexpr qint64 kAppleEpoch = 978307200;

    int entityNumber = 0; // of "CallRecord" in Z_PRIMARYKEY; 0 when the file has no such row
    CountryLibDb countryLib;
};
