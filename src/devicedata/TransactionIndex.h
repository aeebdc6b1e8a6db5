#pragma once

#include <sqlite_qt.h>

#include <QString>

// An index on a device's table that has none, for the lookup a run of writes makes per row (is
// this call there already?), kept only inside the writer's open transaction: made at the first
// lookup, dropped again just before the transaction commits, and gone with the transaction when
// it rolls back. No committed state of the file ever holds it, so the file goes back to the device
// with the schema the device gave it. Outside a transaction nothing is made: the lookups then read
// the table as they would without it. The lookups' own SQL decides which rows match, with or
// without the index, so the rows found are the same.
// Errors: the wrapper's std::runtime_error. Threads: those of its connection.
class TransactionIndex
{
public:
    // COLUMNS: the index's column list as SQL ("date, ifnull(address,'')").
    TransactionIndex(const QString& table, const QString& columns);

    // Makes the index when DB is inside a transaction that does not have it yet. A file that holds
    // an object of the index's name already keeps it, and its lookups go without ours.
    void use(Sqlite3DB& db);
    // Drops the index this transaction made; call just before its commit.
    void drop(Sqlite3DB& db);
    // The transaction ended without a commit, and the index with it.
    void forget() { m_state = State::None; }

    // The name the index is made under.
    static const char* const kName;

private:
    enum class State { None, Made, NameTaken };

    const QString m_table;
    const QString m_columns;
    State m_state = State::None;
};
