#pragma once

// Column values of contact data rows and their comparison.
//
// Sources hand in a column's value in several forms (an integer code or its decimal text, a
// date-time or its ISO text, a 64-bit group id or its text) while a store reads text back. Every
// write and every comparison goes through one canonical text so the forms of one value agree:
// numbers in decimal, a date-time as ISO 8601 without milliseconds, a calendar day (QDate) as that
// day at 00:00 without a zone ("1985-04-12T00:00:00", the form the device readers store), bytes
// compared as bytes. Texts compare with every line break (CR LF, LF, a lone CR) alike, and a date
// written alone ("1985-04-12") like its stored form.

#include <QDateTime>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace pim {

// The stored text of a value; the empty text for an absent (invalid) value.
QString fieldText(const QVariant& value);
// A code read by integer conversion: absent, empty or non-numeric values read as 0.
int fieldCode(const QVariant& value);
// True when the value carries nothing: absent, no bytes, or an empty text.
bool isFieldValueEmpty(const QVariant& value);
// Equality of two values by their canonical forms; either holding bytes compares bytes.
bool fieldValuesEqual(const QVariant& a, const QVariant& b);

// The value of a date row read from a file's text. A date is a calendar day, never a local
// instant: an ISO date ("1985-04-12"), its basic form ("19850412") and an ISO date-time at
// midnight (in any zone written) give the day (QDate); a date without a year ("--04-12", "--0412")
// gives its day in the year the phone keeps such dates in (yearlessDate). Another date-time keeps
// the fields as written (a date-time, or its text where local time skips that hour), in the basic
// form ("19531015T231000Z") as in the extended one; any other text stays text.
QVariant dateFieldValue(const QString& text);
// The date and time a stored date names (ISO 8601 text, with or without a time of day or a zone
// designator, or a date or date-time value), labelled UTC: read as written, so no zone moves it
// and a day whose local midnight was skipped keeps its midnight; a designator in the text is
// dropped, not converted. Invalid when the value does not parse.
QDateTime dateFields(const QVariant& value);

} // namespace pim

// True when both maps hold equal values in every listed column, compared by their canonical forms
// (an integer code equals its decimal text). Within a row an absent column reads as the empty
// text, as a store reads it back. Maps that both hold none of the columns are equal (so is an
// empty list); otherwise a map without any value (no row yet) differs from every row, even one
// of empty texts.
bool compareFieldMaps(const QMap<QString, QVariant>& a, const QMap<QString, QVariant>& b, const QStringList& columns);

// True when every listed column is empty (absent, or an empty text). An empty list gives true.
bool isFieldMapEmpty(const QMap<QString, QVariant>& values, const QStringList& columns);
