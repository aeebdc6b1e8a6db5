// The call history of a backup folder over the four device layouts written by calldb.py: calls
// newest first with their local types and contact names, the direction tables, the layout choice,
// writes that store a call once (checked with the sqlite3 tool), derived unique ids, country codes,
// and the person lookup against the generator's own run of the lookup query.

#include "CallTestUtil.h"
#include "IOS5CallsDbCore.h"
#include "IOS8CallsDbCore.h"
#include "IOSCallHistoryDb.h"
#include "PhoneNumberKey.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using calltest::sha1Hex;
using calltest::sqliteCli;

Q_DECLARE_METATYPE(QJsonObject)

namespace {

// The four layout names given to the generator's --layout option. readers_data makes one row per
// entry, and the same strings key the "layouts" object of the generator's listing.
const QStringList kLayouts = {QStringLiteral("ios5"), QStringLiteral("ios6"), QStringLiteral("ios7"),
                              QStringLiteral("ios8")};

// Builds the record that the write tests save. The local type goes into flags (5 out, 4 in, 8
// missed, 0 other, as the direction tables use them), and the duration is always 42 s. For
// example, makeCall(a, 1500000000, 5) is a call out at Unix second 1500000000.
_CallRecord makeCall(const QString& address, qint64 unix, int type)
{
    _CallRecord call;
    call.address = address;
    // UTC, so whole seconds compare directly with the integer dates the sqlite3 tool prints.
    call.date = QDateTime::fromSecsSinceEpoch(unix, Qt::UTC);
    call.duration = 42;
    call.flags = type;
    return call;
}

} // namespace

class TestCallHistory : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void numberKey_data();
    void numberKey();
    void readers_data();
    void readers();
    void toLocalType_data();
    void toLocalType();
    void phoneTimers();
    void toDeviceFlags_data();
    void toDeviceFlags();
    void layoutChoice();
    void writeOnce_data();
    void writeOnce();
    void presentCalls_data();
    void presentCalls();
    void derivedUniqueIds();
    void countryCodes();
    void entityRow_data();
    void entityRow();
    void personName_data();
    void personName();
    void findPersonId();
    void sampleDevice_data();
    void sampleDevice();

private:
    // A fresh folder of LAYOUT's files; its listing through LISTING.
    QString freshFolder(const QString& layout, QJsonObject* listing = nullptr, const QStringList& extra = {});

    // One folder per layout for the direction tables, which write distinct calls.
    QString layoutFolder(const QString& layout);

    // Root of every folder the slots create. QTemporaryDir removes it when the test object goes
    // away.
    QTemporaryDir m_dir;
    // Shared by freshFolder and presentCalls, so each folder name gets a number of its own and no
    // two runs write into the same folder.
    int m_folders = 0;
    // Caches layout to folder for layoutFolder. A failed generation is cached as an empty string,
    // so every later row of that layout fails its QVERIFY the same way.
    QHash<QString, QString> m_layoutFolders;
};

void TestCallHistory::initTestCase()
{
    // Every slot writes under m_dir, so nothing can run if the temporary folder was not created.
    QVERIFY(m_dir.isValid());
}

QString TestCallHistory::freshFolder(const QString& layout, QJsonObject* listing, const QStringList& extra)
{
    // Pre-increment, so names run "f1-ios5", "f2-ios6" and so on. An empty layout gives "f3-".
    const QString folder = m_dir.filePath(QStringLiteral("f%1-%2").arg(++m_folders).arg(layout));
    QStringList options = extra;
    // With an empty layout no --layout option is passed. layoutChoice passes a second --layout
    // through EXTRA, which comes first.
    if (!layout.isEmpty())
        options << QStringLiteral("--layout") << layout;
    // The generator writes the folder and returns its JSON listing. An empty object means the run
    // failed.
    const QJsonObject json = calltest::generate(folder, options);
    if (listing)
        *listing = json;
    // An empty path tells the caller the folder could not be made. Every caller checks it with
    // QVERIFY.
    return json.isEmpty() ? QString() : folder;
}

QString TestCallHistory::layoutFolder(const QString& layout)
{
    // Each layout is generated once. toLocalType and toDeviceFlags rows share that folder, and
    // toDeviceFlags writes a distinct address per row so its calls do not meet.
    if (!m_layoutFolders.contains(layout))
        m_layoutFolders.insert(layout, freshFolder(layout));
    return m_layoutFolders.value(layout);
}

void TestCallHistory::numberKey_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("key");
    // Once "+", blanks, brackets and hyphens are dropped, a digit string keeps only its last nine
    // digits: 12015550100 becomes 015550100. Shorter strings are kept whole.
    QTest::newRow("prefix, blanks, brackets, hyphens") << "+1 (201) 555-0100"
                                                       << "015550100";
    QTest::newRow("nine digits") << "201555010"
                                 << "201555010";
    QTest::newRow("five digits") << "12345"
                                 << "12345";
    // A string with an ASCII letter is kept unchanged, case included, as the next row shows for an
    // e-mail address.
    QTest::newRow("letters kept as they are") << "Office 2"
                                              << "Office 2";
    QTest::newRow("e-mail keeps its case") << "Ann@Example.com"
                                           << "Ann@Example.com";
    // A non-ASCII letter does not count as a letter here, so "é 12" reduces to its digits "12".
    QTest::newRow("only a non-ASCII letter") << QStringLiteral("\u00e9 12") << "12";
    QTest::newRow("empty") << ""
                           << "";
}

