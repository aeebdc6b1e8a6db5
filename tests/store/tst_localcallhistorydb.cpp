// The call store: the thirteen columns added at open (on files made by the sqlite3 tool), calls
// stored once per hash, a call stored without direction taking the one read later, flags as read,
// 64-bit dates, and removeFile's stricter rule.

#include "LocalCallHistoryDb.h"
#include "StoreTestUtil.h"

#include <QTemporaryDir>
#include <QTest>

using storetest::sqliteCli;

namespace {

const QString SevenColumns = QStringLiteral("_id,address,date,duration,flags,person,hash");
// The thirteen added columns follow the seven in the order the upgrade appends them, so a file
// that had none of them reads back exactly this text.
const QString AllColumns =
    SevenColumns +
    QStringLiteral(",name,country_code,network_code,read,assisted,face_time_data,originalAddress,answered,"
                   "call_type,availability,device_id,cn,unique_id");

// Only address, date and flags are set; every other field keeps the _CallRecord default, and flags
// default to 5 unless a test passes another value.
_CallRecord makeCall(const QString& address, const QDateTime& date, int flags = 5)
{
    _CallRecord call;
    call.address = address;
    call.date = date;
    call.flags = flags;
    return call;
}

// A UTC date, so the seconds stored for it do not depend on the local time zone.
const QDateTime Date2020 = QDateTime(QDate(2020, 5, 1), QTime(9, 30), Qt::UTC);

} // namespace

// Each data-driven slot runs once per row of its _data slot, and init runs before every row.
class TestLocalCallHistoryDb : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void upgradeAtOpen_data();
    void upgradeAtOpen();
    void fileWithoutCallTable();
    void callsRoundTrip();
    void duplicateByHash();
    void directionOfAStoredCall_data();
    void directionOfAStoredCall();
    void flagsAsRead_data();
    void flagsAsRead();
    void dates_data();
    void dates();
    void deleteAndRemoveFile();

private:
    // The folder lives as long as the test object, so the file inside it outlives a single slot
    // unless init deletes it.
    QTemporaryDir m_dir;
    QString m_file;
};

void TestLocalCallHistoryDb::init()
{
    QVERIFY(m_dir.isValid());
    m_file = m_dir.filePath(QStringLiteral("calls.db"));
    // Removing the file at the start of each slot makes every test open a store on a missing file
    // or on one its own script made.
    QFile::remove(m_file);
}

void TestLocalCallHistoryDb::upgradeAtOpen_data()
{
    QTest::addColumn<QString>("extra");   // columns the old file has beyond the seven
    QTest::addColumn<QString>("columns"); // after the upgrade
    QTest::newRow("seven columns gain all thirteen") << "" << AllColumns;
    // Columns already present keep their place and only the missing ones are appended, in the
    // fixed order; device_id here stays third after the seven because the file had it.
    QTest::newRow("some present: only the missing ones, in order")
        << ", name TEXT, country_code TEXT, device_id TEXT"
        << SevenColumns +
               ",name,country_code,device_id,network_code,read,assisted,face_time_data,originalAddress,answered,"
               "call_type,availability,cn,unique_id";
    QTest::newRow("all present: unchanged")
        << ", name TEXT, country_code TEXT, network_code TEXT, read INTEGER, assisted INTEGER, face_time_data BLOB,"
           " originalAddress TEXT, answered INTEGER, call_type INTEGER, availability INTEGER, device_id TEXT, cn TEXT,"
           " unique_id TEXT"
        << AllColumns;
}

