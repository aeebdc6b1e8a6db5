/*
 * Describes, as one static table, how each entity of a sync-services contact record maps onto
 * contact data rows. Each entry carries the entity name, the row type it fills and its number, the
 * keys with the column and value kind each fills, and word-to-code lists for labels and, for
 * messaging, services. The table is built once on first use, and the lookups search it linearly
 * and hand out references or pointers into it. The contact record entry must stay first, because
 * syncContactRecordFormat takes it by position.
 */
#include "SyncContactFormat.h"

#include "EntityType.h"

#include <CFType.h>

#include <QDateTime>

namespace pim {

const QString kSyncEntityNameKey = QStringLiteral("com.apple.syncservices.RecordEntityName");
const QString kSyncContactKey = QStringLiteral("contact");
const QString kSyncTypeKey = QStringLiteral("type");
const QString kSyncLabelKey = QStringLiteral("label");
const QString kSyncServiceKey = QStringLiteral("service");
// The label word of code 0 in each item entity's label list below.
const QString kSyncOtherWord = QStringLiteral("other");

namespace {

// A Text key whose name and column come from Latin-1 literals.
SyncKey text(const char* key, int rowType, const char* column)
{
    return {QString::fromLatin1(key), rowType, QString::fromLatin1(column), SyncValueKind::Text};
}

// The single key "value" filling data1 of the given row type. Its kind is Text unless given, as
// Date is for the Date entity.
QList<SyncKey> itemValue(int rowType, SyncValueKind kind = SyncValueKind::Text)
{
    return {{QStringLiteral("value"), rowType, QStringLiteral("data1"), kind}};
}

// Home 1, work 2 and other 0: the same codes as the address book's home and work label table.
const QList<SyncWord> kHomeWorkWords{{QStringLiteral("home"), 1}, {QStringLiteral("work"), 2}, {kSyncOtherWord, 0}};

QList<SyncEntityFormat> buildEntities()
{
    const QString value = QStringLiteral("value");
    // The first entry is the contact record itself, with number 0. Its keys fill several row types
    // at once: name parts, organization, nickname, birthday as a Date, image bytes as Bytes, and
    // notes. Each following entry is one item entity per row type, whose number equals the address
    // book's property code.
    return {
        {QStringLiteral("com.apple.contacts.Contact"),
         ENTITY_NAME,
         0,
         QString(),
         {text("first name", ENTITY_NAME, "data2"),
          text("first name yomi", ENTITY_NAME, "data7"),
          text("middle name", ENTITY_NAME, "data4"),
          text("last name", ENTITY_NAME, "data3"),
          text("last name yomi", ENTITY_NAME, "data8"),
          text("title", ENTITY_NAME, "data5"),
          text("suffix", ENTITY_NAME, "data6"),
          text("company name", ENTITY_ORGANIZATION, "data1"),
          text("department", ENTITY_ORGANIZATION, "data5"),
          text("job title", ENTITY_ORGANIZATION, "data4"),
          text("nickname", ENTITY_NICKNAME, "data1"),
          {QStringLiteral("birthday"), ENTITY_EVENT, QStringLiteral("data1"), SyncValueKind::Date},
          {QStringLiteral("image"), ENTITY_PHOTO, QStringLiteral("data15"), SyncValueKind::Bytes},
          text("notes", ENTITY_NOTE, "data1")},
         {},
         {}},
        {QStringLiteral("com.apple.contacts.Phone Number"),
         ENTITY_PHONE,
         3,
         value,
         itemValue(ENTITY_PHONE),
         {{QStringLiteral("home"), 1},
          {QStringLiteral("mobile"), 2},
          {QStringLiteral("work"), 3},
          {QStringLiteral("work fax"), 4},
          {QStringLiteral("home fax"), 5},
          {QStringLiteral("pager"), 6},
          {QStringLiteral("main"), 12},
          {kSyncOtherWord, 0}},
         {}},
        {QStringLiteral("com.apple.contacts.Email Address"),
         ENTITY_EMAIL,
         4,
         value,
         itemValue(ENTITY_EMAIL),
         kHomeWorkWords,
         {}},
        {QStringLiteral("com.apple.contacts.Street Address"),
         ENTITY_POSTAL,
         5,
         QString(), // sent when its address text is not empty
         {text("country", ENTITY_POSTAL, "data10"), text("country code", ENTITY_POSTAL, "data11"),
          text("state", ENTITY_POSTAL, "data8"), text("city", ENTITY_POSTAL, "data7"),
          text("street", ENTITY_POSTAL, "data4"), text("postal code", ENTITY_POSTAL, "data9")},
         kHomeWorkWords,
         {}},
        {QStringLiteral("com.apple.contacts.URL"),
         ENTITY_WEBSITE,
         22,
         value,
         itemValue(ENTITY_WEBSITE),
         {{QStringLiteral("home page"), 1},
          {QStringLiteral("home"), 4},
          {QStringLiteral("work"), 5},
          {kSyncOtherWord, 0}},
         {}},
        {QStringLiteral("com.apple.contacts.IM"),
         ENTITY_IM,
         13,
         QStringLiteral("user"),
         {text("user", ENTITY_IM, "data1")},
         kHomeWorkWords,
         {{QStringLiteral("aim"), 1},
          {QStringLiteral("msn"), 2},
          {QStringLiteral("yahoo"), 3},
          {QStringLiteral("skype"), 4},
          {QStringLiteral("qq"), 5},
          {QStringLiteral("googletalk"), 6},
          {QStringLiteral("icq"), 7},
          {QStringLiteral("jabber"), 8},
          {QStringLiteral("gadugadu"), 10},
          {QStringLiteral("facebook"), 11}}},
        {QStringLiteral("com.apple.contacts.Date"),
         ENTITY_EVENT,
         12,
         value,
         itemValue(ENTITY_EVENT, SyncValueKind::Date),
         {{QStringLiteral("anniversary"), 1}, {kSyncOtherWord, 0}},
         {}},
        {QStringLiteral("com.apple.contacts.Related Name"),
         ENTITY_RELATION,
         23,
         value,
         itemValue(ENTITY_RELATION),
         {{QStringLiteral("assistant"), 1},
          {QStringLiteral("brother"), 2},
          {QStringLiteral("child"), 3},
          {QStringLiteral("father"), 5},
          {QStringLiteral("friend"), 6},
          {QStringLiteral("manager"), 7},
          {QStringLiteral("mother"), 8},
          {QStringLiteral("parent"), 9},
          {QStringLiteral("partner"), 10},
          {QStringLiteral("sister"), 13},
          {QStringLiteral("spouse"), 14},
          {kSyncOtherWord, 0}},
         {}},
    };
}

} // namespace

const QList<SyncEntityFormat>& syncContactEntities()
{
    // Function-local static, built on the first call; references into it stay valid for the rest
    // of the process.
    static const QList<SyncEntityFormat> entities = buildEntities();
    return entities;
}

const SyncEntityFormat& syncContactRecordFormat()
{
    // Relies on buildEntities listing the contact record first.
    return syncContactEntities().first();
}

const SyncEntityFormat* syncEntityByName(const QString& name)
{
    // Linear search by exact, case-sensitive name; null when no entity has that name.
    for (const SyncEntityFormat& entity : syncContactEntities())
        if (entity.name == name)
            return &entity;
    return nullptr;
}

const SyncEntityFormat* syncItemEntityForRowType(int rowType)
{
    // Skips the contact record, which has number 0. So ENTITY_NAME gives null although the record
    // fills name rows, and ENTITY_EVENT gives the Date entity although the record's birthday also
    // fills events.
    for (const SyncEntityFormat& entity : syncContactEntities())
        if (entity.idNumber != 0 && entity.rowType == rowType)
            return &entity;
    return nullptr;
}

bool syncCodeOfWord(const QList<SyncWord>& words, const QString& word, int& code)
{
    // The first matching word wins. code is left untouched when the result is false.
    for (const SyncWord& entry : words) {
        if (entry.word == word) {
            code = entry.code;
            return true;
        }
    }
    return false;
}

QString syncWordOfCode(const QList<SyncWord>& words, int code)
{
    // The first entry with that code wins, else empty text; e.g. phone code 12 gives "main", while
    // code 13 has no phone word here and gives empty text.
    for (const SyncWord& entry : words)
        if (entry.code == code)
            return entry.word;
    return QString();
}

QString syncDateText(const CFType& value)
{
    // The instant in UTC, not CFType::toDateTime: that one labels the fields as local time, which
    // moves those falling into a skipped summer-time hour.
    const QDateTime utc = value.toDateTimeUtc();
    const QString date = utc.date().toString(Qt::ISODate);
    // An instant whose year ISO text cannot write gives no text at all.
    if (date.isEmpty())
        return QString();
    // Keeps the time of day, e.g. noon UTC on 2000-01-01 gives "2000-01-01T12:00:00".
    return date + QLatin1Char('T') + utc.time().toString(QStringLiteral("HH:mm:ss"));
}

} // namespace pim
