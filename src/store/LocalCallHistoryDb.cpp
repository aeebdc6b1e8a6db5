/*
 * Stores phone calls in one call table, each row keyed for deduplication by the record's hash.
 * Opening upgrades older files by adding whichever later columns the table lacks. insertCall looks
 * first for the same hash, then for the same call stored with no direction, and inserts only when
 * neither is found. getCalls reads every row, newest first, into a list sized up front.
 */
#include "LocalCallHistoryDb.h"

#include "LocalDbFile.h"
#include "RecordHash.h"

namespace {

const QString SchemaResource = QStringLiteral(":res/local_callhistory_db.sql");

// Columns added after the first release, in the order they came.
const struct
{
    const char* name;
    const char* alter;
} AddedColumns[] = {
    {"name", "ALTER TABLE call ADD COLUMN name TEXT;"},
    {"country_code", "ALTER TABLE call ADD COLUMN country_code TEXT;"},
    {"network_code", "ALTER TABLE call ADD COLUMN network_code TEXT;"},
    {"read", "ALTER TABLE call ADD COLUMN read INTEGER;"},
    {"assisted", "ALTER TABLE call ADD COLUMN assisted INTEGER;"},
    {"face_time_data", "ALTER TABLE call ADD COLUMN face_time_data BLOB;"},
    {"originalAddress", "ALTER TABLE call ADD COLUMN originalAddress TEXT;"},
    {"answered", "ALTER TABLE call ADD COLUMN answered INTEGER DEFAULT '1';"},
    {"call_type", "ALTER TABLE call ADD COLUMN call_type INTEGER DEFAULT 1;"},
    {"availability", "ALTER TABLE call ADD COLUMN availability INTEGER DEFAULT 0;"},
    {"device_id", "ALTER TABLE call ADD COLUMN device_id TEXT;"},
    {"cn", "ALTER TABLE call ADD COLUMN cn TEXT;"},
    {"unique_id", "ALTER TABLE call ADD COLUMN unique_id TEXT;"},
};

} // namespace

LocalCallHistoryDb::LocalCallHistoryDb(const QString& filePath) : AbsLocalDb(filePath) {}

LocalCallHistoryDb::~LocalCallHistoryDb() = default;

void LocalCallHistoryDb::open()
{
    localdb::open(*this, SchemaResource, [this] { upgrade(); });
}

void LocalCallHistoryDb::upgrade()
{
    // The column list is taken once, before any ALTER, so columns describes the table as it was
    // when the file was opened.
    columns = db.tbInfo(QStringLiteral("call"));
    for (const auto& column : AddedColumns) {
        if (!columns.contains(QLatin1String(column.name)))
            db.executeThrow(Sqlite3Sql(column.alter));
    }
}

qint64 LocalCallHistoryDb::count()
{
    return localdb::count(*this, QStringLiteral("select count(*) from call"));
}

void LocalCallHistoryDb::removeFile()
{
    // Passes MissingFile::IsError, where the bookmark and calendar stores use the default.
    localdb::removeFile(*this, localdb::MissingFile::IsError);
}

QList<_CallRecord> LocalCallHistoryDb::getCalls()
{
    if (!isOpen())
        open();
    QList<_CallRecord> calls;
    // Filled in one block of its final size: growing it copied and touched about twice the memory.
    Sqlite3Cursor rows = db.queryThrow(Sqlite3Sql("select count(*) from call"));
    // reserve uses the count from a separate query; rows added between the two queries only make
    // the list grow in the usual way.
    if (rows.moveNext())
        calls.reserve(rows.getInt64(0));
    Sqlite3Cursor cursor = db.queryThrow(Sqlite3Sql("select * from call order by date desc"));
    // Looked up once per query: by name on every row cost more than reading the values.
    const auto column = [&cursor](const char* name) { return cursor.columnIndex(QLatin1String(name)); };
    const int id = column("_id"), address = column("address"), date = column("date"), duration = column("duration"),
              flagsAt = column("flags"), person = column("person"), name = column("name"),
              countryCode = column("country_code"), networkCode = column("network_code"), read = column("read"),
              assisted = column("assisted"), faceTimeData = column("face_time_data"),
              originalAddress = column("originalAddress"), answered = column("answered"),
              callType = column("call_type"), availability = column("availability"), deviceId = column("device_id"),
              cn = column("cn"), uniqueId = column("unique_id");
    while (cursor.moveNext()) {
        _CallRecord call;
        call.id = cursor.getInt64(id);
        call.address = cursor.getText(address);
        // The date column holds Unix seconds; e.g. 60 becomes 60000 ms after the epoch. Unlike the
        // calendar store, 0 is not read as unset here.
        call.date = QDateTime::fromMSecsSinceEpoch(cursor.getInt64(date) * 1000);
        call.duration = cursor.getInt(duration);
        const int flags = cursor.getInt(flagsAt);
        // Flags other than 4, 5 and 8 read back as 0; e.g. a stored 7 becomes 0, which insertCall
        // treats as a call with no direction.
        call.flags = (flags == 4 || flags == 5 || flags == 8) ? flags : 0;
        call.person = cursor.getText(person);
        call.name = cursor.getText(name);
        call.country_code = cursor.getText(countryCode);
        call.network_code = cursor.getText(networkCode);
        call.read = cursor.getInt(read);
        call.assisted = cursor.getInt(assisted);
        call.face_time_data = cursor.getBlob(faceTimeData);
        call.originalAddress = cursor.getText(originalAddress);
        call.answered = cursor.getInt(answered);
        call.call_type = cursor.getInt(callType);
        call.availability = cursor.getInt(availability);
        call.device_id = cursor.getText(deviceId);
        call.cn = cursor.getText(cn);
        call.unique_id = cursor.getText(uniqueId);
        // Moving the record into the reserved list avoids copying its texts and its blob.
        calls.append(std::move(call));
    }
    return calls;
}

