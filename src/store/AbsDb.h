#pragma once

#include <sqlite_qt.h>

#include <QList>
#include <QSet>
#include <QString>

// Base of the database classes that are not local stores (the country library, the message
// databases and their helpers): itself a connection, closed until open(). Each subclass's
// open() makes sure the connection is open and must be safe to call again when it is; every
// operation here calls it first.
// Errors pass out as std::runtime_error; a failed transaction step leaves inTransaction as it was.
// Threads: one thread at a time.
class AbsDb : public Sqlite3DB
{
public:
    AbsDb();
    ~AbsDb() override;

    virtual void open() = 0;

    void beginTransaction();
    // Does nothing unless a transaction was begun here.
    void endTransaction(bool commit);

    // Inserts every value of row into table; returns the new row id.
    qint64 insertRow(const Sqlite3Row& row, const QString& table, const QSet<QString>& columns = {});
    // Every row of one of the program's own tables, in query order. A table name that is not a
    // plain identifier is refused (std::runtime_error) and never reaches the SQL.
    QList<Sqlite3Row> readTable(const QString& table);

    bool inTransaction = false;
};
