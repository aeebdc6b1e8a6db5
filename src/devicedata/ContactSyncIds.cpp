/*
 * Helpers the contact senders share: which rows travel inside the contact record, how a remap
 * dictionary's text entries are walked, and how a local id is read from a remap key. Both id
 * readers go through capturedId, so a key that does not match, or whose number is too large for
 * qint64, gives 0.
 */
#include "ContactSyncIds.h"

#include <CFType.h>
#include <EntityType.h>
#include <FieldMaps.h>

#include <QRegularExpression>

#include <limits>

namespace contactsync {

const QString kDataClass = QStringLiteral("com.apple.Contacts");
const QString kEmptyParameter = QStringLiteral("___EmptyParameterString___");

bool belongsToContactRecord(int type, const pim::_Entity& row)
{
    switch (type) {
    case pim::ENTITY_NAME:
    case pim::ENTITY_PHOTO:
    case pim::ENTITY_NOTE:
    case pim::ENTITY_ORGANIZATION:
    case pim::ENTITY_NICKNAME:
        return true;
    // An event counts only when its data2 field reads as 3; any other value, non-numeric text
    // included (toInt gives 0), keeps it a record of its own.
    case pim::ENTITY_EVENT:
        return pim::fieldText(row.values.value(QStringLiteral("data2"))).toInt() == 3; // a birthday
    default:
        return false;
    }
}

void forEachRemap(const CFType& remap, const std::function<void(const QString& key, const QString& value)>& each)
{
    if (!remap.isDictionary())
        return;
    for (const CFType& key : remap.dictionaryKeys()) {
        const CFType value = CFType::dictionaryValue(remap, key);
        if (value.isString())
            each(key.toString(), value.toString());
    }
}

namespace {

qint64 capturedId(const QRegularExpression& pattern, const QString& key)
{
    const QRegularExpressionMatch match = pattern.match(key);
    if (!match.hasMatch())
        return 0;
    bool ok = false;
    // Example: "-17" captures "17" and gives 17, while "-99999999999999999999" overflows, leaves
    // ok false and gives 0.
    const qulonglong id = match.captured(1).toULongLong(&ok);
    return ok && id <= qulonglong(std::numeric_limits<qint64>::max()) ? qint64(id) : 0;
}

} // namespace

qint64 remappedContactId(const QString& key)
{
    static const QRegularExpression pattern(QStringLiteral("^-(\\d+)$"));
    return capturedId(pattern, key);
}

qint64 remappedRowId(const QString& key)
{
    // Unanchored, so the first "digits/digits/-digits" anywhere in the key matches: "3/17/-42"
    // gives 42.
    static const QRegularExpression pattern(QStringLiteral("\\d+/\\d+/\\-(\\d+)"));
    return capturedId(pattern, key);
}

} // namespace contactsync