void TestCallHistory::numberKey()
{
    QFETCH(QString, number);
    QFETCH(QString, key);
    QCOMPARE(phoneNumberKey(number), key);
}

void TestCallHistory::readers_data()
{
    QTest::addColumn<QString>("layout");
    // Each row is tagged with its layout name, so a failure names the layout.
    for (const QString& layout : kLayouts)
        QTest::newRow(qPrintable(layout)) << layout;
}

void TestCallHistory::readers()
{
    QFETCH(QString, layout);
    QJsonObject listing;
    // The listing's "layouts" object holds, per layout, the calls expected from the generated
    // file, in the order getCalls must return them.
    const QString folder = freshFolder(layout, &listing);
    QVERIFY(!folder.isEmpty());
    const QString book = QDir(folder).filePath(IOSCallHistoryDb::kAddressBookFileId);
    // Hashed before reading, so the book file can be shown to be unchanged after the lookups that
    // fill in each person.
    const QByteArray bookSha1 = sha1Hex(book);

    IOSCallHistoryDb db{QDir(folder)};
    const QList<_CallRecord> calls = db.getCalls();
    const QJsonArray expected = listing.value(QStringLiteral("layouts")).toObject().value(layout).toArray();
    QCOMPARE(calls.size(), expected.size());
    // count() must agree with the number of records getCalls returns.
    QCOMPARE(db.count(), qint64(expected.size()));
    QHash<QString, QString> personOf;
    for (int i = 0; i < calls.size(); ++i) {
        const _CallRecord& call = calls.at(i);
        const QJsonObject want = expected.at(i).toObject();
        QCOMPARE(call.address, want.value(QStringLiteral("address")).toString());
        // Whole seconds also where the store keeps a fraction.
        QCOMPARE(call.date.toSecsSinceEpoch(), qint64(want.value(QStringLiteral("unix")).toDouble()));
        QCOMPARE(call.flags, want.value(QStringLiteral("type")).toInt());
        QCOMPARE(call.duration, want.value(QStringLiteral("duration")).toInt());
        QCOMPARE(call.person, want.value(QStringLiteral("person")).toString());
        // Only the ios8 listing carries unique ids, so the other layouts skip this check.
        if (layout == QLatin1String("ios8"))
            QCOMPARE(call.unique_id, want.value(QStringLiteral("uniqueId")).toString());
        if (i > 0)
            QVERIFY(calls.at(i - 1).date >= call.date);
        // Maps address to person name. The checks below show lookups that match across different
        // writings of the same number and that leave unknown numbers without a name.
        personOf.insert(call.address, call.person);
    }
    QCOMPARE(personOf.value(QStringLiteral("+12015550100")), QStringLiteral("Ann Lee"));       // prefix, brackets
    QCOMPARE(personOf.value(QStringLiteral("+1 201 555 0101")), QStringLiteral("Bob J. Ray")); // blanks
    QCOMPARE(personOf.value(QStringLiteral("ann@example.com")), QStringLiteral("Ann Lee"));
    QCOMPARE(personOf.value(QStringLiteral("+12015550177")), QStringLiteral("Dee New")); // the later of two
    // A number the book does not hold gives a null name, not an error.
    QCOMPARE(personOf.value(QStringLiteral("+15550009999")), QString());
    // Closed before the second hash, so the book file is compared once the database has let it go.
    db.close();
    QCOMPARE(sha1Hex(book), bookSha1);
}

void TestCallHistory::toLocalType_data()
{
    QTest::addColumn<QString>("layout");
    QTest::addColumn<int>("flags");
    QTest::addColumn<int>("answered");
    QTest::addColumn<int>("type");
    // With "answered", bit 0 of flags is the direction, as the phone's timer triggers read it. The
    // values are those of a real iOS 7 history: 17 a FaceTime call out, 1114121, 1769481 and
    // 4521993 calls out, 1507328 and 16 calls in.
    for (const int answered : {1, 0}) {
        const char* const state = answered ? "answered" : "not answered";
        for (const int flags : {9, 17, 1114121, 1769481, 4521993})
            QTest::addRow("answered column: %d, %s: out", flags, state) << "ios7" << flags << answered << 5;
        for (const int flags : {0, 16, 1507328})
            QTest::addRow("answered column: %d, %s: in", flags, state)
                << "ios7" << flags << answered << (answered ? 4 : 8);
    }
    QTest::newRow("version 12: 0") << "ios6" << 0 << 1 << 4;
    // The same flags value maps differently per layout. The core is therefore opened on that
    // layout's file before converting, rather than being used on its own.
    QTest::newRow("version 12: 9") << "ios6" << 9 << 1 << 5;
    QTest::newRow("version 12: 17") << "ios6" << 17 << 1 << 8;
    QTest::newRow("version 11: 4") << "ios5" << 4 << 1 << 4;
    QTest::newRow("version 11: 5") << "ios5" << 5 << 1 << 5;
    QTest::newRow("version 11: 8") << "ios5" << 8 << 1 << 8;
    // In the ios5 layout only 4, 5 and 8 map to themselves. Values such as 6 and 7 fall to the
    // "other" type 0.
    QTest::newRow("version 11: 6") << "ios5" << 6 << 1 << 0;
    QTest::newRow("version 11: 7") << "ios5" << 7 << 1 << 0;
}

