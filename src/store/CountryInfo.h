#pragma once

#include <QString>

// One country of the country database; a value of seven texts. A default one (all empty)
// stands for no country. The phone-number helpers read numbers as seen from this country.
// Threads: any; the compiled mobile patterns are shared through a locked cache, the phone-number
// library's data through its own singleton.
struct _CountryInfo
{
    // Whether the whole of number matches the mobile pattern; false for an empty pattern or one
    // that does not compile.
    bool isMobileNumber(const QString& number) const;
    // Whether length is one of numberLengths (a part that is no number counts as 0).
    bool isValidLength(int length) const;
    // The canonical form of a phone number or address read in this country: the E.164 form
    // ("+", calling code, national number, no extension) of what the phone-number library reads
    // as a number here (e164Key); digitsAddress() of everything else.
    QString normalizeAddress(const QString& address) const;
    // The older rules, kept for what is no number (and a country the library does not know):
    // addresses with letters or "@" in lower case; else the digits (and "+"), with "+" and the
    // calling code in front of national mobile numbers that the mobile pattern recognises.
    QString digitsAddress(const QString& address) const;

    QString sn;            // ISO 3166 alpha-2, upper case
    QString name;          // English name
    QString localName;     // name in the country's own language
    QString phonePrefix;   // calling code without "+"
    QString mccList;       // mobile country codes, comma-separated
    QString numberLengths; // national number lengths, comma-separated
    QString mobilePattern; // "^" + national mobile number pattern + "$"
};
