/*
 * Reads and writes calls in the Core Data call store. open finds the entity number of CallRecord,
 * readAll turns each ZCALLRECORD row into a call record, and write inserts a call unless a row
 * with its unique id already exists. Every row write inserts is stamped with the entity number
 * open found, so open comes first. After inserts with chosen Z_PK values, updateMaxPrimaryKey
 * moves the key counter up to the table's highest key.
 */
#include "IOS8CallsDbCore.h"

#include "IOSCallHistoryDb.h"
#include <RegularFile.h>

#include <RecordHash.h>

#include <QCryptographicHash>

IOS8CallsDbCore::IOS8CallsDbCore()
    : AbsCallsDbCore(QStringLiteral("ZCALLRECORD"), QStringLiteral("ZUNIQUE_ID")), countryLib(QString())
{
}

IOS8CallsDbCore::~IOS8CallsDbCore() = default;

void IOS8CallsDbCore::open(const QString& path)
{
    if (isOpen())
        return;
    openDatabaseFile(*this, path, 2);
    // The loop stops at the first row whose name matches CallRecord in any case, so a later
    // matching row is never read.
    Sqlite3Cursor c = queryThrow(Sqlite3Sql("select * from Z_PRIMARYKEY"));
    while (c.moveNext()) {
        if (c.getText(QStringLiteral("Z_NAME")).compare(QLatin1String("CallRecord"), Qt::CaseInsensitive) == 0) {
            entityNumber = c.getInt(QStringLiteral("Z_ENT"));
            break;
        }
    }
}

qint64 IOS8CallsDbCore::count()
{
    Sqlite3Cursor c = queryThrow(Sqlite3Sql("select count(*) from ZCALLRECORD"));
    return c.moveNext() ? c.getInt64(0) : 0;
}

QList<_CallRecord> IOS8CallsDbCore::readAll(const IOSCallHistoryDb& owner)
{
    QList<_CallRecord> calls;
    Sqlite3Cursor c = queryThrow(Sqlite3Sql("select * from ZCALLRECORD order by ZDATE desc"));
    while (c.moveNext()) {
        _CallRecord call;
        call.address = c.getText(QStringLiteral("ZADDRESS"));
        // Core Data keeps fractions of a second; the record holds whole seconds.
        call.date = QDateTime::fromMSecsSinceEpoch((c.getInt64(QStringLiteral("ZDATE")) + kAppleEpoch) * 1000);
        call.duration = int(c.getInt64(QStringLiteral("ZDURATION")));
        call.name = c.getText(QStringLiteral("ZNAME"));
        call.read = c.getInt(QStringLiteral("ZREAD"));
        call.face_time_data = c.getBlob(QStringLiteral("ZFACE_TIME_DATA"));
        call.answered = c.getInt(QStringLiteral("ZANSWERED"));
        call.call_type = c.getInt(QStringLiteral("ZCALLTYPE"));
        call.availability = c.getInt(QStringLiteral("ZNUMBER_AVAILABILITY"));
        call.device_id = c.getText(QStringLiteral("ZDEVICE_ID"));
        call.cn = c.getText(QStringLiteral("ZISO_COUNTRY_CODE"));
        call.unique_id = c.getText(QStringLiteral("ZUNIQUE_ID"));
        // ZORIGINATED decides first: an originated call is 5 whatever ZANSWERED holds. Otherwise
        // ZANSWERED splits 4 (answered) from 8.
        if (c.getInt(QStringLiteral("ZORIGINATED")) != 0)
            call.flags = 5;
        else
            call.flags = call.answered != 0 ? 4 : 8;
        call.person = owner.personName(call.address);
        calls.append(call);
    }
    return calls;
}

QString IOS8CallsDbCore::uniqueIdOf(const _CallRecord& call)
{
    if (!call.unique_id.isEmpty())
        return call.unique_id;
    // The 32 upper-case hex digits are cut 8-4-4-4-12. mid(20) takes the last 12.
    const QString hex =
        QString::fromLatin1(QCryptographicHash::hash(call.hash(), QCryptographicHash::Md5).toHex().toUpper());
    return hex.left(8) + QLatin1Char('-') + hex.mid(8, 4) + QLatin1Char('-') + hex.mid(12, 4) + QLatin1Char('-') +
           hex.mid(16, 4) + QLatin1Char('-') + hex.mid(20);
}

