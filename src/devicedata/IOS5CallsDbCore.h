#pragma once

#include "AbsCallsDbCore.h"

#include <CountryLibDb.h>

#include <QHash>

// The call core of "call_history.db" (iOS 5 to 7), table "call" with Unix-second dates. The
// column "flags" is coded three ways, told apart by the column "answered" and the database
// property "_ClientVersion" (with "answered", bit 0 of flags is the direction); toLocalType and
// toDeviceFlags convert to and from the local call types (4 incoming, 5 outgoing, 8 not
// answered, 0 other). A call is present when a row has its whole-second date and its address.
class IOS5CallsDbCore : public AbsCallsDbCore
{
public:
    IOS5CallsDbCore();
    ~IOS5CallsDbCore() override;

    void open(const QString& path) override;
    QList<_CallRecord> readAll(const IOSCallHistoryDb& owner) override;
    qint64 count() override;
    qint64 write(IOSCallHistoryDb* owner, const _CallRecord& call) override;

    int toLocalType(int flags, int answered) const;
    // Sets ANSWERED only when the table has the column "answered".
    int toDeviceFlags(int type, int& answered) const;

    QHash<QString, _SqliteCol> columns; // of the table "call", as opened
    CountryLibDb countryLib;
    int clientVersion = 0;

private:
    bool hasColumn(const char* name) const { return columns.contains(QLatin1String(name)); }
};