qint64 LocalCallHistoryDb::insertCall(const _CallRecord& call)
{
    if (!isOpen())
        open();
    // The hash is our own hexadecimal digits, so it may stand in the statement text.
    const QString hash = QString::fromLatin1(call.hash());
    // On a match, the stored row's id is returned and nothing is written.
    Sqlite3Cursor found = db.queryThrow(Sqlite3Sql(QStringLiteral("select _id from call where hash='%1'").arg(hash)));
    if (found.moveNext())
        return found.getInt64(0);
    // The same call stored while its direction could not be read (type 0, as earlier readings of a
    // phone's call database left some calls) takes the direction now read, instead of a second row.
    if (call.flags != 0) {
        _CallRecord undirected = call;
        undirected.flags = 0;
        const QString oldHash = QString::fromLatin1(undirected.hash());
        Sqlite3Cursor old =
            db.queryThrow(Sqlite3Sql(QStringLiteral("select _id from call where hash='%1'").arg(oldHash)));
        if (old.moveNext()) {
            const qint64 id = old.getInt64(0);
            // The old row takes both the new flags and the new hash, so the next insert of this
            // call matches at the first lookup.
            db.executeThrow(Sqlite3Sql("update call set flags=?, hash=? where _id=?")
                                .addIntParam(call.flags)
                                .addTextParam(hash)
                                .addInt64Param(id));
            return id;
        }
    }

    // Every column that upgrade may add is written here, which relies on open having run upgrade
    // on this file.
    Sqlite3Row row;
    row[QStringLiteral("address")] = call.address;
    // Stored as whole seconds, which getCalls multiplies back by 1000.
    row[QStringLiteral("date")] = qlonglong(recordhash::epochSeconds(call.date));
    row[QStringLiteral("duration")] = call.duration;
    row[QStringLiteral("flags")] = call.flags;
    row[QStringLiteral("person")] = call.person;
    row[QStringLiteral("hash")] = hash;
    row[QStringLiteral("name")] = call.name;
    row[QStringLiteral("country_code")] = call.country_code;
    row[QStringLiteral("network_code")] = call.network_code;
    row[QStringLiteral("read")] = call.read;
    row[QStringLiteral("assisted")] = call.assisted;
    row[QStringLiteral("face_time_data")] = call.face_time_data;
    row[QStringLiteral("originalAddress")] = call.originalAddress;
    row[QStringLiteral("answered")] = call.answered;
    row[QStringLiteral("call_type")] = call.call_type;
    row[QStringLiteral("availability")] = call.availability;
    row[QStringLiteral("device_id")] = call.device_id;
    row[QStringLiteral("cn")] = call.cn;
    row[QStringLiteral("unique_id")] = call.unique_id;
    db.executeThrow(row.insertSql(QStringLiteral("call")));
    return db.lastInsertId();
}

void LocalCallHistoryDb::deleteCall(int rowId)
{
    if (!isOpen())
        open();
    // Deletes one row by id; no other table is touched, and an unknown id deletes nothing.
    db.executeThrow(Sqlite3Sql(QStringLiteral("delete from call where _id=%1").arg(rowId)));
}
