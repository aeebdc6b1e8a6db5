/*
 * Answers, for each data-row type, which columns key, match, carry and compare rows of a device's
 * contact cache. Types not listed, group rows among them, get empty lists. Column lists shared by
 * several types are built once as file-level constants. compareColumns clears singleRow before the
 * switch, so only photo, nickname, note and organization set it.
 */
#include "IOSContactCombineRule.h"

#include "EntityType.h"

using namespace pim;

namespace {

const QStringList Data1{QStringLiteral("data1")};
const QStringList Data1Data2{QStringLiteral("data1"), QStringLiteral("data2")};
const QStringList Typed{QStringLiteral("data1"), QStringLiteral("data2"), QStringLiteral("data3")};
const QStringList Organization{QStringLiteral("data1"), QStringLiteral("data5"), QStringLiteral("data4")};
// Messaging values in order: user name, protocol code, label code and label text. Unlike the local
// rule, there is no data6 column.
const QStringList Im{QStringLiteral("data1"), QStringLiteral("data5"), QStringLiteral("data2"),
                     QStringLiteral("data3")};
// Postal value columns in order: country, country code, state, city, street and postal code, then
// the label code and label text, as the device reader fills them.
const QStringList PostalValues{QStringLiteral("data10"), QStringLiteral("data11"), QStringLiteral("data8"),
                               QStringLiteral("data7"),  QStringLiteral("data4"),  QStringLiteral("data9"),
                               QStringLiteral("data2"),  QStringLiteral("data3")};

} // namespace

// Organization keys on company, department and job title together. A photo keys on data4. Every
// other listed type keys on data1 alone.
QStringList IOSContactCombineRule::keyColumns(int type) const
{
    switch (type) {
    case ENTITY_PHOTO:
        return {QStringLiteral("data4")};
    case ENTITY_ORGANIZATION:
        return Organization;
    case ENTITY_PHONE:
    case ENTITY_EMAIL:
    case ENTITY_NICKNAME:
    case ENTITY_EVENT:
    case ENTITY_IM:
    case ENTITY_NOTE:
    case ENTITY_RELATION:
    case ENTITY_POSTAL:
    case ENTITY_WEBSITE:
        return Data1;
    default:
        return {};
    }
}

QStringList IOSContactCombineRule::matchColumns(int type) const
{
    switch (type) {
    case ENTITY_PHOTO:
        return {QStringLiteral("data4")};
    // A date or related name matches on its value and its label code, so a birthday and an
    // anniversary on one day stay two rows.
    case ENTITY_EVENT:
    case ENTITY_RELATION:
        return Data1Data2;
    case ENTITY_IM:
        // A messaging row matches on user name and protocol code, so one name on two protocols
        // stays two rows.
        return {QStringLiteral("data1"), QStringLiteral("data5")};
    case ENTITY_ORGANIZATION:
        return Organization;
    case ENTITY_PHONE:
    case ENTITY_EMAIL:
    case ENTITY_NICKNAME:
    case ENTITY_NOTE:
    case ENTITY_POSTAL:
    case ENTITY_WEBSITE:
        return Data1;
    default:
        return {};
    }
}

QStringList IOSContactCombineRule::valueColumns(int type) const
{
    switch (type) {
    case ENTITY_PHOTO:
        return {QStringLiteral("data4")};
    case ENTITY_NICKNAME:
    case ENTITY_NOTE:
        return Data1;
    case ENTITY_PHONE:
    case ENTITY_EMAIL:
    case ENTITY_EVENT:
    case ENTITY_RELATION:
    case ENTITY_WEBSITE:
        return Typed;
    case ENTITY_IM:
        return Im;
    case ENTITY_ORGANIZATION:
        return Organization;
    case ENTITY_POSTAL:
        return PostalValues;
    default:
        return {};
    }
}

QStringList IOSContactCombineRule::compareColumns(int type, bool& singleRow) const
{
    singleRow = false;
    switch (type) {
    case ENTITY_PHOTO:
        singleRow = true;
        // A photo compares on data4 and its image bytes in data15.
        return {QStringLiteral("data4"), QStringLiteral("data15")};
    case ENTITY_NICKNAME:
    case ENTITY_NOTE:
        singleRow = true;
        return Data1;
    case ENTITY_ORGANIZATION:
        singleRow = true;
        return Organization;
    case ENTITY_PHONE:
    case ENTITY_EMAIL:
    case ENTITY_EVENT:
    case ENTITY_RELATION:
    case ENTITY_WEBSITE:
        return Typed;
    case ENTITY_IM:
        return Im;
    case ENTITY_POSTAL:
        // A postal row compares on the combined address text in data1, then on every part in
        // PostalValues order.
        return QStringList{QStringLiteral("data1")} + PostalValues;
    default:
        return {};
    }
}
