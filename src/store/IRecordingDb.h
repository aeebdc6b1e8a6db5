#pragma once

#include "RecordingRecord.h"

#include <QList>

// Every voice memo of one source, from a device reader or a local store alike.
class IRecordingDb
{
public:
    virtual ~IRecordingDb() = default;
    virtual QList<_RecordingRecord> getRecordings() = 0;
};
