// The backup address book reader on the generated address books: every person's rows (labels,
// entries, birthdays of every form, values without a label), dates as calendar days whatever the
// zone (the binary runs again under three zones west and east of GMT), the columns the model has
// for country codes, custom IM services and phonetic names, its file names, and bad input.

#include "AddressBookFixture.h"
#include "EntityType.h"
#include "IOSContactsDb.h"

#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <stdexcept>

namespace {

// The name row of a person with only a first name.
QString firstNameOnly(const QString& first)
{
    // Builds the name row for a person who has only a first name: data1 (the full name) and data2
    // both hold the argument, and every other name column is empty text. For example, "Jo" gives
    // "1 data1='Jo' data2='Jo' data3='' data4='' data5='' data6=''". calendarDays also uses it to
    // check the name row that comes before the date rows.
    return QStringLiteral("1 data1='%1' data2='%1' data3='' data4='' data5='' data6=''").arg(first);
}

// Hashes the file's raw bytes, or returns the literal "<unreadable>" when the file cannot be
// opened. A missing book therefore compares equal before and after a read, but the comparison
// fails if the file appears in between.
QByteArray sha1Of(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha1)
                                          : QByteArray("<unreadable>");
}

// Gets the expected file name from the external sha1sum tool rather than from Qt, so the reader's
// names are checked against a separate computation. The text is piped to standard input.
// closeWriteChannel sends end of input; without it sha1sum would wait until the 30 s timeout. Only
// the first space-separated field, the hex digest, is kept. A timeout or a non-zero exit returns
// readable text, which then fails the QCOMPARE.
QString sha1sumOf(const QByteArray& text)
{
    QProcess process;
    process.start(QStringLiteral("sha1sum"), {});
    process.write(text);
    process.closeWriteChannel();
    if (!process.waitForFinished(30000) || process.exitCode() != 0)
        return QStringLiteral("sha1sum failed");
    return QString::fromLatin1(process.readAllStandardOutput()).section(QLatin1Char(' '), 0, 0);
}

} // namespace

// Every slot uses the folders and the contact lists that initTestCase builds once; the data-driven
// tests only index into the cached lists.
class TestIOSContactsDb : public QObject
{
    Q_OBJECT

private slots:
    // Generates two address books under the temporary dir: the default people under "backup",
    // whose path later tests reuse through m_folder, and the "dates" people. Each book is read
    // once here.
    void initTestCase();
    void fileNamesAreBackupIds();
    void persons_data();
    void persons();
    void calendarDays_data();
    void calendarDays();
    void cardsKeepEveryModelColumn_data();
    void cardsKeepEveryModelColumn();
    void orderIdsAndRepeatedReads();
    void withoutImages();
    void badInput_data();
    void badInput();

private:
    // Owns the generated folders for the whole run; they are removed only when the test object is
    // destroyed.
    QTemporaryDir m_dir;
    QString m_folder;
    // Contacts from the default book, in reader order. persons looks a person up at index rowid -
    // 1, so the reader must return people in rowid order.
    QList<pim::_Contact> m_contacts;
    // Contacts from the "dates" book; calendarDays expects exactly 10 of them.
    QList<pim::_Contact> m_dateContacts;
};

void TestIOSContactsDb::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_folder = m_dir.filePath(QStringLiteral("backup"));
    QVERIFY(abtest::writeAddressBook(m_folder));
    IOSContactsDb reader{QDir(m_folder)};
    m_contacts = reader.getContacts();
    const QString dates = m_dir.filePath(QStringLiteral("dates"));
    QVERIFY(abtest::writeAddressBook(dates, {QStringLiteral("--people"), QStringLiteral("dates")}));
    m_dateContacts = IOSContactsDb(QDir(dates)).getContacts();
}

void TestIOSContactsDb::fileNamesAreBackupIds()
{
    // Each expected name is the sha1sum digest of the domain-qualified path of the file inside the
    // backup.
    QCOMPARE(IOSContactsDb::addressBookFileName(), sha1sumOf("HomeDomain-Library/AddressBook/AddressBook.sqlitedb"));
    QCOMPARE(IOSContactsDb::imagesFileName(), sha1sumOf("HomeDomain-Library/AddressBook/AddressBookImages.sqlitedb"));
    // The generator writes its files under the same names, so the fixture and the reader agree on
    // where the book is.
    QVERIFY(QFile::exists(QDir(m_folder).filePath(IOSContactsDb::addressBookFileName())));
    QVERIFY(QFile::exists(QDir(m_folder).filePath(IOSContactsDb::imagesFileName())));
}