void TestCallHistory::toLocalType()
{
    QFETCH(QString, layout);
    QFETCH(int, flags);
    QFETCH(int, answered);
    QFETCH(int, type);
    const QString folder = layoutFolder(layout);
    QVERIFY(!folder.isEmpty());
    // The core is used directly on the call file, so only the conversion rule is under test, not
    // the reading of calls.
    IOS5CallsDbCore core;
    core.open(QDir(folder).filePath(IOSCallHistoryDb::kCallDbFileId));
    QCOMPARE(core.toLocalType(flags, answered), type);
}

// The iOS 7 file keeps running totals of the seconds called out and in, added by its own triggers
// from bit 0 of each new row's flags: the calls read as out and as in add up to them.
void TestCallHistory::phoneTimers()
{
    const QString folder = freshFolder(QStringLiteral("ios7"));
    QVERIFY(!folder.isEmpty());
    const QString file = QDir(folder).filePath(IOSCallHistoryDb::kCallDbFileId);
    // At least eight distinct flags values make sure the totals cover more than the plain 0 and 9.
    QVERIFY(sqliteCli(file, QStringLiteral("select count(distinct flags) from call")).toInt() >= 8);
    IOSCallHistoryDb db{QDir(folder)};
    qint64 out = 0, in = 0;
    for (const _CallRecord& call : db.getCalls()) {
        // No call of this layout may read as "other" (0). Every one must count toward one of the
        // two timers.
        QVERIFY2(call.flags == 4 || call.flags == 5 || call.flags == 8, qPrintable(call.address));
        (call.flags == 5 ? out : in) += call.duration;
    }
    // Closed before the sqlite3 tool reads the same file.
    db.close();
    // The tool prints the stored value as text, so the sum is compared as its decimal string.
    QCOMPARE(QString::number(out),
             sqliteCli(file, QStringLiteral("select value from _SqliteDatabaseProperties where key='timer_outgoing'")));
    QCOMPARE(QString::number(in),
             sqliteCli(file, QStringLiteral("select value from _SqliteDatabaseProperties where key='timer_incoming'")));
}

void TestCallHistory::toDeviceFlags_data()
{
    QTest::addColumn<QString>("layout");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("flags");
    // The converter sets answered only where the layout has that column. -1 marks rows where it
    // must stay untouched.
    QTest::addColumn<int>("answered"); // -1: left as it was
    QTest::newRow("answered column: out") << "ios7" << 5 << 9 << 1;
    QTest::newRow("answered column: in") << "ios7" << 4 << 0 << 1;
    QTest::newRow("answered column: missed") << "ios7" << 8 << 0 << 0;
    // Type 0 becomes 1507328 with answered 1. By the toLocalType rows that reads back as 4, so
    // "other" does not survive in this layout.
    QTest::newRow("answered column: other") << "ios7" << 0 << 1507328 << 1;
    QTest::newRow("version 12: out") << "ios6" << 5 << 9 << -1;
    QTest::newRow("version 12: missed") << "ios6" << 8 << 17 << -1;
    QTest::newRow("version 12: in") << "ios6" << 4 << 0 << -1;
    // Type 0 becomes flags 0, which ios6 reads back as in (4). The comparison below checks only
    // the stored flags, not the type read back.
    QTest::newRow("version 12: other") << "ios6" << 0 << 0 << -1;
    QTest::newRow("version 11: in") << "ios5" << 4 << 4 << -1;
    QTest::newRow("version 11: missed") << "ios5" << 8 << 8 << -1;
    QTest::newRow("version 11: other") << "ios5" << 0 << 0 << -1;
}

