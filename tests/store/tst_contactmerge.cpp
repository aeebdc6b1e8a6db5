// Saving contacts into a contacts store: merging into the stored contact of the same name by the
// two combine rules, checked through what the store holds afterwards (read with the sqlite3 tool).

#include "ContactTestUtil.h"
#include "EntityType.h"
#include "IOSContactCombineRule.h"
#include "LocalContactsDb.h"
#include "LocalDbCombineRule.h"

#include <QDateTime>
#include <QTemporaryDir>
#include <QTest>

using namespace contacttest;
using storetest::sqliteCli;
// Saves built contacts through LocalContactsDb::saveContact under each of two combine rules and
// checks the outcome by reading the store file back with the sqlite3 tool. Each test function
// starts from an absent file because init deletes it. edgeCases can first insert a stored "Ann
// Lee" with given rows in its own committed transaction. It then compares the merged flag, the
// count of rows reported as written, the data and contact_group dumps, and that no transaction
// stays open. Other functions check that saving a read-back contact, or the same contact twice,
// writes nothing, and that an outer rollback undoes the saves inside it.
Q_DECLARE_METATYPE(Rows)

namespace {

// Maps a rule name to a combine rule: exactly "device" gives IOSContactCombineRule, and any other
// text, not only "local", gives LocalDbCombineRule.
QSharedPointer<AbsContactCombineRule> makeRule(const QString& name)
{
    if (name == QLatin1String("device"))
        return QSharedPointer<AbsContactCombineRule>(new IOSContactCombineRule);
    return QSharedPointer<AbsContactCombineRule>(new LocalDbCombineRule);
}

// One line of contacttest::dataRows: the type and data1..data11, missing ones empty.
QString line(int type, const QStringList& columns)
{
    // Always yields the type and exactly eleven fields, so the text matches a dump row however
    // many columns are given; for example line(3, {"111", "2"}) is "3|111|2" followed by nine more
    // bars, one before each empty column.
    QStringList parts{QString::number(type)};
    for (int i = 0; i < 11; ++i)
        parts.append(columns.value(i));
    return parts.join(QLatin1Char('|'));
}

QString lines(const QStringList& all)
{
    return all.join(QLatin1Char('\n'));
}

int writtenCount(const LocalContactsDb::RowsByType& written)
{
    // Sums the rows over all types, so a rewritten stored row counts the same as a newly inserted
    // one, as the code-rewrite cases expect.
    int count = 0;
    for (const auto& rows : written)
        count += int(rows.size());
    return count;
}

// Every row of a data table with ids and source ids, to show that nothing was written.
QString fullDump(const QString& file)
{
    // The three dumps are joined with '#' and ordered by id, so comparing two dumps catches any
    // insert, update or delete in any table, including changed ids.
    return sqliteCli(file, QStringLiteral("select * from data order by _id")) + QLatin1Char('#') +
           sqliteCli(file, QStringLiteral("select * from contact order by _id")) + QLatin1Char('#') +
           sqliteCli(file, QStringLiteral("select * from contact_group order by _id"));
}

const QString AnnLee = QStringLiteral("Ann Lee");
const Values AnnName{{"data1", "Ann Lee"}, {"data2", "Ann"}, {"data3", "Lee"}};
// The dump text the stored name row must still have after a merge, whatever name row came in.
const QString AnnNameLine = line(1, {"Ann Lee", "Ann", "Lee"});

} // namespace

class TestContactMerge : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void edgeCases_data();
    void edgeCases();
    void readBackMergesWithoutWrite_data();
    void readBackMergesWithoutWrite();
    void fullContactSavedTwice();
    void outerRollbackUndoesSaves();

private:
    // Created once for the test object, so all test functions share one folder; only the file
    // inside is deleted between them.
    QTemporaryDir m_dir;
    QString m_file;
};

void TestContactMerge::init()
{
    QVERIFY(m_dir.isValid());
    m_file = m_dir.filePath(QStringLiteral("contacts.db"));
    // Runs before every test function and every data row, so each starts without a store file; the
    // result of remove is ignored because the file is usually absent.
    QFile::remove(m_file);
}

