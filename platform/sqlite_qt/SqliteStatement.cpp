/*
 * Provides the error throwers, identifier quoting, value binding and the per-connection
 * StatementCache. prepareBound classifies the text by its first word. It empties the cache for
 * statements that may change the schema, and takes a kept statement or prepares a new one,
 * rejecting text with a second statement. It then checks the value count and binds each value. The
 * returned pointer's deleter either finalizes the statement or hands it back through put, which
 * resets it and keeps at most one idle statement per text.
 */
#include "SqliteStatement.h"

#include <QChar>

#include <algorithm>
#include <stdexcept>

namespace sqliteqt {

void throwMessage(const QString& message)
{
    throw std::runtime_error(message.toUtf8().toStdString());
}

void throwSqliteError(sqlite3* db, int rc)
{
    // With no connection there is no last error, so the text comes from the code alone.
    const char* text = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    throw std::runtime_error(text ? text : "unknown SQLite error");
}

void throwClosed()
{
    throw std::runtime_error("The database connection is closed.");
}

QString quoteIdentifier(const QString& name)
{
    QString quoted = name;
    // Doubling inner quotes: a"b becomes "a""b".
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

namespace {

// index is SQLite's 1-based parameter position; SQLITE_TRANSIENT makes SQLite copy the bytes, so
// the local arrays may go away after the call.
void bindValue(sqlite3* db, sqlite3_stmt* statement, int index, const QVariant& value)
{
    int rc = SQLITE_OK;
    switch (value.typeId()) {
    case QMetaType::QString: {
        const QByteArray utf8 = value.toString().toUtf8();
        // A null QString binds '' like any other text, never NULL.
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
        // Null and empty differ: a null array binds NULL, an empty one a zero-length blob.
        if (bytes.isNull())
            rc = sqlite3_bind_null(statement, index);
        else if (bytes.isEmpty())
            rc = sqlite3_bind_zeroblob(statement, index, 0); // a null pointer would bind NULL
        else
            rc = sqlite3_bind_blob64(statement, index, bytes.constData(), sqlite3_uint64(bytes.size()),
                                     SQLITE_TRANSIENT);
        break;
    }
    // The invalid variant from addNullParam lands here.
    default:
        rc = sqlite3_bind_null(statement, index);
        break;
    }
    if (rc != SQLITE_OK)
        throwSqliteError(db, rc);
}

} // namespace

StatementCache::~StatementCache()
{
    clear(true);
}

namespace {

// The first word of the statement, upper case, past white space and comments.
QByteArray firstWord(const QByteArray& text)
{
    int i = 0;
    const int n = int(text.size());
    for (;;) {
        while (i < n && QChar::isSpace(uchar(text.at(i))))
            ++i;
        if (text.mid(i, 2) == "--") {
            while (i < n && text.at(i) != '\n')
                ++i;
        } else if (text.mid(i, 2) == "/*") {
            const int close = int(text.indexOf("*/", i + 2));
            i = close < 0 ? n : close + 2;
        } else {
            break;
        }
    }
    int j = i;
    // Letters only, so "SELECT*" still yields "SELECT".
    while (j < n && (QChar::isLetter(uchar(text.at(j)))))
        ++j;
    return text.mid(i, j - i).toUpper();
}

} // namespace

StatementCache::Kind StatementCache::kindOf(const QByteArray& text)
{
    const QByteArray word = firstWord(text);
    if (word == "SELECT" || word == "INSERT" || word == "UPDATE" || word == "DELETE" || word == "REPLACE" ||
        word == "WITH")
        return Kind::Rows;
    if (word == "BEGIN" || word == "COMMIT" || word == "END" || word == "ROLLBACK" || word == "SAVEPOINT" ||
        word == "RELEASE")
        return Kind::Transaction;
    return Kind::Other;
}

sqlite3_stmt* StatementCache::take(const QByteArray& text)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    // put never keeps two entries of one text, so at most one match exists.
    for (auto it = m_idle.end(); it != m_idle.begin();) {
        --it;
        if (it->first == text) {
            sqlite3_stmt* statement = it->second;
            m_idle.erase(it);
            return statement;
        }
    }
    return nullptr;
}

void StatementCache::put(const QByteArray& text, sqlite3_stmt* statement)
{
    // Reset and cleared before the lock is taken, whether the statement is kept or finalized.
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement); // a large bound blob is not kept alive
    sqlite3_stmt* dropped = statement;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        const bool kept = std::any_of(m_idle.begin(), m_idle.end(), [&](const auto& e) { return e.first == text; });
        // Kept only while the cache is open and holds no statement of this text; otherwise this
        // one is finalized.
        if (!m_closed && !kept) {
            m_idle.emplace_back(text, statement);
            dropped = nullptr;
            // With kKept at 32, adding a 33rd entry evicts the front one, the least recently put.
            if (m_idle.size() > kKept) {
                dropped = m_idle.front().second;
                m_idle.erase(m_idle.begin());
            }
        }
    }
    // Finalized outside the lock; dropped stays null when nothing leaves, and finalizing null does
    // nothing.
    sqlite3_finalize(dropped);
}