void TestCallHistory::toDeviceFlags()
{
    QFETCH(QString, layout);
    QFETCH(int, type);
    QFETCH(int, flags);
    QFETCH(int, answered);
    const QString folder = layoutFolder(layout);
    QVERIFY(!folder.isEmpty());
    IOS5CallsDbCore core;
    core.open(QDir(folder).filePath(IOSCallHistoryDb::kCallDbFileId));
    // Starts at -1, so the rows of layouts without an answered column can show it was left alone.
    int got = -1;
    QCOMPARE(core.toDeviceFlags(type, got), flags);
    QCOMPARE(got, answered);

    // Written and read back through the file, the direction survives where the file can hold it.
    core.close();
    // The address is derived from the row's data tag, so each row writes its own number into the
    // shared layout folder. The modulo keeps the suffix to at most seven digits.
    const QString address =
        QStringLiteral("+1555%1").arg(qHash(QString::fromLatin1(QTest::currentDataTag())) % 10000000);
    IOSCallHistoryDb db{QDir(folder)};
    db.beginTran();
    db.saveCalls(makeCall(address, 1500000000, type));
    db.commitTran();
    db.close();
    // The stored flags column must equal the converted value, which shows saveCalls writes through
    // toDeviceFlags.
    QCOMPARE(sqliteCli(QDir(folder).filePath(IOSCallHistoryDb::kCallDbFileId),
                       QStringLiteral("select flags from call where address='%1'").arg(address)),
             QString::number(flags));
}

void TestCallHistory::layoutChoice()
{
    // Two --layout options produce a folder holding both the call file and the store. The reader
    // must then pick the store.
    const QString both =
        freshFolder(QStringLiteral("ios7"), nullptr, {QStringLiteral("--layout"), QStringLiteral("ios8")});
    QVERIFY(!both.isEmpty());
    IOSCallHistoryDb db{QDir(both)};
    // Seven calls: the count read from the store alone.
    QCOMPARE(db.getCalls().size(), 7);
    QCOMPARE(db.coreFileId, IOSCallHistoryDb::kStoreFileId);
    // The chosen core must be the store's type, not only the recorded file id.
    QVERIFY(dynamic_cast<IOS8CallsDbCore*>(db.core.data()));

    const QString empty = m_dir.filePath(QStringLiteral("empty"));
    QVERIFY(QDir().mkpath(empty));
    // A folder holding neither file makes getCalls throw a std::runtime_error whose text names
    // both file ids.
    IOSCallHistoryDb none{QDir(empty)};
    try {
        none.getCalls();
        QFAIL("no error");
    } catch (const std::runtime_error& e) {
        QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("Cannot find 5a4935c78a5255723f707230a451d79c540d2741 or "
                                                             "2b2b0084a1bc3a5ac8c27afdf14afb42c61a19ca."));
    }
    // The transaction and database calls after the failed read must not throw, or the test would
    // end there.
    none.rollbackTran();
    none.close();

    // A call file that is not a database gives the wrapper's text.
    QFile junk(QDir(empty).filePath(IOSCallHistoryDb::kCallDbFileId));
    // 4096 bytes of 'x' under the call file's name give a file that exists but cannot be read as a
    // database.
    QVERIFY(junk.open(QIODevice::WriteOnly) && junk.write(QByteArray(4096, 'x')) == 4096);
    junk.close();
    IOSCallHistoryDb bad{QDir(empty)};
    // Only the exception type is checked here. The text comes from the wrapper, not from the
    // reader.
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, bad.getCalls());
}

void TestCallHistory::writeOnce_data()
{
    // Same rows as readers: one per layout.
    readers_data();
}

void TestCallHistory::writeOnce()
{
    QFETCH(QString, layout);
    const QString folder = freshFolder(layout);
    QVERIFY(!folder.isEmpty());
    const bool ios8 = layout == QLatin1String("ios8");
    // The ios8 layout writes to the store and its ZCALLRECORD table. The others write to the call
    // file's "call" table.
    const QString file = QDir(folder).filePath(ios8 ? IOSCallHistoryDb::kStoreFileId : IOSCallHistoryDb::kCallDbFileId);
    const QString table = ios8 ? QStringLiteral("ZCALLRECORD") : QStringLiteral("call");
    // The row count is taken before writing, so only the change can be checked.
    const QString before = sqliteCli(file, QStringLiteral("select count(*) from ") + table);

    IOSCallHistoryDb db{QDir(folder)};
    const QList<_CallRecord> own = db.getCalls();
    db.beginTran();
    for (const _CallRecord& call : own) // the file's own calls are present already
        db.saveCalls(call);
    const _CallRecord fresh = makeCall(QStringLiteral("+44 20 7946 0000"), 1500000000, 5);
    db.saveCalls(fresh);
    // The new call is saved twice in one transaction. The count after must still grow by exactly
    // one, so repeats are caught inside an open transaction too.
    db.saveCalls(fresh);
    db.commitTran();
    db.close();
    QCOMPARE(sqliteCli(file, QStringLiteral("select count(*) from ") + table), QString::number(before.toInt() + 1));
    if (ios8) {
        // The store keeps dates as integers 978307200 s below Unix time: 1500000000 is stored as
        // 521692800. A type-5 call has ZORIGINATED 1, the entity is 2 and Z_OPT starts at 1.
        QCOMPARE(sqliteCli(file, QStringLiteral("select ZDATE, typeof(ZDATE), ZORIGINATED, ZANSWERED, Z_ENT, Z_OPT "
                                                "from ZCALLRECORD where ZADDRESS='+44 20 7946 0000'")),
                 QStringLiteral("521692800|integer|1|0|2|1"));
    } else {
        // The older layouts keep the Unix seconds unchanged, as an integer.
        QCOMPARE(
            sqliteCli(file, QStringLiteral("select date, typeof(date) from call where address='+44 20 7946 0000'")),
            QStringLiteral("1500000000|integer"));
    }
}

