#pragma once

#include <QString>

// One country of the country database; a value of seven texts. A default one (all empty)
// stands for no country. The phone-number helpers read numbers as seen from this country.
// Threads: any; the compiled mobile patterns are shared through a locked cache.
struct _CountryInfo
{
    // Whether the whole of number matches the mobile pattern; false for an empty pattern or one
    // that does not compile.
    bool isMobileNumber(const QString& number) const;
    // Whether length is one of numberLengths (a part that is no number counts as 0).
    bool isValidLength(int length) const;
    // The canonical form of a phone number or address read in this country: "+", the calling
    // code and the national number for the numbers it recognises; the digits (and "+") of other
    // numbers; other addresses (letters, "@") in lower case.
    QString normalizeAddress(const QString& address) const;

    QString sn;            // ISO 3166 alpha-2, upper case
    QString name;          // English name
    QString localName;     // name in the country's own language
    QString phonePrefix;   // calling code without "+"
    QString mccList;       // mobile country codes, comma-separated
    QString numberLengths; // national number lengths, comma-separated
    QString mobilePattern; // "^" + national mobile number pattern + "$"
};
