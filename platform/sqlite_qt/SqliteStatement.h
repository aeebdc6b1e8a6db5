#pragma once

// Private to the library: statement ownership, preparing with bound values, error texts.

#include "sqlite_qt.h"

#include <memory>

namespace sqliteqt {

struct StatementFinalizer
{
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using StatementPtr = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

// Throws std::runtime_error with SQLite's text for the last error on db (or for rc when db is null).
[[noreturn]] void throwSqliteError(sqlite3* db, int rc);
[[noreturn]] void throwMessage(const QString& message);
[[noreturn]] void throwClosed();

// Prepares the single statement of sql and binds its values. Throws on an SQLite error, on an
// empty text, on a second statement in the text and on a value count that differs from the
// number of placeholders.
StatementPtr prepareBound(sqlite3* db, const Sqlite3Sql& sql);

// "name" with its double quotes doubled, safe anywhere SQL expects an identifier.
QString quoteIdentifier(const QString& name);

} // namespace sqliteqt

struct Sqlite3Cursor::Statement
{
    Statement(sqliteqt::StatementPtr prepared, const Sqlite3Sql& source, QSharedPointer<bool> connectionLive);

    // The statement positioned on a row where index is a column, else null.
    sqlite3_stmt* row(int index) const;
    bool connectionOpen() const { return live && *live; }

    sqliteqt::StatementPtr stmt;
    Sqlite3Sql sql; // run again by count()
    QSharedPointer<bool> live;
    QStringList names;
    QHash<QString, int> exact;  // name as spelled -> first column of that name in any case
    QHash<QString, int> folded; // lower-case name -> first column
    int columns = 0;
    bool hasRow = false;
    bool done = false;
};
