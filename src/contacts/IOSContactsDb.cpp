/*
 * Reads every person of an iTunes backup's address book into contacts. openDbs finds the two
 * SQLite files by their hashed backup names. getContacts walks Abperson by rowid and turns each
 * person's own columns into name, photo, organization, note, birthday and nickname rows. It turns
 * each of the person's abmultivalue rows into a phone, e-mail, postal, messaging, date, website or
 * relation row, and builds postal and messaging values from entry sub-rows through
 * readPostalEntries and readImEntries. Stored Apple times pass through appleTimeMs and
 * calendarDayText, and labels become a code in data2 or text in data3 through setLabel.
 */
#include "IOSContactsDb.h"

#include "ContactOps.h"
#include "EntityType.h"
#include <RegularFile.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QFileInfo>
#include <QHash>

#include <cmath>
#include <stdexcept>

using pim::_Contact;
using pim::_Entity;

namespace {

const QString Data1 = QStringLiteral("data1");
const QString Data2 = QStringLiteral("data2");
const QString Data3 = QStringLiteral("data3");
const QString Data5 = QStringLiteral("data5");

// Apple time counts from 2001-01-01 00:00:00 UTC.
constexpr qint64 AppleEpochMs = Q_INT64_C(978307200) * 1000;
// Far beyond any date, and far from overflowing the millisecond arithmetic.
constexpr qint64 MaxAbsSeconds = Q_INT64_C(10000000000000);
// The real-number bound in milliseconds is MaxAbsSeconds times 1000, so integer and real inputs
// share one limit, and with AppleEpochMs added the result stays far inside qint64.
constexpr double MaxAbsMs = 1e16;

// Codes of abmultivalue.property that this reader handles; entityTypeOf maps each one to a
// data-row type. The same numbers appear as the item entities' numbers in the sync format table.
enum Property {
    PropertyPhone = 3,
    PropertyEmail = 4,
    PropertyPostal = 5,
    PropertyDate = 12,
    PropertyIm = 13,
    PropertyWebsite = 22,
    PropertyRelation = 23,
};

// The data2 of the event row made from the birthday column. The anniversary label maps to 1 and
// unlabelled or Other dates map to 0, so all three stay distinct.
constexpr int BirthdayCode = 3;

// The result is the file's name in the backup folder. Both callers keep it in a function-local
// static, so each hash runs once per process.
QString backupFileName(const QString& pathInHomeDomain)
{
    const QByteArray id = QStringLiteral("HomeDomain-%1").arg(pathInHomeDomain).toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(id, QCryptographicHash::Sha1).toHex());
}

// Decimal text of an integer id, spliced into SQL text; being digits only, it needs no quoting.
QString id(qint64 value)
{
    return QString::number(value);
}

// Milliseconds since the Unix epoch of an Apple time as the column stores it: an integer, a real,
// or (in the TEXT columns of the address book) the text of either, e.g. "-31622400.000000".
// False for NULL, empty or non-numeric text and for values no calendar can show.
bool appleTimeMs(const QVariant& stored, qint64& ms)
{
    double seconds = 0;
    bool ok = false;
    // The branch follows the value's storage type. An invalid QVariant, which columnValue gives
    // for a missing column, falls to the default case and yields no time, as does any other type.
    switch (stored.metaType().id()) {
    case QMetaType::LongLong:
    case QMetaType::Int: {
        const qint64 whole = stored.toLongLong();
        // Bounding the seconds first keeps whole * 1000 + AppleEpochMs inside qint64; e.g. 0 gives
        // 978307200000, which is 2001-01-01 00:00 UTC.
        if (whole > MaxAbsSeconds || whole < -MaxAbsSeconds)
            return false;
        ms = whole * 1000 + AppleEpochMs;
        return true;
    }
    case QMetaType::Double:
        seconds = stored.toDouble();
        ok = true;
        break;
    case QMetaType::QString:
    case QMetaType::QByteArray: {
        const QString text = stored.metaType().id() == QMetaType::QString
                                 ? stored.toString().trimmed()
                                 : QString::fromUtf8(stored.toByteArray()).trimmed();
        if (text.isEmpty())
            return false;
        // Integer text is parsed as qint64 first and re-enters the integer branch, which keeps the
        // arithmetic exact. "-31622400.000000" fails here because of its point, and goes on as a
        // real.
        const qint64 whole = text.toLongLong(&ok);
        if (ok)
            return appleTimeMs(QVariant::fromValue(whole), ms);
        seconds = text.toDouble(&ok);
        break;
    }
    default:
        return false;
    }
    // Rejects unparsable text and infinite or NaN reals, and bounds the product before llround so
    // the rounding cannot overflow.
    if (!ok || !std::isfinite(seconds) || std::abs(seconds * 1000) > MaxAbsMs)
        return false;
    // Rounds to the nearest millisecond; "-31622400.000000" gives -31622400000 + 978307200000 =
    // 946684800000, which is 2000-01-01 00:00 UTC.
    ms = std::llround(seconds * 1000) + AppleEpochMs;
    return true;
}

