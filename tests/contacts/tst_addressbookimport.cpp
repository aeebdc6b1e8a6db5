// A backup's address book saved into a local contacts store through the store's merge, twice: the
// reader's rows hold integer codes and leave unset columns out, the store reads texts back, and
// the second import must find every row it already holds.

#include "AddressBookFixture.h"
#include "EntityType.h"
#include "IOSContactsDb.h"
#include "LocalContactsDb.h"
#include "LocalDbCombineRule.h"

#include <QTemporaryDir>
#include <QTest>

namespace {

const QString AllRows = QStringLiteral(
    "select _id,contact_id,type,data1,data2,data3,data4,data5,data6,data7,data8,data9,data10,data11,hex(data15) "
    "from data order by _id");

// Saves every contact; returns the rows written as "type:count" by type, e.g. "3:2 12:1".
QString import(LocalContactsDb& store, const QList<pim::_Contact>& contacts)
{
    QMap<int, int> written;
    for (const pim::_Contact& contact : contacts) {
        pim::_Contact stored;
        bool merged = false;
        const LocalContactsDb::RowsByType rows = store.saveContact(contact, stored, merged);
        for (auto it = rows.cbegin(); it != rows.cend(); ++it) {
            if (!it.value().isEmpty())
                written[it.key()] += int(it.value().size());
        }
    }
    QStringList counts;
    for (auto it = written.cbegin(); it != written.cend(); ++it)
        counts.append(QStringLiteral("%1:%2").arg(it.key()).arg(it.value()));
    return counts.join(QLatin1Char(' '));
}

} // namespace

class TestAddressBookImport : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void secondImportAddsNothing();
    void imRowsMatchOnProtocolCode();
    void namelessCardsStayApart();

private:
    QTemporaryDir m_dir;
    QList<pim::_Contact> m_contacts;
};

void TestAddressBookImport::initTestCase()
{
    QVERIFY(m_dir.isValid());
    const QString folder = m_dir.filePath(QStringLiteral("backup"));
    QVERIFY(abtest::writeAddressBook(folder));
    IOSContactsDb reader{QDir(folder)};
    m_contacts = reader.getContacts();
    QCOMPARE(m_contacts.size(), 16);
}

void TestAddressBookImport::secondImportAddsNothing()
{
    const QString file = m_dir.filePath(QStringLiteral("twice.db"));
    LocalContactsDb store(file, QSharedPointer<AbsContactCombineRule>(new LocalDbCombineRule));
    // Dee's birthday and anniversary fall on one calendar day: dates are told apart by their kind
    // too, so both are kept. The two postal rows below share their text and one stored row.
    QCOMPARE(import(store, m_contacts), QStringLiteral("1:16 2:1 3:10 4:3 5:1 6:9 8:4 9:1 10:2 11:4 12:3 13:4"));
    store.close();

    const QString counts =
        QStringLiteral("select count(*) from contact; select type, count(*) from data group by type");
    const QString countsAfterFirst = abtest::sqliteCli(file, counts);
    const QString rowsAfterFirst = abtest::sqliteCli(file, AllRows);
    QCOMPARE(countsAfterFirst, QStringLiteral("16\n1|16\n2|1\n3|10\n4|3\n5|1\n6|9\n8|4\n9|1\n10|2\n11|4\n12|2\n13|4"));
    // Codes are stored as their decimal text.
    QCOMPARE(abtest::sqliteCli(file, QStringLiteral("select data1, data2, data3 from data where type=4 order by _id")),
             QStringLiteral("em@home.example|1|\nem@work.example|2|\nem@none.example|0|"));

    // Postal rows are keyed on their address text: the two without one (a label only, a country
    // code only) share one stored row, which each rewrites in turn, back to where it was.
    QCOMPARE(import(store, m_contacts), QStringLiteral("12:2"));
    store.close();
    QCOMPARE(abtest::sqliteCli(file, counts), countsAfterFirst);
    QCOMPARE(abtest::sqliteCli(file, AllRows), rowsAfterFirst);
}

