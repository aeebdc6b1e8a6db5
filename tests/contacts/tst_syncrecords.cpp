// Contact rows to and from the sync service's contact records: the vocabularies both ways from one
// table written here, the record id forms, what the writers leave out, values of the wrong kind,
// record sets checked with python3 plistlib, and dates that keep their GMT fields in any zone
// (the binary runs again under America/Los_Angeles and Pacific/Auckland).

#include "CFType.h"
#include "ContactOps.h"
#include "EntityType.h"
#include "MobileDeviceLibraries.h"
#include "SyncContactRecords.h"
#include "TestEnvironment.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace pim;

using ValueList = QList<QMap<QString, QString>>;

// Declaring both types as metatypes lets QTest store them in QVariant data columns, which the data
// functions below do with addColumn<_Entity> and addColumn<CFType>.
Q_DECLARE_METATYPE(pim::_Entity)
Q_DECLARE_METATYPE(CFType)

namespace {

// Key under which record() stores the entity name. Every record the writers produce carries it, so
// the key-list tests add it to their expected keys before comparing.
const QString kEntity = QStringLiteral("com.apple.syncservices.RecordEntityName");

// Shorthand so that record keys and text values in the test tables stay short.
CFType str(const QString& text)
{
    return CFType::fromString(text);
}

// A record from (key, value) pairs; values are CFType.
CFType record(const QString& entity, const QList<QPair<QString, CFType>>& items)
{
    // An empty entity leaves the entity key out entirely, which valuesOfTheWrongKindReadAsEmpty
    // uses to build a record with no entity.
    CFType r = CFType::newDictionary();
    if (!entity.isEmpty())
        r.setValue(str(kEntity), str(entity));
    for (const auto& item : items)
        r.setValue(str(item.first), item.second);
    return r;
}

// The date is made by the plist parser from ISO text ending in Z, so the test input is a real
// plist date at those GMT fields and does not depend on the local zone the binary runs in.
CFType plistDate(const QString& isoZ)
{
    const QByteArray xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><date>" + isoZ.toUtf8() + "</date></plist>";
    return CFType::fromPlistData(xml);
}

// Rows default to id 0 and an empty source id, the form of a row that has never been stored or
// synced.
_Entity row(const QMap<QString, QVariant>& values, qint64 id = 0, const QString& srcId = QString())
{
    _Entity e(id, srcId);
    e.values = values;
    return e;
}

// The only record of a set, and its id.
CFType onlyRecord(const CFType& set, QString* id = nullptr)
{
    // Returns a null CFType unless the set holds exactly one record, so a test expecting a single
    // record fails on ref() or on later comparisons instead of picking one of several. The id is
    // written only in that single-record case.
    const QList<CFType> keys = set.dictionaryKeys();
    if (keys.size() != 1)
        return CFType();
    if (id)
        *id = keys.first().toString();
    return CFType::dictionaryValue(set, keys.first());
}

// Reads a key of a record as text. wordsAndCodesOutsideTheTables compares it with an empty label
// where the key is absent, so an absent key reads as empty text here.
QString keyText(const CFType& rec, const QString& key)
{
    return CFType::value(rec, key).toString();
}

// One entity's word list for one key. The word a device sends maps to an int code kept in data2
// for "type" or in data5 for "service", the column chosen at the top of vocabulariesBothWays.
struct Vocabulary
{
    const char* entity;
    int rowType;
    const char* key; // "type" or "service"
    // Pairs of device word and row code. Each pair becomes one data row of vocabulariesBothWays.
    QList<QPair<const char*, int>> words;
};

// The vocabularies as the device speaks them, written out independently of the program's table.
const QList<Vocabulary>& vocabularies()
{
    // Built once on first call as a function-local static. IM appears twice, once for its type
    // words and once for its service words. Codes missing from a list, such as phone 7 or related
    // 4, are checked in wordsAndCodesOutsideTheTables, and the service list has no entry for 0.
    static const QList<Vocabulary> v{
        {"com.apple.contacts.Phone Number",
         ENTITY_PHONE,
         "type",
         {{"home", 1},
          {"mobile", 2},
          {"work", 3},
          {"work fax", 4},
          {"home fax", 5},
          {"pager", 6},
          {"main", 12},
          {"other", 0}}},
        {"com.apple.contacts.Email Address", ENTITY_EMAIL, "type", {{"home", 1}, {"work", 2}, {"other", 0}}},
        {"com.apple.contacts.Street Address", ENTITY_POSTAL, "type", {{"home", 1}, {"work", 2}, {"other", 0}}},
        {"com.apple.contacts.IM", ENTITY_IM, "type", {{"home", 1}, {"work", 2}, {"other", 0}}},
        {"com.apple.contacts.URL", ENTITY_WEBSITE, "type", {{"home page", 1}, {"home", 4}, {"work", 5}, {"other", 0}}},
        {"com.apple.contacts.Date", ENTITY_EVENT, "type", {{"anniversary", 1}, {"other", 0}}},
        {"com.apple.contacts.Related Name",
         ENTITY_RELATION,
         "type",
         {{"assistant", 1},
          {"brother", 2},
          {"child", 3},
          {"father", 5},
          {"friend", 6},
          {"manager", 7},
          {"mother", 8},
          {"parent", 9},
          {"partner", 10},
          {"sister", 13},
          {"spouse", 14},
          {"other", 0}}},
        {"com.apple.contacts.IM",
         ENTITY_IM,
         "service",
         {{"aim", 1},
          {"msn", 2},
          {"yahoo", 3},
          {"skype", 4},
          {"qq", 5},
          {"googletalk", 6},
          {"icq", 7},
          {"jabber", 8},
          {"gadugadu", 10},
          {"facebook", 11}}},
    };
    return v;
}

// A row of the type that has everything its record needs, so only the code decides.
_Entity sendableRow(int rowType)
{
    // Each row type gets just enough data for its record to be written. An address needs street
    // text in data4 and a date needs a parsable date in data1, so the send-or-skip rules checked
    // in rowsThatAreNotSent never drop these rows.
    switch (rowType) {
    case ENTITY_POSTAL:
        return row({{"data4", "1 Main St"}});
    case ENTITY_EVENT:
        return row({{"data1", "2010-06-01T00:00:00"}});
    default:
        return row({{"data1", "x"}});
    }
}

QString runPython(const QString& script, const QStringList& args)
{
    QProcess p;
    // Runs the interpreter given by testenv::python() with the script passed through -c, followed
    // by the extra arguments, which the script reads as sys.argv[1] onward.
    p.start(testenv::python(), QStringList{QStringLiteral("-c"), script} + args);
    // After 60 seconds the marker text is returned instead. It is not JSON, so the caller's
    // non-empty check fails and shows that text.
    if (!p.waitForFinished(60000))
        return QStringLiteral("python timed out");
    // Standard output and standard error are joined, so a Python traceback ends up in the failure
    // message.
    return QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError()).trimmed();
}

} // namespace