// Row types: 1 name, 2 photo, 3 phone, 4 e-mail, 5 nickname, 6 date, 8 IM, 9 note,
// 10 organization, 11 related name, 12 postal, 13 web page. Dates are the UTC day at 00:00.
void TestIOSContactsDb::persons_data()
{
    // rowid is 1-based. Each expected string is one row: the row type, then its data columns. Text
    // is quoted and blobs are hex. Columns that do not appear in a string are absent from that
    // row, as "12 data2=2" shows.
    QTest::addColumn<int>("rowid");
    QTest::addColumn<QString>("fullName");
    QTest::addColumn<QStringList>("rows");

    // The birthday is given as one second into 2001, yet the expected row is the day 2001-01-01 at
    // 00:00: the time of day is dropped. data2=3 marks a birthday in these expectations. The photo
    // blob comes out as data15.
    QTest::newRow("every person column, birthday one second into 2001")
        << 1 << QStringLiteral("Dr. Ann B. Lee Jr.")
        << QStringList{QStringLiteral("1 data1='Dr. Ann B. Lee Jr.' data2='Ann' data3='Lee' data4='B.' data5='Dr.' "
                                      "data6='Jr.'"),
                       QStringLiteral("2 data15=x'ffd8ffd9'"),
                       QStringLiteral("5 data1='Annie'"),
                       QStringLiteral("6 data1='2001-01-01T00:00:00' data2=3"),
                       QStringLiteral("9 data1='Met at the fair'"),
                       QStringLiteral("10 data1='Acme' data4='Engineer' data5='R&D'")};
    // A person with no name parts has a null fullName but still gets a type 1 row with every
    // column empty.
    QTest::newRow("no name still has a name row")
        << 2 << QString() << QStringList{QStringLiteral("1 data1='' data2='' data3='' data4='' data5='' data6=''")};
    // The organization row keeps empty company and department columns next to the job title. The
    // empty picture gives no type 2 row.
    QTest::newRow("job title only, empty picture")
        << 3 << QStringLiteral("Jo")
        << QStringList{firstNameOnly(QStringLiteral("Jo")), QStringLiteral("10 data1='' data4='Engineer' data5=''")};
    // A stored value of zero lands on 2001-01-01, the same day that calendarDays names as the
    // Apple epoch.
    QTest::newRow("birthday zero") << 4 << QStringLiteral("Zed")
                                   << QStringList{firstNameOnly(QStringLiteral("Zed")),
                                                  QStringLiteral("6 data1='2001-01-01T00:00:00' data2=3")};
    // Noon on 15 June 1970 gives that day at 00:00.
    QTest::newRow("birthday in 1970 at noon") << 5 << QStringLiteral("Seventy")
                                              << QStringList{firstNameOnly(QStringLiteral("Seventy")),
                                                             QStringLiteral("6 data1='1970-06-15T00:00:00' data2=3")};
    // Number text written in exponent form is still read as a date.
    QTest::newRow("birthday as real text with exponent")
        << 6 << QStringLiteral("Real")
        << QStringList{firstNameOnly(QStringLiteral("Real")), QStringLiteral("6 data1='2011-01-01T00:00:00' data2=3")};
    // A negative value counts back from 2001 and gives a day before it.
    QTest::newRow("birthday as negative real text")
        << 7 << QStringLiteral("Eve")
        << QStringList{firstNameOnly(QStringLiteral("Eve")), QStringLiteral("6 data1='1999-12-31T00:00:00' data2=3")};
    // Neither empty text nor non-numeric text gives a date row, and the name row is unaffected.
    QTest::newRow("birthday empty text") << 8 << QStringLiteral("Nil")
                                         << QStringList{firstNameOnly(QStringLiteral("Nil"))};
    QTest::newRow("birthday not a number")
        << 9 << QStringLiteral("Notyet") << QStringList{firstNameOnly(QStringLiteral("Notyet"))};
    // Rows keep the source order. With no known code, data2 is 0 and data3 holds the entry's own
    // label, if it has one. Both "_$!<…>!$_" labels are expected verbatim as text with code 0. The
    // rows without any label have no data3 at all.
    QTest::newRow("phone labels, none and a missing one")
        << 10 << QStringLiteral("Phil")
        << QStringList{firstNameOnly(QStringLiteral("Phil")),
                       QStringLiteral("3 data1='(201) 555-0100' data2=2"),
                       QStringLiteral("3 data1='201 555 0101' data2=0"),
                       QStringLiteral("3 data1='555 0102' data2=0 data3='Boat'"),
                       QStringLiteral("3 data1='555 0103' data2=0 data3='_$!<Anniversary>!$_'"),
                       QStringLiteral("3 data1='555 0104' data2=0 data3='_$!<mobile>!$_'"),
                       QStringLiteral("3 data1='555 0105' data2=0"),
                       QStringLiteral("3 data1='555 0106' data2=0"),
                       QStringLiteral("3 data1='555 0107' data2=4"),
                       QStringLiteral("3 data1='555 0108' data2=12")};
    // Codes 1 and 2 pass through; an e-mail without a label gets 0 and no data3.
    QTest::newRow("e-mail labels and none")
        << 11 << QStringLiteral("Em")
        << QStringList{firstNameOnly(QStringLiteral("Em")), QStringLiteral("4 data1='em@home.example' data2=1"),
                       QStringLiteral("4 data1='em@work.example' data2=2"),
                       QStringLiteral("4 data1='em@none.example' data2=0")};
    // The formatted address in data1 joins its lines with a line break, which rowLines prints as
    // \n. An entry with no fields keeps only its code. An entry with only a country code has empty
    // data1, its own label and data11.
    QTest::newRow("postal entries, none, and only a country code")
        << 12 << QStringLiteral("Pat")
        << QStringList{firstNameOnly(QStringLiteral("Pat")),
                       QStringLiteral("12 data1='1 Main St\\nSpringfield, IL 62701\\nUSA' data2=1 data4='1 Main St' "
                                      "data7='Springfield' data8='IL' data9='62701' data10='USA' data11='us'"),
                       QStringLiteral("12 data2=2"), QStringLiteral("12 data1='' data2=0 data3='Cabin' data11='ca'")};
    // The birthday comes first with code 3, then the anniversary with code 1. The remaining dates
    // get code 0: a zero date gives 2001-01-01 and a negative one 2000-12-31. The labelled one
    // keeps "First date" in data3.
    QTest::newRow("birthday before the dates, zero and negative dates")
        << 13 << QStringLiteral("Dee")
        << QStringList{firstNameOnly(QStringLiteral("Dee")), QStringLiteral("6 data1='2001-01-01T00:00:00' data2=3"),
                       QStringLiteral("6 data1='2001-01-01T00:00:00' data2=1"),
                       QStringLiteral("6 data1='2000-12-31T00:00:00' data2=0"),
                       QStringLiteral("6 data1='2011-01-01T00:00:00' data2=0 data3='First date'")};
    // A service whose spelling the model knows gets a code in data5. 'skype' in another spelling
    // is kept as text in data6. An IM entry without a label gets 0, and one with its own label
    // gets data3.
    QTest::newRow("IM services exact (another spelling is a custom service), unlabelled, own label")
        << 14 << QStringLiteral("Ivy")
        << QStringList{firstNameOnly(QStringLiteral("Ivy")), QStringLiteral("8 data1='ivy.s' data2=1 data5=4"),
                       QStringLiteral("8 data1='ivy2' data2=2 data6='skype'"), QStringLiteral("8 data1='ivy3' data2=0"),
                       QStringLiteral("8 data1='ivy4' data2=0 data3='Games' data5=11")};
    // Related names use codes 8 and 14, then own label 'Coach', then 0 with no label. Web pages
    // use codes 1, 4, 5 and 0.
    QTest::newRow("related names and web pages") << 15 << QStringLiteral("Wes")
                                                 << QStringList{firstNameOnly(QStringLiteral("Wes")),
                                                                QStringLiteral("11 data1='Mum' data2=8"),
                                                                QStringLiteral("11 data1='Sam' data2=14"),
                                                                QStringLiteral("11 data1='Kim' data2=0 data3='Coach'"),
                                                                QStringLiteral("11 data1='Lou' data2=0"),
                                                                QStringLiteral("13 data1='http://a.example' data2=1"),
                                                                QStringLiteral("13 data1='http://b.example' data2=4"),
                                                                QStringLiteral("13 data1='http://c.example' data2=5"),
                                                                QStringLiteral("13 data1='http://d.example' data2=0")};
    // The unknown property yields no row; only the phone survives next to the name.
    QTest::newRow("unknown property skipped")
        << 16 << QStringLiteral("Una")
        << QStringList{firstNameOnly(QStringLiteral("Una")), QStringLiteral("3 data1='555 0199' data2=2")};
}

