#pragma once

#include <QString>

// Canonical keys of phone numbers through Google's libphonenumber: the E.164 form ("+", calling
// code, national number; no extension) of a text that reads as a phone number dialled in a
// region. The library's own number rules decide: international and national dialling prefixes,
// trunk prefixes, "(0)", RFC 3966 "tel:" texts and extensions.
// Threads: any. The library's utility is a process-wide singleton whose lookups are const and
// whose regular-expression cache is locked inside the library; it is created once, behind a
// function-local static.

// Raised whenever the key of some address may change (a new rule or library), so that stores
// of keys, such as a number-to-contact index, know to rebuild. 1 was the regular-expression rules,
// 2 the library's keys; 3 adds e-mail addresses, in Unicode's composed form, to that index.
constexpr int kE164KeyVersion = 3;

// Whether the library knows the region (ISO 3166 alpha-2, any case).
bool isPhoneNumberRegion(const QString& region);

// The key of address read in region, or a null text when the library does not read it as a
// number worth a key there: e-mail addresses, names and vanity words, short codes, too few or
// too many digits. An empty or unknown region reads only numbers written with "+".
QString e164Key(const QString& address, const QString& region);

// The region (ISO 3166 alpha-2, upper case) of a valid number written with its country calling
// code ("+261 34 04 335 11", "tel:+44-20-7946-0958"), as the library assigns numbers to regions;
// empty for a national number, a number valid nowhere, a non-geographic one and any other text.
QString phoneNumberRegion(const QString& number);
