// The contacts store: its file, the row mapping of the thirteen row types, reading and sorting,
// name lookups, groups, and files that are not contact stores.

#include "ContactOps.h"
#include "ContactTestUtil.h"
#include "EntityType.h"
#include "LocalContactsDb.h"
#include "LocalDbCombineRule.h"

#include <QDateTime>
#include <QTemporaryDir>
#include <QTest>

using namespace contacttest;
using storetest::sqliteCli;
using storetest::sqliteScript;
// Lets Values be used as a QTest data column and fetched with QFETCH.
Q_DECLARE_METATYPE(Values)

namespace {

// Each store gets its own LocalDbCombineRule in a shared pointer.
QSharedPointer<AbsContactCombineRule> localRule()
{
    return QSharedPointer<AbsContactCombineRule>(new LocalDbCombineRule);
}

// A picture with a zero byte inside, so a text round trip would cut it.
const QByteArray Picture("\xFF\xD8\x00\x01picture\xFF\xD9", 13);

} // namespace

// Every slot works on contacts.db in a temporary folder, and init deletes it before each run.
class TestLocalContactsDb : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void freshFileSchema();
    void rowRoundTrip_data();
    void rowRoundTrip();
    void updateRewritesSrcId();
    void unknownTypesRefused_data();
    void unknownTypesRefused();
    void readingAndOrder();
    void photosLeftInStore();
    void nameLookups_data();
    void nameLookups();
    void groups();
    void deletesAndSourceIds();
    void badFiles_data();
    void badFiles();
    void missingFolderCountsZero();
    void removeMissingFile();

private:
    QTemporaryDir m_dir;
    QString m_file;
};

void TestLocalContactsDb::init()
{
    QVERIFY(m_dir.isValid());
    m_file = m_dir.filePath(QStringLiteral("contacts.db"));
    // The folder outlives each slot, so the file left by the previous test is removed here.
    QFile::remove(m_file);
}

void TestLocalContactsDb::freshFileSchema()
{
    LocalContactsDb store(m_file, localRule());
    QVERIFY(!QFile::exists(m_file)); // nothing opens before the first use
    // The first call that needs the database, here count, creates the file.
    QCOMPARE(store.count(), qint64(0));
    QVERIFY(QFile::exists(m_file));
    // The new file's schema must match the stored expected text exactly.
    QCOMPARE(sqliteCli(m_file, QStringLiteral(".schema")), storetest::expectedText(QStringLiteral("contacts.schema")));
    QVERIFY(store.getContacts().isEmpty());

    // An existing file opens as it is.
    pim::_Contact ann(0, QStringLiteral("s1"), QStringLiteral("Ann"));
    // insertContact fills in the contact's id, which later steps use.
    store.insertContact(ann);
    store.close();
    // A second store on the same file sees the contact and leaves the schema as it was.
    LocalContactsDb again(m_file, localRule());
    QCOMPARE(again.count(), qint64(1));
    QCOMPARE(sqliteCli(m_file, QStringLiteral(".schema")), storetest::expectedText(QStringLiteral("contacts.schema")));
}