void TestIOSContactsDb::persons()
{
    QFETCH(int, rowid);
    QFETCH(QString, fullName);
    QFETCH(QStringList, rows);
    // Turns a missing person into a test failure rather than an out-of-range at().
    QVERIFY(rowid <= m_contacts.size());
    // rowid is 1-based and the list index is 0-based.
    const pim::_Contact& contact = m_contacts.at(rowid - 1);
    QCOMPARE(contact.fullName, fullName);
    QCOMPARE(abtest::rowLines(contact), rows);
}

// The same calendar day in every zone this binary runs in; an unreadable or NULL date gives no row
// and leaves the rest of the person.
void TestIOSContactsDb::calendarDays_data()
{
    // dates lists only the rows after the name row; calendarDays checks the name row separately.
    QTest::addColumn<int>("rowid");
    QTest::addColumn<QStringList>("dates");

    // Midnight and noon GMT must both land on the same calendar day in every zone the binary runs
    // under.
    QTest::newRow("14 March 1978 at midnight GMT") << 1 << QStringList{"6 data1='1978-03-14T00:00:00' data2=3"};
    QTest::newRow("29 February 2008 at noon GMT") << 2 << QStringList{"6 data1='2008-02-29T00:00:00' data2=3"};
    QTest::newRow("the Unix epoch") << 3 << QStringList{"6 data1='1970-01-01T00:00:00' data2=3"};
    QTest::newRow("the Apple epoch") << 4 << QStringList{"6 data1='2001-01-01T00:00:00' data2=3"};
    QTest::newRow("1955 at noon") << 5 << QStringList{"6 data1='1955-11-05T00:00:00' data2=3"};
    QTest::newRow("31 December 1999 at midnight") << 6 << QStringList{"6 data1='1999-12-31T00:00:00' data2=3"};
    // A leap day before 1970 must survive the conversion.
    QTest::newRow("29 February 1904") << 7 << QStringList{"6 data1='1904-02-29T00:00:00' data2=3"};
    // A NULL birthday leaves the person with only the name row.
    QTest::newRow("NULL birthday") << 8 << QStringList{};
    // Of this person's anniversaries, only the one valid value yields a row.
    QTest::newRow("NULL, empty, unreadable and out-of-range anniversaries")
        << 9 << QStringList{"6 data1='2000-02-29T00:00:00' data2=1"};
    // The rows keep source order: the anniversary, the two epoch days, then a labelled day just
    // after 29 February.
    QTest::newRow("dates of both epochs and around 29 February")
        << 10
        << QStringList{"6 data1='2001-01-01T00:00:00' data2=1", "6 data1='1970-01-01T00:00:00' data2=0",
                       "6 data1='2008-03-01T00:00:00' data2=0 data3='Moved'", "6 data1='1900-02-28T00:00:00' data2=0"};
}