void TestContactMerge::edgeCases_data()
{
    QTest::addColumn<QString>("rule");
    QTest::addColumn<Rows>("stored");  // rows of the stored "Ann Lee"; none: no stored contact
    QTest::addColumn<QString>("name"); // the incoming contact's full name
    QTest::addColumn<Rows>("incoming");
    QTest::addColumn<bool>("merged");
    QTest::addColumn<int>("written");
    QTest::addColumn<QString>("rows");   // the data rows afterwards
    QTest::addColumn<QString>("groups"); // the contact_group rows afterwards

    const Rows none;
    // Adds one row per rule with the same expectations, named after the case and the rule; an
    // empty groups text means no group rows are expected.
    const auto both = [&](const char* caseName, const Rows& stored, const QString& name, const Rows& incoming,
                          bool merged, int written, const QString& rows, const QString& groups = QString()) {
        for (const char* rule : {"local", "device"}) {
            QTest::addRow("%s, %s rule", caseName, rule)
                << QString::fromLatin1(rule) << stored << name << incoming << merged << written << rows << groups;
        }
    };
    // Adds a row for one rule only, for behaviour the two rules do not share.
    const auto one = [&](const char* rule, const char* caseName, const Rows& stored, const QString& name,
                         const Rows& incoming, bool merged, int written, const QString& rows,
                         const QString& groups = QString()) {
        QTest::addRow("%s, %s rule", caseName, rule)
            << QString::fromLatin1(rule) << stored << name << incoming << merged << written << rows << groups;
    };
    // A stored contact with a name row and phone 111 of code 2, against which incoming phones are
    // matched.
    const Rows annWithPhone{{1, AnnName}, {3, {{"data1", "111"}, {"data2", "2"}}}};

    // The incoming name differs only in letter case, so it merges into Ann Lee; only the new phone
    // 222 is written, and the stored name row stays as it was.
    both("name differing in ASCII case merges", annWithPhone, "ann lee", {{3, {{"data1", "222"}, {"data2", 1}}}}, true,
         1, lines({AnnNameLine, line(3, {"111", "2"}), line(3, {"222", "1"})}));
    // The é makes the names differ under either rule, so a second contact is made and its name row
    // follows the stored one.
    both("name differing in another letter is new", {{1, AnnName}}, "Ann Lée", {{1, {{"data1", "Ann Lée"}}}}, false, 1,
         lines({AnnNameLine, line(1, {"Ann Lée"})}));
    // Of the two incoming name rows only the first, "Bo", is stored, and one row is reported.
    both("new contact keeps its first name row", none, "Bo", {{1, {{"data1", "Bo"}}}, {1, {{"data1", "Bob"}}}}, false,
         1, line(1, {"Bo"}));
    both("new contact without name row", none, "Bo", {{3, {{"data1", "5"}}}}, false, 1, line(3, {"5"}));
    // On a merge the incoming name row is not written at all: written is 0, and data2 and data3
    // stay Ann and Lee.
    both("incoming name row changes nothing", {{1, AnnName}}, AnnLee, {{1, {{"data1", "X"}, {"data2", "Y"}}}}, true, 0,
         AnnNameLine);
    // The same number 111 with code 1 instead of 2 updates the stored row in place: still two
    // rows, the phone now 111|1, and one row reported.
    both("phone with a known number rewrites the code", annWithPhone, AnnLee, {{3, {{"data1", "111"}, {"data2", 1}}}},
         true, 1, lines({AnnNameLine, line(3, {"111", "1"})}));
    both("phone with a new number is added", annWithPhone, AnnLee, {{3, {{"data1", "333"}, {"data2", 2}}}}, true, 1,
         lines({AnnNameLine, line(3, {"111", "2"}), line(3, {"333", "2"})}));
    both("e-mail with an empty label keeps the stored label",
         {{4, {{"data1", "a@b.c"}, {"data2", "1"}, {"data3", "Private"}}}}, AnnLee,
         {{4, {{"data1", "a@b.c"}, {"data2", 1}, {"data3", ""}}}}, true, 1, line(4, {"a@b.c", "1", "Private"}));
    // Acme becomes Globex and R&D becomes Sales, while the empty incoming data4 leaves Engineer in
    // place.
    both("organization overwrites with its non-empty values",
         {{10, {{"data1", "Acme"}, {"data4", "Engineer"}, {"data5", "R&D"}}}}, AnnLee,
         {{10, {{"data1", "Globex"}, {"data4", ""}, {"data5", "Sales"}}}}, true, 1,
         line(10, {"Globex", "", "", "Engineer", "Sales"}));
    // data8 is not given, so it shows as empty between v7 and v9.
    both("new organization keeps every column it stores", none, "Bo",
         {{10,
           {{"data1", "v1"},
            {"data2", "v2"},
            {"data3", "v3"},
            {"data4", "v4"},
            {"data5", "v5"},
            {"data6", "v6"},
            {"data7", "v7"},
            {"data9", "v9"}}}},
         false, 1, line(10, {"v1", "v2", "v3", "v4", "v5", "v6", "v7", "", "v9"}));
    // A company card's marker is not compared, yet it belongs to the row written.
    both("organization fills the columns the stored row lacks", {{10, {{"data1", "Acme"}, {"data3", "Own"}}}}, AnnLee,
         {{10, {{"data1", "Globex"}, {"data2", 1}, {"data3", "Other"}, {"data6", "company"}}}}, true, 1,
         line(10, {"Globex", "1", "Own", "", "", "company"}));
    // The data row holds the new group's id 1 in data1 and the name in data2, and contact_group
    // gets 1|Friends.
    one("local", "group with a new name creates the group", none, "Bo", {{7, {{"data2", "Friends"}}}}, false, 1,
        line(7, {"1", "Friends"}), "1|Friends");
    // The incoming data1 of 77 is not kept: the row points at group 1, which is created with an
    // empty name.
    one("local", "group without a name uses the unnamed group", none, "Bo", {{7, {{"data1", "77"}}}}, false, 1,
        line(7, {"1"}), "1|");
    // Both groups are created, yet the contact keeps one group row, which now points at group 2;
    // the two writes are the insert and its rewrite.
    one("local", "second group row rewrites the one group row", none, "Bo",
        {{7, {{"data2", "Friends"}}}, {7, {{"data2", "Work"}}}}, false, 2, line(7, {"2", "Work"}), "1|Friends\n2|Work");
    // Under the device rule a group row writes neither a data row nor a group.
    one("device", "group rows are never stored", none, "Bo", {{7, {{"data2", "Friends"}}}}, false, 0, QString(),
        QString());
    // Two nicknames count as two writes but leave one row, which holds the later value Bert.
    both("two nickname rows give one row", none, "Bo", {{5, {{"data1", "Al"}}}, {5, {{"data1", "Bert"}}}}, false, 2,
         line(5, {"Bert"}));
    // The second row fills data2 with 2 while data3 x from the first remains, giving the single
    // row 9|2|x.
    both("two equal phone rows give one row", none, "Bo",
         {{3, {{"data1", "9"}, {"data3", "x"}}}, {3, {{"data1", "9"}, {"data2", 2}}}}, false, 2,
         line(3, {"9", "2", "x"}));
    // Empty texts still count as values, so a row of only empty columns is stored; the next case,
    // with no values at all, is dropped.
    both("phone of empty texts is stored", none, "Bo", {{3, {{"data1", ""}, {"data2", ""}, {"data3", ""}}}}, false, 1,
         line(3, {}));
    both("phone of no values is not stored", none, "Bo", {{3, {}}}, false, 0, QString());
    // The digest of "new": Python's base64 of hashlib's MD5.
    both("photo replaces the photo", {{2, {{"data15", QByteArray("old")}}}}, AnnLee,
         {{2, {{"data15", QByteArray("new")}}}}, true, 1, line(2, {"", "", "", "Iq9kXRhZy1ym2gxITx836g=="}));
    // Rows of types 0 and 14 are ignored on a merge, so nothing is written and only the name row
    // remains.
    both("types 0 and 14 are skipped", {{1, AnnName}}, AnnLee, {{0, {{"data1", "x"}}}, {14, {{"data1", "y"}}}}, true, 0,
         AnnNameLine);

    // The same day as a QDateTime; the stored birthday below holds it as text with code "3".
    const QDateTime may17(QDate(2012, 5, 17), QTime(0, 0));
    const Rows birthday{{6, {{"data1", "2012-05-17T00:00:00"}, {"data2", "3"}}}};
    const Rows anniversary{{6, {{"data1", may17}, {"data2", 1}}}};
    // A birthday and an anniversary on one day are two dates under either rule.
    one("local", "date with another code is added", birthday, AnnLee, anniversary, true, 1,
        lines({line(6, {"2012-05-17T00:00:00", "3"}), line(6, {"2012-05-17T00:00:00", "1"})}));
    one("device", "date with another code is added", birthday, AnnLee, anniversary, true, 1,
        lines({line(6, {"2012-05-17T00:00:00", "3"}), line(6, {"2012-05-17T00:00:00", "1"})}));
    // A date-time equal to the stored text, with code 3 given as an integer and an empty data3,
    // counts as the same row under the local rule, so nothing is written.
    one("local", "same date-time and code writes nothing", birthday, AnnLee,
        {{6, {{"data1", may17}, {"data2", 3}, {"data3", ""}}}}, true, 0, line(6, {"2012-05-17T00:00:00", "3"}));

    const Rows bobBrother{{11, {{"data1", "Bob"}, {"data2", "2"}}}};
    const Rows bobFriend{{11, {{"data1", "Bob"}, {"data2", 6}}}};
    // The local rule treats the same name Bob as one row and rewrites its code from 2 to 6.
    one("local", "related name with another code rewrites the code", bobBrother, AnnLee, bobFriend, true, 1,
        line(11, {"Bob", "6"}));
    // The device rule keeps the stored Bob with code 2 and adds a second Bob with code 6.
    one("device", "related name with another code is added", bobBrother, AnnLee, bobFriend, true, 1,
        lines({line(11, {"Bob", "2"}), line(11, {"Bob", "6"})}));

    const Rows oldNote{{9, {{"data1", "old"}}}};
    const Rows newNote{{9, {{"data1", "new"}}}};
    // The local rule keeps the old note and adds the new text as another row.
    one("local", "changed note is a further note", oldNote, AnnLee, newNote, true, 1,
        lines({line(9, {"old"}), line(9, {"new"})}));
    // The device rule overwrites the single note row with the new text.
    one("device", "changed note replaces the note", oldNote, AnnLee, newNote, true, 1, line(9, {"new"}));

    const Rows imStored{{8, {{"data1", "ann"}, {"data2", "1"}, {"data5", "1"}, {"data6", "x"}}}};
    const Rows imOtherCustom{{8, {{"data1", "ann"}, {"data2", 1}, {"data3", ""}, {"data5", 1}, {"data6", "y"}}}};
    // The local rule compares data6, so protocol y makes a second row.
    one("local", "IM with another custom protocol is added", imStored, AnnLee, imOtherCustom, true, 1,
        lines({line(8, {"ann", "1", "", "", "1", "x"}), line(8, {"ann", "1", "", "", "1", "y"})}));
    // The device rule leaves data6 out of the comparison, matches the stored row and writes
    // nothing, keeping x.
    one("device", "IM custom protocol is not compared", imStored, AnnLee, imOtherCustom, true, 0,
        line(8, {"ann", "1", "", "", "1", "x"}));
}