void TestLocalContactsDb::rowRoundTrip_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<Values>("in");
    QTest::addColumn<Values>("out");     // the map read back
    QTest::addColumn<QString>("cliRow"); // data1..data11 as the sqlite3 tool shows them

    // Builds data1..dataN with values v1..vN.
    const auto all = [](int count) {
        Values values;
        for (int n = 1; n <= count; ++n)
            values.insert(QStringLiteral("data%1").arg(n), QStringLiteral("v%1").arg(n));
        return values;
    };
    // Keeps only the listed dataN keys of values, which is the set a type keeps after a round
    // trip.
    const auto only = [](const Values& values, const QList<int>& keep) {
        Values result;
        for (int n : keep)
            result.insert(QStringLiteral("data%1").arg(n), values.value(QStringLiteral("data%1").arg(n)));
        return result;
    };
    // Every type is offered all fifteen keys, so each row shows which ones its type keeps.
    const Values fifteen = all(15);

    // A name row keeps data1 to data8; the three trailing empty fields in the tool row are data9
    // to data11.
    QTest::newRow("name") << int(pim::ENTITY_NAME) << fifteen << only(fifteen, {1, 2, 3, 4, 5, 6, 7, 8})
                          << "v1|v2|v3|v4|v5|v6|v7|v8|||";
    // The given data4 "wrong" is replaced by md5Base64 of the picture, and data1 is dropped
    // because a photo row does not keep it.
    QTest::newRow("photo digest recomputed")
        << int(pim::ENTITY_PHOTO) << Values{{"data4", "wrong"}, {"data15", Picture}, {"data1", "x"}}
        << Values{{"data4", pim::md5Base64(Picture)}, {"data15", Picture}}
        << QStringLiteral("|||%1|||||||").arg(pim::md5Base64(Picture));
    // Keys the phone type uses but that were not given are stored and read back as empty strings.
    QTest::newRow("phone, missing keys stored empty")
        << int(pim::ENTITY_PHONE) << Values{{"data1", "+1 555"}}
        << Values{{"data1", "+1 555"}, {"data2", ""}, {"data3", ""}} << "+1 555||||||||||";
    // The integer 2 is read back as the text "2".
    QTest::newRow("e-mail, integer code")
        << int(pim::ENTITY_EMAIL) << Values{{"data1", "a@b.c"}, {"data2", 2}, {"data3", "x"}}
        << Values{{"data1", "a@b.c"}, {"data2", "2"}, {"data3", "x"}} << "a@b.c|2|x||||||||";
    QTest::newRow("nickname") << int(pim::ENTITY_NICKNAME) << fifteen << only(fifteen, {1, 2, 3}) << "v1|v2|v3||||||||";
    // The date-time is stored as ISO text without milliseconds, so the 500 ms are lost.
    QTest::newRow("date as date-time")
        << int(pim::ENTITY_EVENT)
        << Values{{"data1", QDateTime(QDate(2012, 5, 17), QTime(0, 0), Qt::LocalTime).addMSecs(500)}, {"data2", 3}}
        << Values{{"data1", "2012-05-17T00:00:00"}, {"data2", "3"}, {"data3", ""}} << "2012-05-17T00:00:00|3|||||||||";
    // A group id above 32 bits is stored and read back in full.
    QTest::newRow("group, 64-bit id") << int(pim::ENTITY_GROUP)
                                      << Values{{"data1", qint64(5000000000)}, {"data2", "Friends"}}
                                      << Values{{"data1", "5000000000"}, {"data2", "Friends"}}
                                      << "5000000000|Friends|||||||||";
    // An IM row keeps data1 to data3, data5 and data6; data4 is skipped.
    QTest::newRow("IM never stores data4")
        << int(pim::ENTITY_IM) << fifteen << only(fifteen, {1, 2, 3, 5, 6}) << "v1|v2|v3||v5|v6|||||";
    QTest::newRow("note") << int(pim::ENTITY_NOTE) << fifteen << only(fifteen, {1}) << "v1||||||||||";
    // An organization row keeps data1 to data7 and data9.
    QTest::newRow("organization never stores data8")
        << int(pim::ENTITY_ORGANIZATION) << fifteen << only(fifteen, {1, 2, 3, 4, 5, 6, 7, 9})
        << "v1|v2|v3|v4|v5|v6|v7||v9||";
    QTest::newRow("related name") << int(pim::ENTITY_RELATION) << fifteen << only(fifteen, {1, 2, 3})
                                  << "v1|v2|v3||||||||";
    // A postal row keeps every text column up to data11.
    QTest::newRow("postal keeps data11") << int(pim::ENTITY_POSTAL) << fifteen
                                         << only(fifteen, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11})
                                         << "v1|v2|v3|v4|v5|v6|v7|v8|v9|v10|v11";
    QTest::newRow("web page") << int(pim::ENTITY_WEBSITE) << fifteen << only(fifteen, {1, 2, 3}) << "v1|v2|v3||||||||";
}

