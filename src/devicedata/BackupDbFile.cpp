#include "BackupDbFile.h"

#include <ManifestNode.h>
#include <RegularFile.h>

#include <stdexcept>

void openBackupDb(Sqlite3DB& db, const _ManifestNode* node, const QDir& folder, const char* missingText)
{
    if (db.isOpen())
        return;
    if (!node)
        throw std::runtime_error(missingText);
    // Read-only: a reader of a backup must leave its files as they are.
    openDatabaseFile(db, folder.absoluteFilePath(node->record.fileId()), 1);
}

qint64 countOf(Sqlite3DB& db, const char* sql)
{
    Sqlite3Cursor c = db.queryThrow(Sqlite3Sql(sql));
    return c.moveNext() ? c.getInt64(0) : 0;
}
