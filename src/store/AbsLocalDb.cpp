/*
 * Shared connection handling for the local stores: a store counts as open while its handle is set,
 * and transaction calls reopen a closed store.
 */
#include "AbsLocalDb.h"

AbsLocalDb::AbsLocalDb(const QString& filePath) : path(filePath) {}

AbsLocalDb::~AbsLocalDb() = default;

bool AbsLocalDb::isOpen() const
{
    return db.handle != nullptr;
}

void AbsLocalDb::close()
{
    db.close();
}

void AbsLocalDb::beginTran()
{
    if (!isOpen())
        open();
    db.beginTran();
}

void AbsLocalDb::endTran(bool commit)
{
    if (!isOpen())
        open();
    if (commit)
        db.commitTran();
    else
        db.rollbackTran();
}
