#pragma once

// A thin Qt layer over SQLite 3: one connection (Sqlite3DB), a statement text with bound
// parameters (Sqlite3Sql), a result cursor (Sqlite3Cursor), a row map (Sqlite3Row) and a column
// description (_SqliteCol). SQLite's own C functions are reachable through <sqlite3.h>, on the
// connection's public handle.
//
// Errors: every *Throw operation, and every operation that needs an open connection, throws
// std::runtime_error whose what() is UTF-8 (SQLite's own message where there is one).
// Threads: a connection and its cursors are used by one thread at a time.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <sqlite3.h>

#include <memory>

namespace sqliteqt {
class StatementCache;
}

#if defined(SQLITE_QT_BUILD)
#define SQLITE_QT_EXPORT __attribute__((visibility("default")))
#else
#define SQLITE_QT_EXPORT
#endif

// The interface version this library implements; the program requires 6.
extern "C" SQLITE_QT_EXPORT int sqlite_qt_version();

// One column of a table, as PRAGMA table_info describes it.
struct SQLITE_QT_EXPORT _SqliteCol
{
    _SqliteCol() = default;
    _SqliteCol(const QString& name, const QString& type, bool notNull, bool primaryKey, bool hasDefault);

    QString name;
    QString type; // declared type, as written in the schema
    bool notNull = false;
    bool primaryKey = false;
    bool hasDefault = false;

    // Type tests by SQLite's affinity rules on the declared type: exactly one is true
    // ("FLOATING POINT" is an integer column, as SQLite reads it; no type at all is blob).
    bool isInteger() const;
    bool isText() const;
    bool isBlob() const;
    bool isReal() const;
    bool isNumeric() const;
};

// Statement text with "?" placeholders and the values bound to them, in order.
class SQLITE_QT_EXPORT Sqlite3Sql
{
public:
    Sqlite3Sql() = default;
    Sqlite3Sql(const QString& sql); // NOLINT: built from text everywhere
    Sqlite3Sql(const char* sql);    // NOLINT

    Sqlite3Sql& appendSql(const QString& sql);

    // A null QString binds the empty text, never NULL.
    Sqlite3Sql& addTextParam(const QString& value);
    Sqlite3Sql& addIntParam(int value);
    Sqlite3Sql& addInt64Param(qint64 value);
    Sqlite3Sql& addDoubleParam(double value);
    // A null QByteArray binds NULL; an empty one binds a zero-length blob.
    Sqlite3Sql& addBlobParam(const QByteArray& value);
    Sqlite3Sql& addNullParam();

    const QString& sql() const { return m_sql; }
    const QVariantList& params() const { return m_params; }

private:
    QString m_sql;
    QVariantList m_params;
};

// Column name to value. Names are matched without regard to case for reads and assignments
// (row["z_pk"] sets an existing "Z_PK"); the first spelling and the column order are kept.
class SQLITE_QT_EXPORT Sqlite3Row
{
public:
    QVariant& operator[](const QString& name);
    QVariant val(const QString& name) const; // invalid when absent
    bool contains(const QString& name) const;
    bool remove(const QString& name);
    QStringList names() const;
    int size() const { return int(m_names.size()); }
    bool isEmpty() const { return m_names.isEmpty(); }

    // An INSERT of this row's values into the table. An empty column set inserts every column;
    // otherwise only the named ones. Identifiers are quoted; QString binds text, int/bool/uint
    // int, qlonglong int64, double real, QByteArray blob (null: NULL), invalid NULL. A uint
    // binds as int64 so values above INT_MAX keep their value; other types bind their text.
    Sqlite3Sql insertSql(const QString& table, const QSet<QString>& columns = {}) const;

private:
    int indexOf(const QString& name) const;

    QStringList m_names;
    QList<QVariant> m_values;
    QHash<QString, int> m_index; // lower-case name -> position
};