qint64 IOS8CallsDbCore::write(IOSCallHistoryDb* /*owner*/, const _CallRecord& call)
{
    const QString uniqueId = uniqueIdOf(call);
    prepareLookup();
    // A row with the same unique id means the call is present. Its rowid is returned and nothing
    // is inserted, so writing the same call twice adds one row.
    Sqlite3Cursor found =
        queryThrow(Sqlite3Sql("select rowid from ZCALLRECORD where ZUNIQUE_ID=?").addTextParam(uniqueId));
    if (found.moveNext())
        return found.getInt64(0);

    Sqlite3Row row;
    // entityNumber is 0 when open found no CallRecord row.
    row[QStringLiteral("Z_ENT")] = entityNumber;
    row[QStringLiteral("Z_OPT")] = 1;
    // Only types 5 and 4 set these columns. Type 8 and any other type leave both 0, which readAll
    // reads back as 8.
    row[QStringLiteral("ZORIGINATED")] = call.flags == 5 ? 1 : 0;
    row[QStringLiteral("ZANSWERED")] = call.flags == 4 ? 1 : 0;
    row[QStringLiteral("ZCALLTYPE")] = call.call_type;
    if (!call.face_time_data.isEmpty())
        row[QStringLiteral("ZFACE_TIME_DATA")] = call.face_time_data;
    row[QStringLiteral("ZNUMBER_AVAILABILITY")] = call.availability;
    row[QStringLiteral("ZREAD")] = call.read;
    // Whole Unix seconds less 978307200 give seconds since 2001, stored as a real. Example:
    // 978307260 becomes 60.0.
    row[QStringLiteral("ZDATE")] = double(recordhash::epochSeconds(call.date) - kAppleEpoch);
    row[QStringLiteral("ZDURATION")] = double(call.duration);
    row[QStringLiteral("ZADDRESS")] = call.address;
    if (!call.device_id.isEmpty())
        row[QStringLiteral("ZDEVICE_ID")] = call.device_id;
    if (!call.cn.isEmpty()) {
        row[QStringLiteral("ZISO_COUNTRY_CODE")] = call.cn;
    } else if (!call.country_code.isEmpty()) {
        bool known = false;
        const _CountryInfo country = countryLib.countryByMcc(call.country_code, &known);
        if (known && !country.sn.isEmpty())
            row[QStringLiteral("ZISO_COUNTRY_CODE")] = country.sn.toLower();
    }
    if (!call.name.isEmpty())
        row[QStringLiteral("ZNAME")] = call.name;
    row[QStringLiteral("ZUNIQUE_ID")] = uniqueId;
    // With devicePk 0 the column is left out, and SQLite assigns Z_PK itself.
    if (call.devicePk != 0)
        row[QStringLiteral("Z_PK")] = qlonglong(call.devicePk);
    executeThrow(row.insertSql(QStringLiteral("ZCALLRECORD")));
    return lastInsertId();
}

void IOS8CallsDbCore::updateMaxPrimaryKey()
{
    // The entity row is found without regard to case on open; the same row must be moved on.
    executeThrow(Sqlite3Sql("update Z_PRIMARYKEY set Z_MAX=(select max(Z_PK) from ZCALLRECORD) "
                            "where Z_NAME='CallRecord' collate nocase"));
}

QList<Sqlite3Row> IOS8CallsDbCore::readTable(Sqlite3DB& db, const QString& table)
{
    // Double quotes inside the name are doubled, so the name stays one quoted identifier: a"b
    // becomes "a""b".
    QString quoted = table;
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    QList<Sqlite3Row> rows;
    Sqlite3Cursor c = db.queryThrow(Sqlite3Sql(QStringLiteral("select * from \"%1\"").arg(quoted)));
    while (c.moveNext())
        rows.append(c.getRow());
    return rows;
}
