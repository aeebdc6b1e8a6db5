/*
 * Derives display texts, sort ranks and photo digests from a contact row's columns. Every column
 * is read through fieldText or fieldCode, so an integer code and a date value are read in their
 * stored text form.
 */
#include "ContactOps.h"

#include "FieldMaps.h"

#include <QCryptographicHash>

namespace pim {

namespace {

QString column(const _Entity& row, const char* name)
{
    return columnText(row, name);
}

} // namespace

QString columnText(const _Entity& row, const char* column)
{
    return fieldText(row.values.value(QLatin1String(column)));
}

QString fullName(const _Entity& nameRow)
{
    // The prefix opens the result even when empty; a prefix of "" and a last name of "Smith" give
    // " Smith", which is trimmed to "Smith".
    QString result = column(nameRow, "data5");
    for (const char* part : {"data2", "data4", "data3", "data6"}) {
        const QString text = column(nameRow, part);
        if (!text.isEmpty())
            result += QLatin1Char(' ') + text;
    }
    return result.trimmed();
}

QString postalAddressText(const _Entity& postalRow)
{
    const QString city = column(postalRow, "data7");
    const QString state = column(postalRow, "data8");
    const QString postcode = column(postalRow, "data9");
    const QString country = column(postalRow, "data10");

    // Street "1 Main St", city "Springfield", state "IL" and code "62701" give "1 Main
    // St\nSpringfield, IL 62701"; without a street, the trim drops the leading line break.
    QString result = column(postalRow, "data4");
    if (!city.isEmpty() || !state.isEmpty()) {
        result += QLatin1Char('\n');
        if (!city.isEmpty()) {
            result += city;
            // The comma is added only when a state or a postal code follows the city.
            if (!state.isEmpty() || !postcode.isEmpty())
                result += QLatin1Char(',');
        }
        if (!state.isEmpty())
            result += QLatin1Char(' ') + state;
        // A postal code shows only beside a city or a state.
        if (!postcode.isEmpty())
            result += QLatin1Char(' ') + postcode;
    }
    if (!country.isEmpty())
        result += QLatin1Char('\n') + country;
    return result.trimmed();
}

int phoneTypeRank(const _Entity& phoneRow)
{
    // A code stored as the text "2" and one stored as the integer 2 both rank as mobile; a missing
    // code reads as 0 and ranks 100.
    switch (fieldCode(phoneRow.values.value(QStringLiteral("data2")))) {
    case 2:
        return 10; // mobile
    case 12:
        return 20; // main
    case 1:
        return 30; // home
    case 3:
        return 40; // work
    default:
        return 100;
    }
}

// Rows of equal rank compare equal, so only a stable sort keeps their added order.
bool lessByPhoneType(const _Entity& a, const _Entity& b)
{
    return phoneTypeRank(a) < phoneTypeRank(b);
}

QString md5Base64(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toBase64());
}

QString photoDigest(const _Entity& photoRow)
{
    // When "data15" is absent, the value gives an empty byte array, so the result is the digest of
    // no bytes.
    return md5Base64(photoRow.values.value(QStringLiteral("data15")).toByteArray());
}

bool photoBytesLeftInStore(const _Entity& photoRow)
{
    return !photoRow.values.contains(QStringLiteral("data15"));
}

} // namespace pim
