#include "SyncContactRecords.h"

#include "ContactOps.h"
#include "EntityType.h"
#include "FieldMaps.h"
#include "SyncContactFormat.h"

#include <CFType.h>

namespace pim {

namespace {

const QString kData1 = QStringLiteral("data1");
const QString kData2 = QStringLiteral("data2");
const QString kData3 = QStringLiteral("data3");
const QString kData5 = QStringLiteral("data5");

constexpr int kBirthdayCode = 3;

QVariant readKey(const CFType& record, const SyncKey& key)
{
    const CFType value = CFType::value(record, key.key);
    switch (key.kind) {
    case SyncValueKind::Date:
        return syncDateText(value);
    case SyncValueKind::Bytes:
        return value.isData() ? value.toByteArray() : QByteArray();
    case SyncValueKind::Text:
        break;
    }
    return value.isString() ? value.toString() : QString(QLatin1String(""));
}

bool hasKey(const CFType& record, const QString& key)
{
    return CFType::value(record, key).ref() != nullptr;
}

QString readText(const CFType& record, const QString& key)
{
    const CFType value = CFType::value(record, key);
    return value.isString() ? value.toString() : QString(QLatin1String(""));
}

// The columns of one row type from the record's keys: each set, empty when absent.
void readColumns(const CFType& record, const SyncEntityFormat& entity, int rowType, _Entity& row)
{
    for (const SyncKey& key : entity.keys)
        if (key.rowType == rowType)
            row.values.insert(key.column, readKey(record, key));
}

_Entity readItem(const SyncEntityFormat& entity, const CFType& record, const QString& recordId)
{
    _Entity row(0, recordId);
    readColumns(record, entity, entity.rowType, row);
    row.values.insert(kData3, readText(record, kSyncLabelKey));
    if (entity.rowType == ENTITY_POSTAL)
        row.values.insert(kData1, postalAddressText(row));
    int code = 0;
    if (syncCodeOfWord(entity.types, readText(record, kSyncTypeKey), code))
        row.values.insert(kData2, code);
    if (!entity.services.isEmpty() && syncCodeOfWord(entity.services, readText(record, kSyncServiceKey), code))
        row.values.insert(kData5, code);
    return row;
}

_Entity readItemOf(const char* entityName, const CFType& record, const QString& recordId)
{
    return readItem(*syncEntityByName(QLatin1String(entityName)), record, recordId);
}

CFType str(const QString& text)
{
    return CFType::fromString(text);
}

void setText(CFType& record, const QString& key, const QString& text)
{
    if (!text.isEmpty())
        record.setValue(str(key), str(text));
}

// The contact record's keys of one row type, from the first row of that type.
void writeFirstRow(CFType& record, const _Contact& contact, int rowType)
{
    const QList<_Entity> rows = contact.entities.value(rowType);
    if (rows.isEmpty())
        return;
    for (const SyncKey& key : syncContactRecordFormat().keys) {
        if (key.rowType != rowType)
            continue;
        if (key.kind == SyncValueKind::Bytes) {
            const QByteArray bytes = rows.first().values.value(key.column).toByteArray();
            if (!bytes.isEmpty())
                record.setValue(str(key.key), CFType::fromByteArray(bytes));
        } else {
            setText(record, key.key, fieldText(rows.first().values.value(key.column)));
        }
    }
}

} // namespace

_Entity nameFromSyncRecord(const CFType& record, const QString& recordId)
{
    _Entity row(0, recordId);
    readColumns(record, syncContactRecordFormat(), ENTITY_NAME, row);
    row.values.insert(kData1, fullName(row));
    return row;
}

_Entity phoneFromSyncRecord(const CFType& record, const QString& recordId)
{
    return readItemOf("com.apple.contacts.Phone Number", record, recordId);
}

_Entity emailFromSyncRecord(const CFType& record, const QString& recordId)
{
    return readItemOf("com.apple.contacts.Email Address", record, recordId);
}

_Entity urlFromSyncRecord(const CFType& record, const QString& recordId)
{
    return readItemOf("com.apple.contacts.URL", record, recordId);
}

_Entity dateFromSyncRecord(const CFType& record, const QString& recordId)
{
    return readItemOf("com.apple.contacts.Date", record, recordId);
}

_Entity imFromSyncRecord(const CFType& record, const QString& recordId)
{
    return readItemOf("com.apple.contacts.IM", record, recordId);
}

_Entity streetAddressFromSyncRecord(const CFType& record, const QString& recordId)
{
    return readItemOf("com.apple.contacts.Street Address", record, recordId);
}

_Entity relatedNameFromSyncRecord(const CFType& record, const QString& recordId)
{
    return readItemOf("com.apple.contacts.Related Name", record, recordId);
}

bool itemFromSyncRecord(const CFType& record, const QString& recordId, int& rowType, _Entity& row)
{
    const SyncEntityFormat* entity = syncEntityByName(readText(record, kSyncEntityNameKey));
    if (!entity || entity->idNumber == 0)
        return false;
    rowType = entity->rowType;
    row = readItem(*entity, record, recordId);
    return true;
}

QList<QPair<int, _Entity>> contactRowsFromSyncRecord(const CFType& record, const QString& recordId)
{
    const SyncEntityFormat& format = syncContactRecordFormat();
    QList<QPair<int, _Entity>> rows{{ENTITY_NAME, nameFromSyncRecord(record, recordId)}};
    // The fixed codes are the device's defaults for these rows: the nickname's 1 in data3 as the
    // device cache has always kept it, the organization's 1 and the birthday's 3 in data2.
    const QList<QPair<int, QPair<QString, int>>> optional{
        {ENTITY_NICKNAME, {kData3, 1}},
        {ENTITY_ORGANIZATION, {kData2, 1}},
        {ENTITY_EVENT, {kData2, kBirthdayCode}},
        {ENTITY_PHOTO, {}},
        {ENTITY_NOTE, {}},
    };
    for (const auto& kind : optional) {
        bool present = false;
        for (const SyncKey& key : format.keys)
            present = present || (key.rowType == kind.first && hasKey(record, key.key));
        if (!present)
            continue;
        _Entity row(0, recordId);
        readColumns(record, format, kind.first, row);
        if (!kind.second.first.isEmpty())
            row.values.insert(kind.second.first, kind.second.second);
        rows.append({kind.first, row});
    }
    return rows;
}

void contactToSyncRecord(CFType& recordSet, const _Contact& contact)
{
    CFType record = CFType::newDictionary();
    record.setValue(str(kSyncEntityNameKey), str(syncContactRecordFormat().name));
    record.setValue(str(QStringLiteral("display as company")), str(QStringLiteral("person")));
    for (int rowType : {ENTITY_NAME, ENTITY_ORGANIZATION, ENTITY_NICKNAME})
        writeFirstRow(record, contact, rowType);

    QDateTime birthday;
    for (const _Entity& row : contact.entities.value(ENTITY_EVENT)) {
        if (fieldCode(row.values.value(kData2)) != kBirthdayCode)
            continue;
        const QDateTime fields = syncDateFields(row.values.value(kData1));
        if (fields.isValid())
            birthday = fields;
    }
    if (birthday.isValid())
        record.setValue(str(QStringLiteral("birthday")), CFType::fromDateTime(birthday));

    for (int rowType : {ENTITY_PHOTO, ENTITY_NOTE})
        writeFirstRow(record, contact, rowType);

    const QString id = contact.srcId.isEmpty() ? QString::number(-contact.id) : contact.srcId;
    recordSet.setValue(str(id), record);
}

void contactItemsToSyncRecords(CFType& recordSet, const QString& contactRecordId, int rowType, qint64 rowNumber,
                               const _Entity& row)
{
    const SyncEntityFormat* entity = syncItemEntityForRowType(rowType);
    if (!entity)
        return;
    const QString label = fieldText(row.values.value(kData3));
    const int code = fieldCode(row.values.value(kData2));

    QDateTime date;
    if (rowType == ENTITY_EVENT) {
        date = syncDateFields(row.values.value(kData1));
        // A birthday travels in its contact's record; only a labelled one also as a date.
        if (!date.isValid() || (code == kBirthdayCode && label.isEmpty()))
            return;
    } else if (rowType == ENTITY_POSTAL) {
        if (postalAddressText(row).isEmpty())
            return;
    } else {
        for (const SyncKey& key : entity->keys)
            if (key.key == entity->mainKey && fieldText(row.values.value(key.column)).isEmpty())
                return;
    }

    CFType record = CFType::newDictionary();
    record.setValue(str(kSyncEntityNameKey), str(entity->name));
    for (const SyncKey& key : entity->keys) {
        if (key.kind == SyncValueKind::Date)
            record.setValue(str(key.key), CFType::fromDateTime(date));
        else
            setText(record, key.key, fieldText(row.values.value(key.column)));
    }
    if (!label.isEmpty()) {
        record.setValue(str(kSyncLabelKey), str(label));
        record.setValue(str(kSyncTypeKey), str(kSyncOtherWord));
    } else {
        const QString word = syncWordOfCode(entity->types, code);
        record.setValue(str(kSyncTypeKey), str(word.isEmpty() ? kSyncOtherWord : word));
    }
    if (!entity->services.isEmpty()) {
        const QString service = syncWordOfCode(entity->services, fieldCode(row.values.value(kData5)));
        if (!service.isEmpty())
            record.setValue(str(kSyncServiceKey), str(service));
    }
    CFType contacts = CFType::newArray();
    contacts.append(str(contactRecordId));
    record.setValue(str(kSyncContactKey), contacts);

    const QString id = !row.srcId.isEmpty()
                           ? row.srcId
                           : QStringLiteral("%1/%2/%3")
                                 .arg(QString::number(entity->idNumber), contactRecordId, QString::number(rowNumber));
    recordSet.setValue(str(id), record);
}

} // namespace pim