void TestIOSContactsDb::calendarDays()
{
    QFETCH(int, rowid);
    QFETCH(QStringList, dates);
    // Also guards the at() calls below: every rowid from 1 to 10 is in range.
    QCOMPARE(m_dateContacts.size(), 10);
    const QStringList lines = abtest::rowLines(m_dateContacts.at(rowid - 1));
    // The first row must still be the name row built from fullName, so a bad date never displaces
    // or drops it.
    QCOMPARE(lines.first(), firstNameOnly(m_dateContacts.at(rowid - 1).fullName));
    // Compares every row after the name row, in order.
    QCOMPARE(lines.mid(1), dates);
}

void TestIOSContactsDb::cardsKeepEveryModelColumn_data()
{
    // generatorArgs are appended to "--people cards". nameRow is the expected name row of the
    // fourth person.
    QTest::addColumn<QStringList>("generatorArgs");
    QTest::addColumn<QString>("nameRow");
    // When the book has the phonetic columns, they come out as data7 and data8 of the name row.
    QTest::newRow("with phonetic columns")
        << QStringList{}
        << "1 data1='健二 山田' data2='健二' data3='山田' data4='' data5='' data6='' data7='けんじ' data8='やまだ'";
    // Without the two phonetic columns the name row has only six columns, and the read does not
    // fail.
    QTest::newRow("an address book without them")
        << QStringList{"--drop-column", "FirstPhonetic", "--drop-column", "LastPhonetic"}
        << "1 data1='健二 山田' data2='健二' data3='山田' data4='' data5='' data6=''";
}