void TestLocalCallHistoryDb::upgradeAtOpen()
{
    QFETCH(QString, extra);
    QFETCH(QString, columns);
    // The sqlite3 tool builds the old table plus the extra columns and stores one row in it,
    // before the store ever opens the file.
    QVERIFY(storetest::sqliteScript(
        m_file, QStringLiteral("CREATE TABLE call (_id INTEGER PRIMARY KEY AUTOINCREMENT, address TEXT, date INTEGER,"
                               " duration INTEGER, flags INTEGER, person TEXT, hash TEXT%1);"
                               "INSERT INTO call (address, date, duration, flags, person, hash)"
                               " VALUES ('+15550001', 1600000000, 42, 4, 'Ann', 'old');")
                    .arg(extra)));
    // A file that already has unique_id has every added column, so the upgrade has nothing to add.
    const bool complete = extra.contains(QLatin1String("unique_id"));
    // The schema is captured now to show later that a complete file is not rewritten.
    const QString schemaBefore = sqliteCli(m_file, QStringLiteral(".schema"));
    {
        // The inner block closes the store before the sqlite3 tool reads the file again.
        LocalCallHistoryDb store(m_file);
        const QList<_CallRecord> calls = store.getCalls();
        QCOMPARE(calls.size(), 1);
        const _CallRecord& old = calls.at(0);
        QCOMPARE(old.address, QStringLiteral("+15550001"));
        QCOMPARE(old.duration, 42);
        QCOMPARE(old.flags, 4);
        QCOMPARE(old.person, QStringLiteral("Ann"));
        // The stored integer is read as seconds since the epoch in UTC.
        QCOMPARE(old.date, QDateTime::fromSecsSinceEpoch(1600000000, Qt::UTC));
        // Added columns give old rows their defaults; columns that were there hold NULL.
        QCOMPARE(old.answered, complete ? 0 : 1);
        QCOMPARE(old.call_type, complete ? 0 : 1);
        QCOMPARE(old.availability, 0);
        QCOMPARE(old.read, 0);
        QCOMPARE(old.name, QString());
        // The count matches the columns the file had at open: one per comma in extra plus the
        // seven, so 7 for the first row, 10 for the second and 20 for the third.
        QCOMPARE(store.columns.size(), extra.count(QLatin1Char(',')) + 7);
    }
    // The upgraded table's column names, in table order, must match the expected list for the row.
    QCOMPARE(sqliteCli(m_file, QStringLiteral("select group_concat(name) from pragma_table_info('call')")), columns);
    if (complete)
        QCOMPARE(sqliteCli(m_file, QStringLiteral(".schema")), schemaBefore);
    QCOMPARE(sqliteCli(m_file, QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
}

// A SQLite file that lacks the call table must make open fail and stay untouched.
void TestLocalCallHistoryDb::fileWithoutCallTable()
{
    QVERIFY(storetest::sqliteScript(m_file,
                                    QStringLiteral("CREATE TABLE other (x INTEGER); INSERT INTO other VALUES (1);")));
    // The raw bytes are kept to prove that the failed open wrote nothing.
    const QByteArray before = storetest::fileBytes(m_file);
    LocalCallHistoryDb store(m_file);
    try {
        // The SQLite error text, including "no such table", reaches the caller through the
        // exception.
        store.open();
        QFAIL("a file without the call table opened");
    } catch (const std::runtime_error& e) {
        QVERIFY2(QString::fromUtf8(e.what()).contains(QLatin1String("no such table")), e.what());
    }
    // After the failed open the store stays closed; count reports 0 without throwing, while
    // insertCall throws.
    QVERIFY(!store.isOpen());
    QCOMPARE(store.count(), 0);
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, store.insertCall(makeCall(QStringLiteral("1"), Date2020)));
    QCOMPARE(storetest::fileBytes(m_file), before);
}

void TestLocalCallHistoryDb::callsRoundTrip()
{
    // Quotes, per cent and underscore in the address must come back unchanged.
    _CallRecord call = makeCall(QStringLiteral("+49 (30) 'x' \"y\" 50%_"), Date2020, 8);
    call.duration = 125;
    call.person = QStringLiteral("Jürgen 'J' Ölmann");
    call.name = QStringLiteral("name\nline two");
    call.country_code = QStringLiteral("262");
    call.network_code = QStringLiteral("01");
    call.read = 0;
    call.assisted = 1;
    // Zero bytes inside the blob show that it is not stored as text; its hex is checked after
    // closing.
    call.face_time_data = QByteArray("\x00\x01\xff\x00z", 5);
    call.originalAddress = QStringLiteral("030 123");
    call.answered = 0;
    call.call_type = 8;
    call.availability = 2;
    call.device_id = QStringLiteral("dev");
    call.cn = QStringLiteral("日本");
    call.unique_id = QStringLiteral("U-1");
    call.devicePk = 77; // not stored

    LocalCallHistoryDb store(m_file);
    // Three different addresses give three hashes, so each insert adds a row.
    const qint64 id = store.insertCall(call);
    const qint64 newer = store.insertCall(makeCall(QStringLiteral("2"), Date2020.addSecs(60)));
    const qint64 older = store.insertCall(makeCall(QStringLiteral("3"), Date2020.addSecs(-60)));

    // getCalls sorts by date, newest first, so the first call stored lands in the middle.
    const QList<_CallRecord> calls = store.getCalls();
    QCOMPARE(calls.size(), 3);
    QCOMPARE(calls.at(0).id, newer); // newest first
    QCOMPARE(calls.at(2).id, older);
    const _CallRecord& read = calls.at(1);
    QCOMPARE(read.id, id);
    QCOMPARE(read.address, call.address);
    QCOMPARE(read.date, call.date);
    QCOMPARE(read.duration, 125);
    QCOMPARE(read.flags, 8);
    QCOMPARE(read.person, call.person);
    QCOMPARE(read.name, call.name);
    QCOMPARE(read.country_code, call.country_code);
    QCOMPARE(read.network_code, call.network_code);
    QCOMPARE(read.read, 0);
    QCOMPARE(read.assisted, 1);
    QCOMPARE(read.face_time_data, call.face_time_data);
    QCOMPARE(read.originalAddress, call.originalAddress);
    QCOMPARE(read.answered, 0);
    QCOMPARE(read.call_type, 8);
    QCOMPARE(read.availability, 2);
    QCOMPARE(read.device_id, call.device_id);
    QCOMPARE(read.cn, call.cn);
    QCOMPARE(read.unique_id, call.unique_id);
    // devicePk is not written, so it reads back as 0 rather than 77.
    QCOMPARE(read.devicePk, qint64(0));
    store.close();
    // The hash column holds hash() as Latin-1 text, and the blob's hex shows all five bytes, zeros
    // included.
    QCOMPARE(
        sqliteCli(m_file, QStringLiteral("select hash || ',' || hex(face_time_data) from call where _id=%1").arg(id)),
        QString::fromLatin1(call.hash()) + QStringLiteral(",0001FF007A"));
}

void TestLocalCallHistoryDb::duplicateByHash()
{
    LocalCallHistoryDb store(m_file);
    _CallRecord call = makeCall(QStringLiteral("+15550001"), Date2020);
    call.duration = 10;
    const qint64 id = store.insertCall(call);
    // Same date second, address and flags: the same call, even with every other field changed.
    _CallRecord again = makeCall(QStringLiteral("+15550001"), Date2020.addMSecs(500));
    again.duration = 99;
    again.person = QStringLiteral("someone");
    again.unique_id = QStringLiteral("other");
    // A hash already stored makes insertCall return that row's id and write nothing.
    QCOMPARE(store.insertCall(again), id);
    // Flags 4 instead of 5 change the hash, so this call gets a new row.
    QVERIFY(store.insertCall(makeCall(QStringLiteral("+15550001"), Date2020, 4)) != id);
    QCOMPARE(store.count(), 2);
    store.close();
    // The first row keeps duration 10 and an empty person: the changed duration and person of the
    // second insert were never written.
    QCOMPARE(sqliteCli(m_file, QStringLiteral("select duration || person from call where _id=%1").arg(id)),
             QStringLiteral("10"));
}

// A call stored with type 0 (its phone's flags once read as no direction) and the same backup
// imported again, now with the call's direction: the row takes it, no second row comes.
void TestLocalCallHistoryDb::directionOfAStoredCall_data()
{
    QTest::addColumn<int>("type");
    QTest::newRow("read as outgoing") << 5;
    QTest::newRow("read as incoming") << 4;
    QTest::newRow("read as not answered") << 8;
    // Type 0 again leaves the stored row as it was.
    QTest::newRow("read again without direction") << 0;
}

void TestLocalCallHistoryDb::directionOfAStoredCall()
{
    QFETCH(int, type);
    LocalCallHistoryDb store(m_file);
    // Flags 0 is the "no direction" case that the later insert may fill in.
    _CallRecord stored = makeCall(QStringLiteral("+447700900123"), Date2020, 0);
    stored.duration = 183;
    stored.person = QStringLiteral("Solo");
    const qint64 id = store.insertCall(stored);
    // Another call of the same number a minute later stays as it is.
    const qint64 other = store.insertCall(makeCall(QStringLiteral("+447700900123"), Date2020.addSecs(60), 0));

    // Same address and date, with type as flags; for a non-zero type its hash differs from the
    // stored call's.
    _CallRecord reread = makeCall(QStringLiteral("+447700900123"), Date2020, type);
    reread.duration = 183;
    // The call is matched to the stored row and its id is returned instead of a new row being
    // added.
    QCOMPARE(store.insertCall(reread), id);
    QCOMPARE(store.count(), qint64(2));
    // Inserting again still returns the same id, because the row now carries the reread hash.
    QCOMPARE(store.insertCall(reread), id);
    store.close();
    // The first row took the new flags and hash but kept duration 183 and person Solo; the
    // minute-later row keeps flags 0, its own hash, duration 0 and no person.
    QCOMPARE(sqliteCli(m_file, QStringLiteral("select _id, flags, hash, duration, person from call order by _id")),
             QStringLiteral("%1|%2|%3|183|Solo\n%4|0|%5|0|")
                 .arg(id)
                 .arg(type)
                 .arg(QString::fromLatin1(reread.hash()))
                 .arg(other)
                 .arg(QString::fromLatin1(makeCall(QStringLiteral("+447700900123"), Date2020.addSecs(60), 0).hash())));
}

void TestLocalCallHistoryDb::flagsAsRead_data()
{
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("read");
    // Only 4, 5 and 8 read back as stored; any other value, such as 9, 16 or -1, reads back as 0.
    for (const int flags : {0, 1, 4, 5, 8, 9, 16, -1})
        QTest::addRow("flags %d", flags) << flags << ((flags == 4 || flags == 5 || flags == 8) ? flags : 0);
}

void TestLocalCallHistoryDb::flagsAsRead()
{
    QFETCH(int, stored);
    QFETCH(int, read);
    LocalCallHistoryDb store(m_file);
    const qint64 id = store.insertCall(makeCall(QStringLiteral("1"), Date2020, stored));
    QCOMPARE(store.getCalls().at(0).flags, read);
    store.close();
    // The stored value is kept as given.
    QCOMPARE(sqliteCli(m_file, QStringLiteral("select flags from call where _id=%1").arg(id)), QString::number(stored));
}

void TestLocalCallHistoryDb::dates_data()
{
    QTest::addColumn<QDateTime>("date");
    QTest::addColumn<qint64>("stored");
    // 2040 is past what signed 32-bit seconds can hold: 2208988800 is greater than 2147483647.
    const QDateTime in2040(QDate(2040, 1, 1), QTime(0, 0), Qt::UTC);
    QTest::newRow("2040") << in2040 << qint64(2208988800);
    QTest::newRow("epoch") << QDateTime::fromSecsSinceEpoch(0, Qt::UTC) << qint64(0);
    // 23:00 UTC on the last day of 1969 is one hour before the epoch, so the stored value is
    // -3600.
    QTest::newRow("before 1970") << QDateTime(QDate(1969, 12, 31), QTime(23, 0), Qt::UTC) << qint64(-3600);
}

void TestLocalCallHistoryDb::dates()
{
    QFETCH(QDateTime, date);
    QFETCH(qint64, stored);
    LocalCallHistoryDb store(m_file);
    const qint64 id = store.insertCall(makeCall(QStringLiteral("1"), date));
    const QDateTime read = store.getCalls().at(0).date;
    QVERIFY(read.isValid()); // 0 is a date, not an unset one
    QCOMPARE(read, date);
    QCOMPARE(read.toUTC().toString(Qt::ISODate), date.toUTC().toString(Qt::ISODate));
    store.close();
    // The date column holds whole seconds since the epoch as an integer.
    QCOMPARE(sqliteCli(m_file, QStringLiteral("select date from call where _id=%1").arg(id)), QString::number(stored));
}

void TestLocalCallHistoryDb::deleteAndRemoveFile()
{
    LocalCallHistoryDb store(m_file);
    const qint64 first = store.insertCall(makeCall(QStringLiteral("1"), Date2020));
    store.insertCall(makeCall(QStringLiteral("2"), Date2020));
    // deleteCall takes an int id, so the qint64 id is narrowed first.
    store.deleteCall(int(first));
    QCOMPARE(store.count(), 1);
    QCOMPARE(store.getCalls().at(0).address, QStringLiteral("2"));

    store.removeFile();
    QVERIFY(!QFile::exists(m_file));
    try {
        // Removing a file that no longer exists throws with a non-empty message; the contacts
        // store's removeFile does not throw in this case.
        store.removeFile();
        QFAIL("removing a missing file succeeded");
    } catch (const std::runtime_error& e) {
        QVERIFY(qstrlen(e.what()) > 0);
    }
    QVERIFY(!QFile::exists(m_file));
    // The store still answers count with 0 once its file is gone.
    QCOMPARE(store.count(), 0);
}

QTEST_GUILESS_MAIN(TestLocalCallHistoryDb)
#include "tst_localcallhistorydb.moc"
