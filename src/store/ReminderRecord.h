#pragma once

#include <QString>

// One alarm of a calendar event; a plain value.
struct _ReminderRecord
{
    _ReminderRecord() = default;
    _ReminderRecord(qint64 reminderId, qint64 ownerEventId) : id(reminderId), eventId(ownerEventId) {}

    qint64 id = 0;
    qint64 eventId = 0;
    int minutes = 0; // offset from the event's start
    int method = 0;  // the source's alarm kind code
    QString srcId;
};
