/*
 * Converts between contact rows and records of the sync service's contacts data class by walking
 * the entity tables of SyncContactFormat. Readers copy each SyncKey of a row type into the column
 * it names, then add the label, the type and service codes and derived text such as the full name
 * or the postal address text. contactRowsFromSyncRecord splits one contact record into its name
 * row and the optional rows whose keys appear. Writers go the other way: contactToSyncRecord fills
 * one contact record from the first row of each type, and contactItemsToSyncRecords adds one item
 * record per row, merging the contact ids of a record of the same entity already under that id.
 */
#include "SyncContactRecords.h"

#include "ContactOps.h"
#include "EntityType.h"
#include "FieldMaps.h"
#include "SyncContactFormat.h"

#include <CFType.h>

#include <QStringList>

namespace pim {

// The organization row column that marks a company card; contactRowsFromSyncRecord writes it, and
// isCompanyCard and syncContactFullName read it back, so all three must use this one constant.
const QString kCompanyCardColumn = QStringLiteral("data6");

namespace {

const QString kData1 = QStringLiteral("data1");
const QString kData2 = QStringLiteral("data2");
const QString kData3 = QStringLiteral("data3");
const QString kData5 = QStringLiteral("data5");

// The event code of a birthday: the contact record's own birthday key is read into an event row
// with this code, and only events with this code are written back into that key.
constexpr int kBirthdayCode = 3;
constexpr int kDefaultNicknameCode = 1;
constexpr int kWorkOrganizationCode = 1;

const QString kDisplayAsCompanyKey = QStringLiteral("display as company");
const QString kCompanyWord = QStringLiteral("company");
const QString kPersonWord = QStringLiteral("person");

// Reads one key by its kind: a date becomes its GMT text, bytes stay bytes, text stays text. A
// missing value, or one of another kind, yields an empty value of the key's kind, so the column is
// set even when the record lacks the key.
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

// Presence only: any non-null value counts, whatever its kind and even when empty; this decides
// whether an optional contact row is made at all.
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

// Builds an item row from the entity's own columns, then data3 from the label. A postal row gets
// data1 only after its parts are in, because postalAddressText reads them from the row. data2 and
// data5 are set only for words the vocabularies know, so an unknown word leaves the code unset
// rather than 0.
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
    // Entities with an empty service vocabulary never get data5.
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

// Empty text writes no key at all, so an empty column leaves the record without that key rather
// than with an empty string.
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
    // Computed after every name column is in, because fullName reads them from the row.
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
    // idNumber 0 marks the contact record in the table, so this test rejects it along with unknown
    // names; rowType and row are left untouched on false.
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
    // The fixed codes are the device's defaults for these rows, all in data2 (data3 is a custom
    // label, which a contact record never carries): the nickname's 1 (Default), the
    // organization's 1 (Work) and the birthday's 3.
    const QList<QPair<int, int>> optional{
        {ENTITY_NICKNAME, kDefaultNicknameCode},
        {ENTITY_ORGANIZATION, kWorkOrganizationCode},
        {ENTITY_EVENT, kBirthdayCode},
        {ENTITY_PHOTO, 0},
        {ENTITY_NOTE, 0},
    };
    // A company card forces an organization row even when no organization key is present, so the
    // card's setting has a row to live in.
    const bool companyCard = readText(record, kDisplayAsCompanyKey) == kCompanyWord;
    for (const auto& kind : optional) {
        bool present = companyCard && kind.first == ENTITY_ORGANIZATION;
        // A row type is present when any of its keys exists; for example a record holding only a
        // note key yields the name row and a note row.
        for (const SyncKey& key : format.keys)
            present = present || (key.rowType == kind.first && hasKey(record, key.key));
        if (!present)
            continue;
        _Entity row(0, recordId);
        readColumns(record, format, kind.first, row);
        // 0 means no fixed code, so photo and note rows get no data2.
        if (kind.second != 0)
            row.values.insert(kData2, kind.second);
        if (companyCard && kind.first == ENTITY_ORGANIZATION)
            row.values.insert(kCompanyCardColumn, kCompanyWord);
        rows.append({kind.first, row});
    }
    return rows;
}

bool isCompanyCard(const _Contact& contact)
{
    const QList<_Entity> organizations = contact.entities.value(ENTITY_ORGANIZATION);
    return !organizations.isEmpty() &&
           fieldText(organizations.first().values.value(kCompanyCardColumn)) == kCompanyWord;
}

// The first name row's data1 is kept as the fallback; the loop returns as soon as a company-card
// organization row has a non-empty data1, whichever of the two rows comes first. A company card
// with an empty company falls back to the name.
QString syncContactFullName(const QList<QPair<int, _Entity>>& rows)
{
    QString name;
    for (const auto& row : rows) {
        if (row.first == ENTITY_NAME && name.isEmpty())
            name = fieldText(row.second.values.value(kData1));
        if (row.first == ENTITY_ORGANIZATION &&
            fieldText(row.second.values.value(kCompanyCardColumn)) == kCompanyWord) {
            const QString company = fieldText(row.second.values.value(kData1));
            if (!company.isEmpty())
                return company;
        }
    }
    return name;
}

void contactToSyncRecord(CFType& recordSet, const _Contact& contact)
{
    CFType record = CFType::newDictionary();
    record.setValue(str(kSyncEntityNameKey), str(syncContactRecordFormat().name));
    record.setValue(str(kDisplayAsCompanyKey), str(isCompanyCard(contact) ? kCompanyWord : kPersonWord));
    // Keys are set in a fixed order: the name, organization and nickname rows, then the birthday,
    // then the photo and note rows.
    for (int rowType : {ENTITY_NAME, ENTITY_ORGANIZATION, ENTITY_NICKNAME})
        writeFirstRow(record, contact, rowType);

    QDateTime birthday;
    // The last birthday event with a valid date wins; events whose data1 gives no valid date are
    // skipped.
    for (const _Entity& row : contact.entities.value(ENTITY_EVENT)) {
        if (fieldCode(row.values.value(kData2)) != kBirthdayCode)
            continue;
        const QDateTime fields = dateFields(row.values.value(kData1));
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
    // Row types without an item entity are passed over.
    const SyncEntityFormat* entity = syncItemEntityForRowType(rowType);
    if (!entity)
        return;
    const QString label = fieldText(row.values.value(kData3));
    const int code = fieldCode(row.values.value(kData2));

    QDateTime date;
    if (rowType == ENTITY_EVENT) {
        date = dateFields(row.values.value(kData1));
        // A birthday travels in its contact's record; only a labelled one also as a date.
        if (!date.isValid() || (code == kBirthdayCode && label.isEmpty()))
            return;
    } else if (rowType == ENTITY_POSTAL) {
        // Any part counts: a postal code or a country code alone has no address text.
        bool anyPart = false;
        for (const SyncKey& key : entity->keys)
            anyPart = anyPart || !fieldText(row.values.value(key.column)).isEmpty();
        if (!anyPart)
            return;
    } else {
        // Other entities send only when the column of their main key is non-empty; only a key
        // equal to mainKey is tested.
        for (const SyncKey& key : entity->keys)
            if (key.key == entity->mainKey && fieldText(row.values.value(key.column)).isEmpty())
                return;
    }

    CFType record = CFType::newDictionary();
    record.setValue(str(kSyncEntityNameKey), str(entity->name));
    for (const SyncKey& key : entity->keys) {
        // Date keys take the date parsed from data1 above, which is set only for event rows.
        if (key.kind == SyncValueKind::Date)
            record.setValue(str(key.key), CFType::fromDateTime(date));
        else
            setText(record, key.key, fieldText(row.values.value(key.column)));
    }
    // A custom label goes with type "other", since the label takes the type word's place; without
    // a label, a code the vocabulary lacks (such as 0) also becomes "other".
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
    // For example, idNumber 5, contact "-17" and row number -42 give "5/-17/-42".
    const QString id = !row.srcId.isEmpty()
                           ? row.srcId
                           : QStringLiteral("%1/%2/%3")
                                 .arg(QString::number(entity->idNumber), contactRecordId, QString::number(rowNumber));

    // An item shared by several contacts is stored once under each, all rows with its id: the one
    // record sent names every one of them.
    QStringList contactIds;
    const CFType sent = CFType::value(recordSet, id);
    // Contact ids of the earlier record are kept only when it is of the same entity; a record of
    // another entity under that id is replaced and its contacts dropped.
    if (readText(sent, kSyncEntityNameKey) == entity->name) {
        const CFType named = CFType::value(sent, kSyncContactKey);
        for (int i = 0; i < named.arrayCount(); ++i)
            contactIds.append(CFType::arrayValue(named, i).toString());
    }
    // The current contact is added once, so writing the same row twice does not list it twice.
    if (!contactIds.contains(contactRecordId))
        contactIds.append(contactRecordId);
    CFType contacts = CFType::newArray();
    for (const QString& contactId : std::as_const(contactIds))
        contacts.append(str(contactId));
    record.setValue(str(kSyncContactKey), contacts);
    recordSet.setValue(str(id), record);
}

} // namespace pim