// A contact date is a calendar day: the day of the instant in UTC, at 00:00 without a zone
// designator, so that it reads the same in every time zone (the phone stores the day at midnight or
// noon GMT). Empty for a day outside the years ISO text can write.
QString calendarDayText(qint64 unixMs)
{
    // Only the UTC date is kept, e.g. 946684800000 gives "2000-01-01T00:00:00", as would an
    // instant at noon UTC on that day.
    const QDate day = QDateTime::fromMSecsSinceEpoch(unixMs, Qt::UTC).date();
    const QString text = day.toString(Qt::ISODate);
    return text.isEmpty() ? QString() : text + QStringLiteral("T00:00:00");
}

// The date row's text of a stored Apple time; empty when there is no date.
QString storedDayText(const QVariant& stored)
{
    qint64 ms = 0;
    return appleTimeMs(stored, ms) ? calendarDayText(ms) : QString();
}

// A column missing from the result set yields an invalid QVariant, and the cursor is never read at
// a negative index.
QVariant columnValue(const Sqlite3Cursor& cursor, const QString& name)
{
    const int index = cursor.columnIndex(name);
    return index < 0 ? QVariant() : cursor.value(index);
}

using LabelCodes = QHash<QString, int>;

// For each property, the address-book label strings that have a code, built once as function-local
// statics. Labels missing from a table, and every label of a property without one, fall to data3
// in setLabel.
const LabelCodes& labelCodes(int property)
{
    static const LabelCodes phone{
        {QStringLiteral("_$!<Home>!$_"), 1},    {QStringLiteral("_$!<Mobile>!$_"), 2},
        {QStringLiteral("_$!<Work>!$_"), 3},    {QStringLiteral("_$!<WorkFAX>!$_"), 4},
        {QStringLiteral("_$!<HomeFAX>!$_"), 5}, {QStringLiteral("_$!<Pager>!$_"), 6},
        {QStringLiteral("_$!<Main>!$_"), 12},   {QStringLiteral("_$!<OtherFAX>!$_"), 13},
    };
    static const LabelCodes homeWork{{QStringLiteral("_$!<Home>!$_"), 1}, {QStringLiteral("_$!<Work>!$_"), 2}};
    static const LabelCodes date{{QStringLiteral("_$!<Anniversary>!$_"), 1}};
    static const LabelCodes website{{QStringLiteral("_$!<HomePage>!$_"), 1},
                                    {QStringLiteral("_$!<Home>!$_"), 4},
                                    {QStringLiteral("_$!<Work>!$_"), 5}};
    static const LabelCodes relation{
        {QStringLiteral("_$!<Assistant>!$_"), 1}, {QStringLiteral("_$!<Brother>!$_"), 2},
        {QStringLiteral("_$!<Child>!$_"), 3},     {QStringLiteral("_$!<Father>!$_"), 5},
        {QStringLiteral("_$!<Friend>!$_"), 6},    {QStringLiteral("_$!<Manager>!$_"), 7},
        {QStringLiteral("_$!<Mother>!$_"), 8},    {QStringLiteral("_$!<Parent>!$_"), 9},
        {QStringLiteral("_$!<Partner>!$_"), 10},  {QStringLiteral("_$!<Sister>!$_"), 13},
        {QStringLiteral("_$!<Spouse>!$_"), 14},
    };
    static const LabelCodes none;
    switch (property) {
    case PropertyPhone:
        return phone;
    case PropertyEmail:
    case PropertyPostal:
    case PropertyIm:
        return homeWork;
    case PropertyDate:
        return date;
    case PropertyWebsite:
        return website;
    case PropertyRelation:
        return relation;
    default:
        return none;
    }
}