void TestIOSContactsDb::cardsKeepEveryModelColumn()
{
    QFETCH(QStringList, generatorArgs);
    QFETCH(QString, nameRow);
    QTemporaryDir dir;
    // The same generator call serves both rows; only the dropped columns differ.
    QVERIFY(abtest::writeAddressBook(dir.path(), QStringList{"--people", "cards"} + generatorArgs));
    const QList<pim::_Contact> contacts = IOSContactsDb(QDir(dir.path())).getContacts();
    QCOMPARE(contacts.size(), 4);
    const QString noName = QStringLiteral("1 data1='' data2='' data3='' data4='' data5='' data6=''");
    // The first three cards have no name parts, so their name row is all empty, as with noName.
    QCOMPARE(abtest::rowLines(contacts.at(0)), (QStringList{noName, "10 data1='Fjord AS' data4='' data5=''"}));
    QCOMPARE(abtest::rowLines(contacts.at(1)), (QStringList{noName, "3 data1='+47 22 00 00 00' data2=2"}));
    QCOMPARE(abtest::rowLines(contacts.at(2)), (QStringList{noName, "4 data1='post@example.org' data2=2"}));
    // The fourth card also checks a custom IM service kept as text in data6 and a postal row with
    // a country code. The postal row has no data8 or data9.
    QCOMPARE(abtest::rowLines(contacts.at(3)),
             (QStringList{nameRow, "8 data1='kenji' data2=1 data6='Signal'",
                          "12 data1='1-2-3 Shiba\\nMinato\\nJapan' data2=1 data4='1-2-3 Shiba' data7='Minato' "
                          "data10='Japan' data11='jp'"}));
    // Cards named by a company, phone or e-mail still get a null fullName.
    for (const pim::_Contact& contact : contacts.mid(0, 3))
        QCOMPARE(contact.fullName, QString());
}

void TestIOSContactsDb::orderIdsAndRepeatedReads()
{
    // The reader opens its database lazily: not at construction, but on the first count().
    IOSContactsDb reader{QDir(m_folder)};
    QVERIFY(!reader.isOpen());
    // The default book holds 16 people.
    QCOMPARE(reader.count(), qint64(16));
    QVERIFY(reader.isOpen());
    // Two reads from one reader must give the same result: a second getContacts starts afresh
    // rather than continuing or appending.
    const QList<pim::_Contact> first = reader.getContacts();
    const QList<pim::_Contact> second = reader.getContacts();
    QCOMPARE(first.size(), 16);
    QCOMPARE(second.size(), first.size());
    for (qsizetype i = 0; i < first.size(); ++i) {
        // Contacts from the backup carry id 0 and an empty srcId.
        QCOMPARE(first.at(i).id, qint64(0));
        QVERIFY(first.at(i).srcId.isEmpty());
        QCOMPARE(abtest::rowLines(second.at(i)), abtest::rowLines(first.at(i)));
        QCOMPARE(second.at(i).fullName, first.at(i).fullName);
    }
}

// The book is generated without its images file. Every person is still read, no photo entity
// appears, and the first person keeps its single event row, so a missing images file costs only
// photos.
void TestIOSContactsDb::withoutImages()
{
    QTemporaryDir dir;
    QVERIFY(abtest::writeAddressBook(dir.path(), {QStringLiteral("--no-images")}));
    IOSContactsDb reader{QDir(dir.path())};
    const QList<pim::_Contact> contacts = reader.getContacts();
    QCOMPARE(contacts.size(), m_contacts.size());
    for (const pim::_Contact& contact : contacts)
        QVERIFY(!contact.entities.contains(pim::ENTITY_PHOTO));
    QCOMPARE(contacts.first().entities.value(pim::ENTITY_EVENT).size(), 1);
}

