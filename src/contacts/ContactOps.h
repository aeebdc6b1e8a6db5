#pragma once

// Texts, ranks and digests derived from contact data rows. Pure functions: no state, no failure;
// an absent column reads as the empty text, a code of 0 or no bytes.

#include "Entity.h"

#include <QByteArray>
#include <QString>

namespace pim {

// The text of one column of a row ("data1" ...), empty when absent: fieldText of its value.
QString columnText(const _Entity& row, const char* column);

// The display name of a name row: prefix, first, middle and last name and suffix joined by single
// spaces (empty parts skipped), trimmed at both ends only.
QString fullName(const _Entity& nameRow);

// The address of a postal row as up to three lines: street; city, state and postal code; country.
QString postalAddressText(const _Entity& postalRow);

// Sort rank of a phone row by its code: mobile 10, main 20, home 30, work 40, anything else 100.
int phoneTypeRank(const _Entity& phoneRow);
bool lessByPhoneType(const _Entity& a, const _Entity& b);

// Base64 of the bytes' MD5 digest: 24 characters.
QString md5Base64(const QByteArray& bytes);
// md5Base64 of a photo row's "data15" bytes.
QString photoDigest(const _Entity& photoRow);
// True for a photo row read without its bytes ("data15" absent): they are still in its store
// (LocalContactsDb::PhotoBytes::LeftInStore).
bool photoBytesLeftInStore(const _Entity& photoRow);

} // namespace pim
