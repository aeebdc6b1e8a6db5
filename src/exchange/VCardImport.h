#pragma once

#include "AbsImport.h"
#include "VCardCodec.h"

#include <QList>

// Contacts from a vCard file (2.1, 3.0 or 4.0), one per card. Property names (after any group
// prefix such as "item1.") are compared without ASCII case; a row's label comes from the set of its
// TYPE words (vcard_type_words: lists, repeated TYPE parameters and 2.1's bare ones, in any case),
// and an X-ABLabel of the row's group is its custom label (data3). Dates are calendar days
// (pim::dateFieldValue). N is read family-first; a card without N or FN is named by its company.
// A photo is kept only as picture bytes (BASE64, or a "data:" link); a number loses a "tel:"
// scheme; an address keeps its post office box and extended address as lines of the street before
// it; several NOTEs are one note, each on its own line. A property empty after decoding (a
// structured one in every component), as phones write for unused slots, stores nothing. A syntax
// error, or a card still open at the end, fails load with the line and the reason, and no card is
// kept. Used from one thread.
class VCardImport : public AbsImport
{
public:
    void load(const QString& path) override;
    int count() override;
    bool hasNext() override;
    pim::_Contact next() override;
    void close() override {}

    // One card as a contact.
    static pim::_Contact convert(const VCardPropertyList& card);

private:
    QList<VCardPropertyList> m_cards;
    qsizetype m_position = 0;
};