void StatementCache::clear(bool closed)
{
    // Entries are swapped out under the lock and finalized outside it; once set, m_closed stays
    // set.
    std::vector<std::pair<QByteArray, sqlite3_stmt*>> idle;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        idle.swap(m_idle);
        m_closed = m_closed || closed;
    }
    for (const auto& e : idle)
        sqlite3_finalize(e.second);
}

void StatementFinalizer::operator()(sqlite3_stmt* statement) const
{
    // prepareBound gives a cache only to a statement of a kept kind.
    if (cache)
        cache->put(text, statement);
    else
        sqlite3_finalize(statement);
}

StatementPtr prepareBound(sqlite3* db, const Sqlite3Sql& sql, const std::shared_ptr<StatementCache>& cache, bool query)
{
    const QByteArray text = sql.sql().toUtf8();
    bool kept = false;
    if (cache) {
        const StatementCache::Kind kind = StatementCache::kindOf(text);
        // Transaction statements neither empty the cache nor are kept.
        if (kind == StatementCache::Kind::Other)
            cache->clear();
        // "*" names a query's columns by the schema of the moment: such a query is prepared anew.
        kept = kind == StatementCache::Kind::Rows && !(query && text.contains('*'));
    }
    // The deleter carries the cache and text even when take finds nothing, so a newly prepared
    // statement moved in later still goes back to the cache.
    StatementPtr statement(kept ? cache->take(text) : nullptr,
                           StatementFinalizer{kept ? cache : std::shared_ptr<StatementCache>(), text});
    if (!statement) {
        const char* begin = text.constData();
        const char* end = begin + text.size();
        const char* tail = nullptr;
        sqlite3_stmt* raw = nullptr;
        int rc = sqlite3_prepare_v2(db, begin, int(text.size()), &raw, &tail);
        // Not handed to the cache until whole and single.
        StatementPtr fresh(raw);
        if (rc != SQLITE_OK)
            throwSqliteError(db, rc);
        if (!fresh)
            throwMessage(QStringLiteral("Empty SQL statement."));

        // Whitespace and comments may follow; a second statement would silently not run.
        if (tail && tail < end) {
            sqlite3_stmt* rawRest = nullptr;
            rc = sqlite3_prepare_v2(db, tail, int(end - tail), &rawRest, nullptr);
            StatementPtr rest(rawRest);
            if (rc != SQLITE_OK || rest)
                throwMessage(QStringLiteral("Only one SQL statement can run here: %1").arg(sql.sql()));
        }
        // reset keeps statement's deleter, so the cache decision made above applies.
        statement.reset(fresh.release());
    }

    const int expected = sqlite3_bind_parameter_count(statement.get());
    const QVariantList& params = sql.params();
    // For example, "SELECT ?, ?" with one value throws "has 2 parameters but 1 values".
    if (expected != params.size())
        throwMessage(QStringLiteral("The statement has %1 parameters but %2 values were bound: %3")
                         .arg(expected)
                         .arg(params.size())
                         .arg(sql.sql()));
    // A cached statement had its bindings cleared in put, so every position is bound again.
    for (int i = 0; i < expected; ++i)
        bindValue(db, statement.get(), i + 1, params.at(i));
    return statement;
}

} // namespace sqliteqt