void TestContactMerge::edgeCases()
{
    QFETCH(QString, rule);
    QFETCH(Rows, stored);
    QFETCH(QString, name);
    QFETCH(Rows, incoming);
    QFETCH(bool, merged);
    QFETCH(int, written);
    QFETCH(QString, rows);
    QFETCH(QString, groups);

    LocalContactsDb store(m_file, makeRule(rule));
    // With an empty stored list the store has no contact at all, so the incoming one must come out
    // new.
    if (!stored.isEmpty()) {
        store.beginTran();
        // The source id ann-src lets the checks at the end tell this contact from a newly made
        // one.
        pim::_Contact ann(0, QStringLiteral("ann-src"), AnnLee);
        store.insertContact(ann);
        for (const auto& row : stored) {
            pim::_Entity entity = contacttest::entity(row.second);
            store.insertDataRow(ann.id, row.first, entity);
        }
        store.endTran(true);
    }

    pim::_Contact result;
    // Starts as the opposite of the expected flag, so the comparison fails if saveContact leaves
    // the flag untouched.
    bool wasMerged = !merged;
    const LocalContactsDb::RowsByType writtenRows = store.saveContact(contact(name, incoming), result, wasMerged);
    QCOMPARE(wasMerged, merged);
    QCOMPARE(writtenCount(writtenRows), written);
    // saveContact must end every transaction it began, leaving none open.
    QCOMPARE(store.db.tranDepth(), 0);
    QCOMPARE(dataRows(m_file), rows);
    QCOMPARE(sqliteCli(m_file, QStringLiteral("select _id,name from contact_group order by _id")), groups);

    // The stored contact comes back with its id, and rows written carry ids.
    QVERIFY(result.id != 0);
    // After a merge the stored name wins, so an incoming "ann lee" still reads back as Ann Lee.
    QCOMPARE(result.fullName, merged ? AnnLee : name);
    for (const auto& list : writtenRows) {
        for (const pim::_Entity& row : list)
            QVERIFY(row.id != 0);
    }
    // A merge must leave only the stored contact, so the whole contact table is exactly one line;
    // a new contact must have empty text, not null, as its source id, which quote prints as ''.
    if (merged)
        QCOMPARE(sqliteCli(m_file, QStringLiteral("select src_id,full_name from contact")), "ann-src|" + AnnLee);
    else
        QCOMPARE(sqliteCli(m_file, QStringLiteral("select quote(src_id) from contact where _id=%1").arg(result.id)),
                 QStringLiteral("''"));
}