// data2 the label's code, 0 for "Other" and for no label at all; data3 any other label's text.
void setLabel(int property, const Sqlite3Cursor& cursor, QMap<QString, QVariant>& values)
{
    // Every row gets data2 = 0 first, so a row whose label is NULL from the left join still
    // carries a code.
    values.insert(Data2, 0);
    if (cursor.isNull(QStringLiteral("subType")))
        return;
    const QString label = cursor.getText(QStringLiteral("subType"));
    // E.g. a phone labelled "_$!<Mobile>!$_" gets data2 2. A label "Gym" keeps data2 0 and sets
    // data3 "Gym". "_$!<Other>!$_" sets neither.
    const auto code = labelCodes(property).constFind(label);
    if (code != labelCodes(property).constEnd())
        values.insert(Data2, *code);
    else if (label != QLatin1String("_$!<Other>!$_"))
        values.insert(Data3, label);
}

// A result of 0 tells getContacts to skip the multi-value row.
int entityTypeOf(int property)
{
    switch (property) {
    case PropertyPhone:
        return pim::ENTITY_PHONE;
    case PropertyEmail:
        return pim::ENTITY_EMAIL;
    case PropertyPostal:
        return pim::ENTITY_POSTAL;
    case PropertyDate:
        return pim::ENTITY_EVENT;
    case PropertyIm:
        return pim::ENTITY_IM;
    case PropertyWebsite:
        return pim::ENTITY_WEBSITE;
    case PropertyRelation:
        return pim::ENTITY_RELATION;
    default:
        return 0;
    }
}

} // namespace

// Only stores the folder; no file is touched until openDbs.
IOSContactsDb::IOSContactsDb(const QDir& backupFolder) : folder(backupFolder) {}

IOSContactsDb::~IOSContactsDb() = default;

QString IOSContactsDb::addressBookFileName()
{
    // Function-local static: the hash is computed on the first call only.
    static const QString name = backupFileName(QStringLiteral("Library/AddressBook/AddressBook.sqlitedb"));
    return name;
}

QString IOSContactsDb::imagesFileName()
{
    static const QString name = backupFileName(QStringLiteral("Library/AddressBook/AddressBookImages.sqlitedb"));
    return name;
}

void IOSContactsDb::openDbs()
{
    const QString bookPath = folder.absoluteFilePath(addressBookFileName());
    const QString imagesPath = folder.absoluteFilePath(imagesFileName());
    // The address book is required and the images file optional; without the images file,
    // getContacts yields no photo rows.
    if (!QFileInfo::exists(bookPath))
        throw std::runtime_error("Cannot find AddressBook.sqlitedb");
    openDatabaseFile(addressBookDb, bookPath, 2);
    if (QFileInfo::exists(imagesPath))
        openDatabaseFile(imagesDb, imagesPath, 2);
}

bool IOSContactsDb::isOpen() const
{
    // Openness is judged by the address book alone, which openDbs requires and opens first.
    return addressBookDb.isOpen();
}

qint64 IOSContactsDb::count()
{
    if (!isOpen())
        openDbs();
    // Counts the people in Abperson; an empty result reads as 0.
    Sqlite3Cursor cursor = addressBookDb.queryThrow(Sqlite3Sql("select count(rowid) from Abperson"));
    return cursor.moveNext() ? cursor.getInt64(0) : 0;
}

