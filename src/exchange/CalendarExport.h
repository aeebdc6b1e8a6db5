#pragma once

// The lines of the calendar exports: iCalendar (RFC 5545) with every event a whole-day event,
// or CSV. Every line ends in CR LF. Pure functions; callable from any thread.

#include <CalEventRecord.h>

#include <QByteArray>
#include <QDate>
#include <QString>

// A TEXT value: backslash, semicolon and comma escaped, each line break (CR LF, LF or CR) as
// "\n", other controls but tab dropped.
QString icalText(const QString& text);
// One content line folded after at most 75 octets per physical line, at UTF-8 character
// boundaries, each physical line ended by CR LF.
QByteArray icalFold(const QString& line);

// The five head lines; PRODUCT names the program in PRODID.
QByteArray icalHead(const QString& product);
QByteArray icalTail();
// One VEVENT with the given UID. The event needs a start date. A rule's UNTIL date-time is
// written as the day it falls on, since the start is a DATE.
QByteArray icalEvent(const _CalEventRecord& event, const QString& uid);
// The exclusive whole-day end: the day after the last day the event covers, at least the start's
// day + 1. An end at midnight covers no part of its day.
QDate icalEndDate(const _CalEventRecord& event);
// A fresh random UUID, upper case, without braces.
QString icalUid();

QByteArray calendarCsvHead();
// Summary, start date, end date, rule and description, each through csvField; dates in the
// system locale's short date format.
QByteArray calendarCsvRow(const _CalEventRecord& event);