void TestLocalContactsDb::rowRoundTrip()
{
    QFETCH(int, type);
    QFETCH(Values, in);
    QFETCH(Values, out);
    QFETCH(QString, cliRow);

    LocalContactsDb store(m_file, localRule());
    pim::_Contact owner(0, QString(), QStringLiteral("Owner"));
    store.beginTran(); // one file sync for the test's writes
    store.insertContact(owner);
    pim::_Entity row = entity(in, QStringLiteral("src-1"));
    // insertDataRow sets row.id to the new row's id.
    store.insertDataRow(owner.id, type, row);
    store.endTran(true);
    QVERIFY(row.id > 0);

    const pim::_Contact back = store.getContact(owner.id);
    // The contact read back holds rows of the inserted type only.
    QCOMPARE(back.entities.keys(), QList<int>{type});
    const pim::_Entity read = back.entities.value(type).value(0);
    QCOMPARE(read.id, row.id);
    QCOMPARE(read.srcId, QStringLiteral("src-1"));
    QCOMPARE(read.values.keys(), out.keys());
    for (auto it = out.cbegin(); it != out.cend(); ++it) {
        // data15 is compared as bytes; the other keys are compared as text, since the inputs mix
        // numbers, dates and strings.
        if (it.key() == QLatin1String("data15"))
            QCOMPARE(read.values.value(it.key()).toByteArray(), it.value().toByteArray());
        else
            QCOMPARE(read.values.value(it.key()).toString(), it.value().toString());
    }
    // Columns the type does not use keep their defaults.
    const QString query = QStringLiteral("select data1,data2,data3,data4,data5,data6,data7,data8,data9,data10,data11,"
                                         "data12||data13||data14,typeof(data15),hex(data15) from data");
    // data12 to data14 joined read back empty; data15 is NULL except for a photo row, where it is
    // a blob holding the picture's bytes.
    const QString tail = type == pim::ENTITY_PHOTO
                             ? QStringLiteral("||blob|") + QString::fromLatin1(Picture.toHex().toUpper())
                             : QStringLiteral("||null|");
    QCOMPARE(sqliteCli(m_file, query), cliRow + tail);

    // Updating with the values read back changes nothing.
    store.updateDataRow(type, read);
    QCOMPARE(sqliteCli(m_file, query), cliRow + tail);
}

void TestLocalContactsDb::updateRewritesSrcId()
{
    LocalContactsDb store(m_file, localRule());
    pim::_Contact owner(0, QString(), QStringLiteral("Owner"));
    store.insertContact(owner);
    pim::_Entity phone = entity({{"data1", "123"}, {"data2", 2}}, QStringLiteral("dev-7"));
    store.insertDataRow(owner.id, pim::ENTITY_PHONE, phone);
    // A cleared srcId is written as the empty string, shown by quote() as '' rather than NULL.
    phone.srcId = QString();
    phone.values.insert(QStringLiteral("data3"), QStringLiteral("Desk"));
    // data9 is not a phone column, so the update leaves it empty.
    phone.values.insert(QStringLiteral("data9"), QStringLiteral("never written"));
    store.updateDataRow(pim::ENTITY_PHONE, phone);
    QCOMPARE(
        sqliteCli(m_file, QStringLiteral("select quote(src_id),type,contact_id,data1,data2,data3,data9 from data")),
        QStringLiteral("''|3|1|123|2|Desk|"));
    // An id that names no row changes nothing.
    phone.id = 999;
    // No row has id 999, so the update neither changes a row nor adds one.
    store.updateDataRow(pim::ENTITY_PHONE, phone);
    QCOMPARE(sqliteCli(m_file, QStringLiteral("select count(*) from data")), QStringLiteral("1"));
}

void TestLocalContactsDb::unknownTypesRefused_data()
{
    QTest::addColumn<int>("type");
    // Values outside the known row types.
    QTest::newRow("0") << 0;
    QTest::newRow("14") << 14;
    QTest::newRow("-3") << -3;
}

void TestLocalContactsDb::unknownTypesRefused()
{
    QFETCH(int, type);
    LocalContactsDb store(m_file, localRule());
    pim::_Contact owner(0, QString(), QStringLiteral("Owner"));
    store.insertContact(owner);
    pim::_Entity row = entity({{"data1", "x"}});
    // The refused insert throws before writing and leaves row.id at 0.
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, store.insertDataRow(owner.id, type, row));
    QCOMPARE(row.id, qint64(0));
    row.id = 1;
    // An update with an unknown type throws as well, and nothing reaches the data table.
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, store.updateDataRow(type, row));
    QCOMPARE(sqliteCli(m_file, QStringLiteral("select count(*) from data")), QStringLiteral("0"));
}