class TestSyncRecords : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QString error;
        // Every test builds CFType values, so a failed load stops the whole case with the loader's
        // error text.
        QVERIFY2(mobiledevice_load_cf(error), qPrintable(error));
    }

    void vocabulariesBothWays_data()
    {
        QTest::addColumn<QString>("entity");
        QTest::addColumn<int>("rowType");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("word");
        QTest::addColumn<int>("code");
        // One data row per word per vocabulary, named by entity, key and word. Names stay unique
        // because the two IM lists differ in key.
        for (const Vocabulary& v : vocabularies())
            for (const auto& w : v.words)
                QTest::addRow("%s %s %s", v.entity, v.key, w.first)
                    << QString(v.entity) << v.rowType << QString(v.key) << QString(w.first) << w.second;
    }
    void vocabulariesBothWays()
    {
        QFETCH(QString, entity);
        QFETCH(int, rowType);
        QFETCH(QString, key);
        QFETCH(QString, word);
        QFETCH(int, code);
        // Service words live in data5 and type words in data2.
        const QString column = key == QLatin1String("service") ? QStringLiteral("data5") : QStringLiteral("data2");

        // Read: the word sets the code.
        int readType = 0;
        _Entity read;
        // The record carries the word and an empty contact array. Reading must succeed, report the
        // vocabulary's row type, and take the record id "r" as the row's source id.
        QVERIFY(itemFromSyncRecord(record(entity, {{key, str(word)}, {"contact", CFType::newArray()}}), "r", readType,
                                   read));
        QCOMPARE(readType, rowType);
        QCOMPARE(read.values.value(column).toInt(), code);
        // The code must be stored as an int QVariant, not as text.
        QCOMPARE(read.values.value(column).metaType().id(), QMetaType::Int);
        QCOMPARE(read.srcId, QStringLiteral("r"));

        // Written: the code gives the word back.
        _Entity out = sendableRow(rowType);
        // Writing starts from a row that is always sent, with the code in the column under test.
        out.values.insert(column, code);
        // A service row also gets type code 1, a word in the IM type table, so only the service
        // word decides what this check sees.
        if (column == QLatin1String("data5"))
            out.values.insert("data2", 1);
        CFType set = CFType::newDictionary();
        // The tests pass the contact id as text and the negated row id as the fourth argument,
        // here contact "5" and row -1.
        contactItemsToSyncRecords(set, "5", rowType, -1, out);
        const CFType rec = onlyRecord(set);
        QCOMPARE(keyText(rec, kEntity), entity);
        QCOMPARE(keyText(rec, key), word);
        // A code found in the table is sent as its word alone, with no label key.
        QVERIFY(!CFType::value(rec, "label").ref());
    }

    void wordsAndCodesOutsideTheTables_data()
    {
        QTest::addColumn<int>("rowType");
        QTest::addColumn<QVariant>("code");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("type");
        // Codes outside the tables are sent as "other". A label also forces "other" even for a
        // known code, as with phone 2 labelled "Car". A code held as the text "12" still reads as
        // main, and a row without any code is sent as "other".
        QTest::newRow("phone 13 Other Fax") << int(ENTITY_PHONE) << QVariant(13) << ""
                                            << "other";
        QTest::newRow("phone 7") << int(ENTITY_PHONE) << QVariant(7) << ""
                                 << "other";
        QTest::newRow("phone 20 MMS") << int(ENTITY_PHONE) << QVariant(20) << ""
                                      << "other";
        QTest::newRow("phone 2 labelled Car") << int(ENTITY_PHONE) << QVariant(2) << "Car"
                                              << "other";
        QTest::newRow("phone code as text") << int(ENTITY_PHONE) << QVariant("12") << ""
                                            << "main";
        QTest::newRow("e-mail 4 Mobile") << int(ENTITY_EMAIL) << QVariant(4) << ""
                                         << "other";
        QTest::newRow("url 2 Blog") << int(ENTITY_WEBSITE) << QVariant(2) << ""
                                    << "other";
        QTest::newRow("url 3 Profile") << int(ENTITY_WEBSITE) << QVariant(3) << ""
                                       << "other";
        QTest::newRow("url 6 FTP") << int(ENTITY_WEBSITE) << QVariant(6) << ""
                                   << "other";
        QTest::newRow("related 4") << int(ENTITY_RELATION) << QVariant(4) << ""
                                   << "other";
        QTest::newRow("related 11") << int(ENTITY_RELATION) << QVariant(11) << ""
                                    << "other";
        QTest::newRow("related 12") << int(ENTITY_RELATION) << QVariant(12) << ""
                                    << "other";
        QTest::newRow("im type 3") << int(ENTITY_IM) << QVariant(3) << ""
                                   << "other";
        QTest::newRow("postal labelled") << int(ENTITY_POSTAL) << QVariant(1) << "Cabin"
                                         << "other";
        QTest::newRow("no code at all") << int(ENTITY_PHONE) << QVariant() << ""
                                        << "other";
    }
    void wordsAndCodesOutsideTheTables()
    {
        QFETCH(int, rowType);
        QFETCH(QVariant, code);
        QFETCH(QString, label);
        QFETCH(QString, type);
        _Entity out = sendableRow(rowType);
        // An invalid QVariant leaves data2 out of the row entirely, so the "no code at all" case
        // checks a missing column rather than a null value.
        if (code.isValid())
            out.values.insert("data2", code);
        if (!label.isEmpty())
            out.values.insert("data3", label);
        CFType set = CFType::newDictionary();
        contactItemsToSyncRecords(set, "5", rowType, -1, out);
        const CFType rec = onlyRecord(set);
        QCOMPARE(keyText(rec, "type"), type);
        // The label key must be present exactly when the row had a label in data3.
        QCOMPARE(CFType::value(rec, "label").ref() != nullptr, !label.isEmpty());
        QCOMPARE(keyText(rec, "label"), label);
    }

    void unknownWordsLeaveTheCodeUnset()
    {
        int rowType = 0;
        _Entity phone;
        // Words are matched by exact case. "Mobile" does not match "mobile", so data2 stays unset
        // while the label still lands in data3.
        QVERIFY(itemFromSyncRecord(record("com.apple.contacts.Phone Number",
                                          {{"type", str("Mobile")}, {"label", str("car")}, {"value", str("1")}}),
                                   "p", rowType, phone));
        QVERIFY(!phone.values.contains("data2"));
        QCOMPARE(phone.values.value("data3").toString(), QStringLiteral("car"));

        // "ICQ" likewise fails to match "icq", leaving data5 unset. The record has no type key, so
        // data2 is unset as well.
        _Entity im =
            imFromSyncRecord(record("com.apple.contacts.IM", {{"service", str("ICQ")}, {"user", str("u")}}), "i");
        QVERIFY(!im.values.contains("data5"));
        QVERIFY(!im.values.contains("data2"));
        QCOMPARE(im.values.value("data3").toString(), QString()); // no label: empty text

        // Protocol codes not in the service list, here 0, 9 and 99, must send no service key. The
        // failure message names the code.
        for (int protocol : {0, 9, 99}) {
            CFType set = CFType::newDictionary();
            contactItemsToSyncRecords(set, "5", ENTITY_IM, -1,
                                      row({{"data1", "u"}, {"data2", 1}, {"data5", protocol}}));
            QVERIFY2(!CFType::value(onlyRecord(set), "service").ref(), qPrintable(QString::number(protocol)));
        }
    }

    void recordIds_data()
    {
        // Row type 0 selects the contact record path; every other value writes an item record for
        // that row type.
        QTest::addColumn<int>("rowType"); // 0: the contact record
        QTest::addColumn<qint64>("localId");
        QTest::addColumn<QString>("srcId");
        QTest::addColumn<QString>("contactId");
        QTest::addColumn<QString>("expected");
        // A new contact is named by its negated local id, so 17 gives "-17" and 0 gives "0". A
        // stored source id is kept as the id.
        QTest::newRow("new contact 17") << 0 << qint64(17) << ""
                                        << ""
                                        << "-17";
        QTest::newRow("new contact 0") << 0 << qint64(0) << ""
                                       << ""
                                       << "0";
        QTest::newRow("contact keeps its source id") << 0 << qint64(17) << "380"
                                                     << ""
                                                     << "380";
        // A new item is named "prefix/contact id/-local id", with prefixes 3, 4, 5, 12, 13, 22 and
        // 23 for phone, e-mail, address, date, IM, URL and related name. A stored source id is
        // kept, and a "%" in the contact id is copied as it stands.
        QTest::newRow("new phone") << int(ENTITY_PHONE) << qint64(42) << ""
                                   << "5"
                                   << "3/5/-42";
        QTest::newRow("new phone of 380") << int(ENTITY_PHONE) << qint64(45) << ""
                                          << "380"
                                          << "3/380/-45";
        QTest::newRow("new e-mail") << int(ENTITY_EMAIL) << qint64(1) << ""
                                    << "5"
                                    << "4/5/-1";
        QTest::newRow("new address") << int(ENTITY_POSTAL) << qint64(1) << ""
                                     << "5"
                                     << "5/5/-1";
        QTest::newRow("new date") << int(ENTITY_EVENT) << qint64(1) << ""
                                  << "5"
                                  << "12/5/-1";
        QTest::newRow("new im") << int(ENTITY_IM) << qint64(1) << ""
                                << "5"
                                << "13/5/-1";
        QTest::newRow("new url") << int(ENTITY_WEBSITE) << qint64(1) << ""
                                 << "5"
                                 << "22/5/-1";
        QTest::newRow("new related name") << int(ENTITY_RELATION) << qint64(1) << ""
                                          << "5"
                                          << "23/5/-1";
        QTest::newRow("phone keeps its source id") << int(ENTITY_PHONE) << qint64(42) << "3/5/77"
                                                   << "5"
                                                   << "3/5/77";
        QTest::newRow("contact id with a percent") << int(ENTITY_PHONE) << qint64(4) << ""
                                                   << "%1"
                                                   << "3/%1/-4";
    }
    void recordIds()
    {
        QFETCH(int, rowType);
        QFETCH(qint64, localId);
        QFETCH(QString, srcId);
        QFETCH(QString, contactId);
        QFETCH(QString, expected);
        CFType set = CFType::newDictionary();
        if (rowType == 0) {
            // The contact is built with an empty name, since only its id and source id affect the
            // record id.
            contactToSyncRecord(set, _Contact(localId, srcId, QString()));
        } else {
            _Entity r = sendableRow(rowType);
            r.id = localId;
            r.srcId = srcId;
            // Item records also name their contact in a "contact" array, which must hold exactly
            // the contact id passed in.
            contactItemsToSyncRecords(set, contactId, rowType, -localId, r);
            const CFType contacts = CFType::value(onlyRecord(set), "contact");
            QCOMPARE(contacts.arrayCount(), 1);
            QCOMPARE(CFType::arrayValue(contacts, 0).toString(), contactId);
        }
        QString id;
        // The set must hold exactly one record before its id is compared.
        QVERIFY(onlyRecord(set, &id).ref());
        QCOMPARE(id, expected);
    }

    void rowsThatAreNotSent_data()
    {
        QTest::addColumn<int>("rowType");
        QTest::addColumn<_Entity>("row");
        // Each row lacks what its record needs: a phone number, an e-mail, URL or related-name
        // value, an IM user, or a date that parses. A birthday (code 3) without a label goes only
        // into the contact record. An address with text only in data1 and data3 has no address
        // part to send.
        QTest::newRow("phone without number") << int(ENTITY_PHONE) << row({{"data2", 2}, {"data3", "car"}});
        QTest::newRow("e-mail empty") << int(ENTITY_EMAIL) << row({{"data1", ""}});
        QTest::newRow("url empty") << int(ENTITY_WEBSITE) << row({});
        QTest::newRow("related name empty") << int(ENTITY_RELATION) << row({{"data2", 1}});
        QTest::newRow("im without user") << int(ENTITY_IM) << row({{"data5", 1}});
        QTest::newRow("date that does not parse") << int(ENTITY_EVENT) << row({{"data1", "17 May 1980"}, {"data2", 1}});
        QTest::newRow("date empty") << int(ENTITY_EVENT) << row({{"data2", 1}});
        QTest::newRow("birthday without label") << int(ENTITY_EVENT) << row({{"data1", "1980-05-17"}, {"data2", 3}});
        QTest::newRow("address with only a label and its text")
            << int(ENTITY_POSTAL) << row({{"data1", "Cabin"}, {"data2", 1}, {"data3", "Cabin"}});
        // Names, photos, nicknames, groups, notes and organizations are not sent as item records,
        // and neither are row types 0 and 14. Each gets data that would otherwise look sendable.
        for (int type : {int(ENTITY_NAME), int(ENTITY_PHOTO), int(ENTITY_NICKNAME), int(ENTITY_GROUP), int(ENTITY_NOTE),
                         int(ENTITY_ORGANIZATION), 0, 14})
            QTest::addRow("row type %d", type) << type << row({{"data1", "x"}, {"data2", 1}});
    }
    void rowsThatAreNotSent()
    {
        QFETCH(int, rowType);
        QFETCH(_Entity, row);
        CFType set = CFType::newDictionary();
        contactItemsToSyncRecords(set, "5", rowType, -1, row);
        // Nothing may be written to the set for any of these rows.
        QCOMPARE(set.dictionaryCount(), 0);
    }

    // Any part of an address is sent, also a postal code or a country code without address text.
    void partialAddressesAreSent_data()
    {
        QTest::addColumn<_Entity>("row");
        QTest::addColumn<QStringList>("keys");
        // Expected keys exclude the entity key, which the test adds before sorting. A postal code
        // in data9 or a country code in data11 is enough to send the address without any street
        // text.
        QTest::newRow("postal code and country code") << row({{"data9", "5013"}, {"data11", "no"}, {"data2", 1}})
                                                      << QStringList{"contact", "country code", "postal code", "type"};
        QTest::newRow("only a country code")
            << row({{"data11", "no"}, {"data2", 0}}) << QStringList{"contact", "country code", "type"};
        QTest::newRow("only a postal code")
            << row({{"data9", "5013"}, {"data2", 0}}) << QStringList{"contact", "postal code", "type"};
    }
    void partialAddressesAreSent()
    {
        QFETCH(_Entity, row);
        QFETCH(QStringList, keys);
        CFType set = CFType::newDictionary();
        contactItemsToSyncRecords(set, "5", ENTITY_POSTAL, -3, row);
        const CFType rec = onlyRecord(set);
        QStringList found;
        for (const CFType& key : rec.dictionaryKeys())
            found.append(key.toString());
        found.sort();
        keys << kEntity;
        keys.sort();
        QCOMPARE(found, keys);
        // Reading the written record back must restore data9, data11 and data2, compared as text.
        const _Entity back = streetAddressFromSyncRecord(rec, "5/5/-3");
        for (const char* column : {"data9", "data11", "data2"})
            QCOMPARE(back.values.value(column).toString(), row.values.value(column).toString());
    }

    // Rows of one item stored under several contacts (all with the item's id) go out as one record
    // naming each contact once, in the order they come; other items are not touched.
    void sharedItemNamesEveryContact()
    {
        // The shared e-mail has source id "4/1/12" and is written under contacts 2 and 1, then
        // again under 2. The own e-mail has its own id.
        const _Entity shared = row({{"data1", "family@example.org"}, {"data2", 0}, {"data3", "shared"}}, 5, "4/1/12");
        const _Entity own = row({{"data1", "tom@example.org"}, {"data2", 1}}, 6, "4/2/13");
        CFType set = CFType::newDictionary();
        contactItemsToSyncRecords(set, "2", ENTITY_EMAIL, -5, shared);
        contactItemsToSyncRecords(set, "2", ENTITY_EMAIL, -6, own);
        contactItemsToSyncRecords(set, "1", ENTITY_EMAIL, -7, shared);
        contactItemsToSyncRecords(set, "2", ENTITY_EMAIL, -5, shared);
        // A phone row reusing the shared id replaces that record because its entity differs, so
        // the set ends with two records.
        contactItemsToSyncRecords(set, "9", ENTITY_PHONE, -8, row({{"data1", "555"}}, 8, "4/1/12"));
        QCOMPARE(set.dictionaryCount(), 2);
        // Collects, in order, the contact ids named in the "contact" array of the record with the
        // given id.
        const auto contactsOf = [&](const char* id) {
            QStringList ids;
            const CFType contacts = CFType::value(CFType::value(set, id), "contact");
            for (int i = 0; i < contacts.arrayCount(); ++i)
                ids.append(CFType::arrayValue(contacts, i).toString());
            return ids;
        };
        // A record of another entity under the id is no shared item: it is replaced as before.
        QCOMPARE(contactsOf("4/1/12"), QStringList{"9"});
        QCOMPARE(keyText(CFType::value(set, "4/1/12"), kEntity), QStringLiteral("com.apple.contacts.Phone Number"));
        QCOMPARE(contactsOf("4/2/13"), QStringList{"2"});

        // The same sequence without the phone row leaves one record naming 2 then 1, each only
        // once, and keeping the shared row's label.
        CFType again = CFType::newDictionary();
        contactItemsToSyncRecords(again, "2", ENTITY_EMAIL, -5, shared);
        contactItemsToSyncRecords(again, "1", ENTITY_EMAIL, -7, shared);
        contactItemsToSyncRecords(again, "2", ENTITY_EMAIL, -5, shared);
        const CFType contacts = CFType::value(onlyRecord(again), "contact");
        QCOMPARE(contacts.arrayCount(), 2);
        QCOMPARE(CFType::arrayValue(contacts, 0).toString(), QStringLiteral("2"));
        QCOMPARE(CFType::arrayValue(contacts, 1).toString(), QStringLiteral("1"));
        QCOMPARE(keyText(onlyRecord(again), "label"), QStringLiteral("shared"));
    }

    void addressSendsOnlyItsNonEmptyParts()
    {
        CFType set = CFType::newDictionary();
        // data7 holds empty text, so it adds no key to the record. Type code 2 is sent as "work".
        contactItemsToSyncRecords(set, "5", ENTITY_POSTAL, -3,
                                  row({{"data4", "1 Main St"}, {"data10", "USA"}, {"data7", ""}, {"data2", 2}}));
        const CFType rec = onlyRecord(set);
        QCOMPARE(rec.dictionaryCount(), 5); // entity, street, country, type, contact
        QCOMPARE(keyText(rec, "street"), QStringLiteral("1 Main St"));
        QCOMPARE(keyText(rec, "country"), QStringLiteral("USA"));
        QCOMPARE(keyText(rec, "type"), QStringLiteral("work"));
    }

    void contactRecordKeys_data()
    {
        // "display as company" and the entity key are always added to the expected keys in the
        // test body. The birthday column holds the expected plist date text, or is empty when no
        // birthday is expected.
        QTest::addColumn<QList<int>>("types");
        QTest::addColumn<QList<_Entity>>("rows");
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QString>("birthday");
        QTest::newRow("no rows") << QList<int>{} << QList<_Entity>{} << QStringList{} << "";
        // A name row holding only a last name yields only "last name"; the full name in data1 adds
        // no key of its own.
        QTest::newRow("only a last name")
            << QList<int>{ENTITY_NAME} << QList<_Entity>{row({{"data3", "Lee"}, {"data1", "Lee"}})}
            << QStringList{"last name"} << "";
        // A bare date such as "1970-01-02" is accepted and goes out at midnight GMT. Code 3 given
        // as the text "3" still counts as a birthday, and of two valid birthdays the later row is
        // sent.
        QTest::newRow("two valid birthdays: the later")
            << QList<int>{ENTITY_EVENT, ENTITY_EVENT}
            << QList<_Entity>{row({{"data1", "1970-01-02"}, {"data2", 3}}),
                              row({{"data1", "1971-03-04T00:00:00"}, {"data2", "3"}})}
            << QStringList{"birthday"} << "1971-03-04T00:00:00Z";
        // When the later birthday fails to parse, the earlier one is sent instead.
        QTest::newRow("later birthday unparsable: the earlier")
            << QList<int>{ENTITY_EVENT, ENTITY_EVENT}
            << QList<_Entity>{row({{"data1", "1970-01-02"}, {"data2", 3}}), row({{"data1", "soon"}, {"data2", 3}})}
            << QStringList{"birthday"} << "1970-01-02T00:00:00Z";
        QTest::newRow("anniversary is no birthday")
            << QList<int>{ENTITY_EVENT} << QList<_Entity>{row({{"data1", "1970-01-02"}, {"data2", 1}})} << QStringList{}
            << "";
        // Only the first row of each type is used. The second organization's job title is ignored,
        // and so are the empty nickname and the photo bytes of the second photo row, since the
        // first photo row is empty. Empty texts such as the first organization's data4 add no key.
        QTest::newRow("first rows only, empty texts left out")
            << QList<int>{ENTITY_ORGANIZATION, ENTITY_ORGANIZATION, ENTITY_NICKNAME,
                          ENTITY_NOTE,         ENTITY_PHOTO,        ENTITY_PHOTO}
            << QList<_Entity>{row({{"data1", "Acme"}, {"data4", ""}, {"data5", "R&D"}}),
                              row({{"data4", "Boss"}}),
                              row({{"data1", ""}}),
                              row({{"data1", "note"}}),
                              row({{"data15", QByteArray()}}),
                              row({{"data15", QByteArray("jpeg")}})}
            << QStringList{"company name", "department", "notes"} << "";
    }
    void contactRecordKeys()
    {
        QFETCH(QList<int>, types);
        QFETCH(QList<_Entity>, rows);
        QFETCH(QStringList, keys);
        QFETCH(QString, birthday);
        // A contact with id 3, no source id and no name. Its rows are grouped by type in the
        // entities map, each appended in table order.
        _Contact contact(3, QString(), QString());
        for (int i = 0; i < types.size(); ++i)
            contact.entities[types.at(i)].append(rows.at(i));
        CFType set = CFType::newDictionary();
        contactToSyncRecord(set, contact);
        const CFType rec = onlyRecord(set);
        QStringList found;
        for (const CFType& key : rec.dictionaryKeys())
            found.append(key.toString());
        found.sort();
        keys << kEntity << "display as company";
        keys.sort();
        QCOMPARE(found, keys);
        QCOMPARE(keyText(rec, kEntity), QStringLiteral("com.apple.contacts.Contact"));
        QCOMPARE(keyText(rec, "display as company"), QStringLiteral("person"));
        // The birthday is checked in the XML text, where a plist date is written in GMT with a
        // trailing Z. The failure message prints the whole record.
        if (!birthday.isEmpty())
            QVERIFY2(rec.toPlistBytes(100).contains("<date>" + birthday.toUtf8() + "</date>"), rec.toPlistBytes(100));
    }

    void birthdayWithLabelGoesOutTwice()
    {
        _Contact contact(8, QStringLiteral("44"), QStringLiteral("Ann"));
        // Code 3 makes this row a birthday, and the label sends it a second time as an item
        // record.
        const _Entity birthday = row({{"data1", "1980-05-17T00:00:00"}, {"data2", 3}, {"data3", "Name day"}}, 9);
        contact.entities[ENTITY_EVENT].append(birthday);
        CFType set = CFType::newDictionary();
        contactToSyncRecord(set, contact);
        // Item records of a stored contact use its source id, so contact "44" and row 9 give the
        // id "12/44/-9".
        contactItemsToSyncRecords(set, contact.srcId, ENTITY_EVENT, -birthday.id, birthday);
        QCOMPARE(set.dictionaryCount(), 2);
        const CFType person = CFType::value(set, "44");
        const CFType date = CFType::value(set, "12/44/-9");
        // A labelled birthday item goes out with type "other" and its label, while both records
        // carry the same GMT date.
        QCOMPARE(keyText(date, "type"), QStringLiteral("other"));
        QCOMPARE(keyText(date, "label"), QStringLiteral("Name day"));
        const QByteArray expected = "<date>1980-05-17T00:00:00Z</date>";
        QVERIFY(person.toPlistBytes(100).contains(expected));
        QVERIFY(date.toPlistBytes(100).contains(expected));
    }

    // A record set written as XML and read by python3 plistlib equals the dictionaries expected.
    void recordSetReadByPlistlib()
    {
        // The contact has no source id, so its record and every item record use the contact id
        // "-17". The table holds a row for each type, some with values, kinds and ids that other
        // tests single out.
        _Contact contact(17, QString(), QStringLiteral("Dr. Ann B. Lee"));
        contact.entities[ENTITY_NAME].append(row({{"data1", "Dr. Ann B. Lee"},
                                                  {"data2", "Ann"},
                                                  {"data3", "Lee"},
                                                  {"data4", "B."},
                                                  {"data5", "Dr."},
                                                  {"data6", ""},
                                                  {"data7", "an"}}));
        contact.entities[ENTITY_ORGANIZATION].append(row({{"data1", "Acme"}, {"data2", 1}, {"data4", "Boss"}}));
        contact.entities[ENTITY_NICKNAME].append(row({{"data1", "Annie"}}));
        // A birthday with no label, so it goes only into the contact record. The anniversary added
        // further down becomes a date item.
        contact.entities[ENTITY_EVENT].append(row({{"data1", "1931-05-17T12:00:00"}, {"data2", 3}}, 1));
        contact.entities[ENTITY_PHOTO].append(row({{"data15", QByteArray("\x89PNG", 4)}}));
        contact.entities[ENTITY_NOTE].append(row({{"data1", "Line 1\nLine 2 <&>"}}));
        contact.entities[ENTITY_PHONE].append(row({{"data1", "+1 555 0100"}, {"data2", 2}}, 2));
        contact.entities[ENTITY_EMAIL].append(
            row({{"data1", "ann@example.org"}, {"data2", 2}, {"data3", "Office"}}, 3));
        contact.entities[ENTITY_POSTAL].append(row({{"data4", "1 Main St"},
                                                    {"data7", "Springfield"},
                                                    {"data8", "IL"},
                                                    {"data9", "62701"},
                                                    {"data10", "USA"},
                                                    {"data11", "us"},
                                                    {"data2", 1}},
                                                   4));
        contact.entities[ENTITY_EVENT].append(row({{"data1", "2009-09-01"}, {"data2", 1}}, 5));
        contact.entities[ENTITY_IM].append(row({{"data1", "ann.lee"}, {"data2", 2}, {"data5", 6}, {"data6", "x"}}, 6));
        // This row keeps its stored source id "22/17/700" as its record id.
        contact.entities[ENTITY_WEBSITE].append(row({{"data1", "https://example.org"}, {"data2", 1}}, 7, "22/17/700"));
        contact.entities[ENTITY_RELATION].append(row({{"data1", "Bo"}, {"data2", 14}}, 8));

        CFType set = CFType::newDictionary();
        contactToSyncRecord(set, contact);
        // Same form as the contact record's own id, as the "new contact 17" case of recordIds
        // shows.
        const QString contactId = QString::number(-contact.id);
        for (auto it = contact.entities.cbegin(); it != contact.entities.cend(); ++it)
            for (const _Entity& r : it.value())
                contactItemsToSyncRecords(set, contactId, it.key(), -r.id, r);

        QTemporaryDir dir;
        const QString file = dir.filePath("set.plist");
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        // The XML is written to a temporary file for the script to read; the write must put every
        // byte on disk.
        const QByteArray xml = set.toPlistBytes(100);
        QCOMPARE(out.write(xml), xml.size());
        out.close();

        // The JSON default hook turns plist dates into "date:" plus ISO text and bytes into
        // "data:" plus base64. Any other type raises TypeError, which ends up in the captured
        // output and makes the parse below come back empty.
        const QString script =
            QStringLiteral("import base64,datetime,json,plistlib,sys\n"
                           "def f(o):\n"
                           "  if isinstance(o,datetime.datetime): return 'date:'+o.isoformat()\n"
                           "  if isinstance(o,bytes): return 'data:'+base64.b64encode(o).decode()\n"
                           "  raise TypeError(o)\n"
                           "print(json.dumps(plistlib.load(open(sys.argv[1],'rb')),default=f,sort_keys=True))\n");
        const QString json = runPython(script, {file});
        // Output that is not a JSON object parses to an empty object, so the check below fails and
        // prints what Python wrote.
        const QJsonObject actual = QJsonDocument::fromJson(json.toUtf8()).object();
        QVERIFY2(!actual.isEmpty(), qPrintable(json));

        QFile expectedFile(testenv::sourceDir() + QStringLiteral("/tests/data/contacts/sync_record_set.json"));
        QVERIFY(expectedFile.open(QIODevice::ReadOnly));
        const QJsonObject expected = QJsonDocument::fromJson(expectedFile.readAll()).object();
        QVERIFY(!expected.isEmpty());
        // Comparing record by record first makes a mismatch name the record that differs.
        for (const QString& key : expected.keys())
            QCOMPARE(actual.value(key).toObject(), expected.value(key).toObject());
        // The key lists are compared afterwards to catch records the set has but the expected file
        // lacks.
        QCOMPARE(actual.keys(), expected.keys());
    }

    // Dates keep their GMT calendar fields both ways, in whatever zone this binary runs, also at
    // an hour the local zone skips; the text never has a zone designator.
    void dateRoundTrip_data()
    {
        QTest::addColumn<QString>("text");
        // Times just before the epoch and far before it, and local times that the two extra zones
        // skip or repeat. A conversion through local time would move these fields, which the round
        // trip must not do.
        QTest::newRow("1980-05-17 midnight") << "1980-05-17T00:00:00";
        QTest::newRow("before 1933") << "1931-05-17T12:00:00";
        QTest::newRow("before 1970") << "1969-12-31T23:59:59";
        QTest::newRow("Los Angeles skipped hour") << "2026-03-08T02:30:00";
        QTest::newRow("Auckland skipped hour") << "2026-09-27T02:30:00";
        QTest::newRow("Auckland repeated hour") << "2026-04-05T02:30:00";
    }
    void dateRoundTrip()
    {
        QFETCH(QString, text);
        // From the device: a plist date at these GMT fields.
        const CFType fromDevice =
            record("com.apple.contacts.Date", {{"value", plistDate(text + "Z")}, {"type", str("other")}});
        const _Entity read = dateFromSyncRecord(fromDevice, "12/1/1");
        // The read date must be a QString in the same form as the input, without a zone
        // designator, and "other" must read as code 0.
        QCOMPARE(read.values.value("data1").metaType().id(), QMetaType::QString);
        QCOMPARE(read.values.value("data1").toString(), text);
        QCOMPARE(read.values.value("data2").toInt(), 0);

        // Back to the device: the same instant.
        CFType set = CFType::newDictionary();
        contactItemsToSyncRecords(set, "1", ENTITY_EVENT, -1, read);
        const CFType sent = CFType::value(onlyRecord(set), "value");
        // Both dates are wrapped in one-element arrays and written as XML, so the comparison
        // checks the same GMT fields to the second through one writer.
        QCOMPARE(CFType::newArray().append(sent).toPlistBytes(100),
                 CFType::newArray().append(plistDate(text + "Z")).toPlistBytes(100));
        // Reading the written record gives back the same text.
        QCOMPARE(dateFromSyncRecord(onlyRecord(set), "x").values.value("data1").toString(), text);

        // A birthday the same way, through the contact record.
        const QList<QPair<int, _Entity>> rows =
            contactRowsFromSyncRecord(record("com.apple.contacts.Contact", {{"birthday", plistDate(text + "Z")}}), "1");
        // A contact with only a birthday still gives two rows: the name row first, then the
        // birthday as a date row.
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows.at(1).first, int(ENTITY_EVENT));
        const QString birthday = rows.at(1).second.values.value("data1").toString();
        QCOMPARE(birthday, text);
        QVERIFY(!birthday.contains('Z'));
    }

    void valuesOfTheWrongKindReadAsEmpty()
    {
        const CFType contact = record("com.apple.contacts.Contact", {{"first name", CFType::fromInt(42)},
                                                                     {"last name", str("Lund")},
                                                                     {"birthday", str("1980-05-17")},
                                                                     {"image", str("not bytes")},
                                                                     {"notes", CFType::newArray()}});
        const QList<QPair<int, _Entity>> rows = contactRowsFromSyncRecord(contact, "1");
        // Keys with values of the wrong kind still yield their rows, with empty values.
        QCOMPARE(rows.size(), 4); // name, birthday, photo, note
        // An int first name reads as empty data2, and data1, the composed name, is just the last
        // name.
        QCOMPARE(rows.at(0).second.values.value("data2").toString(), QString());
        QCOMPARE(rows.at(0).second.values.value("data1").toString(), QStringLiteral("Lund"));
        // A birthday held as text rather than a date gives a birthday row (code 3) with an empty
        // date.
        QCOMPARE(rows.at(1).second.values.value("data1").toString(), QString());
        QCOMPARE(rows.at(1).second.values.value("data2").toInt(), 3);
        // An image held as text gives empty photo bytes, and notes held as an array give empty
        // note text.
        QCOMPARE(rows.at(2).second.values.value("data15").toByteArray(), QByteArray());
        QCOMPARE(rows.at(3).second.values.value("data1").toString(), QString());

        // A phone number held as an int, and a date value held as text, both read as empty data1.
        QCOMPARE(phoneFromSyncRecord(record("com.apple.contacts.Phone Number", {{"value", CFType::fromInt(5)}}), "p")
                     .values.value("data1")
                     .toString(),
                 QString());
        QCOMPARE(dateFromSyncRecord(record("com.apple.contacts.Date", {{"value", str("2001-01-01")}}), "d")
                     .values.value("data1")
                     .toString(),
                 QString());
        // Not a dictionary at all, no entity, an unknown entity, letter case: no item.
        int rowType = 0;
        _Entity r;
        // Reading fails for a value that is not a dictionary, for a record without an entity, for
        // an entity not handled here, for an entity name in the wrong letter case, and for the
        // contact entity, whose rows come from contactRowsFromSyncRecord.
        QVERIFY(!itemFromSyncRecord(str("not a record"), "a", rowType, r));
        QVERIFY(!itemFromSyncRecord(record(QString(), {{"value", str("1")}}), "b", rowType, r));
        QVERIFY(!itemFromSyncRecord(record("com.apple.contacts.Group", {}), "c", rowType, r));
        QVERIFY(!itemFromSyncRecord(record("com.apple.contacts.url", {}), "d", rowType, r));
        QVERIFY(!itemFromSyncRecord(record("com.apple.contacts.Contact", {}), "e", rowType, r));
        // A value that is not a record still gives a name row, with empty text.
        QCOMPARE(nameFromSyncRecord(str("not a record"), "f").values.value("data1").toString(), QString());
    }

    void contactRecordRows_data()
    {
        QTest::addColumn<CFType>("rec");
        QTest::addColumn<QList<int>>("types");
        QTest::addColumn<ValueList>("values");
        using Values = QMap<QString, QString>;
        // In every case here the name row comes first and carries all eight columns, each empty
        // when its key is missing.
        const Values emptyName{{"data1", ""}, {"data2", ""}, {"data3", ""}, {"data4", ""},
                               {"data5", ""}, {"data6", ""}, {"data7", ""}, {"data8", ""}};
        QTest::newRow("no name keys") << record("com.apple.contacts.Contact", {}) << QList<int>{ENTITY_NAME}
                                      << QList<Values>{emptyName};
        // An empty nickname still gives a nickname row with data2 "1".
        Values nickname{{"data1", ""}, {"data2", "1"}};
        QTest::newRow("empty nickname") << record("com.apple.contacts.Contact", {{"nickname", str("")}})
                                        << QList<int>{ENTITY_NAME, ENTITY_NICKNAME}
                                        << QList<Values>{emptyName, nickname};
        // A job title alone gives an organization row with empty company and department texts.
        Values organization{{"data1", ""}, {"data2", "1"}, {"data4", "Pilot"}, {"data5", ""}};
        QTest::newRow("only a job title")
            << record("com.apple.contacts.Contact", {{"job title", str("Pilot")}})
            << QList<int>{ENTITY_NAME, ENTITY_ORGANIZATION} << QList<Values>{emptyName, organization};
        Values name = emptyName;
        name["data1"] = "Dr. Ann B. Lee Jr.";
        name["data2"] = "Ann";
        name["data3"] = "Lee";
        name["data4"] = "B.";
        name["data5"] = "Dr.";
        name["data6"] = "Jr.";
        name["data7"] = "an";
        name["data8"] = "ri";
        // "display as company" set to "person" adds nothing to the name row, and data1 is composed
        // from the title, name parts and suffix.
        QTest::newRow("every name key") << record("com.apple.contacts.Contact", {{"first name", str("Ann")},
                                                                                 {"last name", str("Lee")},
                                                                                 {"middle name", str("B.")},
                                                                                 {"title", str("Dr.")},
                                                                                 {"suffix", str("Jr.")},
                                                                                 {"first name yomi", str("an")},
                                                                                 {"last name yomi", str("ri")},
                                                                                 {"display as company", str("person")}})
                                        << QList<int>{ENTITY_NAME} << QList<Values>{name};
        // A company card marks its organization row with data6 "company". A card with that setting
        // but no company keys still gets such a row.
        Values company{
            {"data1", "Fjord AS"}, {"data2", "1"}, {"data4", ""}, {"data5", "Booking"}, {"data6", "company"}};
        QTest::newRow("company card") << record("com.apple.contacts.Contact", {{"company name", str("Fjord AS")},
                                                                               {"department", str("Booking")},
                                                                               {"display as company", str("company")}})
                                      << QList<int>{ENTITY_NAME, ENTITY_ORGANIZATION}
                                      << QList<Values>{emptyName, company};
        Values noCompany{{"data1", ""}, {"data2", "1"}, {"data4", ""}, {"data5", ""}, {"data6", "company"}};
        QTest::newRow("company card without company keys")
            << record("com.apple.contacts.Contact", {{"display as company", str("company")}})
            << QList<int>{ENTITY_NAME, ENTITY_ORGANIZATION} << QList<Values>{emptyName, noCompany};
        // Values are matched by exact case, so "Company" reads as a person and adds no
        // organization row.
        QTest::newRow("another word is a person")
            << record("com.apple.contacts.Contact", {{"display as company", str("Company")}}) << QList<int>{ENTITY_NAME}
            << QList<Values>{emptyName};
    }
    void contactRecordRows()
    {
        QFETCH(CFType, rec);
        QFETCH(QList<int>, types);
        QFETCH(ValueList, values);
        // Every row must carry the record id as its source id and id 0. Values are compared as
        // text, so an int 1 matches "1".
        const QList<QPair<int, _Entity>> rows = contactRowsFromSyncRecord(rec, "77");
        QCOMPARE(rows.size(), types.size());
        for (int i = 0; i < rows.size(); ++i) {
            QCOMPARE(rows.at(i).first, types.at(i));
            QCOMPARE(rows.at(i).second.srcId, QStringLiteral("77"));
            QCOMPARE(rows.at(i).second.id, qint64(0));
            QMap<QString, QString> texts;
            for (auto it = rows.at(i).second.values.cbegin(); it != rows.at(i).second.values.cend(); ++it)
                texts.insert(it.key(), it.value().toString());
            QCOMPARE(texts, values.at(i));
        }
    }

    // A company card keeps its kind both ways and is named by its company; a person with a company
    // keeps its own name.
    void companyCardsBothWays_data()
    {
        QTest::addColumn<CFType>("rec");
        QTest::addColumn<QString>("fullName");
        QTest::addColumn<QString>("kind");
        // For a company card the full name is the company name, or the first name when no company
        // is given. A person keeps its first name, and a card with no setting has no first name,
        // giving an empty full name.
        QTest::newRow("company card") << record("com.apple.contacts.Contact", {{"first name", str("Kari")},
                                                                               {"company name", str("Fjord AS")},
                                                                               {"display as company", str("company")}})
                                      << "Fjord AS"
                                      << "company";
        QTest::newRow("company card without a company")
            << record("com.apple.contacts.Contact",
                      {{"first name", str("Kari")}, {"display as company", str("company")}})
            << "Kari"
            << "company";
        QTest::newRow("person at a company")
            << record("com.apple.contacts.Contact", {{"first name", str("Kari")},
                                                     {"company name", str("Fjord AS")},
                                                     {"display as company", str("person")}})
            << "Kari"
            << "person";
        QTest::newRow("no setting") << record("com.apple.contacts.Contact", {{"company name", str("Fjord AS")}}) << ""
                                    << "person";
    }
    void companyCardsBothWays()
    {
        QFETCH(CFType, rec);
        QFETCH(QString, fullName);
        QFETCH(QString, kind);
        const QList<QPair<int, _Entity>> rows = contactRowsFromSyncRecord(rec, "7");
        QCOMPARE(syncContactFullName(rows), fullName);
        // The contact is rebuilt from the rows that were read, taking the computed full name as
        // its name.
        _Contact contact(3, QStringLiteral("7"), fullName);
        for (const auto& r : rows)
            contact.entities[r.first].append(r.second);
        // isCompanyCard on the rebuilt contact must agree with the kind that was read.
        QCOMPARE(isCompanyCard(contact), kind == QLatin1String("company"));
        CFType set = CFType::newDictionary();
        contactToSyncRecord(set, contact);
        const CFType sent = onlyRecord(set);
        // Writing the contact back must keep the kind, the company name and the first name. An
        // absent key stays absent, so both sides compare as empty text.
        QCOMPARE(keyText(sent, "display as company"), kind);
        QCOMPARE(keyText(sent, "company name"), keyText(rec, "company name"));
        QCOMPARE(keyText(sent, "first name"), keyText(rec, "first name"));
    }

    void addressTextIsComputed()
    {
        const _Entity postal =
            streetAddressFromSyncRecord(record("com.apple.contacts.Street Address", {{"street", str("1 Main St")},
                                                                                     {"city", str("Springfield")},
                                                                                     {"state", str("IL")},
                                                                                     {"postal code", str("62701")},
                                                                                     {"country", str("USA")},
                                                                                     {"country code", str("us")},
                                                                                     {"type", str("work")}}),
                                        "5/1/1");
        // data1 is computed from the street, city, state, postal code and country, with the line
        // breaks and the comma shown. The country code stays apart in data11, and "work" reads as
        // 2.
        QCOMPARE(postal.values.value("data1").toString(), QStringLiteral("1 Main St\nSpringfield, IL 62701\nUSA"));
        QCOMPARE(postal.values.value("data11").toString(), QStringLiteral("us"));
        QCOMPARE(postal.values.value("data2").toInt(), 2);
        const _Entity related = relatedNameFromSyncRecord(
            record("com.apple.contacts.Related Name", {{"value", str("Bo")}, {"type", str("spouse")}}), "r");
        QCOMPARE(related.values.value("data1").toString(), QStringLiteral("Bo"));
        // The related-name word "spouse" reads as code 14.
        QCOMPARE(related.values.value("data2").toInt(), 14);
    }
};

// The test runs without a GUI application. The moc include is needed because the Q_OBJECT class is
// declared in this .cpp file.
QTEST_GUILESS_MAIN(TestSyncRecords)
#include "tst_syncrecords.moc"