void TestCallHistory::presentCalls_data()
{
    // A stored row (its date and address as SQL, in a column "date" of that declared type), and the
    // call written: its address and milliseconds past 1500000000 s. Whether the call is present is
    // what the sqlite3 tool says of "date=? and ifnull(address,'')=?" on the file.
    QTest::addColumn<QString>("dateType");
    QTest::addColumn<QString>("storedDate");
    QTest::addColumn<QString>("storedAddress");
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("millis");
    QTest::addColumn<bool>("present");
    // Adds one named row. The C strings are SQL fragments pasted into the setup script as they
    // stand.
    auto row = [](const char* name, const char* dateType, const char* storedDate, const char* storedAddress,
                  const QString& address, int millis, bool present) {
        QTest::newRow(name) << QString::fromLatin1(dateType) << QString::fromLatin1(storedDate)
                            << QString::fromLatin1(storedAddress) << address << millis << present;
    };
    const QString number = QStringLiteral("+15550100");
    const QString none; // a call without an address
    row("same second and address", "INTEGER", "1500000000", "'+15550100'", number, 0, true);
    row("a date within that second", "INTEGER", "1500000000", "'+15550100'", number, 750, true);
    row("same second, another address", "INTEGER", "1500000000", "'+15550199'", number, 0, false);
    row("same address, the next second", "INTEGER", "1500000001", "'+15550100'", number, 0, false);
    row("NULL address, call without one", "INTEGER", "1500000000", "NULL", none, 0, true);
    row("empty address, call without one", "INTEGER", "1500000000", "''", none, 0, true);
    row("NULL address, call with one", "INTEGER", "1500000000", "NULL", number, 0, false);
    row("address in another letter case", "INTEGER", "1500000000", "'Ann@Example.com'",
        QStringLiteral("ann@example.com"), 0, false);
    row("address with a trailing blank", "INTEGER", "1500000000", "'+15550100 '", number, 0, false);
    // The INTEGER column turns 1500000000.0 into the integer 1500000000, so it matches. The same
    // literal in a TEXT column is stored as the text '1500000000.0' and does not.
    row("whole real date", "INTEGER", "1500000000.0", "'+15550100'", number, 0, true);
    row("date with a fraction", "INTEGER", "1500000000.5", "'+15550100'", number, 0, false);
    // An INTEGER column also converts the digit string '1500000000' to a number, whereas the
    // untyped column in the last row keeps it as text, which never equals an integer.
    row("date as digits", "INTEGER", "'1500000000'", "'+15550100'", number, 0, true);
    row("date as text", "INTEGER", "'1500000000 s'", "'+15550100'", number, 0, false);
    row("text column, same second", "TEXT", "1500000000", "'+15550100'", number, 0, true);
    row("text column, real date", "TEXT", "1500000000.0", "'+15550100'", number, 0, false);
    // An untyped column keeps the real value as a number, and 1500000000.0 equals 1500000000.
    row("untyped column, real date", "", "1500000000.0", "'+15550100'", number, 0, true);
    row("untyped column, digits", "", "'1500000000'", "'+15550100'", number, 0, false);
}

