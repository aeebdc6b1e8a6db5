#pragma once

#include "ReminderRecord.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QTimeZone>

// One calendar event with its alarms; a plain value.
struct _CalEventRecord
{
    _CalEventRecord() = default;
    _CalEventRecord(qint64 eventId, qint64 ownerCalendarId, const QString& ownerCalendarName);

    // Identity hash: MD5 over the start's instant seconds (low 32 bits, little-endian) and the
    // UTF-8 of the summary's first line, as 32 lower-case hexadecimal digits. The stores use it
    // to skip events they hold already.
    QByteArray hash() const;

    // Stores and devices keep a date as an instant. A timed event shows it in the computer's local
    // time; an all-day event is a calendar day, so it shows the wall clock of its own zone (tz, or
    // UTC where tz names none, as the device's "_float") as fields labelled UTC: the same day
    // wherever the program runs, also where local time skipped that midnight. Set allDay and tz
    // first.
    QDateTime dateFromInstant(const QDateTime& instant) const;
    // The Unix seconds of the instant one of the record's dates stands for (dateFromInstant
    // reversed: an all-day date's fields are read in its zone, whatever it is labelled); 0 for a
    // null date.
    qint64 instantSeconds(const QDateTime& date) const;
    // The zone whose wall clock the event's days are: the one tz names, else UTC (the device's
    // "_float"). Only zone-name forms of tz are tried.
    QTimeZone ownZone() const;

    // The KEY=VALUE parts of rrule, keys and values in upper case; a later key replaces an
    // earlier one and text that is no such pair is skipped.
    QMap<QString, QString> parseRRule() const;

    qint64 id = 0;
    qint64 calendarId = 0;
    QString calendarName; // writers find or create the calendar by it when calendarId is 0
    QString tz;
    QDateTime start;
    QDateTime end;
    QString summary; // may hold several lines
    QString description;
    QString url;
    QString rrule;
    int allDay = 0;
    QString srcId;
    QList<_ReminderRecord> reminders;
};

Q_DECLARE_TYPEINFO(_CalEventRecord, Q_RELOCATABLE_TYPE);

// Latest start first. A null start counts as the earliest, so the order stays strict and weak.
bool calEventLessThan(const _CalEventRecord& a, const _CalEventRecord& b);
