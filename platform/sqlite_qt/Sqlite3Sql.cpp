/*
 * Collects statement text and an ordered list of values. Each adder stores a variant whose type is
 * one that bindValue in SqliteStatement.cpp handles: QString, int, qlonglong, double, QByteArray
 * or invalid for NULL.
 */
#include "sqlite_qt.h"

Sqlite3Sql::Sqlite3Sql(const QString& sql) : m_sql(sql) {}

Sqlite3Sql::Sqlite3Sql(const char* sql) : m_sql(QString::fromUtf8(sql)) {}

Sqlite3Sql& Sqlite3Sql::appendSql(const QString& sql)
{
    m_sql += sql;
    return *this;
}

Sqlite3Sql& Sqlite3Sql::addTextParam(const QString& value)
{
    m_params.append(QVariant::fromValue(value)); // a null text binds '' when bound
    return *this;
}

Sqlite3Sql& Sqlite3Sql::addIntParam(int value)
{
    m_params.append(QVariant::fromValue(value));
    return *this;
}

Sqlite3Sql& Sqlite3Sql::addInt64Param(qint64 value)
{
    // Wrapped as qlonglong so the variant's type is LongLong, which bindValue binds as int64.
    m_params.append(QVariant::fromValue(qlonglong(value)));
    return *this;
}

Sqlite3Sql& Sqlite3Sql::addDoubleParam(double value)
{
    m_params.append(QVariant::fromValue(value));
    return *this;
}

Sqlite3Sql& Sqlite3Sql::addBlobParam(const QByteArray& value)
{
    m_params.append(QVariant::fromValue(value));
    return *this;
}

Sqlite3Sql& Sqlite3Sql::addNullParam()
{
    m_params.append(QVariant());
    return *this;
}