void TestLocalContactsDb::readingAndOrder()
{
    LocalContactsDb store(m_file, localRule());
    store.beginTran();
    // The names mix case and an accented letter to show the sort order.
    const QStringList names{"adam", "Zoe", "Émile", "Bob", "Ann"};
    for (const QString& name : names) {
        pim::_Contact contact(0, QStringLiteral("src ") + name, name);
        store.insertContact(contact);
        // Bob is stored without data rows, to show how such contacts are read.
        if (name == QLatin1String("Bob"))
            continue; // a contact without rows
        // Inserted in reverse type order: reads come back by type, then id.
        for (int type : {pim::ENTITY_PHONE, pim::ENTITY_NAME, pim::ENTITY_PHONE}) {
            // data1 is unique for each contact and type, so each row can be told apart.
            pim::_Entity row = entity({{"data1", name + QString::number(type)}, {"data2", type}});
            store.insertDataRow(contact.id, type, row);
        }
    }
    store.endTran(true);
    // count includes Bob, although he has no data rows.
    QCOMPARE(store.count(), qint64(5));

    // getContacts returns only contacts that have data rows, so Bob is left out.
    const QList<pim::_Contact> contacts = store.getContacts();
    QStringList order;
    for (const pim::_Contact& contact : contacts)
        order.append(contact.fullName);
    QCOMPARE(order, (QStringList{"Ann", "Zoe", "adam", "Émile"})); // code-unit order, Bob has no rows
    const pim::_Contact zoe = contacts.at(1);
    QCOMPARE(zoe.srcId, QStringLiteral("src Zoe"));
    QCOMPARE(zoe.entities.keys(), (QList<int>{pim::ENTITY_NAME, pim::ENTITY_PHONE}));
    QCOMPARE(zoe.entities.value(pim::ENTITY_PHONE).size(), 2);
    // Rows of the same type come back in id order.
    QVERIFY(zoe.entities.value(pim::ENTITY_PHONE).at(0).id < zoe.entities.value(pim::ENTITY_PHONE).at(1).id);

    // Bob is still found by name, and getContact returns him with no entities.
    const qint64 bobId = store.findContactByName(QStringLiteral("Bob"));
    QVERIFY(bobId != 0);
    const pim::_Contact bob = store.getContact(bobId);
    QCOMPARE(bob.fullName, QStringLiteral("Bob"));
    QVERIFY(bob.entities.isEmpty());
    // An unknown id gives an empty contact with id 0, not an exception.
    const pim::_Contact none = store.getContact(12345);
    QCOMPARE(none.id, qint64(0));
    QVERIFY(none.fullName.isEmpty());
    QVERIFY(none.entities.isEmpty());
}

