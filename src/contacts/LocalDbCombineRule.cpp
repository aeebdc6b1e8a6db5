/*
 * Answers, for each data-row type, which columns key, match, carry and compare rows of local
 * databases. Types not listed get empty lists. Compared with the device rule, it also covers group
 * rows and matches messaging rows on the custom protocol in data6. It matches dates on value,
 * label code and label text, but related names on value alone. singleRow is cleared before the
 * switch, so only photo, nickname, group and organization set it, and notes may have several rows.
 */
#include "LocalDbCombineRule.h"

#include "EntityType.h"

using namespace pim;

namespace {

// Column lists shared by several types, built once at file level.
const QStringList Data1{QStringLiteral("data1")};
const QStringList Typed{QStringLiteral("data1"), QStringLiteral("data2"), QStringLiteral("data3")};
const QStringList Organization{QStringLiteral("data1"), QStringLiteral("data5"), QStringLiteral("data4")};
// Postal value columns in order: country, country code, state, city, street and postal code, then
// the label code and label text.
const QStringList PostalValues{QStringLiteral("data10"), QStringLiteral("data11"), QStringLiteral("data8"),
                               QStringLiteral("data7"),  QStringLiteral("data4"),  QStringLiteral("data9"),
                               QStringLiteral("data2"),  QStringLiteral("data3")};

} // namespace

QStringList LocalDbCombineRule::keyColumns(int type) const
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
    // Group rows key on data1 alone, and also match and carry data1 alone.
    case ENTITY_GROUP:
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

QStringList LocalDbCombineRule::matchColumns(int type) const
{
    switch (type) {
    case ENTITY_PHOTO:
        return {QStringLiteral("data4")};
    case ENTITY_IM:
        // User name, protocol code and custom protocol name, so one name on a custom protocol and
        // on a coded one stays two rows.
        return {QStringLiteral("data1"), QStringLiteral("data5"), QStringLiteral("data6")};
    case ENTITY_ORGANIZATION:
        return Organization;
    case ENTITY_EVENT:
        // Dates are whole days: a birthday and an anniversary on one day are two rows, not one.
        return Typed;
    case ENTITY_PHONE:
    case ENTITY_EMAIL:
    case ENTITY_NICKNAME:
    case ENTITY_GROUP:
    case ENTITY_NOTE:
    // A related name matches on its value alone, unlike the device rule, which also takes the
    // label code.
    case ENTITY_RELATION:
    case ENTITY_POSTAL:
    case ENTITY_WEBSITE:
        return Data1;
    default:
        return {};
    }
}

QStringList LocalDbCombineRule::valueColumns(int type) const
{
    switch (type) {
    case ENTITY_PHOTO:
        return {QStringLiteral("data4")};
    case ENTITY_NICKNAME:
    case ENTITY_GROUP:
    case ENTITY_NOTE:
        return Data1;
    case ENTITY_PHONE:
    case ENTITY_EMAIL:
    case ENTITY_EVENT:
    case ENTITY_RELATION:
    case ENTITY_WEBSITE:
        return Typed;
    case ENTITY_IM:
        return {QStringLiteral("data1"), QStringLiteral("data5"), QStringLiteral("data6"), QStringLiteral("data2"),
                QStringLiteral("data3")};
    case ENTITY_ORGANIZATION:
        return Organization;
    case ENTITY_POSTAL:
        return PostalValues;
    default:
        return {};
    }
}

QStringList LocalDbCombineRule::compareColumns(int type, bool& singleRow) const
{
    singleRow = false;
    switch (type) {
    case ENTITY_PHOTO:
        singleRow = true;
        // A photo compares on data4 and its image bytes in data15.
        return {QStringLiteral("data4"), QStringLiteral("data15")};
    case ENTITY_NICKNAME:
        singleRow = true;
        return Data1;
    case ENTITY_GROUP:
        singleRow = true;
        // A group compares on data1 and data2 and is treated as a single row.
        return {QStringLiteral("data1"), QStringLiteral("data2")};
    case ENTITY_ORGANIZATION:
        singleRow = true;
        return Organization;
    case ENTITY_NOTE:
        return Data1;
    case ENTITY_PHONE:
    case ENTITY_EMAIL:
    case ENTITY_EVENT:
    case ENTITY_RELATION:
    case ENTITY_WEBSITE:
        return Typed;
    case ENTITY_IM:
        return {QStringLiteral("data1"), QStringLiteral("data5"), QStringLiteral("data6"), QStringLiteral("data2"),
                QStringLiteral("data3")};
    case ENTITY_POSTAL:
        // A postal row compares on the combined address text in data1, then on every part in
        // PostalValues order.
        return QStringList{QStringLiteral("data1")} + PostalValues;
    default:
        return {};
    }
}
