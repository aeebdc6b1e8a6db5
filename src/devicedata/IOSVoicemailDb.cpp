/*
 * Reads a backup's voicemail rows and pairs each row with its audio file node, looked up by row id
 * in the manifest's voicemails table.
 */
#include "IOSVoicemailDb.h"

#include <BackupManifest.h>
#include <RegularFile.h>

#include <stdexcept>

IOSVoicemailDb::IOSVoicemailDb(BackupManifest* backupManifest, const QDir& filesDir)
    : manifest(backupManifest), backupDir(filesDir)
{
}

IOSVoicemailDb::~IOSVoicemailDb()
{
    db.close();
}

void IOSVoicemailDb::ensureOpen()
{
    if (db.isOpen())
        return;
    const _ManifestNode* node = manifest->voicemailDb;
    if (!node)
        throw std::runtime_error("Cannot find voicemail.db.");
    openDatabaseFile(db, backupDir.absoluteFilePath(node->record.fileId()), 2);
}

QList<_VoicemailRecord> IOSVoicemailDb::getVoicemails()
{
    ensureOpen();
    QList<_VoicemailRecord> records;
    Sqlite3Cursor cursor = db.queryThrow("select * from voicemail");
    while (cursor.moveNext()) {
        _VoicemailRecord record;
        // Seconds are multiplied by 1000 to give milliseconds, so a date of 1 gives 1000 ms.
        record.date = QDateTime::fromMSecsSinceEpoch(cursor.getInt64("date") * 1000);
        record.sender = cursor.getText("sender");
        record.duration = cursor.getInt("duration");
        // A row without a manifest entry gets a null node and keeps an empty audio name.
        const _ManifestNode* audio = manifest->voicemails.value(cursor.getInt("rowid"), nullptr);
        if (audio)
            record.audioName = audio->name;
        // The node's address is stored as an integer; a missing node stores 0.
        record.audioNode = QVariant(qint64(reinterpret_cast<quintptr>(audio)));
        records.append(record);
    }
    return records;
}

qint64 IOSVoicemailDb::count()
{
    ensureOpen();
    Sqlite3Cursor cursor = db.queryThrow("select count(*) from voicemail");
    return cursor.moveNext() ? cursor.getInt64(0) : 0;
}
