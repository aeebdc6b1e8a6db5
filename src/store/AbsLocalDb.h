#pragma once

#include <sqlite_qt.h>

#include <QString>

// Base of the local stores: the path of the store's file and its own connection, closed until
// open() (implemented by each store: open the file, creating it from the store's schema when it
// is missing). A store is open exactly when the connection's handle is not null.
// Errors pass out as the connection's or the store's std::runtime_error; nothing here catches.
// Threads: one thread at a time.
class AbsLocalDb
{
public:
    explicit AbsLocalDb(const QString& path);
    virtual ~AbsLocalDb();
    AbsLocalDb(const AbsLocalDb&) = delete;
    AbsLocalDb& operator=(const AbsLocalDb&) = delete;

    virtual void open() = 0;

    bool isOpen() const;
    void close();
    // Both open the store first when it is closed.
    void beginTran();
    void endTran(bool commit);

    const QString path;
    Sqlite3DB db;
};
