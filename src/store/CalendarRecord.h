#pragma once

#include "CalEventRecord.h"

#include <QList>
#include <QString>

// One calendar with its events; a plain value.
struct _CalendarRecord
{
    _CalendarRecord() = default;
    _CalendarRecord(qint64 calendarId, const QString& calendarName) : id(calendarId), name(calendarName) {}

    qint64 id = 0;
    QString name;
    QString srcId;
    QList<_CalEventRecord> events;
};

// By name in lower case, UTF-16 code units, ascending.
bool calendarLessThan(const _CalendarRecord& a, const _CalendarRecord& b);
