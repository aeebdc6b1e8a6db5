/*
 * Reads rows from one prepared SQLite statement through cursors that share a Statement, so
 * stepping any copy of a cursor moves them all. The Statement keeps the column names and two
 * name-to-index maps built once at construction, plus the hasRow and done flags that moveNext
 * maintains. Every typed getter goes through row(), which yields the statement only while a row is
 * current, the index is in range and the connection is open. Bad names, bad indexes and reads
 * outside a row give empty or zero values. A closed connection when stepping or counting, and
 * SQLite failures, throw.
 */
#include "SqliteStatement.h"

Sqlite3Cursor::Statement::Statement(sqliteqt::StatementPtr prepared, const Sqlite3Sql& source,
                                    QSharedPointer<bool> connectionLive)
    : stmt(std::move(prepared)), sql(source), live(std::move(connectionLive))
{
    // folded maps each lowercased name to its first column. exact maps each spelling to that same
    // first column, so with columns ID and id, both names resolve to 0. A column with no name is
    // stored as an empty string.
    columns = sqlite3_column_count(stmt.get());
    for (int i = 0; i < columns; ++i) {
        const char* raw = sqlite3_column_name(stmt.get(), i);
        const QString name = raw ? QString::fromUtf8(raw) : QString();
        names.append(name);
        const QString lower = name.toLower();
        if (!folded.contains(lower))
            folded.insert(lower, i);
        if (!exact.contains(name))
            exact.insert(name, folded.value(lower));
    }
}

sqlite3_stmt* Sqlite3Cursor::Statement::row(int index) const
{
    // Any of these failing makes each getter return its empty or zero value.
    if (!hasRow || index < 0 || index >= columns || !connectionOpen())
        return nullptr;
    return stmt.get();
}

Sqlite3Cursor::Sqlite3Cursor() = default;
Sqlite3Cursor::~Sqlite3Cursor() = default;
Sqlite3Cursor::Sqlite3Cursor(const Sqlite3Cursor&) = default;
Sqlite3Cursor& Sqlite3Cursor::operator=(const Sqlite3Cursor&) = default;

Sqlite3Cursor::Sqlite3Cursor(QSharedPointer<Statement> statement) : m_stmt(std::move(statement)) {}

bool Sqlite3Cursor::moveNext()
{
    if (!m_stmt)
        return false;
    if (!m_stmt->connectionOpen())
        sqliteqt::throwClosed();
    // Stepping a finished statement again would silently run it from the start.
    if (m_stmt->done)
        return false;
    const int rc = sqlite3_step(m_stmt->stmt.get());
    if (rc == SQLITE_ROW) {
        m_stmt->hasRow = true;
        return true;
    }
    m_stmt->hasRow = false;
    m_stmt->done = true;
    // done is set before throwing, so after an error, later moveNext calls return false instead of
    // stepping again.
    if (rc != SQLITE_DONE)
        sqliteqt::throwSqliteError(sqlite3_db_handle(m_stmt->stmt.get()), rc);
    return false;
}

int Sqlite3Cursor::count()
{
    if (!m_stmt)
        return 0;
    if (!m_stmt->connectionOpen())
        sqliteqt::throwClosed();
    // Counting reruns the whole query, which would repeat any write, so only read-only statements
    // are accepted.
    if (!sqlite3_stmt_readonly(m_stmt->stmt.get()))
        sqliteqt::throwMessage(QStringLiteral("Cannot count the rows of a statement that writes: %1")
                                   .arg(m_stmt->sql.sql()));
    // A second run of the same query leaves this one's position alone.
    sqlite3* db = sqlite3_db_handle(m_stmt->stmt.get());
    // A separate preparation of the same SQL is stepped to its end, so counting costs one full
    // pass over the result.
    const sqliteqt::StatementPtr probe = sqliteqt::prepareBound(db, m_stmt->sql);
    int rows = 0;
    int rc;
    while ((rc = sqlite3_step(probe.get())) == SQLITE_ROW)
        ++rows;
    if (rc != SQLITE_DONE)
        sqliteqt::throwSqliteError(db, rc);
    return rows;
}

int Sqlite3Cursor::columnCount() const
{
    return m_stmt ? m_stmt->columns : 0;
}

QString Sqlite3Cursor::columnName(int index) const
{
    return m_stmt ? m_stmt->names.value(index) : QString();
}

