#include "SqliteStatement.h"

#include <stdexcept>

namespace sqliteqt {

void throwMessage(const QString& message)
{
    throw std::runtime_error(message.toUtf8().toStdString());
}

void throwSqliteError(sqlite3* db, int rc)
{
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
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

namespace {

void bindValue(sqlite3* db, sqlite3_stmt* statement, int index, const QVariant& value)
{
    int rc = SQLITE_OK;
    switch (value.typeId()) {
    case QMetaType::QString: {
        const QByteArray utf8 = value.toString().toUtf8();
        // A null QString binds '' like any other text, never NULL.
        rc = sqlite3_bind_text64(statement, index, utf8.isNull() ? "" : utf8.constData(),
                                 sqlite3_uint64(utf8.size()), SQLITE_TRANSIENT, SQLITE_UTF8);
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
        if (bytes.isNull())
            rc = sqlite3_bind_null(statement, index);
        else if (bytes.isEmpty())
            rc = sqlite3_bind_zeroblob(statement, index, 0); // a null pointer would bind NULL
        else
            rc = sqlite3_bind_blob64(statement, index, bytes.constData(), sqlite3_uint64(bytes.size()),
                                     SQLITE_TRANSIENT);
        break;
    }
    default:
        rc = sqlite3_bind_null(statement, index);
        break;
    }
    if (rc != SQLITE_OK)
        throwSqliteError(db, rc);
}

} // namespace

StatementPtr prepareBound(sqlite3* db, const Sqlite3Sql& sql)
{
    const QByteArray text = sql.sql().toUtf8();
    const char* begin = text.constData();
    const char* end = begin + text.size();
    const char* tail = nullptr;
    sqlite3_stmt* raw = nullptr;
    int rc = sqlite3_prepare_v2(db, begin, int(text.size()), &raw, &tail);
    StatementPtr statement(raw);
    if (rc != SQLITE_OK)
        throwSqliteError(db, rc);
    if (!statement)
        throwMessage(QStringLiteral("Empty SQL statement."));

    // Whitespace and comments may follow; a second statement would silently not run.
    if (tail && tail < end) {
        sqlite3_stmt* rawRest = nullptr;
        rc = sqlite3_prepare_v2(db, tail, int(end - tail), &rawRest, nullptr);
        StatementPtr rest(rawRest);
        if (rc != SQLITE_OK || rest)
            throwMessage(QStringLiteral("Only one SQL statement can run here: %1").arg(sql.sql()));
    }

    const int expected = sqlite3_bind_parameter_count(statement.get());
    const QVariantList& params = sql.params();
    if (expected != params.size())
        throwMessage(QStringLiteral("The statement has %1 parameters but %2 values were bound: %3")
                         .arg(expected)
                         .arg(params.size())
                         .arg(sql.sql()));
    for (int i = 0; i < expected; ++i)
        bindValue(db, statement.get(), i + 1, params.at(i));
    return statement;
}

} // namespace sqliteqt