void TestContactMerge::readBackMergesWithoutWrite_data()
{
    QTest::addColumn<QString>("rule");
    QTest::newRow("local rule") << "local";
    QTest::newRow("device rule") << "device";
}

void TestContactMerge::readBackMergesWithoutWrite()
{
    QFETCH(QString, rule);
    LocalContactsDb store(m_file, makeRule(rule));
    // One row of each type from 1 to 13; the photo bytes get an explicit length so that the
    // leading zero byte is kept.
    const Rows rows{
        {1, AnnName},
        {2, {{"data15", QByteArray("\x00picture", 8)}}},
        {3, {{"data1", "111"}, {"data2", 2}}},
        {3, {{"data1", "222"}, {"data3", "Desk"}}},
        {4, {{"data1", "a@b.c"}}},
        {5, {{"data1", "Annie"}}},
        {6, {{"data1", QDateTime(QDate(1990, 1, 2), QTime(0, 0))}, {"data2", 3}}},
        {7, {{"data2", "Friends"}}},
        {8, {{"data1", "ann"}, {"data5", 4}}},
        {9, {{"data1", "note"}}},
        {10, {{"data1", "Acme"}}},
        {11, {{"data1", "Bob"}, {"data2", 2}}},
        {12, {{"data4", "1 Main St"}, {"data10", "USA"}}},
        {13, {{"data1", "https://example.org/"}}},
    };
    pim::_Contact stored;
    // Preset to true so the check below shows that saveContact cleared it for a new contact.
    bool merged = true;
    store.saveContact(contact(AnnLee, rows), stored, merged);
    QVERIFY(!merged);

    // The contact as the store reads it back becomes the incoming contact of the second save.
    const pim::_Contact readBack = store.getContact(stored.id);
    // Taken between the saves; the second save must leave every table, ids included, exactly as it
    // is here.
    const QString before = fullDump(m_file);
    pim::_Contact again;
    const LocalContactsDb::RowsByType written = store.saveContact(readBack, again, merged);
    QVERIFY(merged);
    // On failure the message gives the number of rows the second save wrote.
    QVERIFY2(written.isEmpty(), qPrintable(QString::number(writtenCount(written))));
    QCOMPARE(fullDump(m_file), before);
    QCOMPARE(again.id, stored.id);
}

