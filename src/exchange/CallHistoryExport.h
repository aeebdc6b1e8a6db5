#pragma once

// The lines of the call-history exports: CSV, or a text table of fixed column widths (a longer
// value pushes the rest of its line). Every line ends in CR LF. Pure functions; callable from
// any thread.

#include <CallRecord.h>

#include <QByteArray>
#include <QString>

// "Incoming" for 4, "Outgoing" for 5, "Blocked" for every other code.
QString callFlagWord(int flags);
// "%1' %2''": whole minutes and the seconds left over.
QString callDurationText(int seconds);
// The system locale's short date and time.
QString callDateText(const QDateTime& date);

QByteArray callCsvHead();
QByteArray callCsvRow(const _CallRecord& call);
QByteArray callTextHead();
QByteArray callTextRow(const _CallRecord& call);
