#pragma once

#include <IVoicemailDb.h>
#include <sqlite_qt.h>

#include <QDir>

class BackupManifest;

// The voicemail list of an iTunes backup: the rows of the device's "voicemail.db" (dates in Unix
// seconds, unlike the other device databases) and, per row, the backup node of its audio file
// "<ROWID>.amr". The records carry that node as its address (owned by the manifest), so the
// manifest must outlive this reader and every record it returned.
// The database is opened on first use from the backup folder (or a copy of its files under their
// backup names); a backup without it throws "Cannot find voicemail.db." and a later call tries
// again. The wrapper's errors pass out unchanged. One thread at a time.
class IOSVoicemailDb : public IVoicemailDb
{
public:
    IOSVoicemailDb(BackupManifest* manifest, const QDir& backupDir);
    ~IOSVoicemailDb() override;

    QList<_VoicemailRecord> getVoicemails() override;
    qint64 count();

private:
    void ensureOpen();

    BackupManifest* manifest;
    QDir backupDir;
    Sqlite3DB db;
};
