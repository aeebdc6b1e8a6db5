#pragma once

// How one data row reads on a contact card, as plain text: the contact card of the contacts page
// and the HTML contact export show rows through these, each adding its own markup (and escaping).
// A label is the row's custom label ("data3") when set, else the type code's English label
// ("data2"; a code the table lacks gives an empty label). Pure functions, any thread.

#include "Entity.h"

#include <QDate>
#include <QString>
#include <QStringList>

namespace pim {

// "label:number".
QString phoneRowText(const _Entity& row);
// "label:address".
QString emailRowText(const _Entity& row);
// "label:date", the date of "data1" as contactDateText gives it.
QString dateRowText(const _Entity& row);
// A stored date (ISO 8601) in the system locale's short format; a date without a year (see
// yearlessDate) as its day and month alone; a text it cannot read as that text.
QString contactDateText(const QString& stored);
// The phone keeps a date without a year in the year 1604; a vCard writes one as "--05-17". The
// day of such a text in 1604 (a leap year, so 29 February stays); a null date for any other text.
QDate yearlessDate(const QString& stored);
// "label:handle(protocol)", the protocol the custom one ("data6") or the code's label ("data5").
QString imRowText(const _Entity& row);
// "label:title department company", the non-empty ones joined by single spaces.
QString organizationRowText(const _Entity& row);
// "label:name".
QString relationRowText(const _Entity& row);
// "label:address".
QString websiteRowText(const _Entity& row);
// The note text as it stands.
QString noteRowText(const _Entity& row);

// An address on a card: a label shown above its lines (those of postalAddressText).
struct _AddressText
{
    QString label;
    QStringList lines;
};
_AddressText addressRowText(const _Entity& row);

} // namespace pim
