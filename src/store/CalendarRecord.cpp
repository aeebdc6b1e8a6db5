/*
 * Orders calendars by lower-cased name, so "Work" and "work" tie.
 */
#include "CalendarRecord.h"

bool calendarLessThan(const _CalendarRecord& a, const _CalendarRecord& b)
{
    return a.name.toLower() < b.name.toLower();
}
