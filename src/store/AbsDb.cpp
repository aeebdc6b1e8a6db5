/*
 * Holds the operations shared by the database subclasses. Each one first calls the subclass's
 * open(), so callers need not open the connection themselves.
 */
#include "AbsDb.h"

#include <QRegularExpression>

#include <stdexcept>

AbsDb::AbsDb() = default;

AbsDb::~AbsDb() = default;

void AbsDb::beginTransaction()
{
    open();
    beginTran();
    // The flag is set only after beginTran returns, so a failed begin leaves it false.
    inTransaction = true;
}

void AbsDb::endTransaction(bool commit)
{
    if (!inTransaction)
        return;
    open();
    if (commit)
        commitTran();
    else
        rollbackTran();
    inTransaction = false;
}

qint64 AbsDb::insertRow(const Sqlite3Row& row, const QString& table, const QSet<QString>& columns)
{
    open();
    executeThrow(row.insertSql(table, columns));
    return lastInsertId();
}

QList<Sqlite3Row> AbsDb::readTable(const QString& table)
{
    // A table name cannot be bound as an SQL parameter, so it is checked before it goes into the
    // text: "msg_2" passes, while "a b" or "t;x" is refused.
    static const QRegularExpression identifier(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    if (!identifier.match(table).hasMatch())
        throw std::runtime_error(QStringLiteral("invalid table name %1").arg(table).toStdString());
    open();
    Sqlite3Cursor cursor = queryThrow(Sqlite3Sql(QStringLiteral("select * from %1").arg(table)));
    QList<Sqlite3Row> rows;
    while (cursor.moveNext())
        rows.append(cursor.getRow());
    return rows;
}
