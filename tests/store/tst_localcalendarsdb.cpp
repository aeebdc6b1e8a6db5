// The calendar store: the url column added at open (on files made by the sqlite3 tool), calendars
// found by exact name, events stored once per calendar and hash, 64-bit dates, and deletes that
// take empty calendars with them.

#include "LocalCalendarsDb.h"
#include "StoreTestUtil.h"

#include <QCryptographicHash>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <algorithm>

using storetest::sqliteCli;

namespace {

// Builds an unsaved event filed under the calendar named by the third argument, lasting one hour:
// end is start plus 3600 seconds.
_CalEventRecord makeEvent(const QString& calendar, const QString& summary, const QDateTime& start)
{
    _CalEventRecord event(0, 0, calendar);
    event.summary = summary;
    event.start = start;
    event.end = start.addSecs(3600);
    return event;
}

// Given in UTC, so its seconds since the epoch do not depend on the zone of the machine running
// the tests.
const QDateTime Start2020 = QDateTime(QDate(2020, 5, 1), QTime(9, 30), Qt::UTC);

} // namespace

// init runs before each test function and each data row, so each starts with no calendars.db in
// the shared temporary folder.
class TestLocalCalendarsDb : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void upgradeAtOpen_data();
    void upgradeAtOpen();
    void fileWithoutEvents();
    void eventsRoundTrip();
    void duplicates();
    void calendarByExactName_data();
    void calendarByExactName();
    void dates_data();
    void dates();
    void allDayDates_data();
    void allDayDates();
    void deleteEventTakesEmptyCalendars();

private:
    QTemporaryDir m_dir;
    QString m_file;
};

void TestLocalCalendarsDb::init()
{
    QVERIFY(m_dir.isValid());
    m_file = m_dir.filePath(QStringLiteral("calendars.db"));
    QFile::remove(m_file);
}

void TestLocalCalendarsDb::upgradeAtOpen_data()
{
    QTest::addColumn<QString>("eventsTable");
    QTest::addColumn<QString>("columns");
    // The url column is added at open after the existing columns, so it comes last in the listed
    // columns.
    QTest::newRow("without url gains it last")
        << "CREATE TABLE events (_id INTEGER PRIMARY KEY AUTOINCREMENT, calendar_id INTEGER NOT NULL, summary TEXT,"
           " start_date INTEGER, end_date INTEGER, hash TEXT)"
        << "_id,calendar_id,summary,start_date,end_date,hash,url";
    // SQLite compares column names without regard to letter case, so the existing URL column
    // already counts as url. Adding another would fail as a duplicate, so the column list stays as
    // created.
    QTest::newRow("URL text in another letter case is left alone")
        << "CREATE TABLE events (_id INTEGER PRIMARY KEY AUTOINCREMENT, calendar_id INTEGER NOT NULL, summary TEXT,"
           " URL text, start_date INTEGER, end_date INTEGER, hash TEXT)"
        << "_id,calendar_id,summary,URL,start_date,end_date,hash";
}

