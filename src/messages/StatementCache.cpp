/*
 * Runs parameterized SQL on one SQLite connection through statements kept prepared under their
 * text. bound() finds or prepares the statement for the current handle and binds each value by its
 * QVariant type. execute() and firstInt64() then step it under a Run guard, which resets the
 * statement on every exit, a thrown error included. Each SQLite failure becomes std::runtime_error
 * with the connection's error text.
 */
#include "StatementCache.h"

#include <stdexcept>

namespace {

[[noreturn]] void throwSqlite(sqlite3* db)
{
    throw std::runtime_error(sqlite3_errmsg(db));
}

void bindValue(sqlite3* db, sqlite3_stmt* statement, int index, const QVariant& value)
{
    int rc = SQLITE_OK;
    switch (value.typeId()) {
    case QMetaType::QString: {
        const QByteArray utf8 = value.toString().toUtf8();
        // A null QString gives a null QByteArray, and a null pointer would bind NULL, so '' is
        // bound instead; SQLITE_TRANSIENT has SQLite copy the bytes before the local array goes.
        rc = sqlite3_bind_text64(statement, index, utf8.isNull() ? "" : utf8.constData(), sqlite3_uint64(utf8.size()),
                                 SQLITE_TRANSIENT, SQLITE_UTF8);
        break;
    }
    case QMetaType::Int:
        rc = sqlite3_bind_int(statement, index, value.toInt());
        break;
    case QMetaType::LongLong:
        rc = sqlite3_bind_int64(statement, index, value.toLongLong());
        break;
    case QMetaType::Double:
        rc = sqlite3_bind_double(statement, index, value.toDouble());
        break;
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        // Null binds NULL, empty binds a zero-length blob rather than NULL, and anything else
        // binds its bytes.
        if (bytes.isNull())
            rc = sqlite3_bind_null(statement, index);
        else if (bytes.isEmpty())
            rc = sqlite3_bind_zeroblob(statement, index, 0);
        else
            rc = sqlite3_bind_blob64(statement, index, bytes.constData(), sqlite3_uint64(bytes.size()),
                                     SQLITE_TRANSIENT);
        break;
    }
    // Every other type, an invalid QVariant included, binds NULL.
    default:
        rc = sqlite3_bind_null(statement, index);
        break;
    }
    if (rc != SQLITE_OK)
        throwSqlite(db);
}

// Resets the statement however its run ends, so none stays active inside the transaction.
class Run
{
public:
    explicit Run(sqlite3_stmt* statement) : m_statement(statement) {}
    // Resetting lets the cached statement run again on the next bound(); clearing leaves no value
    // of this call bound.
    ~Run()
    {
        sqlite3_reset(m_statement);
        sqlite3_clear_bindings(m_statement);
    }
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    sqlite3_stmt* get() const { return m_statement; }

private:
    sqlite3_stmt* m_statement;
};

} // namespace

StatementCache::~StatementCache()
{
    clear();
}

void StatementCache::clear()
{
    for (sqlite3_stmt* statement : std::as_const(m_statements))
        sqlite3_finalize(statement);
    m_statements.clear();
    m_handle = nullptr;
}

sqlite3_stmt* StatementCache::bound(Sqlite3DB& db, const Sqlite3Sql& sql)
{
    if (!db.handle)
        throw std::runtime_error("The database connection is closed.");
    // Statements belong to the connection that prepared them, so a new handle drops them all
    // first.
    if (db.handle != m_handle) {
        clear();
        m_handle = db.handle;
    }
    // The reference inserts a null entry for an unseen text, which the prepare below fills in
    // place.
    sqlite3_stmt*& statement = m_statements[sql.sql()];
    if (!statement) {
        const QByteArray text = sql.sql().toUtf8();
        if (sqlite3_prepare_v3(m_handle, text.constData(), int(text.size()), SQLITE_PREPARE_PERSISTENT, &statement,
                               nullptr) != SQLITE_OK ||
            !statement) {
            // Drops the null entry left by the lookup, so the map never keeps an unprepared
            // statement and the next call prepares again.
            m_statements.remove(sql.sql());
            throwSqlite(m_handle);
        }
    }
    const QVariantList& params = sql.params();
    // Every parameter is rebound on each call, overwriting earlier values; a count mismatch throws
    // before anything is bound.
    if (sqlite3_bind_parameter_count(statement) != params.size())
        throw std::runtime_error(
            QStringLiteral("The statement has other parameters than values: %1").arg(sql.sql()).toStdString());
    for (int i = 0; i < params.size(); ++i)
        bindValue(m_handle, statement, i + 1, params.at(i));
    return statement;
}

void StatementCache::execute(Sqlite3DB& db, const Sqlite3Sql& sql)
{
    const Run run(bound(db, sql));
    int rc;
    while ((rc = sqlite3_step(run.get())) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE)
        throwSqlite(m_handle);
}

qint64 StatementCache::firstInt64(Sqlite3DB& db, const Sqlite3Sql& sql)
{
    const Run run(bound(db, sql));
    const int rc = sqlite3_step(run.get());
    // Only the first row is read; Run's reset discards any others, and a NULL value reads as 0.
    if (rc == SQLITE_ROW)
        return sqlite3_column_int64(run.get(), 0);
    if (rc != SQLITE_DONE)
        throwSqlite(m_handle);
    return 0;
}