void TestCallHistory::presentCalls()
{
    QFETCH(QString, dateType);
    QFETCH(QString, storedDate);
    QFETCH(QString, storedAddress);
    QFETCH(QString, address);
    QFETCH(int, millis);
    QFETCH(bool, present);
    // Uses the same counter as freshFolder, so the name cannot clash with a generated folder.
    const QString folder = m_dir.filePath(QStringLiteral("present%1").arg(++m_folders));
    QVERIFY(QDir().mkpath(folder));
    const QString file = QDir(folder).filePath(IOSCallHistoryDb::kCallDbFileId);
    // The iOS 7 table, its timer triggers and a call of the phone's own, with the date column typed.
    QVERIFY(calltest::sqliteScript(
        file,
        QStringLiteral("CREATE TABLE _SqliteDatabaseProperties (key TEXT, value TEXT, UNIQUE(key));"
                       "INSERT INTO _SqliteDatabaseProperties VALUES ('_ClientVersion', '13'), ('timer_all', '0');"
                       "CREATE TABLE call (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, address TEXT, date %1, "
                       "duration INTEGER, flags INTEGER, id INTEGER, name TEXT, country_code TEXT, "
                       "network_code TEXT, read INTEGER, assisted INTEGER, face_time_data BLOB, "
                       "originalAddress TEXT, answered INTEGER);"
                       "CREATE TRIGGER timer_all_trigger AFTER INSERT ON call BEGIN UPDATE "
                       "_SqliteDatabaseProperties SET value = value + NEW.duration WHERE key = 'timer_all'; END;"
                       "INSERT INTO call (address, date, duration, flags, answered) VALUES ('+15550000', "
                       "1400000000, 5, 0, 1);"
                       "INSERT INTO call (address, date, duration, flags, answered) VALUES (%2, %3, 5, 0, 1);")
            .arg(dateType, storedAddress, storedDate)));
    // Doubles single quotes, so any address can sit inside the SQL string literal below.
    QString quoted = address;
    quoted.replace(QLatin1Char('\''), QLatin1String("''"));
    const QString presence =
        QStringLiteral("select count(*) from call where date=1500000000 and ifnull(address,'')='%1'").arg(quoted);
    // Each row's expectation must agree with the tool. "present" is thus SQLite's own verdict, and
    // the writes below are held to it.
    QCOMPARE(calltest::sqliteCli(file, presence) != QLatin1String("0"), present);
    const QString schema = QStringLiteral("select type, name, tbl_name, sql from sqlite_master order by name");
    // Captured once, so each run can be shown to leave no added table, index or trigger behind.
    const QString schemaBefore = calltest::sqliteCli(file, schema);

    _CallRecord call = makeCall(address, 1500000000, 4);
    // millis of 750 still falls within second 1500000000. That is the case of the second row.
    call.date = call.date.addMSecs(millis);
    // A run that rolls back leaves the file as it was; one that commits adds the call once, when
    // it is not there, whatever the run wrote before it.
    for (const bool commit : {false, true}) {
        IOSCallHistoryDb db{QDir(folder)};
        db.beginTran();
        db.saveCalls(makeCall(QStringLiteral("+15550111"), 1500000002, 5));
        db.saveCalls(call);
        db.saveCalls(call);
        if (commit)
            db.commitTran();
        else
            db.rollbackTran();
        db.close();
        QCOMPARE(calltest::sqliteCli(file, QStringLiteral("select count(*) from call")),
                 QString::number(commit ? (present ? 3 : 4) : 2));
        QCOMPARE(calltest::sqliteCli(file, schema), schemaBefore);
        // Run after each pass, so neither the rolled-back nor the committed writes can leave a
        // damaged file.
        QCOMPARE(calltest::sqliteCli(file, QStringLiteral("pragma integrity_check")), QStringLiteral("ok"));
    }
}

void TestCallHistory::derivedUniqueIds()
{
    QJsonObject listing;
    const QString folder = freshFolder(QStringLiteral("ios8"), &listing);
    QVERIFY(!folder.isEmpty());
    IOSCallHistoryDb db{QDir(folder)};
    const QList<_CallRecord> calls = db.getCalls();
    int derived = 0;
    for (const QJsonValue& v :
         listing.value(QStringLiteral("layouts")).toObject().value(QStringLiteral("ios8")).toArray()) {
        const QJsonObject want = v.toObject();
        // Only listing entries flagged "derived" are checked. The test expects exactly three of
        // them.
        if (!want.value(QStringLiteral("derived")).toBool())
            continue;
        ++derived;
        for (_CallRecord call : calls) {
            if (call.address != want.value(QStringLiteral("address")).toString())
                continue;
            // The id read from the file is cleared, so the comparison cannot pass by handing back
            // that id. The value must come from the record's other fields.
            call.unique_id.clear();
            QCOMPARE(IOS8CallsDbCore::uniqueIdOf(call), want.value(QStringLiteral("uniqueId")).toString());
        }
    }
    QCOMPARE(derived, 3);
}

void TestCallHistory::countryCodes()
{
    const QString folder7 = freshFolder(QStringLiteral("ios7"));
    const QString folder8 = freshFolder(QStringLiteral("ios8"));
    QVERIFY(!folder7.isEmpty() && !folder8.isEmpty());
    _CallRecord us = makeCall(QStringLiteral("+15550001111"), 1500000000, 4);
    // The record carries a letter code but no numeric one.
    us.cn = QStringLiteral("us"); // the country table lists several mobile codes for it
    _CallRecord none = makeCall(QStringLiteral("+15550002222"), 1500000100, 4);
    _CallRecord gb = makeCall(QStringLiteral("+445550003333"), 1500000200, 4);
    // A numeric code is given directly, while the record has no letter code.
    gb.country_code = QStringLiteral("234");
    // The same three calls go into both layouts, so the numeric and letter columns can be compared
    // for the same input.
    for (const QString& folder : {folder7, folder8}) {
        IOSCallHistoryDb db{QDir(folder)};
        db.beginTran();
        db.saveCalls(us);
        db.saveCalls(none);
        db.saveCalls(gb);
        db.commitTran();
        db.close();
    }
    const QString callDb = QDir(folder7).filePath(IOSCallHistoryDb::kCallDbFileId);
    // The call table keeps numeric codes: 'us' becomes '310', the given '234' is kept, and a call
    // with neither stays NULL.
    QCOMPARE(sqliteCli(callDb, QStringLiteral("select address, quote(country_code) from call where date>=1500000000 "
                                              "order by date")),
             QStringLiteral("+15550001111|'310'\n+15550002222|NULL\n+445550003333|'234'"));
    const QString store = QDir(folder8).filePath(IOSCallHistoryDb::kStoreFileId);
    // The store keeps letter codes: 'us' is kept and 234 becomes 'gb'. The ZDATE bound is
    // 1500000000 shifted by the store's 978307200 s.
    QCOMPARE(sqliteCli(store, QStringLiteral("select ZADDRESS, quote(ZISO_COUNTRY_CODE) from ZCALLRECORD "
                                             "where ZDATE>=521692800 order by ZDATE")),
             QStringLiteral("+15550001111|'us'\n+15550002222|NULL\n+445550003333|'gb'"));
}