QList<_Contact> IOSContactsDb::getContacts()
{
    if (!isOpen())
        openDbs();

    // Phonetic names are optional columns: older address books lack them.
    QString phonetic;
    {
        // table_info lists ABPerson's columns, and their names are lower-cased so the check below
        // ignores case. With both present, the select list ends in
        // ",nickname,firstphonetic,lastphonetic".
        Sqlite3Cursor columns = addressBookDb.queryThrow(Sqlite3Sql("pragma table_info(ABPerson)"));
        QStringList names;
        while (columns.moveNext())
            names.append(columns.getText(QStringLiteral("name")).toLower());
        for (const QString& column : {QStringLiteral("firstphonetic"), QStringLiteral("lastphonetic")})
            if (names.contains(column))
                phonetic += QLatin1Char(',') + column;
    }

    QList<_Contact> contacts;
    Sqlite3Cursor people = addressBookDb.queryThrow(
        Sqlite3Sql(QStringLiteral("select rowid, first,last,middle,prefix,suffix,organization,department,jobtitle,"
                                  "note,birthday,nickname%1 from Abperson order by rowid asc")
                       .arg(phonetic)));
    // One contact per Abperson row, in rowid order. Each person also queries the images file and
    // the multi-value tables.
    while (people.moveNext()) {
        _Contact contact(0, QString(), QString());
        const qint64 rowid = people.getInt64(QStringLiteral("rowid"));

        _Entity name;
        name.values.insert(QStringLiteral("data2"), people.getText(QStringLiteral("first")));
        name.values.insert(QStringLiteral("data3"), people.getText(QStringLiteral("last")));
        name.values.insert(QStringLiteral("data4"), people.getText(QStringLiteral("middle")));
        name.values.insert(QStringLiteral("data5"), people.getText(QStringLiteral("prefix")));
        name.values.insert(QStringLiteral("data6"), people.getText(QStringLiteral("suffix")));
        const QString firstPhonetic = people.getText(QStringLiteral("firstphonetic"));
        const QString lastPhonetic = people.getText(QStringLiteral("lastphonetic"));
        if (!firstPhonetic.isEmpty())
            name.values.insert(QStringLiteral("data7"), firstPhonetic);
        if (!lastPhonetic.isEmpty())
            name.values.insert(QStringLiteral("data8"), lastPhonetic);
        // The display name is derived from the name parts before data1 is set, then stored as
        // data1 as well.
        contact.fullName = pim::fullName(name);
        name.values.insert(Data1, contact.fullName);
        contact.entities[pim::ENTITY_NAME].append(name);

        if (imagesDb.isOpen()) {
            // Reads at most one full-size image per person; an empty blob adds no photo row.
            Sqlite3Cursor image = imagesDb.queryThrow(Sqlite3Sql(
                QStringLiteral("select data from ABFullSizeImage where record_id=%1 limit 1").arg(id(rowid))));
            if (image.moveNext()) {
                const QByteArray bytes = image.getBlob(QStringLiteral("data"));
                if (!bytes.isEmpty()) {
                    _Entity photo;
                    photo.values.insert(QStringLiteral("data15"), bytes);
                    contact.entities[pim::ENTITY_PHOTO].append(photo);
                }
            }
        }

        const QString organization = people.getText(QStringLiteral("organization"));
        const QString department = people.getText(QStringLiteral("department"));
        const QString jobTitle = people.getText(QStringLiteral("jobtitle"));
        // An organization row exists only if one of its three parts is non-empty; any empty parts
        // are still stored as empty text.
        if (!organization.isEmpty() || !department.isEmpty() || !jobTitle.isEmpty()) {
            _Entity row;
            row.values.insert(Data1, organization);
            row.values.insert(Data5, department);
            row.values.insert(QStringLiteral("data4"), jobTitle);
            contact.entities[pim::ENTITY_ORGANIZATION].append(row);
        }

        const QString note = people.getText(QStringLiteral("note"));
        if (!note.isEmpty()) {
            _Entity row;
            row.values.insert(Data1, note);
            contact.entities[pim::ENTITY_NOTE].append(row);
        }

        // Every stored birthday counts: zero and negative values are dates before 2001, and the
        // column is text, often of a real number. NULL, empty and unreadable values mean none.
        const QString birthday = storedDayText(columnValue(people, QStringLiteral("birthday")));
        if (!birthday.isEmpty()) {
            _Entity row;
            row.values.insert(Data1, birthday);
            // Marks the row as a birthday, so an anniversary on the same day stays a separate
            // event row.
            row.values.insert(Data2, BirthdayCode);
            contact.entities[pim::ENTITY_EVENT].append(row);
        }

        const QString nickname = people.getText(QStringLiteral("nickname"));
        if (!nickname.isEmpty()) {
            _Entity row;
            row.values.insert(Data1, nickname);
            contact.entities[pim::ENTITY_NICKNAME].append(row);
        }

        // A left join: a value whose label is missing is still the person's number or address.
        Sqlite3Cursor multiValues = addressBookDb.queryThrow(
            Sqlite3Sql(QStringLiteral("select v.UID,v.property,v.value,l.value as subType from abmultivalue as v"
                                      " left join abmultivaluelabel as l on v.label=l.rowid where v.record_id=%1")
                           .arg(id(rowid))));
        // Each multi-value row becomes one data row of its property's type. Unknown properties are
        // skipped before any label is read.
        while (multiValues.moveNext()) {
            const int property = multiValues.getInt(QStringLiteral("property"));
            const int type = entityTypeOf(property);
            if (type == 0)
                continue;
            _Entity row;
            setLabel(property, multiValues, row.values);
            switch (property) {
            case PropertyPostal:
                // Postal and messaging rows take their values from the entry sub-rows keyed by the
                // multi-value UID, not from v.value.
                readPostalEntries(multiValues.getInt64(QStringLiteral("UID")), row.values);
                break;
            case PropertyIm:
                readImEntries(multiValues.getInt64(QStringLiteral("UID")), row.values);
                break;
            case PropertyDate: {
                // An anniversary without a value is no date at all, never 2001-01-01.
                const QString day = storedDayText(columnValue(multiValues, QStringLiteral("value")));
                if (day.isEmpty())
                    continue;
                row.values.insert(Data1, day);
                break;
            }
            default:
                // Phone, e-mail, website and relation rows take the value text as data1.
                row.values.insert(Data1, multiValues.getText(QStringLiteral("value")));
                break;
            }
            contact.entities[type].append(row);
        }

        contacts.append(contact);
    }
    return contacts;
}

