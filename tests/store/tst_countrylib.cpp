// The country library on a small country database holding the IN and AS rows of the documented
// example (and one foreign row with a broken pattern), placed in the data folder before the
// first open. This binary has no ":res/countries.db", so it also shows the missing resource.

#include "CountryLibDb.h"

#include <DataFolders.h>
#include <TestEnvironment.h>

#include <QFile>
#include <QTest>

#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// Script for writeDatabase: the countries table keyed by the two-letter sn, and the mmc_sn table
// mapping a three-digit code to an sn, with rows for IN, AS and ZZ. Each doubled backslash in the
// C++ literal becomes one, so IN's r1 is [7-9]\d{9}. ZZ's r1 "[7-9" has no closing bracket, which
// brokenPattern relies on. The codes 404 and 405 both lead to IN, 544 leads to AS and 999 leads to
// ZZ.
const char kFixture[] =
    "create table countries (sn CHAR(2) PRIMARY KEY, ln TEXT, pnum TEXT, mmc TEXT, numc TEXT, u2 TEXT,"
    " r1 TEXT, r2 TEXT, r3 TEXT, r4 TEXT, mnc_rx TEXT, n TEXT);"
    "create index index_countries_pnum on countries(pnum);"
    "create table mmc_sn (mmc CHAR(3) PRIMARY KEY, sn CHAR(2));"
    "create index index_mmc_sn on mmc_sn(sn);"
    "insert into countries values ('IN','India','91','404,405','10','0','[7-9]\\d{9}','','','','00','India');"
    "insert into countries values ('AS','American Samoa','1','544','10','0,1','684[2-9]\\d{6}','','','','011',"
    " 'American Samoa');"
    "insert into countries values ('ZZ','Broken','77','999','10','0','[7-9','','','','00','Broken');"
    "insert into mmc_sn values ('404','IN'), ('405','IN'), ('544','AS'), ('999','ZZ');";

// Where the library is expected to find countries.db. missingResource asserts that the file is
// absent before the first open, then writes the fixture there for every later slot.
QString countriesPath()
{
    return dataDir().filePath(QStringLiteral("countries.db"));
}

// Removes any earlier file first, so the script's create table statements run on a new database
// instead of failing on existing tables. A non-zero result from exec throws runtime_error carrying
// the SQL error text, which ends the calling test.
void writeDatabase(const QString& path, const char* script)
{
    QFile::remove(path);
    Sqlite3DB db;
    db.openThrow(path, 6);
    QString error;
    if (db.exec(QString::fromLatin1(script), error) != 0)
        throw std::runtime_error(error.toStdString());
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened reads as an empty array, the same as an empty file, so
    // foreignFile can save and compare bytes without checking first whether the file exists.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// QTest runs the private slots in their declared order, and that order matters here.
// missingResource must come first because it is the only slot that writes the fixture, and
// foreignFile writes the fixture back after each of its rows.
class TestCountryLib : public QObject
{
    Q_OBJECT

private slots:
    void missingResource();
    void homeCountry();
    void normalizeAddress_data();
    void normalizeAddress();
    void isMobileNumber_data();
    void isMobileNumber();
    void unknownHome_data();
    void unknownHome();
    void lookups();
    void secondOpenDoesNothing();
    void brokenPattern();
    void readersInThreads();
    void foreignFile_data();
    void foreignFile();
};

// With neither the data-folder file nor the ":res/countries.db" resource present, homeCountry must
// throw runtime_error with this exact text. Calling it twice shows that a failed open is not
// remembered as a success. The existence checks before and after show that the failure leaves no
// file behind.
void TestCountryLib::missingResource()
{
    QVERIFY(!QFile::exists(countriesPath()));
    // Constructed outside the try block, so the constructor itself is expected not to open
    // anything; the error must come from homeCountry.
    CountryLibDb library(QStringLiteral("404"));
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            library.homeCountry();
            QFAIL("no error");
        } catch (const std::runtime_error& error) {
            QCOMPARE(QString::fromUtf8(error.what()), QStringLiteral("can not find :res/countries.db."));
        }
    }
    QVERIFY(!QFile::exists(countriesPath()));
    // Every later test reads the fixture.
    writeDatabase(countriesPath(), kFixture);
}

