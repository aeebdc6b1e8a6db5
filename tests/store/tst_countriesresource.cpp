// The shipped country database: copied out of ":res/countries.db" into the data folder, never
// replaced, and its content checked through the sqlite3 command-line tool and the library.

#include "CountryLibDb.h"

#include <DataFolders.h>
#include <TestEnvironment.h>

#include <QDir>
#include <QHash>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <csignal>
#include <stdexcept>
#include <sys/resource.h>

namespace {

// Tests how CountryLibDb provides its country database: the first read copies the shipped file
// into the data folder, an existing file is kept as it is, and a deleted one is copied again.
// Further functions check the copy directly: its schema through the sqlite3 tool, every country
// row through CountryLibDb::readCountry, and the mmc_sn codes against each country's mmc list,
// then lookups and number normalizing. QtTest runs the slots in declaration order and there is no
// init, so each function inherits the file the previous one left. The last two make creation fail
// and expect a runtime_error naming the path, with no file left behind.
QString countriesPath()
{
    return dataDir().filePath(QStringLiteral("countries.db"));
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    // Returns an empty array when the file cannot be opened, so a missing copy compares unequal to
    // the shipped bytes rather than failing here.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray shipped()
{
    // The shipped database as it lies in the source tree, the reference each copy must equal byte
    // for byte.
    return readAll(testenv::sourceDir() + QStringLiteral("/src/res/countries.db"));
}

QString sqliteCli(const QString& file, const QString& command)
{
    QProcess process;
    process.start(QStringLiteral("sqlite3"), {file, command});
    // Waits up to 30 seconds; on a timeout or a non-zero exit the result is the tool's error text
    // with a prefix, so a failed comparison shows why.
    if (!process.waitForFinished(30000) || process.exitCode() != 0)
        return QStringLiteral("sqlite3 failed: ") + QString::fromUtf8(process.readAllStandardError());
    // Trimmed so the tool's final newline takes no part in comparisons.
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

} // namespace

class TestCountriesResource : public QObject
{
    Q_OBJECT

private slots:
    void copiedOnFirstOpen();
    void neverReplaced();
    void copiedAgainAfterDeletion();
    void schema();
    void columns();
    void codes();
    void lookups_data();
    void lookups();
    void realNumbers_data();
    void realNumbers();
    void failedCopyLeavesNothing();
    void cannotCreate();
};

void TestCountriesResource::copiedOnFirstOpen()
{
    // Must start without the file, otherwise the copy would not be tested.
    QVERIFY(!QFile::exists(countriesPath()));
    CountryLibDb library(QStringLiteral("404"));
    // By the time homeCountry returns the file exists, and MCC 404 resolves to IN.
    QCOMPARE(library.homeCountry().sn, QStringLiteral("IN"));
    QCOMPARE(readAll(countriesPath()), shipped());
    // The copy must be both writable and readable by its owner.
    QVERIFY(QFile::permissions(countriesPath()).testFlag(QFileDevice::WriteOwner));
    QVERIFY(QFile::permissions(countriesPath()).testFlag(QFileDevice::ReadOwner));
    // Hidden files are listed too, so a leftover partial or temporary file would fail the check.
    QCOMPARE(dataDir().entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("countries.db")});
}

void TestCountriesResource::neverReplaced()
{
    {
        // Replaces the copy with a small database holding one India row whose ln is Older.
        QFile::remove(countriesPath());
        Sqlite3DB db;
        db.openThrow(countriesPath(), 6);
        QString error;
        QCOMPARE(db.exec(QStringLiteral("create table countries (sn CHAR(2) PRIMARY KEY, ln TEXT, pnum TEXT, mmc TEXT,"
                                        " numc TEXT, u2 TEXT, r1 TEXT, r2 TEXT, r3 TEXT, r4 TEXT, mnc_rx TEXT, n TEXT);"
                                        "create table mmc_sn (mmc CHAR(3) PRIMARY KEY, sn CHAR(2));"
                                        "insert into countries values ('IN','Older','91','404','10','0','[7-9]\\d{9}',"
                                        " '','','','00','India');"
                                        "insert into mmc_sn values ('404','IN');"),
                         error),
                 0);
    }
    const QByteArray before = readAll(countriesPath());
    CountryLibDb library(QStringLiteral("404"));
    // The library reads ln into localName, so Older shows that the hand-made file was used, not
    // the shipped one.
    QCOMPARE(library.homeCountry().localName, QStringLiteral("Older"));
    // Not even rewritten: the bytes are unchanged.
    QCOMPARE(readAll(countriesPath()), before);
}

void TestCountriesResource::copiedAgainAfterDeletion()
{
    // The removal must succeed, which also proves the previous function left a file.
    QVERIFY(QFile::remove(countriesPath()));
    CountryLibDb library(QStringLiteral("262"));
    QCOMPARE(library.homeCountry().sn, QStringLiteral("DE"));
    QCOMPARE(readAll(countriesPath()), shipped());
}

void TestCountriesResource::schema()
{
    const QString expected = QStringLiteral(
        "CREATE TABLE countries (sn CHAR(2) PRIMARY KEY, ln TEXT, pnum TEXT, mmc TEXT, numc TEXT, u2 TEXT, "
        "r1 TEXT, r2 TEXT, r3 TEXT, r4 TEXT, mnc_rx TEXT, n TEXT);\n"
        "CREATE TABLE mmc_sn (mmc CHAR(3) PRIMARY KEY, sn CHAR(2));\n"
        "CREATE INDEX index_countries_pnum ON countries(pnum);\n"
        "CREATE INDEX index_mmc_sn ON mmc_sn(sn);");
    // The exact CREATE statements for both tables and both indexes, as the tool prints them.
    QCOMPARE(sqliteCli(countriesPath(), QStringLiteral(".schema")), expected);
}

void TestCountriesResource::columns()
{
    Sqlite3DB db;
    db.openThrow(countriesPath(), 1);
    Sqlite3Cursor cursor = db.queryThrow(Sqlite3Sql(QStringLiteral("select * from countries")));
    int rows = 0;
    while (cursor.moveNext()) {
        ++rows;
        const _CountryInfo country = CountryLibDb::readCountry(cursor);
        // Each message names the country's short name, so a failure points at its row.
        QVERIFY2(QRegularExpression(QStringLiteral("^[A-Z]{2}$")).match(country.sn).hasMatch(), qPrintable(country.sn));
        QVERIFY2(!country.name.isEmpty() && !country.localName.isEmpty(), qPrintable(country.sn));
        // One to three digits, not starting with 0.
        QVERIFY2(QRegularExpression(QStringLiteral("^[1-9][0-9]{0,2}$")).match(country.phonePrefix).hasMatch(),
                 qPrintable(country.sn));
        const QRegularExpression pattern(country.mobilePattern);
        QVERIFY2(pattern.isValid(), qPrintable(country.sn + QLatin1Char(' ') + pattern.errorString()));
        // An empty numberLengths splits into one empty part, which fails toInt, so every country
        // needs at least one length.
        for (const QString& part : country.numberLengths.split(QLatin1Char(','))) {
            bool number = false;
            const int length = part.toInt(&number);
            QVERIFY2(number && length > 0 && length < 20, qPrintable(country.sn + QLatin1Char(' ') + part));
        }
    }
    QVERIFY2(rows >= 240, qPrintable(QString::number(rows)));
}

void TestCountriesResource::codes()
{
    const QString file = countriesPath();
    QCOMPARE(sqliteCli(file, QStringLiteral("select count(*) from mmc_sn where sn not in (select sn from countries)")),
             QStringLiteral("0"));
    // The glob of three digit classes demands that every code is exactly three digits.
    QCOMPARE(sqliteCli(file, QStringLiteral("select count(*) from mmc_sn where mmc not glob '[0-9][0-9][0-9]'")),
             QStringLiteral("0"));
    QVERIFY(sqliteCli(file, QStringLiteral("select count(*) from mmc_sn")).toInt() >= 200);

    // countries.mmc lists the codes that map to the country, ascending, then the codes it shares
    // with the countries they map to; every code in it is one of mmc_sn.
    QHash<QString, QString> owner;
    // mmc is the primary key of mmc_sn, so each code has exactly one owner in this hash.
    for (const QString& line : sqliteCli(file, QStringLiteral("select mmc || '|' || sn from mmc_sn")).split('\n'))
        owner.insert(line.section('|', 0, 0), line.section('|', 1, 1));
    QStringList without;
    QHash<QString, QString> first;
    for (const QString& line : sqliteCli(file, QStringLiteral("select sn || '|' || mmc from countries")).split('\n')) {
        const QString sn = line.section('|', 0, 0);
        const QString list = line.section('|', 1, 1);
        if (list.isEmpty()) {
            without << sn;
            continue;
        }
        const QStringList codes = list.split(',');
        QStringList own;
        // The codes owned by this country, sorted ascending, must open its list in that order.
        for (auto code = owner.cbegin(); code != owner.cend(); ++code)
            if (code.value() == sn)
                own << code.key();
        own.sort();
        QCOMPARE(codes.mid(0, own.size()), own);
        // Every code after the own ones must belong to another country and must not repeat an own
        // code.
        for (const QString& code : codes.mid(own.size())) {
            QVERIFY2(owner.contains(code) && owner.value(code) != sn, qPrintable(sn + ' ' + code));
            QVERIFY2(!own.contains(code), qPrintable(sn + ' ' + code));
        }
        first.insert(sn, codes.first());
    }
    // Shared codes reach every country whose networks use them; only countries no source gives a
    // network, nor a main country of their calling code with one, have none.
    QCOMPARE(without, (QStringList{"AC", "IO"}));
    // For JE the first code is 234, which lookups shows belongs to GB, so JE owns none; for US,
    // 310 maps to US itself and so is its lowest own code.
    const QList<QPair<QString, QString>> shared{{"JE", "234"}, {"GG", "234"}, {"IM", "234"}, {"GU", "310"},
                                               {"MP", "310"}, {"VI", "310"}, {"GP", "340"}, {"MQ", "340"},
                                               {"BL", "340"}, {"MF", "340"}, {"YT", "647"}, {"PS", "425"},
                                               {"VA", "222"}, {"AX", "244"}, {"CW", "362"}, {"SX", "362"},
                                               {"BQ", "362"}, {"US", "310"}, {"IN", "404"}, {"GB", "234"}};
    for (const auto& [sn, code] : shared)
        QCOMPARE(first.value(sn), code);
}

void TestCountriesResource::lookups_data()
{
    QTest::addColumn<QString>("mcc");
    QTest::addColumn<QString>("sn");
    QTest::addColumn<QString>("pnum");
    QTest::newRow("404 India") << "404"
                               << "IN"
                               << "91";
    QTest::newRow("262 Germany") << "262"
                                 << "DE"
                                 << "49";
    QTest::newRow("310 United States") << "310"
                                       << "US"
                                       << "1";
    QTest::newRow("234 United Kingdom") << "234"
                                        << "GB"
                                        << "44";
    QTest::newRow("505 Australia") << "505"
                                   << "AU"
                                   << "61";
}

void TestCountriesResource::lookups()
{
    QFETCH(QString, mcc);
    QFETCH(QString, sn);
    QFETCH(QString, pnum);
    // An empty home MCC is enough for lookups by code.
    CountryLibDb library(QString{});
    bool found = false;
    const _CountryInfo country = library.countryByMcc(mcc, &found);
    QVERIFY(found);
    QCOMPARE(country.sn, sn);
    QCOMPARE(country.phonePrefix, pnum);
    QVERIFY(country.mccList.split(QLatin1Char(',')).contains(mcc));
    // A lower-case short name finds the same country, so this lookup ignores case.
    QCOMPARE(library.countryBySn(sn.toLower()).sn, sn);
}

void TestCountriesResource::realNumbers_data()
{
    QTest::addColumn<QString>("homeMcc");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("canonical");
    // With home MCC 404 the trunk 0 and the space are dropped and +91 prefixed: 098765 43210
    // becomes +919876543210.
    QTest::newRow("Indian mobile with trunk 0") << "404"
                                                << "098765 43210"
                                                << "+919876543210";
    // Home MCC 405 must lead to prefix 91 too; the hyphen is dropped.
    QTest::newRow("Indian mobile") << "405"
                                   << "98765-43210"
                                   << "+919876543210";
    QTest::newRow("German mobile with trunk 0") << "262"
                                                << "0151 23456789"
                                                << "+4915123456789";
    QTest::newRow("US mobile") << "310"
                               << "(201) 555-0123"
                               << "+12015550123";
}

void TestCountriesResource::realNumbers()
{
    QFETCH(QString, homeMcc);
    QFETCH(QString, address);
    QFETCH(QString, canonical);
    CountryLibDb library(homeMcc);
    QCOMPARE(library.homeCountry().normalizeAddress(address), canonical);
}

void TestCountriesResource::failedCopyLeavesNothing()
{
    QVERIFY(QFile::remove(countriesPath()));
    // A file-size limit makes the copy fail midway, as a full disk would.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit limited = saved;
    // 16 KiB, so the copy fails only because the shipped file is larger than this.
    limited.rlim_cur = 16 * 1024;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &limited), 0);
    QString text;
    try {
        CountryLibDb library(QStringLiteral("404"));
        library.homeCountry();
    } catch (const std::runtime_error& error) {
        text = QString::fromUtf8(error.what());
    }
    // Restored before any check, since a failing check returns at once and would leave the limit
    // on for the functions after it.
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &saved), 0);
    // The message starts with the target path, a period and a space, followed by the cause.
    QVERIFY2(text.startsWith(QStringLiteral("can not create %1. ").arg(countriesPath())), qPrintable(text));
    QVERIFY(dataDir().entryList(QDir::Files | QDir::Hidden).isEmpty());

    // With the limit lifted a new library copies the file in full.
    CountryLibDb library(QStringLiteral("404"));
    QCOMPARE(library.homeCountry().sn, QStringLiteral("IN"));
    QCOMPARE(readAll(countriesPath()), shipped());
}

void TestCountriesResource::cannotCreate()
{
    const QString folder = dataDir().absolutePath();
    QVERIFY(removeDirRecursive(folder));
    {
        // A regular file at the folder's path, so the folder cannot be created there.
        QFile blocker(folder);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
    }
    // Called once after the blocker is made and again after cleanup.
    datafolders::resetForTests();
    // Construction succeeds here; the error only comes from homeCountry.
    CountryLibDb library(QStringLiteral("404"));
    try {
        library.homeCountry();
        QFAIL("no error");
    } catch (const std::runtime_error& error) {
        const QString text = QString::fromUtf8(error.what());
        QVERIFY2(text.startsWith(QStringLiteral("can not create %1/countries.db. ").arg(folder)), qPrintable(text));
    }
    // The failure must not replace the blocking file with a folder.
    QVERIFY(QFileInfo(folder).isFile());
    QVERIFY(QFile::remove(folder));
    datafolders::resetForTests();
}

QTEST_GUILESS_MAIN(TestCountriesResource)
#include "tst_countriesresource.moc"