void TestContactMerge::fullContactSavedTwice()
{
    // Every column a rule compares filled, codes as integers, the date as a date-time, the group
    // id as a 64-bit integer (the first group of a fresh store is 1), the photo without a digest.
    LocalContactsDb store(m_file, makeRule(QStringLiteral("local")));
    const Rows rows{
        {1, {{"data1", "Ann Lee"}, {"data2", "Ann"}, {"data3", "Lee"}, {"data4", "B."}, {"data5", "Dr."}}},
        {2, {{"data15", QByteArray("\xFF\xD8picture\xFF\xD9", 11)}}},
        {3, {{"data1", "+1 555 0100"}, {"data2", 2}, {"data3", "Cell"}}},
        {4, {{"data1", "ann@example.org"}, {"data2", 1}, {"data3", "Home"}}},
        {5, {{"data1", "Annie"}}},
        {6, {{"data1", QDateTime(QDate(2012, 5, 17), QTime(0, 0))}, {"data2", 3}, {"data3", "Day"}}},
        {7, {{"data1", qint64(1)}, {"data2", "Friends"}}},
        {8, {{"data1", "ann"}, {"data2", 1}, {"data3", "Chat"}, {"data4", "never"}, {"data5", 4}, {"data6", "Own"}}},
        {9, {{"data1", "A note"}}},
        {10, {{"data1", "Acme"}, {"data4", "Engineer"}, {"data5", "R&D"}, {"data8", "never"}}},
        {11, {{"data1", "Bob"}, {"data2", 2}, {"data3", "Bro"}}},
        {12,
         {{"data1", "1 Main St\nSpringfield"},
          {"data2", 1},
          {"data3", "Home"},
          {"data4", "1 Main St"},
          {"data7", "Springfield"},
          {"data8", "IL"},
          {"data9", "62701"},
          {"data10", "USA"},
          {"data11", "us"}}},
        {13, {{"data1", "https://example.org/"}, {"data2", 1}, {"data3", "Site"}}},
    };
    pim::_Contact first;
    bool merged = true;
    const LocalContactsDb::RowsByType written = store.saveContact(contact(AnnLee, rows), first, merged);
    QVERIFY(!merged);
    // Thirteen rows, one per type, all new.
    QCOMPARE(writtenCount(written), 13);
    const QString before = fullDump(m_file);

    pim::_Contact second;
    // The same built contact, not a read-back one, so its integer codes, date-time and 64-bit
    // group id must match the stored forms column by column.
    const LocalContactsDb::RowsByType again = store.saveContact(contact(AnnLee, rows), second, merged);
    QVERIFY(merged);
    QVERIFY2(again.isEmpty(), qPrintable(QString::number(writtenCount(again))));
    QCOMPARE(fullDump(m_file), before);
    // The date-time is held as ISO text and the group row points at group 1, the forms the second
    // save had to match.
    QCOMPARE(sqliteCli(m_file, QStringLiteral("select data1,data2 from data where type in (6,7) order by type")),
             QStringLiteral("2012-05-17T00:00:00|3\n1|Friends"));
}

void TestContactMerge::outerRollbackUndoesSaves()
{
    LocalContactsDb store(m_file, makeRule(QStringLiteral("local")));
    // An outer transaction opened by the test; the saves inside it must nest rather than commit on
    // their own.
    store.beginTran();
    pim::_Contact stored;
    bool merged = false;
    store.saveContact(contact(QStringLiteral("A"), {{3, {{"data1", "1"}}}}), stored, merged);
    // Contact B brings a group row, so the rollback must also remove the group this save creates.
    store.saveContact(contact(QStringLiteral("B"), {{7, {{"data2", "G"}}}}), stored, merged);
    QCOMPARE(store.db.tranDepth(), 1); // the saves' own commits did not end the run
    store.endTran(false);
    // The store's own count and the raw tables agree that no contact, data row or group is left.
    QCOMPARE(store.count(), qint64(0));
    QCOMPARE(sqliteCli(m_file, QStringLiteral("select count(*) from data")), QStringLiteral("0"));
    QCOMPARE(sqliteCli(m_file, QStringLiteral("select count(*) from contact_group")), QStringLiteral("0"));
}

QTEST_GUILESS_MAIN(TestContactMerge)
#include "tst_contactmerge.moc"