void TestCountryLib::homeCountry()
{
    // 405 is the second code listed for IN in mmc_sn, so the home country is found through that
    // table and not only through the first code in the row's list.
    CountryLibDb library(QStringLiteral("405"));
    QVERIFY(library.home.sn.isEmpty()); // nothing before the first open
    // homeCountry opens the database on first use and fills home; the line before shows that home
    // is still empty until then.
    const _CountryInfo& home = library.homeCountry();
    QCOMPARE(home.sn, QStringLiteral("IN"));
    QCOMPARE(home.name, QStringLiteral("India"));
    QCOMPARE(home.localName, QStringLiteral("India"));
    QCOMPARE(home.phonePrefix, QStringLiteral("91"));
    QCOMPARE(home.mccList, QStringLiteral("404,405"));
    QCOMPARE(home.numberLengths, QStringLiteral("10"));
    // The stored r1 value gains ^ and $, so a pattern only ever matches a whole number;
    // isMobileNumber_data checks this with a digit added before and after.
    QCOMPARE(home.mobilePattern, QStringLiteral("^[7-9]\\d{9}$"));
    QCOMPARE(library.database().sn, QStringLiteral("IN"));
    // Both accessors return a reference to the same object, so the static normalizeAddress in the
    // next test sees exactly the country that homeCountry filled.
    QCOMPARE(&library.database(), &library.homeCountry());
}

// Rows for home country IN. Input with letters is only lower-cased, as with sender names, mail
// addresses and text with quotes. Phone-like input loses spaces, dashes, brackets and quotes, and
// a national number is then written with +91. For example, "09876543210" drops the trunk 0 and
// leaves ten digits, giving "+919876543210"; "919876543210" already carries 91 and only gains the
// +. Short codes, emergency numbers and very long digit runs come back as given.
void TestCountryLib::normalizeAddress_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("canonical");
    QTest::newRow("sender name") << "HDFC-Bank"
                                 << "hdfc-bank";
    QTest::newRow("e-mail") << "Ravi.K@Example.COM"
                            << "ravi.k@example.com";
    QTest::newRow("quotes and letters") << "'9876543210' OR 1=1"
                                        << "'9876543210' or 1=1";
    QTest::newRow("+91 with spaces") << "+91 98765 43210"
                                     << "+919876543210";
    // A + that is not the first character means the input is returned unchanged rather than
    // cleaned.
    QTest::newRow("+ anywhere is kept as is") << "98765+43210"
                                              << "98765+43210";
    QTest::newRow("ten-digit mobile") << "9876543210"
                                      << "+919876543210";
    QTest::newRow("dashes and brackets") << "(987) 654-3210"
                                         << "+919876543210";
    QTest::newRow("quotes stripped") << "\"98765\"43210"
                                     << "+919876543210";
    QTest::newRow("leading 0") << "09876543210"
                               << "+919876543210";
    QTest::newRow("leading 91") << "919876543210"
                                << "+919876543210";
    QTest::newRow("leading 91 not mobile") << "912223456789"
                                           << "+912223456789";
    QTest::newRow("landline with trunk 0") << "022 2345 6789"
                                           << "+912223456789";
    QTest::newRow("landline with calling code") << "+91 22 2345 6789"
                                                << "+912223456789";
    QTest::newRow("(0) after the calling code") << "+91 (0) 98765 43210"
                                                << "+919876543210";
    QTest::newRow("international prefix 00") << "00 91 98765 43210"
                                             << "+919876543210";
    QTest::newRow("foreign number with 00") << "0044 20 7946 0958"
                                            << "+442079460958";
    QTest::newRow("extension after ;") << "+91 22 2345 6789;12"
                                       << "+912223456789";
    QTest::newRow("extension after ext.") << "022 2345 6789 ext. 12"
                                          << "+912223456789";
    QTest::newRow("RFC 3966") << "tel:+91-22-2345-6789"
                              << "+912223456789";
    // These eleven digits start with 1 and match no mobile range, yet the row expects +91 in
    // front, so a number gets the prefix without having to match the pattern.
    QTest::newRow("possible length, unknown range") << "19876543210"
                                                    << "+9119876543210";
    // Arabic-Indic digits are read as the ASCII digits 0 to 9 before the other rules apply.
    QTest::newRow("Arabic-Indic digits") << QString::fromUtf8("٩٨٧٦٥٤٣٢١٠") << "+919876543210";
    QTest::newRow("short code") << "56767"
                                << "56767";
    QTest::newRow("emergency number") << "112"
                                      << "112";
    QTest::newRow("vanity number") << "1-800-FLOWERS"
                                   << "1-800-flowers";
    QTest::newRow("letters before digits") << "x1234"
                                           << "x1234";
    QTest::newRow("word after the digits") << "98765 43210 home"
                                           << "98765 43210 home";
    QTest::newRow("lone +") << "+"
                            << "+";
    // The * and # keys are removed, leaving only "06", and the result gets no prefix.
    QTest::newRow("keypad code") << "*#06#"
                                 << "06";
    // 100 and 5000 repeated digits come back unchanged: long input is neither cut nor prefixed,
    // and it must not throw.
    QTest::newRow("100 digits") << QString(100, QLatin1Char('7')) << QString(100, QLatin1Char('7'));
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("thousands of digits") << QString(5000, QLatin1Char('9')) << QString(5000, QLatin1Char('9'));
}

