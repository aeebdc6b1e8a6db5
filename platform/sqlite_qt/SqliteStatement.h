#pragma once

// Private to the library: statement ownership, preparing with bound values, error texts.

#include "sqlite_qt.h"

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace sqliteqt {

// A connection's prepared statements that are not in use, by their text, so that running the
// same text again skips preparing it (preparing cost more than running a small statement). Only
// statements whose text decides their result columns are kept; a statement that may change the
// schema empties the cache (SQLite prepares a kept statement again on its own when the schema
// changed, but a query's columns are read before that).
class StatementCache
{
public:
    ~StatementCache();

    // What a statement does, by its first word: reads or writes rows (such a statement may be
    // kept), begins or ends a transaction, or anything else, which may change the schema (so kept
    // statements are dropped).
    enum class Kind { Rows, Transaction, Other };
    static Kind kindOf(const QByteArray& text);

    // A kept statement of this text, now the caller's; null when none.
    sqlite3_stmt* take(const QByteArray& text);
    // Keeps a statement no longer in use, reset; finalizes it when closed or one is kept already.
    void put(const QByteArray& text, sqlite3_stmt* statement);
    // Finalizes every kept statement (before the connection closes); with closed, also those put later.
    void clear(bool closed = false);

private:
    static constexpr size_t kKept = 32;
    std::mutex m_mutex;
    std::vector<std::pair<QByteArray, sqlite3_stmt*>> m_idle; // least recently put first
    bool m_closed = false;
};

// Finalizes a statement, or hands it back to the cache it came through.
struct StatementFinalizer
{
    std::shared_ptr<StatementCache> cache;
    QByteArray text;
    void operator()(sqlite3_stmt* statement) const;
};
using StatementPtr = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

// Throws std::runtime_error with SQLite's text for the last error on db (or for rc when db is null).
[[noreturn]] void throwSqliteError(sqlite3* db, int rc);
[[noreturn]] void throwMessage(const QString& message);
[[noreturn]] void throwClosed();

// Prepares the single statement of sql and binds its values. Throws on an SQLite error, on an
// empty text, on a second statement in the text and on a value count that differs from the
// number of placeholders. With a cache, a kept statement of the same text serves, and the
// statement goes back to the cache when released (query: it is a cursor's).
StatementPtr prepareBound(sqlite3* db, const Sqlite3Sql& sql, const std::shared_ptr<StatementCache>& cache = {},
                          bool query = false);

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