// Each entry whose key is known sets its column, and other keys are ignored. data1 is recomputed
// from the parts after every entry, so after the loop it holds the full address text. With no
// entries, data1 is never set.
void IOSContactsDb::readPostalEntries(qint64 multiValueId, QMap<QString, QVariant>& values)
{
    static const QHash<QString, QString> columns{
        {QStringLiteral("Street"), QStringLiteral("data4")},
        {QStringLiteral("City"), QStringLiteral("data7")},
        {QStringLiteral("State"), QStringLiteral("data8")},
        {QStringLiteral("ZIP"), QStringLiteral("data9")},
        {QStringLiteral("Country"), QStringLiteral("data10")},
        {QStringLiteral("CountryCode"), QStringLiteral("data11")},
    };
    // An inner join: an entry whose key row is missing is dropped.
    Sqlite3Cursor entries = addressBookDb.queryThrow(
        Sqlite3Sql(QStringLiteral("select v.value,l.value as key from abmultivalueentry as v"
                                  " inner join abmultivalueentrykey as l on v.parent_id=%1 and v.key=l.rowid")
                       .arg(id(multiValueId))));
    while (entries.moveNext()) {
        const auto column = columns.constFind(entries.getText(QStringLiteral("key")));
        if (column != columns.constEnd())
            values.insert(*column, entries.getText(QStringLiteral("value")));
        // pim::postalAddressText takes an entity, so the values so far are copied into a scratch
        // row.
        _Entity row;
        row.values = values;
        values.insert(Data1, pim::postalAddressText(row));
    }
}

void IOSContactsDb::readImEntries(qint64 multiValueId, QMap<QString, QVariant>& values)
{
    static const QHash<QString, int> protocols{
        {QStringLiteral("AIM"), 1},       {QStringLiteral("MSN"), 2},    {QStringLiteral("Yahoo"), 3},
        {QStringLiteral("Skype"), 4},     {QStringLiteral("QQ"), 5},     {QStringLiteral("GoogleTalk"), 6},
        {QStringLiteral("ICQ"), 7},       {QStringLiteral("Jabber"), 8}, {QStringLiteral("GaduGadu"), 10},
        {QStringLiteral("Facebook"), 11},
    };
    Sqlite3Cursor entries = addressBookDb.queryThrow(
        Sqlite3Sql(QStringLiteral("select v.value,l.value as key from abmultivalueentry as v"
                                  " inner join abmultivalueentrykey as l on v.parent_id=%1 and v.key=l.rowid")
                       .arg(id(multiValueId))));
    // Key and service matching is exact and case-sensitive, so a service of "aim" is not found and
    // lands in data6. A repeated key overwrites the earlier value, since QMap::insert replaces it.
    while (entries.moveNext()) {
        const QString key = entries.getText(QStringLiteral("key"));
        const QString value = entries.getText(QStringLiteral("value"));
        if (key == QLatin1String("username")) {
            values.insert(Data1, value);
        } else if (key == QLatin1String("service")) {
            // An empty service sets neither data5 nor data6.
            const auto code = protocols.constFind(value);
            if (code != protocols.constEnd())
                values.insert(Data5, *code);
            else if (!value.isEmpty())
                values.insert(QStringLiteral("data6"), value); // the custom protocol name
        }
    }
}