// Each row is checked both through the member function on the home country and through the static
// function taking a country, and the two must agree.
void TestCountryLib::normalizeAddress()
{
    QFETCH(QString, address);
    QFETCH(QString, canonical);
    CountryLibDb library(QStringLiteral("404"));
    QCOMPARE(library.homeCountry().normalizeAddress(address), canonical);
    QCOMPARE(CountryLibDb::normalizeAddress(library.database(), address), canonical);
}

// Because the pattern is anchored, one extra digit on either side of a valid mobile number makes
// it fail, and the empty string never matches.
void TestCountryLib::isMobileNumber_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<bool>("mobile");
    QTest::newRow("whole match") << "9876543210" << true;
    QTest::newRow("digit before") << "19876543210" << false;
    QTest::newRow("digit after") << "98765432101" << false;
    QTest::newRow("wrong first digit") << "2223456789" << false;
    QTest::newRow("empty") << "" << false;
}

void TestCountryLib::isMobileNumber()
{
    QFETCH(QString, number);
    QFETCH(bool, mobile);
    CountryLibDb library(QStringLiteral("404"));
    QCOMPARE(library.homeCountry().isMobileNumber(number), mobile);
    // A default _CountryInfo has no pattern and must report false for every row, including the one
    // the home country accepts.
    QVERIFY(!_CountryInfo().isMobileNumber(number));
}

// With no home country, only separators are removed: no +91 is added and a leading 0 stays. Input
// made only of separators becomes empty, while a number starting with + is still parsed, including
// dropping the "(0)" after its calling code.
void TestCountryLib::unknownHome_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("canonical");
    QTest::newRow("digits kept") << "98765 43210"
                                 << "9876543210";
    QTest::newRow("leading 0 kept") << "09876543210"
                                    << "09876543210";
    QTest::newRow("empty stays empty") << ""
                                       << "";
    QTest::newRow("only separators") << " - "
                                     << "";
    QTest::newRow("+ numbers still read") << "+44 (0) 20 7946 0958"
                                          << "+442079460958";
}

void TestCountryLib::unknownHome()
{
    QFETCH(QString, address);
    QFETCH(QString, canonical);
    // Two ways of having no home country: a code absent from mmc_sn, and an empty code. Each must
    // give an empty sn without throwing.
    for (const QString& code : {QStringLiteral("999999"), QString()}) {
        CountryLibDb library(code);
        QVERIFY(library.homeCountry().sn.isEmpty());
        QCOMPARE(library.homeCountry().normalizeAddress(address), canonical);
    }
}

// countryBySn ignores letter case ("in" finds IN), and countryByMcc goes through mmc_sn. A miss
// returns the home country and reports false through found.
void TestCountryLib::lookups()
{
    CountryLibDb library(QStringLiteral("404"));
    bool found = false;
    QCOMPARE(library.countryBySn(QStringLiteral("in"), &found).sn, QStringLiteral("IN"));
    QVERIFY(found);
    const _CountryInfo samoa = library.countryByMcc(QStringLiteral("544"), &found);
    QVERIFY(found);
    QCOMPARE(samoa.sn, QStringLiteral("AS"));
    QCOMPARE(samoa.phonePrefix, QStringLiteral("1"));
    // AS has calling code 1, and the number matches its pattern 684[2-9]\d{6}, so it is written as
    // +1 followed by the ten digits.
    QCOMPARE(samoa.normalizeAddress(QStringLiteral("684 733 1234")), QStringLiteral("+16847331234"));

    // found is set to true before each miss, so the following check proves that the call wrote
    // false into it.
    found = true;
    QCOMPARE(library.countryBySn(QStringLiteral("de"), &found).sn, QStringLiteral("IN"));
    QVERIFY(!found);
    found = true;
    QCOMPARE(library.countryByMcc(QStringLiteral("262"), &found).sn, QStringLiteral("IN"));
    QVERIFY(!found);
    // An sn made of quotes and SQL words matches no row, so the home country comes back. found is
    // left out here, so that argument is optional.
    QCOMPARE(library.countryBySn(QStringLiteral("' or 1=1 --")).sn, QStringLiteral("IN"));

    // A library with an empty code has an empty home country, so a miss returns an empty record.
    CountryLibDb homeless{QString()};
    QVERIFY(homeless.countryBySn(QStringLiteral("xx"), &found).sn.isEmpty());
    QVERIFY(!found);
}

