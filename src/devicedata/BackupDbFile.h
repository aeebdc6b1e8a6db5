#pragma once

#include <sqlite_qt.h>

#include <QDir>

struct _ManifestNode;

// Opens DB read-only on the copy of NODE's file in FOLDER (named by its backup file id), unless it
// is open already. Without NODE throws std::runtime_error with MISSINGTEXT; a file that is not a
// database throws the wrapper's text and stays unchanged.
void openBackupDb(Sqlite3DB& db, const _ManifestNode* node, const QDir& folder, const char* missingText);

// The count(*) of SQL's first row; 0 when there is no row.
qint64 countOf(Sqlite3DB& db, const char* sql);
