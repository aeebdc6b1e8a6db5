#include "IOS5CallsDbCore.h"

#include "IOSCallHistoryDb.h"
#include "PhoneNumberKey.h"
#include <RegularFile.h>

#include <RecordHash.h>

namespace {

// The column "flags" a file with the column "answered" is given for a call of no known direction
// (bit 0 clear: it reads back as a call in).
constexpr int kOtherDirectionFlags = 1507328;

} // namespace

IOS5CallsDbCore::IOS5CallsDbCore()
    : AbsCallsDbCore(QStringLiteral("call"), QStringLiteral("date, ifnull(address,'')")), countryLib(QString())
{
}

IOS5CallsDbCore::~IOS5CallsDbCore() = default;

void IOS5CallsDbCore::open(const QString& path)
{
    if (isOpen())
        return;
    openDatabaseFile(*this, path, 2);
    columns = tbInfo(QStringLiteral("call"));
    Sqlite3Cursor c = queryThrow(Sqlite3Sql("select value from _SqliteDatabaseProperties where key='_ClientVersion'"));
    if (c.moveNext())
        clientVersion = c.getInt(0);
}

qint64 IOS5CallsDbCore::count()
{
    Sqlite3Cursor c = queryThrow(Sqlite3Sql("select count(*) from call"));
    return c.moveNext() ? c.getInt64(0) : 0;
}

int IOS5CallsDbCore::toLocalType(int flags, int answered) const
{
    if (hasColumn("answered")) {
        // Bit 0 is the direction, as the phone's own timer triggers read it; the other bits vary with
        // the kind of call: 9, 17, 1114121 and 4521993 are calls out, 0, 16 and 1507328 calls in.
        if (flags & 1)
            return 5;
        return answered != 0 ? 4 : 8;
    }
    if (clientVersion >= 12) {
        if (flags == 0)
            return 4;
        return flags == 9 ? 5 : 8;
    }
    return (flags == 4 || flags == 5 || flags == 8) ? flags : 0;
}

int IOS5CallsDbCore::toDeviceFlags(int type, int& answered) const
{
    if (hasColumn("answered")) {
        answered = type == 8 ? 0 : 1;
        switch (type) {
        case 5:
            return 9;
        case 4:
        case 8:
            return 0;
        default:
            return kOtherDirectionFlags;
        }
    }
    if (clientVersion >= 12)
        return type == 5 ? 9 : type == 8 ? 17 : 0;
    return (type == 4 || type == 5 || type == 8) ? type : 0;
}

QList<_CallRecord> IOS5CallsDbCore::readAll(const IOSCallHistoryDb& owner)
{
    const bool withAnswered = hasColumn("answered");
    QList<_CallRecord> calls;
    Sqlite3Cursor c = queryThrow(Sqlite3Sql("select * from call order by date desc"));
    while (c.moveNext()) {
        _CallRecord call;
        call.address = c.getText(QStringLiteral("address"));
        call.date = QDateTime::fromMSecsSinceEpoch(c.getInt64(QStringLiteral("date")) * 1000);
        call.duration = c.getInt(QStringLiteral("duration"));
        call.name = c.getText(QStringLiteral("name"));
        call.country_code = c.getText(QStringLiteral("country_code"));
        call.network_code = c.getText(QStringLiteral("network_code"));
        call.read = c.getInt(QStringLiteral("read"));
        call.assisted = c.getInt(QStringLiteral("assisted"));
        call.face_time_data = c.getBlob(QStringLiteral("face_time_data"));
        call.originalAddress = c.getText(QStringLiteral("originalAddress"));
        if (withAnswered)
            call.answered = c.getInt(QStringLiteral("answered"));
        call.flags = toLocalType(c.getInt(QStringLiteral("flags")), call.answered);
        call.person = owner.personName(call.address);
        calls.append(call);
    }
    return calls;
}

qint64 IOS5CallsDbCore::write(IOSCallHistoryDb* owner, const _CallRecord& call)
{
    const qint64 seconds = recordhash::epochSeconds(call.date);
    // An unknown caller is stored as NULL (or, by older writers, as ''), which "address=?" never
    // finds: both count as the empty address. The table has no index of its own: without the
    // transaction's, each test would read every call.
    prepareLookup();
    Sqlite3Cursor found = queryThrow(Sqlite3Sql("select ROWID from call where date=? and ifnull(address,'')=?")
                                         .addInt64Param(seconds)
                                         .addTextParam(call.address));
    if (found.moveNext())
        return found.getInt64(0);

    int answered = 1;
    const int flags = toDeviceFlags(call.flags, answered);
    Sqlite3Row row;
    // An unknown caller read as NULL is written back as NULL, the device's own form.
    row[QStringLiteral("address")] = call.address.isNull() ? QVariant() : QVariant(call.address);
    row[QStringLiteral("date")] = qlonglong(seconds);
    row[QStringLiteral("duration")] = call.duration;
    row[QStringLiteral("flags")] = flags;
    row[QStringLiteral("id")] = qlonglong(owner ? owner->findPersonId(call.address, -1) : -1);
    row[QStringLiteral("name")] = call.name.isNull() ? QStringLiteral("") : call.name;
    if (!call.country_code.isEmpty()) {
        row[QStringLiteral("country_code")] = call.country_code;
    } else if (!call.cn.isEmpty()) {
        bool known = false;
        const _CountryInfo country = countryLib.countryBySn(call.cn, &known);
        // The country table lists every mobile code of a country ("310,311,..."): the column
        // holds one.
        const QString mcc = country.mccList.section(QLatin1Char(','), 0, 0).trimmed();
        if (known && !mcc.isEmpty())
            row[QStringLiteral("country_code")] = mcc;
    }
    row[QStringLiteral("network_code")] = call.network_code;
    if (hasColumn("read"))
        row[QStringLiteral("read")] = call.read;
    if (hasColumn("assisted"))
        row[QStringLiteral("assisted")] = call.assisted;
    if (hasColumn("face_time_data") && !call.face_time_data.isEmpty())
        row[QStringLiteral("face_time_data")] = call.face_time_data;
    if (hasColumn("originalAddress"))
        row[QStringLiteral("originalAddress")] = call.originalAddress;
    if (hasColumn("answered"))
        row[QStringLiteral("answered")] = answered;
    executeThrow(row.insertSql(QStringLiteral("call")));
    return lastInsertId();
}
