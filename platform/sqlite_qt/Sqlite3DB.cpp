#include "SqliteStatement.h"

#include <stdexcept>

namespace {

constexpr int BusyTimeoutMs = 5000;

// Runs SQL text through sqlite3_exec; on failure returns SQLite's code and sets its text.
int runText(sqlite3* db, const char* sql, QString& error)
{
    char* message = nullptr;
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &message);
    if (rc != SQLITE_OK)
        error = QString::fromUtf8(message ? message : sqlite3_errstr(rc));
    sqlite3_free(message);
    return rc;
}

[[noreturn]] void throwLostTransaction()
{
    sqliteqt::throwMessage(
        QStringLiteral("The transaction was ended by SQLite before it was committed (rolled back after an error, or "
                       "ended directly on the connection); its changes were not committed."));
}

} // namespace

Sqlite3DB::Sqlite3DB() = default;

Sqlite3DB::~Sqlite3DB()
{
    close();
}

void Sqlite3DB::requireOpen() const
{
    if (!handle)
        sqliteqt::throwClosed();
}

void Sqlite3DB::openThrow(const QString& path, int flags)
{
    close();

    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(path.toUtf8().constData(), &db, flags, nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_busy_timeout(db, BusyTimeoutMs);
        // SQLite reads nothing until the first statement; reading the schema now makes a file
        // that is not a database, or is cut short, fail here rather than on some later call.
        rc = sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
    }
    if (rc != SQLITE_OK) {
        const QString error = QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        sqlite3_close_v2(db); // a failed open still allocates a handle
        sqliteqt::throwMessage(QStringLiteral("%1: %2").arg(error, path));
    }

    handle = db;
    m_path = path;
    m_depth = 0;
    m_live = QSharedPointer<bool>::create(true);
    m_cache = std::make_shared<sqliteqt::StatementCache>();
}

void Sqlite3DB::close()
{
    if (!handle)
        return;
    if (m_live)
        *m_live = false;
    m_live.reset();
    // Kept statements go now; those cursors still hold are finalized when released.
    if (m_cache)
        m_cache->clear(true);
    m_cache.reset();
    // Cursors may still hold statements; reset them so none keeps the transaction or a lock
    // alive, then roll back: sqlite3_close_v2 would otherwise keep an open transaction until the
    // last cursor goes away.
    for (sqlite3_stmt* s = sqlite3_next_stmt(handle, nullptr); s; s = sqlite3_next_stmt(handle, s))
        sqlite3_reset(s);
    if (!sqlite3_get_autocommit(handle)) {
        QString ignored;
        runText(handle, "ROLLBACK", ignored);
    }
    sqlite3_close_v2(handle);
    handle = nullptr;
    m_depth = 0;
}

void Sqlite3DB::executeThrow(const Sqlite3Sql& sql)
{
    requireOpen();
    const sqliteqt::StatementPtr statement = sqliteqt::prepareBound(handle, sql, m_cache);
    int rc;
    while ((rc = sqlite3_step(statement.get())) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE)
        sqliteqt::throwSqliteError(handle, rc);
}

Sqlite3Cursor Sqlite3DB::queryThrow(const Sqlite3Sql& sql)
{
    requireOpen();
    sqliteqt::StatementPtr statement = sqliteqt::prepareBound(handle, sql, m_cache, true);
    return Sqlite3Cursor(QSharedPointer<Sqlite3Cursor::Statement>::create(std::move(statement), sql, m_live));
}

int Sqlite3DB::exec(const QString& sql, QString& error)
{
    error.clear();
    if (!handle) {
        error = QStringLiteral("The database connection is closed.");
        return SQLITE_MISUSE;
    }
    // Scripts often change the schema.
    if (m_cache)
        m_cache->clear();
    return runText(handle, sql.toUtf8().constData(), error);
}

qint64 Sqlite3DB::lastInsertId() const
{
    requireOpen();
    return sqlite3_last_insert_rowid(handle);
}

int Sqlite3DB::changes() const
{
    requireOpen();
    return sqlite3_changes(handle);
}

void Sqlite3DB::beginTran()
{
    requireOpen();
    if (m_depth > 0) {
        if (sqlite3_get_autocommit(handle)) {
            m_depth = 0;
            throwLostTransaction();
        }
        ++m_depth;
        return;
    }
    QString error;
    if (runText(handle, "BEGIN", error) != SQLITE_OK)
        sqliteqt::throwMessage(error);
    m_depth = 1;
}

void Sqlite3DB::commitTran()
{
    requireOpen();
    if (m_depth == 0)
        sqliteqt::throwMessage(QStringLiteral("There is no transaction to commit."));
    if (sqlite3_get_autocommit(handle)) {
        m_depth = 0;
        throwLostTransaction();
    }
    if (m_depth > 1) {
        --m_depth;
        return;
    }
    QString error;
    if (runText(handle, "COMMIT", error) != SQLITE_OK) {
        // A refused COMMIT (deferred foreign key, busy) keeps the transaction for a rollback or
        // a retry; one that SQLite rolled back is over.
        if (sqlite3_get_autocommit(handle))
            m_depth = 0;
        sqliteqt::throwMessage(error);
    }
    m_depth = 0;
}

void Sqlite3DB::rollbackTran()
{
    requireOpen();
    if (!sqlite3_get_autocommit(handle)) {
        QString error;
        if (runText(handle, "ROLLBACK", error) != SQLITE_OK) {
            // Nothing may commit this work any more: no outer level remains to do it.
            m_depth = 0;
            sqliteqt::throwMessage(error);
        }
    }
    if (m_depth > 0)
        --m_depth;
}

QHash<QString, _SqliteCol> Sqlite3DB::tbInfo(const QString& table)
{
    QHash<QString, _SqliteCol> columns;
    Sqlite3Cursor cursor =
        queryThrow(Sqlite3Sql(QStringLiteral("PRAGMA table_info(%1)").arg(sqliteqt::quoteIdentifier(table))));
    while (cursor.moveNext()) {
        const _SqliteCol column(cursor.getText(QStringLiteral("name")), cursor.getText(QStringLiteral("type")),
                                cursor.getInt(QStringLiteral("notnull")) != 0, cursor.getInt(QStringLiteral("pk")) != 0,
                                !cursor.isNull(QStringLiteral("dflt_value")));
        columns.insert(column.name, column);
    }
    return columns;
}
