/*
 * Reads the notes of a backup's notes database, calling openBackupDb before each count or read.
 * getNotes joins each note to its body row and converts the stored dates from seconds after the
 * Apple epoch into Unix time. It fills the title, the content and a summary that noteSummary
 * builds from the stored summary and the content.
 */
#include "IOSNotesDb.h"

#include "BackupDbFile.h"
#include "NoteText.h"

#include <BackupManifest.h>

IOSNotesDb::IOSNotesDb(BackupManifest* backupManifest, const QDir& backupFolder)
    : backup(backupManifest), folder(backupFolder)
{
}

IOSNotesDb::~IOSNotesDb() = default;

void IOSNotesDb::open()
{
    openBackupDb(connection, backup->notesDb, folder, "Cannot find notes.sqlite.");
}

qint64 IOSNotesDb::count()
{
    open();
    return countOf(connection, "select count(*) from ZNOTE");
}

QList<_NoteRecord> IOSNotesDb::getNotes()
{
    open();
    Sqlite3Cursor c = connection.queryThrow(
        Sqlite3Sql("select ZNOTE.ZINTEGERID,ZCREATIONDATE,ZMODIFICATIONDATE,ZTITLE,ZSUMMARY,ZCONTENT from "
                   "ZNOTE,ZNOTEBODY where ZNOTEBODY.Z_PK=ZNOTE.ZBODY"));
    const qint64 appleEpoch = 978307200;
    QList<_NoteRecord> notes;
    while (c.moveNext()) {
        _NoteRecord note(backup->info.uniqueDeviceId, QString::number(c.getInt64(QStringLiteral("ZINTEGERID"))));
        // The value from getInt is widened before the offset is added, so a stored 0 gives
        // 978307200 Unix seconds.
        note.created = QDateTime::fromSecsSinceEpoch(qint64(c.getInt(QStringLiteral("ZCREATIONDATE"))) + appleEpoch);
        note.modified =
            QDateTime::fromSecsSinceEpoch(qint64(c.getInt(QStringLiteral("ZMODIFICATIONDATE"))) + appleEpoch);
        note.title = c.getText(QStringLiteral("ZTITLE"));
        note.content = c.getText(QStringLiteral("ZCONTENT"));
        note.summary = noteSummary(c.getText(QStringLiteral("ZSUMMARY")), note.content);
        notes.append(note);
    }
    return notes;
}