void TestCallHistory::entityRow_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("entity");
    QTest::newRow("CallRecord") << "CallRecord" << 2;
    // The entity's name is matched regardless of letter case. A name with no row gives entity 0.
    QTest::newRow("other letter case") << "CALLRECORD" << 2;
    QTest::newRow("no row") << "none" << 0;
}

void TestCallHistory::entityRow()
{
    QFETCH(QString, name);
    QFETCH(int, entity);
    // --entity-name sets the name under which the generator records the call entity in the store.
    const QString folder = freshFolder(QStringLiteral("ios8"), nullptr, {QStringLiteral("--entity-name"), name});
    QVERIFY(!folder.isEmpty());
    const QString store = QDir(folder).filePath(IOSCallHistoryDb::kStoreFileId);
    IOS8CallsDbCore core;
    core.open(store);
    // entityNumber is settled when the core opens the store, before any write.
    QCOMPARE(core.entityNumber, entity);
    _CallRecord call = makeCall(QStringLiteral("+15550005555"), 1500000000, 0);
    // A record with devicePk keeps that key as its Z_PK.
    call.devicePk = 50;
    core.write(nullptr, call);
    _CallRecord noKey = makeCall(QStringLiteral("+15550006666"), 1500000001, 4);
    // Without a devicePk, the record gets the key after the highest one written so far: 51 after
    // 50.
    core.write(nullptr, noKey);
    // Writes the highest key back to Z_PRIMARYKEY. Without it, Z_MAX would not reach 51.
    core.updateMaxPrimaryKey();
    core.close();
    // Type 0 stores ZORIGINATED 0 and ZANSWERED 0, while type 4 stores 0 and 1. Z_ENT takes the
    // entity found, 0 when there is no row.
    QCOMPARE(sqliteCli(store, QStringLiteral("select Z_PK, Z_ENT, ZORIGINATED, ZANSWERED from ZCALLRECORD "
                                             "where ZDATE>=521692800 order by ZDATE")),
             QStringLiteral("50|%1|0|0\n51|%1|0|1").arg(entity));
    // Only with an entity row is there a Z_PRIMARYKEY entry to check.
    if (entity != 0)
        QCOMPARE(sqliteCli(store, QStringLiteral("select Z_MAX from Z_PRIMARYKEY where Z_ENT=2")),
                 QStringLiteral("51"));
}

void TestCallHistory::personName_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("name");
    // The SQL functions run on the address book connection. The name parts are joined by single
    // blanks, with empty and NULL parts skipped.
    QTest::newRow("first and last") << "person_name('John', '', 'Smith')"
                                    << "John Smith";
    QTest::newRow("last only") << "person_name('', '', 'Smith')"
                               << "Smith";
    QTest::newRow("middle") << "person_name('John', 'Q', 'Smith')"
                            << "John Q Smith";
    QTest::newRow("none") << "person_name('', '', '')"
                          << "";
    QTest::newRow("nulls") << "person_name(null, null, 'Smith')"
                           << "Smith";
    // number_suffix gives the same key as phoneNumberKey for the first numberKey row, so lookups
    // in SQL and in C++ agree.
    QTest::newRow("suffix") << "number_suffix('+1 (201) 555-0100')"
                            << "015550100";
}

void TestCallHistory::personName()
{
    QFETCH(QString, sql);
    QFETCH(QString, name);
    // Static, so the folder is generated once for all rows of this slot.
    static const QString folder = freshFolder(QStringLiteral("ios8"));
    IOSCallHistoryDb db{QDir(folder)};
    // The functions queried below are only available on the connection openAddressBook opens.
    QVERIFY(db.openAddressBook());
    Sqlite3Cursor c = db.addressBook.queryThrow(Sqlite3Sql(QStringLiteral("select ") + sql));
    QVERIFY(c.moveNext());
    QCOMPARE(c.getText(0), name);
}