// A list read leaves the photo bytes in the store; they are read per row or per contact list, and
// a row still without them is never written back (its picture would be lost).
void TestLocalContactsDb::photosLeftInStore()
{
    LocalContactsDb store(m_file, localRule());
    pim::_Contact ann(0, QString(), QStringLiteral("Ann"));
    store.insertContact(ann);
    pim::_Entity name = entity({{"data1", "Ann"}});
    store.insertDataRow(ann.id, pim::ENTITY_NAME, name);
    pim::_Entity photo = entity({{"data15", Picture}});
    store.insertDataRow(ann.id, pim::ENTITY_PHOTO, photo);
    pim::_Contact bare(0, QString(), QStringLiteral("Bea"));
    store.insertContact(bare);
    // A photo row whose bytes are empty, used to show how empty blobs are reported.
    pim::_Entity empty = entity({{"data15", QByteArray()}});
    store.insertDataRow(bare.id, pim::ENTITY_PHOTO, empty);
    // The photo rows' ids, digests and bytes are captured to prove later writes keep them.
    const QString before = sqliteCli(m_file, QStringLiteral("select _id, data4, hex(data15) from data;"));

    const QList<pim::_Contact> full = store.getContacts();
    // LeftInStore reads the same rows as a full read but marks photo rows as lacking their bytes,
    // while keeping their data4 digest.
    QList<pim::_Contact> listed = store.getContacts(LocalContactsDb::PhotoBytes::LeftInStore);
    QCOMPARE(listed.size(), 2);
    for (int i = 0; i < listed.size(); ++i) {
        const pim::_Entity row = listed.at(i).entities.value(pim::ENTITY_PHOTO).first();
        QVERIFY(pim::photoBytesLeftInStore(row));
        QCOMPARE(row.values.value(QStringLiteral("data4")),
                 full.at(i).entities.value(pim::ENTITY_PHOTO).first().values.value(QStringLiteral("data4")));
        QCOMPARE(listed.at(i).entities.value(pim::ENTITY_NAME).size(),
                 full.at(i).entities.value(pim::ENTITY_NAME).size());
    }
    QCOMPARE(store.photoBytes(photo.id), Picture);
    // A row id that is not a photo row gives empty bytes.
    QCOMPARE(store.photoBytes(name.id), QByteArray()); // not a photo row
    // The batch lookup returns only ids that are photo rows: the name row and the unknown id are
    // absent, and the empty photo maps to empty bytes.
    const QHash<qint64, QByteArray> several = store.photoBytes({photo.id, name.id, empty.id, empty.id + 100});
    QCOMPARE(several, (QHash<qint64, QByteArray>{{photo.id, Picture}, {empty.id, QByteArray()}}));
    QVERIFY(store.photoBytes(QList<qint64>()).isEmpty());

    // Written back unread: refused, the stored picture unchanged.
    const pim::_Entity unread = listed.at(0).entities.value(pim::ENTITY_PHOTO).first();
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, store.updateDataRow(pim::ENTITY_PHOTO, unread));
    pim::_Entity copy = unread;
    // Inserting a copy of an unread photo row is refused as well, so the picture cannot be lost
    // through a new row either.
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, store.insertDataRow(ann.id, pim::ENTITY_PHOTO, copy));
    QCOMPARE(sqliteCli(m_file, QStringLiteral("select _id, data4, hex(data15) from data;")), before);

    // readPhotoBytes fills in the listed contacts' photo rows in place, after which they equal the
    // full read.
    store.readPhotoBytes(listed);
    for (int i = 0; i < listed.size(); ++i) {
        QCOMPARE(listed.at(i).entities.value(pim::ENTITY_PHOTO).first().values,
                 full.at(i).entities.value(pim::ENTITY_PHOTO).first().values);
    }
    // A photo row with its bytes restored can be written back, and the stored data stays the same.
    store.updateDataRow(pim::ENTITY_PHOTO, listed.at(0).entities.value(pim::ENTITY_PHOTO).first());
    QCOMPARE(sqliteCli(m_file, QStringLiteral("select _id, data4, hex(data15) from data;")), before);
}

void TestLocalContactsDb::nameLookups_data()
{
    QTest::addColumn<QStringList>("stored");
    QTest::addColumn<QString>("query");
    QTest::addColumn<int>("expected"); // 1-based position in stored, 0 for none

    // Matching ignores the case of ASCII letters.
    QTest::newRow("ASCII case ignored") << QStringList{"anna smith"} << "Anna Smith" << 1;
    QTest::newRow("whole name only") << QStringList{"Anna Smith"} << "Anna" << 0;
    QTest::newRow("per cent is literal") << QStringList{"50%_off", "50 and off"} << "50%_off" << 1;
    QTest::newRow("per cent is no wildcard") << QStringList{"50 and off"} << "50%" << 0;
    // Neither per cent nor underscore acts as a wildcard: each matches only itself.
    QTest::newRow("underscore is no wildcard") << QStringList{"50x_off"} << "50__off" << 0;
    QTest::newRow("quotes") << QStringList{"O'Brien \"Bo\""} << "o'brien \"bo\"" << 1;
    QTest::newRow("non-ASCII case differs") << QStringList{"Émile"} << "émile" << 0;
    // Two stored names match; the lookup returns the lower id, the second stored contact.
    QTest::newRow("lowest id wins") << QStringList{"Other", "ann lee", "Ann Lee"} << "ANN LEE" << 2;
    // An empty query matches the stored empty name, not "x".
    QTest::newRow("empty name") << QStringList{"x", ""} << "" << 2;
}

void TestLocalContactsDb::nameLookups()
{
    QFETCH(QStringList, stored);
    QFETCH(QString, query);
    QFETCH(int, expected);

    LocalContactsDb store(m_file, localRule());
    store.beginTran();
    QList<qint64> ids;
    for (const QString& name : stored) {
        pim::_Contact contact(0, QString(), name);
        store.insertContact(contact);
        ids.append(contact.id);
    }
    // A name with no match gives 0.
    QCOMPARE(store.findContactByName(query), expected == 0 ? qint64(0) : ids.at(expected - 1));

    // Group names follow the same rule.
    QList<qint64> groups;
    for (const QString& name : stored) {
        // Groups are inserted directly through the store's db, so groupId must find names it did
        // not create.
        Sqlite3Sql insert("insert into contact_group(name) values(?)");
        insert.addTextParam(name);
        store.db.executeThrow(insert);
        groups.append(store.db.lastInsertId());
    }
    // groupId returns the matching group's id, or a new one when no name matches.
    const qint64 group = store.groupId(query);
    store.endTran(true);
    if (expected != 0)
        QCOMPARE(group, groups.at(expected - 1));
    else
        QVERIFY(!groups.contains(group)); // a new group
}