// A query's result rows. Copies share one prepared statement and its position. Columns are
// found by name without regard to case (the first of duplicate names wins); a missing column
// or NULL reads as 0, empty text or empty bytes. Text that is not valid UTF-8 reads with
// replacement characters. Once its connection closes a cursor has no row, and moveNext and count
// throw; the statement itself is released with the last copy.
class SQLITE_QT_EXPORT Sqlite3Cursor
{
public:
    Sqlite3Cursor();
    ~Sqlite3Cursor();
    Sqlite3Cursor(const Sqlite3Cursor&);
    Sqlite3Cursor& operator=(const Sqlite3Cursor&);

    // Steps to the next row; false past the last one. Throws on an SQLite error.
    bool moveNext();
    // The number of result rows; steps a second run of the query without loading rows and keeps
    // the position. Throws for a statement that writes, which must not run twice.
    int count();

    int columnCount() const;
    QString columnName(int index) const;
    int columnIndex(const QString& name) const; // -1 when absent

    QString getText(const QString& name) const;
    QString getText(int index) const;
    int getInt(const QString& name) const;
    int getInt(int index) const;
    qint64 getInt64(const QString& name) const;
    qint64 getInt64(int index) const;
    double getDouble(const QString& name) const;
    double getDouble(int index) const;
    QByteArray getBlob(const QString& name) const;
    QByteArray getBlob(int index) const;
    bool isNull(const QString& name) const;
    QVariant value(int index) const; // typed by the value's storage class
    Sqlite3Row getRow() const;

    struct Statement;

private:
    friend class Sqlite3DB;
    explicit Sqlite3Cursor(QSharedPointer<Statement> statement);

    QSharedPointer<Statement> m_stmt;
};

// One connection, closed when constructed; destroying it closes it. Transactions nest: an inner
// begin never fails, an inner commit does not end the outer transaction, the outermost commit or
// a rollback at any depth decides for the whole. Closing with a transaction open rolls it back.
// BEGIN runs only at depth 0 and COMMIT only at depth 1; each call first checks that SQLite still
// holds the transaction: when SQLite ended it on its own (an error, or a "ROLLBACK" run on the
// handle), the next begin or commit throws and the depth returns to 0, so lost work is never
// reported as committed. A rollback leaves the outer levels open but doomed: their commit throws.
// A COMMIT that SQLite refuses while keeping the transaction (a deferred foreign key) throws and
// leaves the depth at 1. Committing at depth 0 throws; rolling back at depth 0 does nothing.
class SQLITE_QT_EXPORT Sqlite3DB
{
public:
    Sqlite3DB();
    virtual ~Sqlite3DB();
    Sqlite3DB(const Sqlite3DB&) = delete;
    Sqlite3DB& operator=(const Sqlite3DB&) = delete;

    // SQLite's connection; null while closed.
    sqlite3* handle = nullptr;

    // flags as SQLite's: 1 read-only, 2 read-write on an existing file, 6 read-write, created
    // when missing. The file's header is read at once, so a file that is not a database (or a
    // truncated one) fails here with SQLite's text and is left unchanged. A failed open leaves the
    // connection closed. An open connection is closed first. Waits up to 5 s for a locked file.
    void openThrow(const QString& path, int flags);
    void close();
    bool isOpen() const { return handle != nullptr; }
    QString path() const { return m_path; }

    void executeThrow(const Sqlite3Sql& sql);
    Sqlite3Cursor queryThrow(const Sqlite3Sql& sql);
    // Runs one or more statements; 0 on success, else SQLite's code with the error text set.
    int exec(const QString& sql, QString& error);
    qint64 lastInsertId() const;
    int changes() const;

    void beginTran();
    void commitTran();
    void rollbackTran();
    int tranDepth() const { return m_depth; }

    // Column name (exact spelling) to its description; empty for a missing table.
    QHash<QString, _SqliteCol> tbInfo(const QString& table);

private:
    void requireOpen() const;

    QString m_path;
    int m_depth = 0;
    QSharedPointer<bool> m_live;                       // shared with this connection's cursors; false once closed
    std::shared_ptr<sqliteqt::StatementCache> m_cache; // statements to run again, while open
};