void TestCallHistory::findPersonId()
{
    const QString folder = freshFolder(QStringLiteral("ios7"));
    QVERIFY(!folder.isEmpty());
    const QStringList numbers = {QStringLiteral("+12015550100"),  QStringLiteral("+1 201 555 0101"),
                                 QStringLiteral("+442079460958"), QStringLiteral("+12015550177"),
                                 QStringLiteral("0145678901"),    QStringLiteral("ann@example.com"),
                                 QStringLiteral("+15550009999")};
    const QString book = QDir(folder).filePath(IOSCallHistoryDb::kAddressBookFileId);
    // The generator's find-person command runs the lookup query on the same book file. Its JSON
    // maps each number to the row the reader must find.
    const QByteArray out = calltest::runPython(QStringLiteral("tools/sampledata/calldb.py"),
                                               QStringList{QStringLiteral("find-person"), book} + numbers);
    QVERIFY(!out.isNull());
    const QJsonObject want = QJsonDocument::fromJson(out).object();
    IOSCallHistoryDb db{QDir(folder)};
    for (const QString& number : numbers)
        QCOMPARE(db.findPersonId(number, -1), qint64(want.value(number).toInt()));
    QCOMPARE(db.findPersonId(QStringLiteral("+12015550177"), -1), qint64(4)); // the shared key: lowest row

    // The new row of the older layout carries the person, -1 for an unknown number.
    db.beginTran();
    // The number is written with dots but has the same last nine digits as +12015550177, and the
    // result below expects person 4 for it.
    db.saveCalls(makeCall(QStringLiteral("201.555.0177"), 1500000000, 4));
    db.saveCalls(makeCall(QStringLiteral("+15550009999"), 1500000001, 4));
    db.commitTran();
    db.close();
    // The call table's id column holds the person id found when saving, or -1 when none is found.
    QCOMPARE(sqliteCli(QDir(folder).filePath(IOSCallHistoryDb::kCallDbFileId),
                       QStringLiteral("select id from call where date>=1500000000 order by date")),
             QStringLiteral("4\n-1"));
}

void TestCallHistory::sampleDevice_data()
{
    QTest::addColumn<QString>("version");
    // "store" and "callDb" say which call file the sample of that product version must hold.
    QTest::addColumn<bool>("store");
    QTest::addColumn<bool>("callDb");
    QTest::newRow("iOS 7") << "7.1.2" << false << true;
    QTest::newRow("iOS 8") << "8.1" << true << false;
}

void TestCallHistory::sampleDevice()
{
    QFETCH(QString, version);
    QFETCH(bool, store);
    QFETCH(bool, callDb);
    // The sample backup source of a simulated device follows the device's product version.
    const QString parent = m_dir.filePath(QStringLiteral("devices-") + version);
    // A fixed seed of 1 makes the simulated device's contents repeatable. A null output means the
    // script failed.
    QVERIFY(!calltest::runPython(QStringLiteral("tools/sampledevice/sampledevice.py"),
                                 {parent, QStringLiteral("--folder"), QStringLiteral("d"), QStringLiteral("--seed"),
                                  QStringLiteral("1"), QStringLiteral("--product-version"), version,
                                  QStringLiteral("--backup-source"), QStringLiteral("sample")})
                 .isNull());
    const QString source = parent + QStringLiteral("/d/backup/");
    // The iOS 8 sample holds only the store, and the iOS 7 sample only the call file.
    QCOMPARE(QFileInfo::exists(source + QStringLiteral("HomeDomain/Library/CallHistoryDB/CallHistory.storedata")),
             store);
    QCOMPARE(QFileInfo::exists(source + QStringLiteral("WirelessDomain/Library/CallHistory/call_history.db")), callDb);

    // Its files, under their backup file names, read with names.
    const QString folder = m_dir.filePath(QStringLiteral("sample-") + version);
    QVERIFY(QDir().mkpath(folder));
    // The files are copied under their backup file names, so IOSCallHistoryDb finds them as it
    // would in a backup folder.
    QVERIFY(QFile::copy(source + QStringLiteral("HomeDomain/Library/AddressBook/AddressBook.sqlitedb"),
                        folder + QLatin1Char('/') + IOSCallHistoryDb::kAddressBookFileId));
    QVERIFY(QFile::copy(source + (store ? QStringLiteral("HomeDomain/Library/CallHistoryDB/CallHistory.storedata")
                                        : QStringLiteral("WirelessDomain/Library/CallHistory/call_history.db")),
                        folder + QLatin1Char('/') +
                            (store ? IOSCallHistoryDb::kStoreFileId : IOSCallHistoryDb::kCallDbFileId)));
    IOSCallHistoryDb db{QDir(folder)};
    const QList<_CallRecord> calls = db.getCalls();
    QVERIFY(calls.size() >= 7);
    // The newest call must carry a name, which shows the copied address book is used for the
    // lookup.
    QCOMPARE(calls.first().person, QStringLiteral("Ann Lee"));
}

// Runs the slots with a QCoreApplication instead of a GUI application.
QTEST_GUILESS_MAIN(TestCallHistory)
#include "tst_callhistory.moc"