void TestLocalContactsDb::groups()
{
    LocalContactsDb store(m_file, localRule());
    store.beginTran();
    const qint64 friends = store.groupId(QStringLiteral("Friends"));
    // The ASCII-case-insensitive lookup returns the existing group instead of creating a second
    // one.
    QCOMPARE(store.groupId(QStringLiteral("friends")), friends);
    QCOMPARE(store.groupId(QStringLiteral("Friends")), friends);
    const qint64 work = store.groupId(QStringLiteral("Work"));
    QVERIFY(work != friends);

    pim::_Contact ann(0, QString(), QStringLiteral("Ann"));
    store.insertContact(ann);
    pim::_Entity first = entity({{"data1", friends}, {"data2", "Friends"}});
    pim::_Entity second = entity({{"data1", work}, {"data2", "Work"}});
    store.insertDataRow(ann.id, pim::ENTITY_GROUP, first);
    store.insertDataRow(ann.id, pim::ENTITY_GROUP, second);
    // After two group rows, one row naming Work remains: the returned one, with src_id NULL, data1
    // the group id and data2 the name.
    const pim::_Entity set = store.setContactGroup(ann.id, work, QStringLiteral("Work"));
    store.endTran(true);
    QCOMPARE(set.values.value(QStringLiteral("data1")), QVariant(work));
    QCOMPARE(sqliteCli(m_file, QStringLiteral("select _id,quote(src_id),data1,data2 from data where type=7")),
             QStringLiteral("%1|NULL|%2|Work").arg(set.id).arg(work));

    // The groups come back as Friends, then Work.
    const QList<pim::_Group> groups = store.getGroups();
    QCOMPARE(groups.size(), 2);
    QCOMPARE(groups.at(0).name, QStringLiteral("Friends"));
    QCOMPARE(groups.at(1).id, work);

    // Deleting a group leaves the rows that name it.
    store.deleteGroup(work);
    QCOMPARE(store.getGroups().size(), 1);
    // The data row still holds the deleted group's id in data1.
    QCOMPARE(sqliteCli(m_file, QStringLiteral("select data1 from data where type=7")), QString::number(work));
}

void TestLocalContactsDb::deletesAndSourceIds()
{
    LocalContactsDb store(m_file, localRule());
    pim::_Contact ann(0, QStringLiteral("old"), QStringLiteral("Ann"));
    pim::_Contact bob(0, QStringLiteral("old"), QStringLiteral("Bob"));
    store.insertContact(ann);
    store.insertContact(bob);
    pim::_Entity a1 = entity({{"data1", "1"}}, QStringLiteral("r-old"));
    pim::_Entity a2 = entity({{"data1", "2"}});
    pim::_Entity b1 = entity({{"data1", "3"}});
    store.insertDataRow(ann.id, pim::ENTITY_PHONE, a1);
    store.insertDataRow(ann.id, pim::ENTITY_PHONE, a2);
    store.insertDataRow(bob.id, pim::ENTITY_PHONE, b1);

    // Every contact whose src_id is "old" gets "new"; a src_id that no contact has changes
    // nothing.
    store.replaceContactSrcId(QStringLiteral("old"), QStringLiteral("new"));
    store.replaceContactSrcId(QStringLiteral("nobody"), QStringLiteral("x"));
    // setContactSrcId changes one contact by id, after the bulk replacement.
    store.setContactSrcId(bob.id, QStringLiteral("bob-dev"));
    store.replaceDataSrcId(QStringLiteral("r-old"), QStringLiteral("r-new"));
    store.setDataSrcId(b1.id, QStringLiteral("b-dev"));
    ann.fullName = QStringLiteral("Ann Lee");
    ann.srcId = QStringLiteral("ann-dev");
    // updateContact writes both the full name and the source id.
    store.updateContact(ann);
    QCOMPARE(sqliteCli(m_file, QStringLiteral("select _id,src_id,full_name from contact order by _id")),
             QStringLiteral("1|ann-dev|Ann Lee\n2|bob-dev|Bob"));
    // a2 was inserted without a source id and holds the empty string.
    QCOMPARE(sqliteCli(m_file, QStringLiteral("select quote(src_id) from data order by _id")),
             QStringLiteral("'r-new'\n''\n'b-dev'"));

    store.deleteData(a2.id);
    // Deleting a contact also deletes its data rows, so only Bob's row remains.
    store.deleteContact(ann.id);
    QCOMPARE(sqliteCli(m_file, QStringLiteral("select contact_id,data1 from data")), QStringLiteral("2|3"));
    QCOMPARE(store.count(), qint64(1));
}

