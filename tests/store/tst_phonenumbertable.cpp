// Canonical numbers over every region of the shipped country database: Python's independent
// phonenumbers package (tools/phonenumbers/number_table.py) writes each region's example numbers,
// and two other regions', in every common spelling; each spelling read at home must give the
// number's E.164 form, so one number has one key and different numbers never share one.

#include "CountryLibDb.h"
#include "E164Key.h"

#include <DataFolders.h>
#include <TestEnvironment.h>

#include <QHash>
#include <QProcess>
#include <QSet>
#include <QTest>

#include <thread>
#include <vector>

namespace {

// Each row holds the region the spelling is read in and the spelling as typed. number is the
// expected E.164 key, and it is empty when the script has no number for that region. kind is used
// only in failure messages.
struct Spelling
{
    QString home;
    QString text;
    QString number; // E.164
    QString kind;
};

// Runs the Python script on the given countries database and parses its standard output into rows.
// Any line that does not split into exactly four tab-separated fields is skipped, including the
// empty piece after the final newline.
QList<Spelling> generatedTable(const QString& countriesDb)
{
    QProcess python;
    python.start(testenv::python(),
                 {testenv::sourceDir() + QStringLiteral("/tools/phonenumbers/number_table.py"), countriesDb});
    // Waits up to 120 seconds. A timeout, a crash or a nonzero exit ends the whole test process
    // through qFatal, with the script's standard error in the message.
    if (!python.waitForFinished(120000) || python.exitStatus() != QProcess::NormalExit || python.exitCode() != 0)
        qFatal("number_table.py failed: %s", python.readAllStandardError().constData());
    QList<Spelling> table;
    const QList<QByteArray> lines = python.readAllStandardOutput().split('\n');
    for (const QByteArray& line : lines) {
        const QList<QByteArray> fields = line.split('\t');
        // Empty fields still count toward the four. A line of the form "XX\tabc\t\tkind" is kept
        // and has an empty number.
        if (fields.size() == 4)
            table.append({QString::fromUtf8(fields.at(0)), QString::fromUtf8(fields.at(1)),
                          QString::fromUtf8(fields.at(2)), QString::fromUtf8(fields.at(3))});
    }
    return table;
}

} // namespace

class TestPhoneNumberTable : public QObject
{
    Q_OBJECT

private slots:
    void firstUseFromThreads();
    void everyRegion();
    void issueExamples_data();
    void issueExamples();
};

void TestPhoneNumberTable::everyRegion()
{
    // The constructor gets an empty string, and open() is called explicitly before any lookups.
    CountryLibDb library{QString()};
    library.open();
    const QList<Spelling> table = generatedTable(dataDir().filePath(QStringLiteral("countries.db")));
    // More than 5000 rows are required, so a script that prints almost nothing cannot pass by
    // having nothing to compare.
    QVERIFY(table.size() > 5000);

    // The country info for each region is looked up once and reused for all of that region's
    // spellings.
    QHash<QString, _CountryInfo> homes;
    QSet<QString> regions;
    // The map key is the home region, a space, and then the normalized key, so the same key in two
    // regions is not counted as a collision.
    QHash<QString, QSet<QString>> numbersOfKey; // home + key -> the numbers that gave it
    QStringList misses;
    int unknownRegions = 0;
    int matched = 0;
    int spellings = 0;
    for (const Spelling& row : table) {
        regions.insert(row.home);
        // A row with no number only counts as an unknown region and is not normalized. The checks
        // at the end require this count to be zero.
        if (row.number.isEmpty()) {
            ++unknownRegions;
            continue;
        }
        if (!homes.contains(row.home)) {
            bool found = false;
            // countryBySn reports success through found. QVERIFY2 stops the test at the first
            // region the library lacks and names that region.
            homes.insert(row.home, library.countryBySn(row.home, &found));
            QVERIFY2(found, qPrintable(row.home));
        }
        const QString key = homes.value(row.home).normalizeAddress(row.text);
        ++spellings;
        // Every mismatch lowers the match rate, but only the first 20 are kept for the failure
        // message so it stays readable.
        if (key == row.number)
            ++matched;
        else if (misses.size() < 20)
            misses << QStringLiteral("%1 \"%2\" (%3): %4, not %5").arg(row.home, row.text, row.kind, key, row.number);
        // The number is recorded even on a miss. A wrong key that coincides with another number's
        // key is therefore also counted in falseMatches.
        numbersOfKey[row.home + QLatin1Char(' ') + key].insert(row.number);
    }
    int falseMatches = 0;
    // A key counts once however many numbers share it: a key shared by three different numbers
    // adds 1.
    for (const QSet<QString>& numbers : std::as_const(numbersOfKey))
        falseMatches += numbers.size() > 1 ? 1 : 0;

    // The statistics are printed before the checks so they appear even when a check fails. qMax
    // avoids dividing by zero when no spelling was counted, and 9990 matches out of 10000 print as
    // 99.90.
    qInfo().noquote() << QStringLiteral("%1 home regions (%2 unknown to the library), %3 spellings: %4 matched (%5%), "
                                        "%6 keys shared by different numbers")
                             .arg(regions.size())
                             .arg(unknownRegions)
                             .arg(spellings)
                             .arg(matched)
                             .arg(100.0 * matched / qMax(spellings, 1), 0, 'f', 2)
                             .arg(falseMatches);
    QVERIFY2(misses.isEmpty(), qPrintable(misses.join(QLatin1Char('\n'))));
    QCOMPARE(falseMatches, 0);
    QCOMPARE(unknownRegions, 0);
    // At least 240 distinct home regions must appear, counting those skipped for an empty number.
    QVERIFY(regions.size() >= 240);
}

