#pragma once

#include <sqlite_qt.h>

#include <QByteArray>
#include <QHash>

// Statements of one connection prepared once and run again for every row: a bulk import runs the
// same few statements per message, and preparing each again cost more than running it. A
// statement is found by its text, so a caller passes values as parameters, never inside the text.
// Values bind as Sqlite3DB binds an Sqlite3Sql's (a null QString binds '', a null QByteArray
// NULL). Statements go with clear(), with a change of connection and with the cache; clear() them
// before closing the connection, which would otherwise linger until they are finalized.
// Errors are std::runtime_error with SQLite's text. Threads: the connection's.
class StatementCache
{
public:
    StatementCache() = default;
    ~StatementCache();
    StatementCache(const StatementCache&) = delete;
    StatementCache& operator=(const StatementCache&) = delete;

    // Runs SQL to its end on DB's open connection.
    void execute(Sqlite3DB& db, const Sqlite3Sql& sql);
    // The first column of SQL's first row as an integer; 0 without a row.
    qint64 firstInt64(Sqlite3DB& db, const Sqlite3Sql& sql);
    void clear();

private:
    // SQL's statement with its values bound, positioned before its first row.
    sqlite3_stmt* bound(Sqlite3DB& db, const Sqlite3Sql& sql);

    sqlite3* m_handle = nullptr;
    QHash<QString, sqlite3_stmt*> m_statements;
};
