/*
 * Reads the voice memo rows of a recordings database file, opening the file on first use, and
 * counts those rows.
 */
#include "IOSRecordingDb.h"

#include <RegularFile.h>

#include <QRegularExpression>

namespace {

const qint64 kAppleEpochOffset = 978307200; // 2001-01-01 in Unix seconds

} // namespace

IOSRecordingDb::IOSRecordingDb(const QString& filePath) : path(filePath) {}

IOSRecordingDb::~IOSRecordingDb()
{
    db.close();
}

void IOSRecordingDb::ensureOpen()
{
    if (!db.isOpen())
        openDatabaseFile(db, path, 2);
}

QList<_RecordingRecord> IOSRecordingDb::getRecordings()
{
    ensureOpen();
    // The pattern is compiled once, anchored to the start and matched without regard to case.
    // "/var/mobile/Media/Recordings/a.m4a" becomes "/Recordings/a.m4a", and other paths stay as
    // they are.
    static const QRegularExpression mediaPrefix(QStringLiteral("^/var/mobile/Media"),
                                                QRegularExpression::CaseInsensitiveOption);
    QList<_RecordingRecord> records;
    Sqlite3Cursor cursor = db.queryThrow("select ZDATE,ZDURATION,ZPATH from ZRECORDING order by ZDATE desc");
    while (cursor.moveNext()) {
        _RecordingRecord record;
        // A ZDATE of 0 gives 978307200 Unix seconds.
        record.date = QDateTime::fromSecsSinceEpoch(cursor.getInt("ZDATE") + kAppleEpochOffset);
        record.duration = cursor.getInt("ZDURATION");
        record.path = cursor.getText("ZPATH").replace(mediaPrefix, QString());
        records.append(record);
    }
    return records;
}

qint64 IOSRecordingDb::count()
{
    ensureOpen();
    Sqlite3Cursor cursor = db.queryThrow("select count(*) from ZRECORDING");
    // A query that yields no row counts as 0.
    return cursor.moveNext() ? cursor.getInt64(0) : 0;
}