void TestLocalContactsDb::badFiles_data()
{
    // An empty script stands for a file of plain text.
    QTest::addColumn<QString>("script"); // empty: a file of plain text
    QTest::newRow("not a database") << "";
    QTest::newRow("no data table") << "CREATE TABLE contact (_id INTEGER PRIMARY KEY, src_id TEXT, full_name TEXT);"
                                      "CREATE TABLE contact_group (_id INTEGER PRIMARY KEY, name TEXT);"
                                      "INSERT INTO contact VALUES(1,'','Ann');";
    QTest::newRow("no contact_group table")
        << "CREATE TABLE contact (_id INTEGER PRIMARY KEY, src_id TEXT, full_name TEXT);"
           "CREATE TABLE data (_id INTEGER PRIMARY KEY, type INTEGER, contact_id INTEGER, src_id TEXT, data1 TEXT,"
           " data2 TEXT, data3 TEXT);";
}

void TestLocalContactsDb::badFiles()
{
    QFETCH(QString, script);
    if (script.isEmpty()) {
        QFile file(m_file);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // 4096 bytes of 'x' make a file that SQLite cannot open as a database.
        file.write(QByteArray(4096, 'x'));
    } else {
        QVERIFY(sqliteScript(m_file, script));
    }
    const QByteArray before = storetest::fileBytes(m_file);

    LocalContactsDb store(m_file, localRule());
    const bool noDatabase = script.isEmpty();
    // On the text file count reports 0; with tables present it counts contacts, giving 1 when the
    // script inserted one.
    QCOMPARE(store.count(), noDatabase ? qint64(0) : qint64(script.contains("INSERT") ? 1 : 0));
    pim::_Contact incoming(0, QString(), QStringLiteral("Ann"));
    // The incoming contact carries a group row besides its name.
    incoming.entities[pim::ENTITY_GROUP].append(entity({{"data2", "Friends"}}));
    pim::_Contact stored;
    bool merged = false;
    // One of beginTran, getContacts or saveContact must throw; reaching QFAIL means none did.
    try {
        store.beginTran();
        store.getContacts();
        store.saveContact(incoming, stored, merged);
        QFAIL("no error");
    } catch (const std::runtime_error& e) {
        QVERIFY(!QString::fromUtf8(e.what()).isEmpty());
        // The transaction is rolled back only when the store did open.
        if (store.isOpen())
            store.endTran(false);
    }
    store.close();
    // The failed attempt leaves the file byte for byte as it was.
    QCOMPARE(storetest::fileBytes(m_file), before);
}

void TestLocalContactsDb::missingFolderCountsZero()
{
    // A path in a missing folder: count reports 0, while getContacts throws.
    LocalContactsDb store(m_dir.filePath(QStringLiteral("no/such/folder/contacts.db")), localRule());
    QCOMPARE(store.count(), qint64(0));
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, store.getContacts());
}

void TestLocalContactsDb::removeMissingFile()
{
    LocalContactsDb store(m_file, localRule());
    // Removing a file that does not exist does not throw, unlike the call store.
    store.removeFile();
    store.discardFile();
    // count creates the file again.
    QCOMPARE(store.count(), qint64(0));
    QVERIFY(QFile::exists(m_file));
    // removeFile deletes the file and leaves the store closed.
    store.removeFile();
    QVERIFY(!QFile::exists(m_file));
    QVERIFY(!store.isOpen());
    QCOMPARE(store.count(), qint64(0)); // a fresh, empty file
    // discardFile deletes the file that count just created.
    store.discardFile();
    QVERIFY(!QFile::exists(m_file));
}

QTEST_GUILESS_MAIN(TestLocalContactsDb)
#include "tst_localcontactsdb.moc"
