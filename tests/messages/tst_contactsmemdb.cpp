// The number-to-contact index: when it is rebuilt, what it holds, its time stamps, lookups and
// display names, and that a failed build leaves no file.

#include "IOSContactsMemDb.h"
#include "MessageTestUtil.h"

#include <CountryLibDb.h>
#include <E164Key.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

const qint64 kT = 1700000000;

// Sets both the access and the modification time (the two entries of times, in that order) to the
// same whole second, so stat's %Y reads back exactly that value.
void setTime(const QString& path, qint64 seconds)
{
    struct timespec times[2] = {{time_t(seconds), 0}, {time_t(seconds), 0}};
    QVERIFY(utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0);
}

// The modification time as stat reports it. (Reading the index moves its access time on, so
// only the modification time can be checked once the index has been opened.)
QString statTimes(const QString& path)
{
    QProcess process;
    // %Y prints the modification time as whole seconds, so the result compares directly with
    // QString::number of a qint64. If stat cannot run or fails, the result is an empty string and
    // every comparison with it fails.
    process.start(QStringLiteral("stat"), {QStringLiteral("-c"), QStringLiteral("%Y"), path});
    process.waitForFinished(10000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

QString bookPath(const QString& folder)
{
    // The generated address book sits deep under the folder; the -wal file checked by timeRule is
    // this path with "-wal" appended.
    return QDir(folder).absoluteFilePath(
        QStringLiteral("file-relay/var/mobile/Library/AddressBook/AddressBook.sqlitedb"));
}

// An index that only this test could have written: one person under a marker number, stamped
// with the key version and the home country (ISO code; null: an index from before countries were
// recorded) it claims to hold.
void writeMarkerIndex(const QString& folder, qint64 time, int keyVersion = kE164KeyVersion,
                      const QString& country = QStringLiteral("US"))
{
    // The same file that IOSContactsMemDb reports as indexPath(): noAddressBook reads this
    // marker's time back through index.indexPath(), and failedBuildLeavesNoFile matches it with
    // "ct-phone*".
    const QString path = QDir(folder).absoluteFilePath(QStringLiteral("ct-phone.db"));
    // Only the marker row (rowid 9, number "+marker") is in it, so finding "+marker" proves the
    // old file was kept and finding a generated number proves a rebuild. user_version carries
    // keyVersion; passing 0 leaves it at SQLite's default.
    QString sql = QStringLiteral("CREATE TABLE person(rowid INTEGER PRIMARY KEY, first TEXT, last TEXT, "
                                 "middle TEXT, photo BLOB); CREATE TABLE tel(person_id INTEGER, number "
                                 "TEXT); insert into person values(9,'Marker','','',null); "
                                 "insert into tel values(9,'+marker'); pragma user_version=%1;")
                      .arg(keyVersion);
    // A null country leaves out the home_country table entirely, while an empty but non-null one
    // writes a row with sn ''. The otherCountryRebuilds rows use QString() and "" to tell these
    // two cases apart.
    if (!country.isNull())
        sql +=
            QStringLiteral("CREATE TABLE home_country(sn TEXT); insert into home_country values('%1');").arg(country);
    // The sqlite3 helper's output is expected to be empty when the statements succeed.
    QCOMPARE(msgtest::sqlite3(path, sql), QString());
    // Stamped after writing, because the write itself moves the modification time to now.
    setTime(path, time);
}

// Adds a person with one phone number or e-mail address, as the user typed it, to the generated
// address book.
QString addPerson(const QString& folder, int rowid, const QString& first, const QString& number)
{
    // The multi-value row gets UID 1000 + rowid and property 4 when the value contains '@',
    // otherwise 3. For example, rowid 100, "Grace", "020 7946 0958" gives UID 1100 and property 3.
    // The arg calls fill %1 to %5 in order, and the helper's output is returned so callers can
    // require it to be empty.
    return msgtest::sqlite3(bookPath(folder),
                            QStringLiteral("insert into ABPerson(ROWID, First, Last) values(%1, '%2', '');"
                                           "insert into ABMultiValue(UID, record_id, property, identifier, value)"
                                           " values(%3, %1, %5, 0, '%4');")
                                .arg(rowid)
                                .arg(first)
                                .arg(1000 + rowid)
                                .arg(number)
                                .arg(number.contains(QLatin1Char('@')) ? 4 : 3));
}

} // namespace

class TestContactsMemDb : public QObject
{
    Q_OBJECT

private slots:
    // Rule under test: the index is rebuilt only when its modification time is older than the
    // source's. The source is the -wal file's time when one exists, otherwise the book's. So the
    // "wal time wins" row keeps the index (wal kT equals index kT) although the book, at kT + 100,
    // is newer.
    void timeRule_data()
    {
        QTest::addColumn<qint64>("bookTime");
        QTest::addColumn<qint64>("walTime"); // 0: no -wal file
        QTest::addColumn<qint64>("indexTime");
        QTest::addColumn<bool>("rebuilt");
        QTest::newRow("equal times, no rebuild") << kT << 0LL << kT << false;
        QTest::newRow("one second older rebuilds") << kT << 0LL << kT - 1 << true;
        QTest::newRow("newer index, no rebuild") << kT << 0LL << kT + 50 << false;
        QTest::newRow("wal time wins over a newer book") << kT + 100 << kT << kT << false;
        QTest::newRow("wal newer than the index rebuilds") << kT - 100 << kT << kT - 1 << true;
    }
    void timeRule()
    {
        QFETCH(qint64, bookTime);
        QFETCH(qint64, walTime);
        QFETCH(qint64, indexTime);
        QFETCH(bool, rebuilt);
        QTemporaryDir dir;
        // The generated book holds Ann under +12015550100; this number is found only in a rebuilt
        // index, never in the marker.
        QVERIFY(msgtest::generate(dir.path(), {QStringLiteral("--addressbook")}));
        // The generator's own write time is replaced with the row's bookTime.
        setTime(bookPath(dir.path()), bookTime);
        // An empty -wal file is enough: only its time matters here.
        if (walTime) {
            QFile wal(bookPath(dir.path()) + QStringLiteral("-wal"));
            QVERIFY(wal.open(QIODevice::WriteOnly));
            wal.close();
            setTime(wal.fileName(), walTime);
        }
        // Written last, with its own explicit time, so the file system's current time plays no
        // part in the comparison.
        writeMarkerIndex(dir.path(), indexTime);

        // "310" is the home mobile country code; contents shows it stamps the index as US.
        IOSContactsMemDb index(QDir(dir.path()), QStringLiteral("310"));
        index.open();
        QVERIFY(index.isOpen());
        // The marker survives only when the index was kept, and the generated number (next line)
        // appears only when it was rebuilt.
        QCOMPARE(index.lookup(QStringLiteral("+marker")).first.isEmpty(), rebuilt);
        QCOMPARE(index.lookup(QStringLiteral("+12015550100")).first.isEmpty(), !rebuilt);
        // The time a rebuilt index must carry: the -wal file's when present, otherwise the book's.
        const qint64 source = walTime ? walTime : bookTime;
        // A rebuilt index is stamped with the source's modification time rather than the build
        // time, so later runs compare equal. A kept index keeps its own time.
        QCOMPARE(statTimes(index.indexPath()),
                 rebuilt ? QStringLiteral("%1").arg(source) : QStringLiteral("%1").arg(indexTime));
        // Read-only once open.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, index.executeThrow(Sqlite3Sql("delete from person")));

        // The next object on the same folder finds the index current.
        if (rebuilt) {
            // A second object on the same folder still sees the source's time on the index.
            IOSContactsMemDb again(QDir(dir.path()), QStringLiteral("310"));
            again.open();
            QCOMPARE(statTimes(again.indexPath()), QStringLiteral("%1").arg(source));
        }
    }

    // Any key-version stamp other than kE164KeyVersion forces a rebuild, whether older, newer, or
    // 0 (an index whose user_version was never set).
    void otherKeysRebuild_data()
    {
        QTest::addColumn<int>("keyVersion");
        QTest::addColumn<bool>("rebuilt");
        QTest::newRow("current keys kept") << kE164KeyVersion << false;
        QTest::newRow("index from before the stamp rebuilt") << 0 << true;
        QTest::newRow("older keys rebuilt") << kE164KeyVersion - 1 << true;
        QTest::newRow("newer keys rebuilt") << kE164KeyVersion + 1 << true;
    }
    void otherKeysRebuild()
    {
        QFETCH(int, keyVersion);
        QFETCH(bool, rebuilt);
        QTemporaryDir dir;
        QVERIFY(msgtest::generate(dir.path(), {QStringLiteral("--addressbook")}));
        setTime(bookPath(dir.path()), kT);
        writeMarkerIndex(dir.path(), kT + 50, keyVersion); // newer than the book: only the stamp decides
        IOSContactsMemDb index(QDir(dir.path()), QStringLiteral("310"));
        index.open();
        QCOMPARE(index.lookup(QStringLiteral("+marker")).first.isEmpty(), rebuilt);
        QCOMPARE(index.lookup(QStringLiteral("+12015550100")).first.isEmpty(), !rebuilt);
        // A rebuilt index carries the current key version; a kept one keeps the version it was
        // written with.
        QCOMPARE(msgtest::sqlite3(index.indexPath(), QStringLiteral("pragma user_version")),
                 QString::number(rebuilt ? kE164KeyVersion : keyVersion));
        // Rebuilt: stamped with the book's kT. Kept: the marker's own kT + 50.
        QCOMPARE(statTimes(index.indexPath()), QString::number(rebuilt ? kT : kT + 50));

        // A rebuilt index is current for the next object.
        IOSContactsMemDb again(QDir(dir.path()), QStringLiteral("310"));
        again.open();
        // A rebuild finds the generated number again from the index the first object left; a kept
        // marker index still lacks it.
        QCOMPARE(again.lookup(QStringLiteral("+12015550100")).first.isEmpty(), !rebuilt);
    }

    // National numbers read in another country give other keys: an index built for one home
    // country (or none) is rebuilt when asked for another, not for another code of the same one.
    void otherCountryRebuilds_data()
    {
        QTest::addColumn<QString>("builtFor"); // ISO code stamped; null: no stamp
        QTest::addColumn<QString>("homeMcc");
        QTest::addColumn<QString>("homeSn"); // given to setHomeSn
        QTest::addColumn<bool>("rebuilt");
        QTest::addColumn<QString>("stamp"); // afterwards
        // Each row gives the stamp already in the index, the mobile country code, the ISO code
        // passed to setHomeSn, whether a rebuild follows, and the home_country value afterwards.
        // Codes of one country (310, 311) count as equal.
        QTest::newRow("same country kept") << "US"
                                           << "310"
                                           << "" << false << "US";
        QTest::newRow("another code of the same country kept") << "US"
                                                               << "311"
                                                               << "" << false << "US";
        // An empty but present stamp differs from US, so the index is rebuilt.
        QTest::newRow("built without a country, asked for one") << ""
                                                                << "310"
                                                                << "" << true << "US";
        // An empty mobile country code with no ISO code asks for no country, and a rebuild stores
        // an empty stamp.
        QTest::newRow("built for a country, asked for none") << "US"
                                                             << ""
                                                             << "" << true << "";
        QTest::newRow("none asked again kept") << ""
                                               << ""
                                               << "" << false << "";
        // No home_country table at all is treated as a mismatch even with the country requested.
        QTest::newRow("index from before countries were recorded") << QString() << "310"
                                                                   << "" << true << "US";
        // "mg" given to setHomeSn overrides mobile country code 310, and the stamp is stored
        // upper-case as "MG".
        QTest::newRow("ISO code wins over the mobile country code") << "US"
                                                                    << "310"
                                                                    << "mg" << true << "MG";
        QTest::newRow("ISO code of the stamped country kept") << "MG"
                                                              << ""
                                                              << "mg" << false << "MG";
        // An ISO code the country library does not know is ignored, leaving US from 310, which
        // matches the stamp.
        QTest::newRow("unknown ISO code leaves the mobile country code's") << "US"
                                                                           << "310"
                                                                           << "zz" << false << "US";
    }
    void otherCountryRebuilds()
    {
        QFETCH(QString, builtFor);
        QFETCH(QString, homeMcc);
        QFETCH(QString, homeSn);
        QFETCH(bool, rebuilt);
        QFETCH(QString, stamp);
        QTemporaryDir dir;
        QVERIFY(msgtest::generate(dir.path(), {QStringLiteral("--addressbook")}));
        setTime(bookPath(dir.path()), kT);
        writeMarkerIndex(dir.path(), kT + 50, kE164KeyVersion, builtFor); // newer than the book
        IOSContactsMemDb index(QDir(dir.path()), homeMcc);
        // The country is fixed before open(), so the first open already builds for it.
        index.setHomeSn(homeSn);
        index.open();
        QCOMPARE(index.lookup(QStringLiteral("+marker")).first.isEmpty(), rebuilt);
        // The stamp's text after open: the upper-cased ISO code, or empty for no country.
        QCOMPARE(msgtest::sqlite3(index.indexPath(), QStringLiteral("select sn from home_country")), stamp);
        QCOMPARE(statTimes(index.indexPath()), QString::number(rebuilt ? kT : kT + 50));

        // Current for the next object asked for the same country.
        IOSContactsMemDb again(QDir(dir.path()), homeMcc);
        again.setHomeSn(homeSn);
        again.open();
        // The second object, asked for the same country, finds the stamp matching and reuses the
        // index, so the marker answer is unchanged.
        QCOMPARE(again.lookup(QStringLiteral("+marker")).first.isEmpty(), rebuilt);
    }

    // One index object asked for another country after it was opened: closed, and rebuilt for
    // that country at the next open, where a number written nationally finds its person.
    void nationalNumberFollowsTheCountry()
    {
        QTemporaryDir dir;
        QVERIFY(msgtest::generate(dir.path(), {QStringLiteral("--national"), QStringLiteral("mg")}));
        // No mobile country code: the first lookup opens and builds an index with no home country.
        IOSContactsMemDb index(QDir(dir.path()), QString());
        // lookup() opens the index on demand; without a country this number written nationally in
        // the book has no canonical key.
        QVERIFY(index.lookup(QStringLiteral("+261340433511")).first.isEmpty());
        QCOMPARE(index.lookup(QStringLiteral("+261342012345")).first, QStringLiteral("Naina"));
        index.setHomeSn(QStringLiteral("mg"));
        // Changing the country on an open object closes it instead of serving keys built for the
        // old one.
        QVERIFY(!index.isOpen());
        // This lookup reopens the index and rebuilds it for MG, so the national number now finds
        // its person.
        QCOMPARE(index.lookup(QStringLiteral("+261340433511")).first, QStringLiteral("Hery"));
        QCOMPARE(index.lookup(QStringLiteral("+261342012345")).first, QStringLiteral("Naina"));
        // A number not in the book still gives an empty name after the rebuild.
        QVERIFY(index.lookup(QStringLiteral("+261349876543")).first.isEmpty());
        QCOMPARE(msgtest::sqlite3(index.indexPath(), QStringLiteral("select sn from home_country")),
                 QStringLiteral("MG"));
    }

    // The reader canonicalises a message's handle with the same country library as the index its
    // address-book numbers, so differently written numbers of one person meet.
    void handlesFindPeople_data()
    {
        QTest::addColumn<QString>("homeMcc");
        QTest::addColumn<QStringList>("book");    // first name, number as typed; pairs
        QTest::addColumn<QStringList>("handles"); // handle id, expected first name; pairs
        // Each row names the home mobile country code, then first-name/number pairs for the book,
        // then handle/expected-name pairs. Every form of one number must canonicalise to the same
        // key as the book entry.
        QTest::newRow("GB landline written nationally")
            << "234" << QStringList{"Grace", "020 7946 0958"}
            << QStringList{"+44 20 7946 0958", "Grace", "+442079460958", "Grace", "00442079460958", "Grace"};
        // The national landline "0371 …" and the mobile "+39 371 …" must stay two distinct keys.
        // So "0371123456" finds Lodi while "371123456" finds Mobile.
        QTest::newRow("Italian landline and mobile stay apart")
            << "222" << QStringList{"Lodi", "0371 123456", "Mobile", "+39 371 123456"}
            << QStringList{"+390371123456", "Lodi",   "0371123456",   "Lodi",
                           "371123456",     "Mobile", "+39371123456", "Mobile"};
        QTest::newRow("German mobile, national and with 0049")
            << "262" << QStringList{"Jonas", "0170 1234567"}
            << QStringList{"+491701234567", "Jonas", "0049 170 1234567", "Jonas", "01701234567", "Jonas"};
        // The book number carries the exit prefix 0011 rather than a +, and must still reach the
        // +44 key.
        QTest::newRow("Australian contact dialled from abroad")
            << "505" << QStringList{"Olivia", "0011 44 7400 123456"} << QStringList{"+447400123456", "Olivia"};
        // An iMessage handle that is an e-mail address, in another letter case and Unicode form.
        QTest::newRow("e-mail address, case and composition differ")
            << "234" << QStringList{"Zo\u00eb", "Zoe\u0308@Example.org"}
            << QStringList{"zo\u00eb@example.org",  "Zo\u00eb", "ZO\u00cb@EXAMPLE.ORG", "Zo\u00eb",
                           "zoe\u0308@example.org", "Zo\u00eb"};
    }
    void handlesFindPeople()
    {
        QFETCH(QString, homeMcc);
        QFETCH(QStringList, book);
        QFETCH(QStringList, handles);
        QTemporaryDir dir;
        QVERIFY(msgtest::generate(dir.path(), {QStringLiteral("--addressbook")}));
        // People get rowids 100, 102, …, since i steps by 2. In the Italian row, Lodi is 100 and
        // Mobile is 102, clear of the generated people.
        for (int i = 0; i + 1 < book.size(); i += 2)
            QCOMPARE(addPerson(dir.path(), 100 + i, book.at(i), book.at(i + 1)), QString());
        IOSContactsMemDb index(QDir(dir.path()), homeMcc);
        // Built with the same mobile country code as the index, so handle keys and book keys come
        // from one canonicalisation.
        CountryLibDb countries(homeMcc);
        for (int i = 0; i + 1 < handles.size(); i += 2) {
            const QString key = CountryLibDb::normalizeAddress(countries.database(), handles.at(i));
            // On failure the message shows the raw handle and the key it produced.
            QVERIFY2(index.lookup(key).first == handles.at(i + 1),
                     qPrintable(handles.at(i) + QStringLiteral(" -> ") + key));
        }
    }

    void noAddressBook()
    {
        QTemporaryDir dir;
        // No generate call: the folder has no address book.
        IOSContactsMemDb index(QDir(dir.path()), QStringLiteral("310"));
        // Without a book, open() neither throws nor opens, and writes no index file.
        index.open();
        QVERIFY(!index.isOpen());
        QVERIFY(!QFile::exists(index.indexPath()));
        // An older index is neither read nor touched.
        writeMarkerIndex(dir.path(), kT);
        // Even with an index file present, the missing book keeps the object closed. The file's
        // modification time shows it was neither rebuilt nor rewritten.
        index.open();
        QVERIFY(!index.isOpen());
        QCOMPARE(statTimes(index.indexPath()), QStringLiteral("%1").arg(kT));
    }

    void contents()
    {
        QTemporaryDir dir;
        QVERIFY(msgtest::generate(dir.path(), {QStringLiteral("--addressbook")}));
        IOSContactsMemDb index(QDir(dir.path()), QStringLiteral("310"));
        // lookup() opens the index on demand; no open() call is needed first.
        const _ContactLookup ann = index.lookup(QStringLiteral("+12015550100"));
        QCOMPARE(ann.first, QStringLiteral("Ann"));
        QCOMPARE(ann.last, QStringLiteral("Lee"));
        // The middle name comes back as stored, two spaces, not trimmed; trimming happens only in
        // contactDisplayName.
        QCOMPARE(ann.middle, QStringLiteral("  "));
        // Two thumbnails for one person: the last one read stays.
        QCOMPARE(ann.photo, QByteArray("\x02\x02"));
        // This number's person has no photo but does have a first or a last name.
        QVERIFY(index.lookup(QStringLiteral("+12015550101")).photo.isEmpty());
        QVERIFY(!index.lookup(QStringLiteral("+12015550101")).first.isEmpty() ||
                !index.lookup(QStringLiteral("+12015550101")).last.isEmpty());
        // Canonical numbers and e-mail addresses are indexed; numbers as typed are not.
        QVERIFY(index.lookup(QStringLiteral("(201) 555-0100")).first.isEmpty());
        QVERIFY(index.lookup(QStringLiteral("2015550100")).first.isEmpty());
        QCOMPARE(index.lookup(QStringLiteral("ann@example.com")).first, QStringLiteral("Ann"));
        // Person 1 has a number and an e-mail address. Persons 2 and 3 share +12015550101, and
        // both rows are kept because uniqueness is per person and number, not per number.
        QCOMPARE(msgtest::sqlite3(index.indexPath(),
                                  QStringLiteral("select person_id || ':' || number from tel order by 1")),
                 QStringLiteral("1:+12015550100\n1:ann@example.com\n2:+12015550101\n3:+12015550101"));
        // The exact schema text, in sqlite3's .schema output, including the index on tel(number)
        // and the home_country table.
        QCOMPARE(
            msgtest::sqlite3(index.indexPath(), QStringLiteral(".schema")),
            QStringLiteral("CREATE TABLE person(  rowid INTEGER PRIMARY KEY,  first TEXT,  last TEXT,  middle TEXT,  "
                           "photo BLOB);\nCREATE TABLE tel(  person_id INTEGER,  number TEXT,  UNIQUE(person_id, "
                           "number));\nCREATE INDEX index_tel_number on tel(number);\n"
                           "CREATE TABLE home_country(sn TEXT);"));
        QCOMPARE(msgtest::sqlite3(index.indexPath(), QStringLiteral("select sn from home_country")),
                 QStringLiteral("US"));
    }

    // Each row leaves one source table out of the generated book, so the build fails partway.
    void failedBuildLeavesNoFile_data()
    {
        QTest::addColumn<QString>("omit");
        QTest::addColumn<bool>("olderIndex");
        QTest::newRow("no multi-value table") << "ABMultiValue" << false;
        QTest::newRow("no person table, older index present") << "ABPerson" << true;
    }
    void failedBuildLeavesNoFile()
    {
        QFETCH(QString, omit);
        QFETCH(bool, olderIndex);
        QTemporaryDir dir;
        // --omit drops the named table from the generated book.
        QVERIFY(msgtest::generate(dir.path(), {QStringLiteral("--addressbook"), QStringLiteral("--omit"), omit}));
        // In the second row an index already exists before the failed build; the listing below
        // shows it is gone afterwards too.
        if (olderIndex)
            writeMarkerIndex(dir.path(), kT - 1000);
        IOSContactsMemDb index(QDir(dir.path()), QStringLiteral("310"));
        // A build failure reaches the caller as std::runtime_error, and the object stays closed.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, index.open());
        QVERIFY(!index.isOpen());
        // No file starting with ct-phone remains, hidden ones included, so no partial index or
        // sibling file is left behind.
        QCOMPARE(QDir(dir.path()).entryList({QStringLiteral("ct-phone*")}, QDir::Files | QDir::Hidden), QStringList());
        // Still failing, and still building afresh rather than trusting a half-made file.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, index.open());
    }

    void displayName_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("middle");
        QTest::addColumn<QString>("last");
        QTest::addColumn<QString>("expected");
        // Every part is trimmed, empty parts are skipped, and the rest are joined with single
        // spaces as first, middle, last. For example, "Ann", "  ", " Lee " gives "Ann Lee".
        QTest::newRow("blank middle, padded last") << "Ann"
                                                   << "  "
                                                   << " Lee "
                                                   << "Ann Lee";
        QTest::newRow("last only") << ""
                                   << ""
                                   << "Lee"
                                   << "Lee";
        QTest::newRow("all three") << "Ann"
                                   << "B."
                                   << "Lee"
                                   << "Ann B. Lee";
        QTest::newRow("first untrimmed inside") << " Ann"
                                                << ""
                                                << ""
                                                << "Ann";
        QTest::newRow("empty") << ""
                               << ""
                               << ""
                               << "";
    }
    void displayName()
    {
        QFETCH(QString, first);
        QFETCH(QString, middle);
        QFETCH(QString, last);
        QFETCH(QString, expected);
        // The last member, the photo, is empty; the name alone decides the result.
        QCOMPARE(contactDisplayName(_ContactLookup{first, middle, last, {}}), expected);
    }
};

// Runs the tests without a GUI application object.
QTEST_GUILESS_MAIN(TestContactsMemDb)
#include "tst_contactsmemdb.moc"
