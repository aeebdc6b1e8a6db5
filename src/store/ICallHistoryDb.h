#pragma once

#include "CallRecord.h"

#include <QList>

// Every call-history entry of one source, from a device reader or a local store alike.
class ICallHistoryDb
{
public:
    virtual ~ICallHistoryDb() = default;
    virtual QList<_CallRecord> getCalls() = 0;
};