void TestLocalCalendarsDb::upgradeAtOpen()
{
    QFETCH(QString, eventsTable);
    QFETCH(QString, columns);
    // A file made entirely by the tool, with one calendar and one event written without url; the
    // store must still count it and read it.
    QVERIFY(storetest::sqliteScript(
        m_file, QStringLiteral("CREATE TABLE calendars (_id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT, src_id TEXT);"
                               "CREATE TABLE reminders (_id INTEGER PRIMARY KEY, event_id INTEGER, minutes INTEGER,"
                               " method INTEGER, src_id TEXT);") +
                    eventsTable +
                    QStringLiteral(";INSERT INTO calendars VALUES (1, 'Old', 's');"
                                   "INSERT INTO events (calendar_id, summary, start_date, end_date, hash)"
                                   " VALUES (1, 'kept', 1600000000, 1600003600, 'h');")));
    {
        // In its own scope so the store is closed before the tool reads the columns and runs the
        // integrity check.
        LocalCalendarsDb store(m_file);
        QCOMPARE(store.count(), 1);
        const QList<_CalendarRecord> calendars = store.getCalendars();
        QCOMPARE(calendars.size(), 1);
        QCOMPARE(calendars.at(0).events.size(), 1);
        QCOMPARE(calendars.at(0).events.at(0).summary, QStringLiteral("kept"));
        // The added column is empty for the existing row and reads as an empty string.
        QCOMPARE(calendars.at(0).events.at(0).url, QString());
        QVERIFY(store.tables.contains(QStringLiteral("events")));
    }
    QCOMPARE(sqliteCli(m_file, QStringLiteral("select group_concat(name) from pragma_table_info('events')")), columns);
    QCOMPARE(sqliteCli(m_file, QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
}

// A file with calendars but no events table: open throws with SQLite's "no such table" text, and
// the store stays closed. count then returns 0 without throwing, while getCalendars tries to open
// again and throws. The file's bytes stay the same, so a failed open writes nothing. Once the
// table exists, the next getCalendars opens by itself.
void TestLocalCalendarsDb::fileWithoutEvents()
{
    QVERIFY(
        storetest::sqliteScript(m_file, QStringLiteral("CREATE TABLE calendars (_id INTEGER PRIMARY KEY, name TEXT);"
                                                       "INSERT INTO calendars VALUES (1, 'x');")));
    const QByteArray before = storetest::fileBytes(m_file);
    LocalCalendarsDb store(m_file);
    try {
        store.open();
        QFAIL("a file without events opened");
    } catch (const std::runtime_error& e) {
        QVERIFY2(QString::fromUtf8(e.what()).contains(QLatin1String("no such table")), e.what());
    }
    QVERIFY(!store.isOpen());
    QCOMPARE(store.count(), 0);
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, store.getCalendars());
    QCOMPARE(storetest::fileBytes(m_file), before);

    // The next operation tries again and succeeds once the table is there.
    QVERIFY(storetest::sqliteScript(m_file, QStringLiteral("CREATE TABLE events (_id INTEGER PRIMARY KEY,"
                                                           " calendar_id INTEGER, summary TEXT, hash TEXT)")));
    QCOMPARE(store.getCalendars().size(), 1);
    QVERIFY(store.isOpen());
}

void TestLocalCalendarsDb::eventsRoundTrip()
{
    const QString odd = QStringLiteral("It's \"50%_off\" / a\nb — Grüße 日本");
    _CalEventRecord event = makeEvent(odd, odd, Start2020);
    event.tz = QStringLiteral("Europe/Berlin");
    event.description = odd;
    event.url = QStringLiteral("http://example.com/?q='x'");
    event.rrule = QStringLiteral("FREQ=WEEKLY;COUNT=3");
    event.allDay = 1;
    event.srcId = QStringLiteral("ev-1");
    _ReminderRecord first(0, 0);
    first.minutes = -15;
    first.method = 1;
    first.srcId = QStringLiteral("r1");
    _ReminderRecord second(0, 0);
    second.minutes = 60;
    second.method = 2;
    event.reminders = {first, second};

    LocalCalendarsDb store(m_file);
    bool stored = true;
    // stored is preset to true so the check proves that insertEvent wrote false for a new event.
    // Ids increase by one, as the next insert returns id + 1.
    const qint64 id = store.insertEvent(0, event, &stored);
    QVERIFY(!stored);
    QVERIFY(id > 0);
    QCOMPARE(store.insertEvent(0, makeEvent(QStringLiteral("B"), QStringLiteral("other"), Start2020)), id + 1);
    // Creates an empty calendar with srcId "src"; getCalendars must list it with no events.
    store.calendarId(QStringLiteral("A empty"), QStringLiteral("src"));

    const QList<_CalendarRecord> calendars = store.getCalendars();
    QStringList names;
    for (const _CalendarRecord& c : calendars)
        names << c.name;
    // Byte order: upper case before lower case and before non-ASCII.
    QCOMPARE(names, (QStringList{QStringLiteral("A empty"), QStringLiteral("B"), odd}));
    QCOMPARE(calendars.at(0).srcId, QStringLiteral("src"));
    QVERIFY(calendars.at(0).events.isEmpty());

    const _CalendarRecord& calendar = calendars.at(2);
    QCOMPARE(calendar.events.size(), 1);
    const _CalEventRecord& read = calendar.events.at(0);
    QCOMPARE(read.id, id);
    QCOMPARE(read.calendarId, calendar.id);
    QCOMPARE(read.calendarName, odd);
    QCOMPARE(read.tz, event.tz);
    QCOMPARE(read.start, event.start);
    QCOMPARE(read.end, event.end);
    QCOMPARE(read.summary, odd);
    QCOMPARE(read.description, odd);
    QCOMPARE(read.url, event.url);
    QCOMPARE(read.rrule, event.rrule);
    QCOMPARE(read.allDay, 1);
    QCOMPARE(read.srcId, event.srcId);
    QCOMPARE(read.reminders.size(), 2);
    // The order in which reminders are read is not relied on. Sorting by id puts them in the order
    // they were inserted, which the checks below assume.
    QList<_ReminderRecord> reminders = read.reminders;
    std::sort(reminders.begin(), reminders.end(),
              [](const _ReminderRecord& a, const _ReminderRecord& b) { return a.id < b.id; });
    QCOMPARE(reminders.at(0).eventId, id);
    QCOMPARE(reminders.at(0).minutes, -15);
    QCOMPARE(reminders.at(0).method, 1);
    QCOMPARE(reminders.at(0).srcId, QStringLiteral("r1"));
    QCOMPARE(reminders.at(1).minutes, 60);
    QCOMPARE(reminders.at(1).method, 2);
    QCOMPARE(store.count(), 2);
    store.close();
    // The hash column holds exactly what event.hash() gives for the record that was inserted.
    QCOMPARE(sqliteCli(m_file, QStringLiteral("select hash from events where _id=%1").arg(id)),
             QString::fromLatin1(event.hash()));
}

// The first insert stores one reminder. The later copy's description and its two reminders are not
// written: at the end, reminders still has one row and description is empty.
void TestLocalCalendarsDb::duplicates()
{
    LocalCalendarsDb store(m_file);
    _CalEventRecord event = makeEvent(QStringLiteral("Work"), QStringLiteral("Meeting\nroom 4"), Start2020);
    event.reminders = {_ReminderRecord(0, 0)};
    bool stored = true;
    const qint64 id = store.insertEvent(0, event, &stored);
    QVERIFY(!stored);

    // Same calendar, same start second and first summary line: the same event, whatever else.
    _CalEventRecord again =
        makeEvent(QStringLiteral("Work"), QStringLiteral("Meeting\nroom 7"), Start2020.addMSecs(900));
    again.description = QStringLiteral("changed");
    again.reminders = {_ReminderRecord(0, 0), _ReminderRecord(0, 0)};
    QCOMPARE(store.insertEvent(0, again, &stored), id);
    QVERIFY(stored);
    // Passing the calendar's id instead of 0 finds the same event; without the last argument,
    // nothing is reported back.
    QCOMPARE(store.insertEvent(store.calendarId(QStringLiteral("Work"), QString()), again), id);

    // One second later, or in another calendar, it is another event.
    QVERIFY(store.insertEvent(0, makeEvent(QStringLiteral("Work"), QStringLiteral("Meeting"), Start2020.addSecs(1)),
                              &stored) != id);
    QVERIFY(!stored);
    const qint64 other =
        store.insertEvent(0, makeEvent(QStringLiteral("Home"), QStringLiteral("Meeting"), Start2020), &stored);
    QVERIFY(!stored);
    QVERIFY(other != id);
    // Three events: the first, the one a second later, and the one in Home.
    QCOMPARE(store.count(), 3);
    store.close();
    QCOMPARE(sqliteCli(m_file, QStringLiteral("select count(*) from reminders")), QStringLiteral("1"));
    QCOMPARE(sqliteCli(m_file, QStringLiteral("select description from events where _id=%1").arg(id)), QString());
}

void TestLocalCalendarsDb::calendarByExactName_data()
{
    // Stored in this order: 1 "50%_off", 2 "50 big off", 3 "Work", 4 "Wörk".
    QTest::addColumn<QString>("name");
    QTest::addColumn<qint64>("id"); // 0: a new calendar
    QTest::newRow("same name") << "50%_off" << qint64(1);
    QTest::newRow("ASCII letter case ignored") << "50%_OFF" << qint64(1);
    QTest::newRow("percent is no wildcard") << "50%off" << qint64(0);
    QTest::newRow("underscore is no wildcard") << "50 big_off" << qint64(0);
    QTest::newRow("a wildcard-only name matches nothing") << "%" << qint64(0);
    QTest::newRow("plain name in another case") << "wORK" << qint64(3);
    QTest::newRow("non-ASCII letter case counts") << "WÖRK" << qint64(0);
    QTest::newRow("non-ASCII name") << "Wörk" << qint64(4);
}

// On a new file the four names get ids 1 to 4 in order. A name that matches none of them creates
// calendar 5 with srcId "new".
void TestLocalCalendarsDb::calendarByExactName()
{
    QFETCH(QString, name);
    QFETCH(qint64, id);
    LocalCalendarsDb store(m_file);
    const QStringList stored = {QStringLiteral("50%_off"), QStringLiteral("50 big off"), QStringLiteral("Work"),
                                QStringLiteral("Wörk")};
    for (int i = 0; i < stored.size(); ++i)
        QCOMPARE(store.calendarId(stored.at(i), QString()), qint64(i + 1));
    const qint64 found = store.calendarId(name, QStringLiteral("new"));
    // An expected id of 0 stands for that new calendar, so 5 is compared instead.
    QCOMPARE(found, id ? id : qint64(5));
    // An event filed by name lands in that same calendar.
    QCOMPARE(store.getEvents(found, name).size(), 0);
    // Calendar id 0 makes insertEvent look the calendar up by the event's calendar name, which
    // must reach the same calendar that calendarId returned.
    store.insertEvent(0, makeEvent(name, QStringLiteral("x"), Start2020));
    QCOMPARE(store.getEvents(found, name).size(), 1);
}

// Seconds since the epoch are stored as 64-bit integers: the first row's value is larger than
// 2147483647, the largest signed 32-bit number. Milliseconds are dropped and a null date is
// written as 0. Both 0 and a negative value read back as a null date.
void TestLocalCalendarsDb::dates_data()
{
    QTest::addColumn<QDateTime>("date");
    QTest::addColumn<qint64>("stored");
    QTest::addColumn<QDateTime>("read");
    const QDateTime in2040(QDate(2040, 1, 1), QTime(0, 0), Qt::UTC);
    const QDateTime in2020 = Start2020;
    QTest::newRow("2040 after the 32-bit limit") << in2040 << qint64(2208988800) << in2040;
    QTest::newRow("2020") << in2020 << in2020.toSecsSinceEpoch() << in2020;
    QTest::newRow("milliseconds cut") << in2020.addMSecs(999) << in2020.toSecsSinceEpoch() << in2020;
    QTest::newRow("epoch reads unset") << QDateTime::fromSecsSinceEpoch(0, Qt::UTC) << qint64(0) << QDateTime();
    QTest::newRow("before 1970 reads unset")
        << QDateTime(QDate(1969, 12, 31), QTime(23, 0), Qt::UTC) << qint64(-3600) << QDateTime();
    QTest::newRow("null stored as 0") << QDateTime() << qint64(0) << QDateTime();
}

void TestLocalCalendarsDb::dates()
{
    QFETCH(QDateTime, date);
    QFETCH(qint64, stored);
    QFETCH(QDateTime, read);
    LocalCalendarsDb store(m_file);
    _CalEventRecord event = makeEvent(QStringLiteral("C"), QStringLiteral("x"), date);
    // end is set to the same date so both columns can be checked against one stored value.
    event.end = date;
    const qint64 id = store.insertEvent(0, event);
    const QList<_CalEventRecord> events =
        store.getEvents(store.calendarId(QStringLiteral("C"), QString()), QStringLiteral("C"));
    QCOMPARE(events.size(), 1);
    QCOMPARE(events.at(0).start, read);
    QCOMPARE(events.at(0).end, read);
    QCOMPARE(events.at(0).start.isNull(), read.isNull());
    store.close();
    // SQLite's || joins the two columns, so one string shows both stored values.
    QCOMPARE(sqliteCli(m_file, QStringLiteral("select start_date || ',' || end_date from events where _id=%1").arg(id)),
             QStringLiteral("%1,%1").arg(stored));
}

void TestLocalCalendarsDb::allDayDates_data()
{
    QTest::addColumn<QString>("tz");
    QTest::addColumn<int>("allDay");
    QTest::addColumn<qint64>("stored");
    // A timed event's local instant; an all-day event's day as fields labelled UTC.
    QTest::addColumn<QDateTime>("read");
    const auto day = [](int year, int month, int dayOfMonth) {
        return QDateTime(QDate(year, month, dayOfMonth), QTime(0, 0), Qt::UTC);
    };
    // 2024-07-04 00:00 in Los Angeles (UTC-7), as the phone stores an all-day event of its zone.
    QTest::newRow("all day in a named zone") << "America/Los_Angeles" << 1 << qint64(1720076400) << day(2024, 7, 4);
    QTest::newRow("all day on a spring-forward day")
        << "America/Los_Angeles" << 1 << qint64(1710057600) << day(2024, 3, 10);
    QTest::newRow("all day in the zone furthest east")
        << "Pacific/Auckland" << 1 << qint64(1735038000) << day(2024, 12, 25);
    // The phone's floating events keep the day in UTC: 2024-08-01 00:00 UTC.
    QTest::newRow("floating all day") << "_float" << 1 << qint64(1722470400) << day(2024, 8, 1);
    QTest::newRow("all day without a zone") << "" << 1 << qint64(1722470400) << day(2024, 8, 1);
    // A zone name that is not a known zone, including text shaped like a file path, is read as
    // UTC, so the day comes out as in the floating row.
    QTest::newRow("unknown zone reads as UTC") << "Mars/Olympus" << 1 << qint64(1722470400) << day(2024, 8, 1);
    QTest::newRow("path for a zone reads as UTC")
        << "../../../etc/passwd" << 1 << qint64(1722470400) << day(2024, 8, 1);
    // 2018-11-04 had no midnight in America/Sao_Paulo (summer time began at 00:00).
    QTest::newRow("floating all day without a local midnight")
        << "_float" << 1 << qint64(1541289600) << day(2018, 11, 4);
    QTest::newRow("UTC all day without a local midnight") << "UTC" << 1 << qint64(1541289600) << day(2018, 11, 4);
    // A timed event reads as its instant in local time, whatever its zone column holds.
    QTest::newRow("timed event keeps its instant")
        << "America/Los_Angeles" << 0 << qint64(1720076400) << QDateTime::fromSecsSinceEpoch(1720076400);
}

// An all-day event is a calendar day: it reads as the day of its own zone in every zone the
// program runs in, and is stored again as the same seconds with a hash over them (so a second
// import finds it, whatever zone the first ran in).
void TestLocalCalendarsDb::allDayDates()
{
    QFETCH(QString, tz);
    QFETCH(int, allDay);
    QFETCH(qint64, stored);
    QFETCH(QDateTime, read);
    {
        // A first store creates the tables and is closed at the end of the block, before the tool
        // writes the raw row.
        LocalCalendarsDb store(m_file);
        store.open();
    }
    QVERIFY(storetest::sqliteScript(
        m_file, QStringLiteral("insert into calendars(_id,name) values(1,'C');"
                               "insert into events(calendar_id,tz,start_date,end_date,summary,all_day) "
                               "values(1,'%1',%2,%3,'Day',%4);")
                    .arg(tz)
                    .arg(stored)
                    .arg(stored + 86400)
                    .arg(allDay)));
    LocalCalendarsDb store(m_file);
    const QList<_CalEventRecord> events = store.getEvents(1, QStringLiteral("C"));
    QCOMPARE(events.size(), 1);
    QCOMPARE(events.at(0).start, read);
    // QDateTime equality compares instants only, so the time spec is checked on its own: an
    // all-day start must be labelled UTC, and a timed start local time.
    QCOMPARE(events.at(0).start.timeSpec(), read.timeSpec());
    if (allDay)
        QCOMPARE(events.at(0).end.date(), read.date().addDays(1));

    // Inserting the read event into a new file must store it first and then find it again, so the
    // hash of the record read back equals the hash that was written.
    const QString copy = m_dir.filePath(QStringLiteral("copy.db"));
    QFile::remove(copy);
    LocalCalendarsDb again(copy);
    bool already = true;
    again.insertEvent(0, events.at(0), &already);
    QVERIFY(!already);
    again.insertEvent(0, events.at(0), &already);
    QVERIFY(already);
    again.close();
    // The hash: MD5 of the stored start's low 32 bits, little-endian, and the summary.
    QByteArray hashed(4, 0);
    qToLittleEndian(quint32(stored), hashed.data());
    hashed += "Day";
    // The seconds come back exactly as stored in the raw row, so reading and writing again does
    // not move the day, whatever zone the test runs in.
    QCOMPARE(sqliteCli(copy, QStringLiteral("select start_date || ',' || end_date || ',' || hash from events")),
             QStringLiteral("%1,%2,%3")
                 .arg(stored)
                 .arg(stored + 86400)
                 .arg(QString::fromLatin1(QCryptographicHash::hash(hashed, QCryptographicHash::Md5).toHex())));
}

// A has a1, which carries two reminders, and a2; B has only b1; "C never used" has no events.
// Deleting b1 removes B and also the unused C, so every calendar is checked for emptiness, not
// only the event's own. Deleting a1 leaves A because a2 remains, but removes a1's reminders;
// deleting a2 leaves no calendar.
void TestLocalCalendarsDb::deleteEventTakesEmptyCalendars()
{
    LocalCalendarsDb store(m_file);
    _CalEventRecord withAlarm = makeEvent(QStringLiteral("A"), QStringLiteral("a1"), Start2020);
    withAlarm.reminders = {_ReminderRecord(0, 0), _ReminderRecord(0, 0)};
    const qint64 a1 = store.insertEvent(0, withAlarm);
    const qint64 a2 = store.insertEvent(0, makeEvent(QStringLiteral("A"), QStringLiteral("a2"), Start2020));
    const qint64 b1 = store.insertEvent(0, makeEvent(QStringLiteral("B"), QStringLiteral("b1"), Start2020));
    store.calendarId(QStringLiteral("C never used"), QString());

    store.beginTran();
    store.deleteEvent(b1);
    store.endTran(true);
    store.close();
    QCOMPARE(
        sqliteCli(m_file, QStringLiteral("select group_concat(name) from (select name from calendars order by name)")),
        QStringLiteral("A"));

    // Called after close, so deleteEvent must open the store again, here without an explicit
    // transaction.
    store.deleteEvent(a1);
    QCOMPARE(store.getCalendars().size(), 1);
    QCOMPARE(store.count(), 1);
    store.close();
    QCOMPARE(sqliteCli(m_file, QStringLiteral("select count(*) from reminders")), QStringLiteral("0"));

    store.deleteEvent(a2);
    QCOMPARE(store.getCalendars().size(), 0);
    QCOMPARE(store.count(), 0);
}

QTEST_GUILESS_MAIN(TestLocalCalendarsDb)
#include "tst_localcalendarsdb.moc"
