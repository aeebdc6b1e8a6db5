#pragma once

#include <IRecordingDb.h>
#include <sqlite_qt.h>

// The voice memos of a local copy of the device's "Recordings.db", newest first: dates in Apple
// time read as whole seconds, paths made relative to the device's media area. Opened on first
// use; the wrapper's errors pass out and a later call tries again. One thread at a time.
class IOSRecordingDb : public IRecordingDb
{
public:
    explicit IOSRecordingDb(const QString& path);
    ~IOSRecordingDb() override;

    QList<_RecordingRecord> getRecordings() override;
    qint64 count();

private:
    void ensureOpen();

    QString path;
    Sqlite3DB db;
};
