#pragma once

#include <QString>

// The text under which a call's number or address is matched against the address book: a text
// with an ASCII letter (an e-mail address, a name) unchanged; otherwise its digits, the last nine
// of them when there are more. Prefixes, blanks and brackets thus never keep two spellings of
// one number apart.
QString phoneNumberKey(const QString& number);