int Sqlite3Cursor::columnIndex(const QString& name) const
{
    if (!m_stmt)
        return -1;
    const auto found = m_stmt->exact.constFind(name);
    if (found != m_stmt->exact.constEnd())
        return found.value();
    // Exact spelling first, then case-insensitive. With a single column Name, columnIndex("NAME")
    // gives 0. No match gives -1, which row() rejects.
    return m_stmt->folded.value(name.toLower(), -1);
}

QString Sqlite3Cursor::getText(int index) const
{
    sqlite3_stmt* s = m_stmt ? m_stmt->row(index) : nullptr;
    if (!s)
        return QString();
    // The text is fetched before its byte count, so the length is that of the UTF-8 form and
    // embedded NULs are kept.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, index));
    // fromUtf8 turns invalid sequences into U+FFFD.
    return text ? QString::fromUtf8(text, sqlite3_column_bytes(s, index)) : QString();
}

QString Sqlite3Cursor::getText(const QString& name) const
{
    return getText(columnIndex(name));
}

int Sqlite3Cursor::getInt(int index) const
{
    sqlite3_stmt* s = m_stmt ? m_stmt->row(index) : nullptr;
    return s ? sqlite3_column_int(s, index) : 0;
}

int Sqlite3Cursor::getInt(const QString& name) const
{
    return getInt(columnIndex(name));
}

qint64 Sqlite3Cursor::getInt64(int index) const
{
    sqlite3_stmt* s = m_stmt ? m_stmt->row(index) : nullptr;
    return s ? sqlite3_column_int64(s, index) : 0;
}

qint64 Sqlite3Cursor::getInt64(const QString& name) const
{
    return getInt64(columnIndex(name));
}

double Sqlite3Cursor::getDouble(int index) const
{
    sqlite3_stmt* s = m_stmt ? m_stmt->row(index) : nullptr;
    return s ? sqlite3_column_double(s, index) : 0.0;
}

double Sqlite3Cursor::getDouble(const QString& name) const
{
    return getDouble(columnIndex(name));
}

QByteArray Sqlite3Cursor::getBlob(int index) const
{
    sqlite3_stmt* s = m_stmt ? m_stmt->row(index) : nullptr;
    if (!s)
        return QByteArray();
    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(s, index));
    return bytes ? QByteArray(bytes, sqlite3_column_bytes(s, index)) : QByteArray();
}

QByteArray Sqlite3Cursor::getBlob(const QString& name) const
{
    return getBlob(columnIndex(name));
}

bool Sqlite3Cursor::isNull(const QString& name) const
{
    const int index = columnIndex(name);
    sqlite3_stmt* s = m_stmt ? m_stmt->row(index) : nullptr;
    // An unknown name, no current row or a closed connection all count as NULL.
    return !s || sqlite3_column_type(s, index) == SQLITE_NULL;
}

QVariant Sqlite3Cursor::value(int index) const
{
    sqlite3_stmt* s = m_stmt ? m_stmt->row(index) : nullptr;
    if (!s)
        return QVariant();
    // Integers come out as 64-bit and floats as double. NULL and any other type give an invalid
    // QVariant.
    switch (sqlite3_column_type(s, index)) {
    case SQLITE_INTEGER:
        return QVariant::fromValue(qlonglong(sqlite3_column_int64(s, index)));
    case SQLITE_FLOAT:
        return QVariant::fromValue(sqlite3_column_double(s, index));
    case SQLITE_TEXT:
        return QVariant::fromValue(getText(index));
    case SQLITE_BLOB: {
        // An empty blob stays a (non-null) blob, so writing the row back keeps it apart from NULL.
        const auto* bytes = static_cast<const char*>(sqlite3_column_blob(s, index));
        const int size = sqlite3_column_bytes(s, index);
        return QVariant::fromValue(size > 0 ? QByteArray(bytes, size) : QByteArray(""));
    }
    default:
        return QVariant();
    }
}

Sqlite3Row Sqlite3Cursor::getRow() const
{
    Sqlite3Row row;
    if (!m_stmt)
        return row;
    for (int i = 0; i < m_stmt->columns; ++i) {
        const QString& name = m_stmt->names.at(i);
        if (!row.contains(name)) // the first of duplicate names wins, as for reads by name
            row[name] = value(i);
    }
    return row;
}