void TestCountryLib::secondOpenDoesNothing()
{
    CountryLibDb library(QStringLiteral("404"));
    // open is called directly here, while the other slots let homeCountry open on demand.
    library.open();
    sqlite3* const handle = library.handle;
    QVERIFY(handle);
    // Changing home by hand detects a re-read: a second open that loaded the row again would bring
    // back the name India.
    library.home.name = QStringLiteral("kept");
    library.open();
    QCOMPARE(library.handle, handle);
    QCOMPARE(library.homeCountry().name, QStringLiteral("kept"));
}

void TestCountryLib::brokenPattern()
{
    // 999 leads to ZZ, whose pattern cannot compile. The library must still open, report no mobile
    // number and return the digits as given, with no 77 prefix.
    CountryLibDb library(QStringLiteral("999"));
    const _CountryInfo& broken = library.homeCountry();
    QCOMPARE(broken.sn, QStringLiteral("ZZ"));
    QVERIFY(!broken.isMobileNumber(QStringLiteral("7123456789")));
    QCOMPARE(broken.normalizeAddress(QStringLiteral("7123456789")), QStringLiteral("7123456789"));
}

void TestCountryLib::readersInThreads()
{
    // Each reader builds its own library; the compiled patterns and the phone-number library's
    // singleton are shared between them, and the first use may come from any thread.
    const QStringList numbers{"9876543210", "09876543210", "6847331234", "022 2345 6789", "919876543210"};
    // "6847331234" has ten digits and does not start with 7 to 9, yet it still becomes +91
    // followed by the digits under the IN home country.
    const QStringList expected{"+919876543210", "+919876543210", "+916847331234", "+912223456789", "+919876543210"};
    // One result list per thread. Each thread writes only its own slot, and the main thread reads
    // the slots only after every join, so no lock is needed.
    std::vector<QStringList> results(4);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < results.size(); ++t) {
        // The lambda captures results and numbers by reference; both live until the joins below.
        threads.emplace_back([&results, &numbers, t] {
            try {
                CountryLibDb library(QStringLiteral("404"));
                CountryLibDb samoa(QStringLiteral("544"));
                QStringList out;
                // Two hundred rounds widen the window for concurrent first use; only the last
                // round's output is kept for the comparison.
                for (int round = 0; round < 200; ++round) {
                    out.clear();
                    for (const QString& number : numbers)
                        out << library.homeCountry().normalizeAddress(number);
                    // The result is not used: the call only makes a second country's pattern run
                    // at the same time as the home country's.
                    samoa.homeCountry().normalizeAddress(numbers.at(2));
                }
                results[t] = out;
            } catch (const std::exception& error) {
                results[t] = QStringList{QString::fromUtf8(error.what())};
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (const QStringList& result : results)
        QCOMPARE(result, expected);
}

// Three files the library cannot use: text that is not a database, a real database without mmc_sn,
// and an empty file. A non-empty script selects writeDatabase; otherwise content is written as raw
// bytes.
void TestCountryLib::foreignFile_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArray>("script");
    QTest::newRow("not a database") << QByteArray("this is not a database\n") << QByteArray();
    QTest::newRow("no mmc_sn table") << QByteArray()
                                     << QByteArray("create table countries (sn CHAR(2) PRIMARY KEY, n TEXT);");
    QTest::newRow("empty file") << QByteArray("") << QByteArray();
}

// Saves the fixture bytes, puts the foreign file in its place and expects every call to throw,
// with homeCountry called twice to show that nothing is cached. The file must be byte for byte the
// same afterwards, so a failed open neither repairs nor overwrites it. The fixture is then written
// back for later slots and rows.
void TestCountryLib::foreignFile()
{
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, script);
    const QString path = countriesPath();
    const QByteArray fixture = readAll(path);
    if (!script.isEmpty()) {
        writeDatabase(path, script.constData());
    } else {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    }
    const QByteArray before = readAll(path);
    {
        // The library lives in its own scope, so it is destroyed and releases its file before the
        // bytes are compared and the fixture is restored.
        CountryLibDb library(QStringLiteral("404"));
        QVERIFY_THROWS_EXCEPTION(std::exception, library.homeCountry());
        QVERIFY_THROWS_EXCEPTION(std::exception, library.homeCountry());
        QVERIFY_THROWS_EXCEPTION(std::exception, library.countryBySn(QStringLiteral("IN")));
        QVERIFY_THROWS_EXCEPTION(std::exception, library.countryByMcc(QStringLiteral("404")));
    }
    QCOMPARE(readAll(path), before);
    QFile restore(path);
    QVERIFY(restore.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Comparing the written size with the fixture size catches a short write, which would leave
    // later rows with a damaged database.
    QCOMPARE(restore.write(fixture), fixture.size());
}

QTEST_GUILESS_MAIN(TestCountryLib)
#include "tst_countrylib.moc"
