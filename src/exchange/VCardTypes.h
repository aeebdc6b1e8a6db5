#pragma once

// The TYPE words of vCard properties and the label codes of the contact model: one table per kind
// of row, read by the vCard reader and written by the vCard export, so that every label the export
// writes reads back as itself. Pure functions, safe on any thread.

#include "VCardCodec.h"

#include <QSet>
#include <QString>

enum class VCardTypeKind {
    Phone,      // TEL: phone label (data2)
    Email,      // EMAIL: e-mail label (data2)
    Postal,     // ADR: address label (data2)
    Website,    // URL: web page label (data2)
    Relation,   // X-REL: relation (data2)
    Event,      // X-EVENT: date label (data2)
    ImProtocol, // X-IM: messaging service (data5)
    ImLabel,    // X-IM: messaging label (data2)
};

// Every TYPE word of a property, in lower case: each comma-separated value of every TYPE parameter
// (whatever the letter case of its name; the codec joins a repeated TYPE into one list) and each
// bare parameter of vCard 2.1 ("TEL;WORK;FAX").
QSet<QString> vcard_type_words(const _VCardProperty& property);

// The code WORDS give: the first entry of the kind's table whose words all occur ("voice", "pref"
// and "internet" count for nothing), so "work" with "fax" is Work Fax; the kind's default when no
// entry does (Mobile for a phone, Home for an e-mail or a messaging label, 0 otherwise).
int vcard_type_code(VCardTypeKind kind, const QSet<QString>& words);

// The TYPE value the export writes for CODE ("work,fax"), which vcard_type_code reads back as CODE;
// empty when the table has no entry for it.
QString vcard_type_text(VCardTypeKind kind, int code);