void TestAddressBookImport::imRowsMatchOnProtocolCode()
{
    const QString file = m_dir.filePath(QStringLiteral("im.db"));
    LocalContactsDb store(file, QSharedPointer<AbsContactCombineRule>(new LocalDbCombineRule));
    const pim::_Contact ivy = m_contacts.at(13);
    QCOMPARE(ivy.fullName, QStringLiteral("Ivy"));
    QCOMPARE(import(store, {ivy}), QStringLiteral("1:1 8:4"));
    store.close();
    const QString imRows =
        QStringLiteral("select data1, data2, data3, data5, data6 from data where type=8 order by _id");
    const QString stored = QStringLiteral("ivy.s|1||4|\nivy2|2|||skype\nivy3|0|||\nivy4|0|Games|11|");
    QCOMPARE(abtest::sqliteCli(file, imRows), stored);

    QCOMPARE(import(store, {ivy}), QString());
    store.close();
    QCOMPARE(abtest::sqliteCli(file, imRows), stored);

    // The same user name on another service is another account.
    pim::_Contact other = ivy;
    other.entities[pim::ENTITY_IM] = {ivy.entities.value(pim::ENTITY_IM).first()};
    other.entities[pim::ENTITY_IM].first().values.insert(QStringLiteral("data5"), 1);
    QCOMPARE(import(store, {other}), QStringLiteral("8:1"));
    store.close();
    QCOMPARE(abtest::sqliteCli(file, imRows), stored + QStringLiteral("\nivy.s|1||1|"));
}

// A company-only card and two nameless cards (a phone, an e-mail) all have an empty full name: each
// is its own contact, and saving them again finds each one and adds nothing.
void TestAddressBookImport::namelessCardsStayApart()
{
    const QString folder = m_dir.filePath(QStringLiteral("cards"));
    QVERIFY(abtest::writeAddressBook(folder, {QStringLiteral("--people"), QStringLiteral("cards")}));
    const QList<pim::_Contact> cards = IOSContactsDb(QDir(folder)).getContacts();
    QCOMPARE(cards.size(), 4);

    const QString file = m_dir.filePath(QStringLiteral("cards.db"));
    LocalContactsDb store(file, QSharedPointer<AbsContactCombineRule>(new LocalDbCombineRule));
    QCOMPARE(import(store, cards), QStringLiteral("1:4 3:1 4:1 8:1 10:1 12:1"));
    store.close();
    const QString perContact = QStringLiteral(
        "select c._id, c.full_name, group_concat(d.type || ':' || d.data1, ' ') from contact c join data d"
        " on d.contact_id = c._id group by c._id order by c._id");
    QCOMPARE(abtest::sqliteCli(file, perContact),
             QStringLiteral("1||1: 10:Fjord AS\n2||1: 3:+47 22 00 00 00\n3||1: 4:post@example.org\n"
                            "4|健二 山田|1:健二 山田 8:kenji 12:1-2-3 Shiba\nMinato\nJapan"));
    const QString dump = abtest::sqliteCli(file, QStringLiteral(".dump"));
    const QString counts =
        abtest::sqliteCli(file, QStringLiteral("select count(*) from contact; select count(*) from data"));
    QCOMPARE(counts, QStringLiteral("4\n9"));

    QCOMPARE(import(store, cards), QString());
    // The same cards in another order find the same contacts.
    QList<pim::_Contact> reversed(cards.crbegin(), cards.crend());
    QCOMPARE(import(store, reversed), QString());
    store.close();
    QCOMPARE(abtest::sqliteCli(file, QStringLiteral("select count(*) from contact; select count(*) from data")),
             counts);
    QCOMPARE(abtest::sqliteCli(file, QStringLiteral(".dump")), dump);

    // A nameless card that differs from the stored ones is another contact.
    pim::_Contact other = cards.at(1);
    other.entities[pim::ENTITY_PHONE].first().values.insert(QStringLiteral("data1"), QStringLiteral("+47 22 00 00 01"));
    QCOMPARE(import(store, {other}), QStringLiteral("1:1 3:1"));
    store.close();
    QCOMPARE(abtest::sqliteCli(file, QStringLiteral("select count(*) from contact")), QStringLiteral("5"));
}

QTEST_GUILESS_MAIN(TestAddressBookImport)
#include "tst_addressbookimport.moc"