void TestPhoneNumberTable::issueExamples_data()
{
    QTest::addColumn<QString>("home");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("canonical");
    // home is the region the text is read in, address is the text as typed, and canonical is the
    // expected key.
    QTest::newRow("AU dials abroad with 0011") << "AU"
                                               << "0011 61 412 345 678"
                                               << "+61412345678";
    QTest::newRow("US dials abroad with 011") << "US"
                                              << "011 44 20 7946 0958"
                                              << "+442079460958";
    QTest::newRow("RU dials abroad with 810") << "RU"
                                              << "810 49 30 123456"
                                              << "+4930123456";
    QTest::newRow("GB landline") << "GB"
                                 << "020 7946 0958"
                                 << "+442079460958";
    QTest::newRow("GB toll free") << "GB"
                                  << "0800 123 4567"
                                  << "+448001234567";
    QTest::newRow("(0) after the calling code") << "GB"
                                                << "+44 (0) 20 7946 0958"
                                                << "+442079460958";
    // The same leading digits give different keys depending on the region. Here, "44 ..." read in
    // DE becomes +44, the IN row below keeps +91, and the US row stays plain digits.
    QTest::newRow("foreign mobile without +") << "DE"
                                              << "44 7400 123456"
                                              << "+447400123456";
    QTest::newRow("Indian mobile without 0 stays Indian") << "IN"
                                                          << "65987 65432"
                                                          << "+916598765432";
    // The expected key is plain digits with no "+". This spelling, read in the US, is not turned
    // into a +44 number.
    QTest::newRow("US number without 1") << "US"
                                         << "44 20 7946 0958"
                                         << "442079460958";
    QTest::newRow("German mobile, national") << "DE"
                                             << "0170 1234567"
                                             << "+491701234567";
    // The national prefix 8 and the punctuation are dropped, and +7 is put in front.
    QTest::newRow("Russian trunk 8") << "RU"
                                     << "8 (916) 123-45-67"
                                     << "+79161234567";
    // In the expected key, the 0 and the 15 are dropped and a 9 follows the calling code: "011
    // 15-2345-6789" becomes +54 9 11 2345 6789.
    QTest::newRow("Argentine mobile with 15") << "AR"
                                              << "011 15-2345-6789"
                                              << "+5491123456789";
    // The leading 0 and the two digits 21 are dropped, leaving the area code 11 and the subscriber
    // number after +55.
    QTest::newRow("Brazilian carrier code") << "BR"
                                            << "0 21 11 96123-4567"
                                            << "+5511961234567";
    // Unlike the GB and DE rows, where the leading 0 is removed, the 0 here is kept after +39.
    QTest::newRow("Italian landline keeps its 0") << "IT"
                                                  << "0371 123456"
                                                  << "+390371123456";
    QTest::newRow("Italian mobile") << "IT"
                                    << "371 123456"
                                    << "+39371123456";
    // The key ends at the main number, so an extension written after ";" or "ext." is left out.
    QTest::newRow("extension after ;") << "US"
                                       << "(201) 555-0123;12"
                                       << "+12015550123";
    QTest::newRow("extension after ext.") << "US"
                                          << "201-555-0123 ext. 12"
                                          << "+12015550123";
    // Text that is not a number is only lower-cased.
    QTest::newRow("sender name") << "GB"
                                 << "Vodafone"
                                 << "vodafone";
    QTest::newRow("e-mail") << "DE"
                            << "Anna.Schmidt@Example.DE"
                            << "anna.schmidt@example.de";
    // Short codes and emergency numbers keep their digits and get no "+".
    QTest::newRow("short code") << "US"
                                << "72404"
                                << "72404";
    QTest::newRow("short code where numbers are short") << "DE"
                                                        << "22222"
                                                        << "22222";
    QTest::newRow("emergency number") << "GB"
                                      << "999"
                                      << "999";
    QTest::newRow("empty") << "GB"
                           << ""
                           << "";
}

void TestPhoneNumberTable::issueExamples()
{
    QFETCH(QString, home);
    QFETCH(QString, address);
    QFETCH(QString, canonical);
    // Unlike everyRegion, this uses the single-argument countryBySn without calling open() first.
    CountryLibDb library{QString()};
    QCOMPARE(library.countryBySn(home).normalizeAddress(address), canonical);
}

// Six threads call e164Key for the first time in the process at the same moment. Each thread
// repeats the list 300 times and must produce the same keys as every other thread.
void TestPhoneNumberTable::firstUseFromThreads()
{
    // The first keys of this process come from several threads at once: the library's singleton
    // must be built once and then serve them all.
    const QStringList numbers{"020 7946 0958", "+44 7400 123456", "0044 20 7946 0958", "Vodafone", "999"};
    // Here, "Vodafone" and "999" give an empty key. normalizeAddress in issueExamples keeps both
    // of them instead.
    const QStringList expected{"+442079460958", "+447400123456", "+442079460958", QString(), QString()};
    // The vector is sized before the threads start and each thread writes only its own slot t, so
    // no two threads touch the same element and the storage is never reallocated.
    std::vector<QStringList> results(6);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < results.size(); ++t) {
        threads.emplace_back([&results, &numbers, t] {
            QStringList out;
            for (int round = 0; round < 300; ++round) {
                out.clear();
                for (const QString& number : numbers)
                    out << e164Key(number, QStringLiteral("GB"));
            }
            // Only the last round is kept; the earlier rounds serve to keep the threads running at
            // the same time.
            results[t] = out;
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    // The checks run on the test thread after every join, so no result is read while a thread may
    // still be writing it.
    for (const QStringList& result : results)
        QCOMPARE(result, expected);
}

QTEST_GUILESS_MAIN(TestPhoneNumberTable)
#include "tst_phonenumbertable.moc"
