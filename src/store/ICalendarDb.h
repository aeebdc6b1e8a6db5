#pragma once

#include "CalendarRecord.h"

#include <QList>

// Every calendar of one source, from a device reader or a local store alike, each with its
// events and their reminders.
class ICalendarDb
{
public:
    virtual ~ICalendarDb() = default;
    virtual QList<_CalendarRecord> getCalendars() = 0;
};