void TestIOSContactsDb::badInput_data()
{
    QTest::addColumn<QStringList>("generatorArgs"); // empty: nothing generated
    QTest::addColumn<QByteArray>("bookBytes");      // written as the address book when not empty
    QTest::addColumn<QString>("error");
    QTest::addColumn<bool>("opens"); // the address book opens, so count() works

    // Nothing is generated, so the folder stays empty.
    QTest::newRow("no address book file")
        << QStringList() << QByteArray() << QStringLiteral("Cannot find AddressBook.sqlitedb") << false;
    // The generated book file is removed afterwards, leaving only the images file.
    QTest::newRow("images file only") << QStringList{QStringLiteral("--omit"), QStringLiteral("ABPerson")}
                                      << QByteArray("delete") << QStringLiteral("Cannot find AddressBook.sqlitedb")
                                      << false;
    // vCard text written as the book is rejected by SQLite. The book never opens, so count()
    // throws as well.
    QTest::newRow("not a database") << QStringList() << QByteArray("BEGIN:VCARD\nFN:Ann\nEND:VCARD\n")
                                    << QStringLiteral("file is not a database") << false;
    // The missing table fails getContacts, but the person table still answers count().
    QTest::newRow("no multi-value table") << QStringList{QStringLiteral("--omit"), QStringLiteral("ABMultiValue")}
                                          << QByteArray() << QStringLiteral("no such table: abmultivalue") << true;
    QTest::newRow("no label table") << QStringList{QStringLiteral("--omit"), QStringLiteral("ABMultiValueLabel")}
                                    << QByteArray() << QStringLiteral("no such table: abmultivaluelabel") << true;
    // The error comes partway through the people, yet the caller's list must still be left
    // untouched.
    QTest::newRow("no entry key table, failing at the twelfth person")
        << QStringList{QStringLiteral("--omit"), QStringLiteral("ABMultiValueEntryKey")} << QByteArray()
        << QStringLiteral("no such table: abmultivalueentrykey") << true;
    QTest::newRow("no nickname column") << QStringList{QStringLiteral("--drop-column"), QStringLiteral("Nickname")}
                                        << QByteArray() << QStringLiteral("no such column: nickname") << true;
}

void TestIOSContactsDb::badInput()
{
    QFETCH(QStringList, generatorArgs);
    QFETCH(QByteArray, bookBytes);
    QFETCH(QString, error);
    QFETCH(bool, opens);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Computed even when nothing is generated, because sha1Of and the write below use it.
    const QString book = QDir(dir.path()).filePath(IOSContactsDb::addressBookFileName());
    if (!generatorArgs.isEmpty())
        QVERIFY(abtest::writeAddressBook(dir.path(), generatorArgs));
    // "delete" in bookBytes is a marker that removes the generated book; it is never written as
    // data.
    if (bookBytes == "delete") {
        QVERIFY(QFile::remove(book));
    } else if (!bookBytes.isEmpty()) {
        QFile file(book);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bookBytes);
    }
    // The folder listing and the book's digest are taken before the reader exists, so the last two
    // checks cover everything the reader does.
    const QStringList before = QDir(dir.path()).entryList(QDir::Files, QDir::Name);
    const QByteArray digest = sha1Of(book);

    IOSContactsDb reader{QDir(dir.path())};
    // The second attempt checks that the same reader fails again with the same error rather than
    // succeeding or changing state.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // The marker survives only if getContacts throws before the assignment, which shows that a
        // failure hands back no partial list.
        QList<pim::_Contact> contacts{pim::_Contact(7, QStringLiteral("untouched"), QStringLiteral("x"))};
        try {
            contacts = reader.getContacts();
            QFAIL("no error");
        } catch (const std::runtime_error& e) {
            // The message is matched by substring, and the full text is printed when it does not
            // match.
            QVERIFY2(QString::fromUtf8(e.what()).contains(error), e.what());
        }
        QCOMPARE(contacts.size(), 1);
        QCOMPARE(contacts.first().srcId, QStringLiteral("untouched"));
    }
    // count() works whenever the book itself opens, even when reading the people failed.
    if (opens)
        QCOMPARE(reader.count(), qint64(16));
    else
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, reader.count());
    // The reader creates or removes no file in the folder and leaves the book's bytes unchanged.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files, QDir::Name), before);
    QCOMPARE(sha1Of(book), digest);
}

QTEST_GUILESS_MAIN(TestIOSContactsDb)
#include "tst_ioscontactsdb.moc"
