// The calendar export worker: iCalendar read back by python3-icalendar (dates, the exclusive
// whole-day end, rules, escaped and folded texts), CSV by Python's csv module. Registered once
// per time zone: events near midnight keep the dates their records hold.

#include "DataExportTestUtil.h"

#include <ExportCalendarThread.h>
#include <ExportFile.h>
#include <ExportItemHook.h>
#include <LocalCalendarsDb.h>
#include <RecordingProgressForm.h>
#include <Translator.h>

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QLocale>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using namespace exporttest;
using Report = RecordingProgressForm::Report;

namespace {

// Builds a record from the given fields only; every other member keeps the value of a
// default-constructed _CalEventRecord, so allDay and tz must be set afterwards where a test needs
// them, as rulesEndOnTheirDay does.
_CalEventRecord makeEvent(const QDateTime& start, const QDateTime& end, const QString& summary,
                          const QString& description = QString(), const QString& rrule = QString())
{
    _CalEventRecord e;
    e.start = start;
    e.end = end;
    e.summary = summary;
    e.description = description;
    e.rrule = rrule;
    return e;
}

// The QDateTime has no time spec, so it is local time of the zone the test process runs in;
// converting it with toUTC, as rulesEndOnTheirDay does, gives a different instant in each zone the
// test is registered for.
QDateTime local(int y, int m, int d, int h, int min)
{
    return QDateTime(QDate(y, m, d), QTime(h, min));
}

// Events with the days icalendar finds them to cover (DTSTART up to the exclusive DTEND).
struct Case
{
    _CalEventRecord event;
    // ISO dates in order; the tests take the first as the expected DTSTART and the day after the
    // last as the expected DTEND.
    QStringList days;
};

// The order matters: icalendarReadsBack and csvReadsBack compare exported events by index, so the
// worker must keep it. The third event has an invalid end, and it is still expected to cover only
// its start day. Its twelve-times repeated description runs well past 75 octets, the line length
// RFC 5545 folds at.
QList<Case> cases()
{
    return {
        {makeEvent(local(2024, 3, 9, 10, 0), local(2024, 3, 9, 11, 0), "Dentist\nMain street 5, floor 2",
                   "Bring card; ask about\r\nx-ray, \\ receipts"),
         {"2024-03-09"}},
        {makeEvent(local(2024, 12, 31, 23, 59), local(2025, 1, 1, 0, 30), "New year, \"party\"", QString(),
                   "FREQ=YEARLY;INTERVAL=1;BYMONTH=12"),
         {"2024-12-31", "2025-01-01"}},
        {makeEvent(local(2024, 6, 1, 0, 0), QDateTime(), QString::fromUtf8("Sommerfest på Ålesund — 🎉"),
                   QString::fromUtf8("Lang beskrivelse ").repeated(12), "FREQ=WEEKLY;BYDAY=MO,WE"),
         {"2024-06-01"}},
        {makeEvent(local(2024, 2, 27, 9, 0), local(2024, 3, 1, 17, 0), "Conference; four days", "a,b;c\\d\re"),
         {"2024-02-27", "2024-02-28", "2024-02-29", "2024-03-01"}},
        {makeEvent(local(2024, 5, 10, 22, 0), local(2024, 5, 11, 4, 0), "Night shift"), {"2024-05-10", "2024-05-11"}},
        // An end at midnight covers no part of its day.
        {makeEvent(local(2024, 5, 12, 22, 0), local(2024, 5, 13, 0, 0), "Late film"), {"2024-05-12"}},
        // The nights of Los Angeles' summer-time changes (10 March and 3 November 2024).
        {makeEvent(local(2024, 3, 9, 23, 0), local(2024, 3, 10, 3, 30), "Spring-forward night"),
         {"2024-03-09", "2024-03-10"}},
        {makeEvent(local(2024, 11, 2, 23, 0), local(2024, 11, 3, 1, 30), "Fall-back night"),
         {"2024-11-02", "2024-11-03"}},
    };
}

// Turns the last covered day into the exclusive whole-day end: "2025-01-01" gives "2025-01-02",
// and "2024-02-28" gives "2024-02-29" in that leap year.
QString dayAfter(const QString& day)
{
    return QDate::fromString(day, Qt::ISODate).addDays(1).toString(Qt::ISODate);
}

} // namespace

class TestCalendarExport : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void icalendarReadsBack();
    void allDayEventsKeepTheirDays();
    void rulesEndOnTheirDay();
    void twoExportsDifferInUidsOnly();
    void csvReadsBack();
    void emptyLists_data();
    void emptyLists();
    void nullStartLeftOut();
    void cancelAndFullDisk_data();
    void cancelAndFullDisk();

private:
    // The worker reports to the dialog it is given, and runRecorded's result is what the tests
    // check: true for finished exports, false for the cancelled and full-disk runs.
    bool run(RecordingProgressForm& dialog, const QList<_CalEventRecord>& events, const QString& path)
    {
        ExportCalendarThread worker(events, path, &dialog);
        return runRecorded(dialog, worker);
    }
    // A fresh list from cases() on each call, so every test that uses it exports the same eight
    // events in the same order.
    QList<_CalEventRecord> events() const
    {
        QList<_CalEventRecord> list;
        for (const Case& c : cases())
            list << c.event;
        return list;
    }

    // Loaded once in initTestCase; every expected message below is the English text it provides.
    Translator m_translator;
    // One temporary directory for the whole run, so files persist from test to test; each test
    // therefore writes under its own file name, and cancelAndFullDisk uses one folder per data
    // row.
    QTemporaryDir m_dir;
};

void TestCalendarExport::initTestCase()
{
    // A failure here stops the whole run, since every message comparison depends on the English
    // texts.
    QVERIFY(m_translator.loadEnglish());
    QCoreApplication::installTranslator(&m_translator);
}

void TestCalendarExport::cleanup()
{
    // QtTest runs cleanup after each test function. Clearing both hooks keeps a lambda that
    // captured a destroyed dialog or FailingDevice from reaching later tests.
    exportItemHookForTest = nullptr;
    ExportFile::deviceHookForTest = nullptr;
}

void TestCalendarExport::icalendarReadsBack()
{
    const QString path = m_dir.filePath(QStringLiteral("events.ics"));
    RecordingProgressForm dialog;
    QVERIFY(run(dialog, events(), path));
    const QList<Case> expected = cases();
    QCOMPARE(dialog.texts(Report::Succeed),
             QStringList{QStringLiteral("Successfully extracted %1 Calendar events.").arg(expected.size())});
    // The first progress report carries the status text and a counter of the form "1 / 8", with
    // the total taken from the number of cases.
    QCOMPARE(dialog.progress().at(0).status, QStringLiteral("Extracting Calendar events now. Please wait..."));
    QCOMPARE(dialog.progress().at(0).text, QStringLiteral("1 / %1").arg(expected.size()));

    QString error;
    // readBack runs the Python reader in its "ical" mode and returns the JSON it prints; error is
    // non-empty when the reader fails.
    const QJsonObject ics = readBack(QStringLiteral("ical"), path, &error).object();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(ics.value("problems").toArray(), QJsonArray());
    QCOMPARE(ics.value("prodid").toString(), QStringLiteral("-//Dorvanquill Ltd//Dorvanquill Handset Courier//EN"));
    const QJsonArray got = ics.value("events").toArray();
    QCOMPARE(got.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        const QJsonObject e = got.at(i).toObject();
        const _CalEventRecord& want = expected.at(i).event;
        const QStringList& days = expected.at(i).days;
        // Together with the two checks below, this compares the covered days, the whole-day
        // DTSTART, and the exclusive DTEND. For the New Year case: days 2024-12-31 and 2025-01-01,
        // start 2024-12-31, end 2025-01-02.
        QCOMPARE(e.value("days").toVariant().toStringList(), days);
        QCOMPARE(e.value("start").toString(), days.first());
        QCOMPARE(e.value("end").toString(), dayAfter(days.last()));
        // icalendar reads every line break back as LF.
        QCOMPARE(e.value("summary").toString(), QString(want.summary).replace("\r\n", "\n").replace('\r', '\n'));
        QCOMPARE(e.value("description").toString(),
                 QString(want.description).replace("\r\n", "\n").replace('\r', '\n'));
        // Every event must come back without a location, including the first, whose summary has an
        // address on its second line.
        QCOMPARE(e.value("location").toString(), QString());
        // Builds the expected rule from the record's own text. Each value is split at commas, so
        // "FREQ=WEEKLY;BYDAY=MO,WE" becomes {"FREQ": ["WEEKLY"], "BYDAY": ["MO", "WE"]}.
        QJsonObject rule;
        for (const auto& [key, value] : want.parseRRule().toStdMap())
            rule.insert(key, QJsonArray::fromStringList(value.split(u',')));
        // An event without a rule must have no RRULE at all, which the reader gives as null.
        if (want.rrule.isEmpty())
            QVERIFY(e.value("rrule").isNull());
        else
            QCOMPARE(e.value("rrule").toObject(), rule);
    }
}

// All-day events as the phone stores them (midnight of their own zone, or of UTC when floating),
// read through the calendar store: the same days in every zone the program runs in.
void TestCalendarExport::allDayEventsKeepTheirDays()
{
    const QString file = m_dir.filePath(QStringLiteral("allday.db"));
    // Removes a database left by an earlier run, so the store below creates its tables afresh.
    QFile::remove(file);
    {
        // The block closes the store again before Python inserts rows into the calendars and
        // events tables that this open created.
        LocalCalendarsDb created(file);
        created.open();
    }
    // Seconds of midnight in each zone, from Python's zoneinfo; Auckland's ends at 23:59:59.
    QString error;
    // The script takes the database path as sys.argv[1]. Rows whose zone is "_float" get UTC
    // midnights, and the tz column keeps "_float" itself.
    exporttest::run(QStringLiteral(HC_PYTHON),
                    {QStringLiteral("-c"), QStringLiteral(R"PY(
import datetime, sqlite3, sys, zoneinfo
def at(tz, *fields):
    return int(datetime.datetime(*fields, tzinfo=zoneinfo.ZoneInfo(tz)).timestamp())
rows = [("Independence Day", "America/Los_Angeles", (2024, 7, 4), (2024, 7, 5)),
        ("Spring-forward day", "America/Los_Angeles", (2024, 3, 10), (2024, 3, 11)),
        ("Fall-back day", "America/Los_Angeles", (2024, 11, 3), (2024, 11, 4)),
        ("Floating long weekend", "_float", (2024, 8, 1), (2024, 8, 4)),
        ("Christmas", "Pacific/Auckland", (2024, 12, 25), (2024, 12, 25, 23, 59, 59))]
db = sqlite3.connect(sys.argv[1])
db.execute("insert into calendars(_id, name) values (1, 'Days')")
for n, (summary, tz, start, end) in enumerate(rows, 1):
    zone = "UTC" if tz == "_float" else tz
    db.execute("insert into events(_id, calendar_id, tz, start_date, end_date, summary, all_day) "
               "values (?, 1, ?, ?, ?, ?, 1)", (n, tz, at(zone, *start), at(zone, *end), summary))
db.commit()
)PY"),
                     file},
                    &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    LocalCalendarsDb store(file);
    // Reads every event of calendar 1, the "Days" calendar that the script inserted.
    QList<_CalEventRecord> events = store.getEvents(1, QStringLiteral("Days"));
    // Sorting by id puts the events in the script's insertion order, so the expected list below
    // can be compared in that order.
    std::sort(events.begin(), events.end(),
              [](const _CalEventRecord& a, const _CalEventRecord& b) { return a.id < b.id; });
    QCOMPARE(events.size(), 5);

    const QString path = m_dir.filePath(QStringLiteral("allday.ics"));
    RecordingProgressForm dialog;
    QVERIFY(run(dialog, events, path));
    const QJsonArray got = readBack(QStringLiteral("ical"), path, &error).object().value("events").toArray();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QStringList days;
    for (const QJsonValue& e : got)
        days << e.toObject().value("summary").toString() + QLatin1Char(' ') +
                    e.toObject().value("days").toVariant().toStringList().join(QLatin1Char(','));
    // Each all-day event keeps its own dates in every zone. The floating weekend runs from 1 to 4
    // August with an exclusive end, so it covers three days. Christmas, ending at 23:59:59, covers
    // one.
    QCOMPARE(days,
             (QStringList{"Independence Day 2024-07-04", "Spring-forward day 2024-03-10", "Fall-back day 2024-11-03",
                          "Floating long weekend 2024-08-01,2024-08-02,2024-08-03", "Christmas 2024-12-25"}));
}

// Rules that end at an instant (UNTIL in UTC, as a timed event's rule from a phone has it) are
// written with the day that instant falls on for the event, since every DTSTART is a DATE and
// RFC 5545 wants UNTIL of the same type; a DATE stays as it is. python3-dateutil expands each rule
// from the written lines; the days are those of a calendar.
void TestCalendarExport::rulesEndOnTheirDay()
{
    // Writes a local instant in the UTC form of UNTIL. At UTC-7, 23:59:59 on 30 June 2020 becomes
    // "20200701T065959Z", already the next day, so the worker has to map it back to the event's
    // own day.
    const auto utc = [](const QDateTime& local) {
        return local.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    };
    QList<_CalEventRecord> events;
    // The last weekday of each month until the end of 30 June.
    events << makeEvent(local(2020, 1, 31, 10, 30), local(2020, 1, 31, 10, 45), "Timesheet", QString(),
                        "FREQ=MONTHLY;INTERVAL=1;UNTIL=" + utc(QDateTime(QDate(2020, 6, 30), QTime(23, 59, 59))) +
                            ";BYDAY=MO,TU,WE,TH,FR;BYSETPOS=-1");
    // Until 23:00 of 4 November 2018, already the 5th in UTC west of it; that day the clocks changed
    // in Los Angeles (back at 2:00) and in São Paulo (midnight skipped).
    events << makeEvent(local(2018, 11, 2, 19, 0), local(2018, 11, 2, 21, 0), "Night class", QString(),
                        "FREQ=DAILY;UNTIL=" + utc(local(2018, 11, 4, 23, 0)));
    // A floating all-day event whose UNTIL is already a DATE. 10 May 2020 is the second Sunday of
    // that May, so the last occurrence falls exactly on UNTIL and must be kept.
    _CalEventRecord mothersDay = makeEvent(QDateTime(QDate(2016, 5, 8), QTime(0, 0), Qt::UTC),
                                           QDateTime(QDate(2016, 5, 9), QTime(0, 0), Qt::UTC), "Mother's Day",
                                           QString(), "FREQ=YEARLY;INTERVAL=1;UNTIL=20200510;BYDAY=2SU;BYMONTH=5");
    mothersDay.allDay = 1;
    mothersDay.tz = QStringLiteral("_float");
    events << mothersDay;
    // An all-day event of New York whose rule ends at 23:59:59 there on 27 May 2019.
    _CalEventRecord memorialDay = makeEvent(QDateTime(QDate(2016, 5, 30), QTime(0, 0), Qt::UTC),
                                            QDateTime(QDate(2016, 5, 31), QTime(0, 0), Qt::UTC), "Memorial Day",
                                            QString(), "FREQ=YEARLY;UNTIL=20190528T035959Z;BYDAY=-1MO;BYMONTH=5");
    // 20190528T035959Z is 23:59:59 on 27 May at UTC-4, and 27 May 2019 is the last Monday of that
    // May. Written as a DATE, UNTIL must keep that occurrence, as the expected list shows.
    memorialDay.allDay = 1;
    memorialDay.tz = QStringLiteral("America/New_York");
    events << memorialDay;

    const QString path = m_dir.filePath(QStringLiteral("until.ics"));
    RecordingProgressForm dialog;
    QVERIFY(run(dialog, events, path));
    QString error;
    const QJsonObject ics = readBack(QStringLiteral("ical"), path, &error).object();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(ics.value("problems").toArray(), QJsonArray());
    QStringList days;
    for (const QJsonValue& e : ics.value("events").toArray())
        days << e.toObject().value("summary").toString() + QLatin1Char(' ') +
                    e.toObject().value("occurrences").toVariant().toStringList().join(QLatin1Char(','));
    // The daily class starts on 2 November and ends with the UNTIL instant of 4 November local
    // time, so it has three occurrences whatever zone the test runs in.
    QCOMPARE(days, (QStringList{"Timesheet 2020-01-31,2020-02-28,2020-03-31,2020-04-30,2020-05-29,2020-06-30",
                                "Night class 2018-11-02,2018-11-03,2018-11-04",
                                "Mother's Day 2016-05-08,2017-05-14,2018-05-13,2019-05-12,2020-05-10",
                                "Memorial Day 2016-05-30,2017-05-29,2018-05-28,2019-05-27"}));
    const QString text = QString::fromUtf8(readAll(path));
    // No UNTIL in the file may keep a time part. Any "UNTIL=" followed by eight digits and a "T"
    // fails the test, and the failure prints the whole file.
    QVERIFY2(!QRegularExpression(QStringLiteral("UNTIL=\\d{8}T")).match(text).hasMatch(), qPrintable(text));
}

void TestCalendarExport::twoExportsDifferInUidsOnly()
{
    const QString first = m_dir.filePath(QStringLiteral("first.ics"));
    const QString second = m_dir.filePath(QStringLiteral("second.ics"));
    RecordingProgressForm d1, d2;
    QVERIFY(run(d1, events(), first));
    QVERIFY(run(d2, events(), second));
    // Content lines end in CR LF, so matching up to the first CR takes exactly one UID value.
    static const QRegularExpression uid(QStringLiteral("UID:[^\\r]*"));
    const QString a = QString::fromUtf8(readAll(first));
    const QString b = QString::fromUtf8(readAll(second));
    // The two files must differ, yet be equal once every UID value is blanked, so only the UIDs
    // may change from run to run.
    QVERIFY(a != b);
    QCOMPARE(QString(a).replace(uid, "UID:"), QString(b).replace(uid, "UID:"));
    // Exactly one UID per event, each at the start of its own line.
    QCOMPARE(a.count(QStringLiteral("\r\nUID:")), cases().size());
}

void TestCalendarExport::csvReadsBack()
{
    // The upper-case extension still selects CSV output, which the csv read-back and the header
    // below depend on.
    const QString path = m_dir.filePath(QStringLiteral("events.CSV"));
    RecordingProgressForm dialog;
    QVERIFY(run(dialog, events(), path));
    QString error;
    const QJsonArray rows = readBack(QStringLiteral("csv"), path, &error).array();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // Appended, not braced: {QJsonArray{...}} is a copy of the header row to clang.
    QJsonArray expected;
    expected.append(QJsonArray{"Summary", "Start Date", "End Date", "RRule", "Description"});
    // Only the date part is written, in the system locale's short format. An invalid date, such as
    // the third event's missing end, gives an empty cell.
    const auto dateText = [](const QDateTime& d) {
        return d.isValid() ? QLocale::system().toString(d.date(), QLocale::ShortFormat) : QString();
    };
    // The CSV keeps line breaks, each stored as CR LF.
    const auto crlf = [](QString s) { return s.replace("\r\n", "\n").replace('\n', "\r\n"); };
    for (const _CalEventRecord& e : events())
        expected << QJsonArray{crlf(e.summary), dateText(e.start), dateText(e.end), e.rrule, crlf(e.description)};
    QCOMPARE(rows, expected);
}

void TestCalendarExport::emptyLists_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    // With no events, the iCalendar file still holds the calendar's opening and closing lines,
    // each ended by CR LF, and nothing else.
    QTest::newRow("iCalendar") << "empty.ics"
                               << QByteArray("BEGIN:VCALENDAR\r\nPRODID:-//Dorvanquill Ltd//Dorvanquill Handset "
                                             "Courier//EN\r\nVERSION:2.0\r\nCALSCALE:GREGORIAN\r\nMETHOD:PUBLISH\r\n"
                                             "END:VCALENDAR\r\n");
    // An empty CSV is its header line alone.
    QTest::newRow("CSV") << "empty.csv" << QByteArray("Summary,Start Date,End Date,RRule,Description\r\n");
}

void TestCalendarExport::emptyLists()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    RecordingProgressForm dialog;
    // An empty list still counts as a success and reports 0 events.
    QVERIFY(run(dialog, {}, m_dir.filePath(name)));
    QCOMPARE(dialog.texts(Report::Succeed), QStringList{"Successfully extracted 0 Calendar events."});
    QCOMPARE(readAll(m_dir.filePath(name)), bytes);
}

void TestCalendarExport::nullStartLeftOut()
{
    const QString path = m_dir.filePath(QStringLiteral("nullstart.ics"));
    QList<_CalEventRecord> list = events();
    // Inserted at index 1, so events are exported both before and after the one that is skipped.
    list.insert(1, makeEvent(QDateTime(), local(2024, 1, 1, 0, 0), "no start"));
    RecordingProgressForm dialog;
    // The worker must log a warning naming the skipped summary; QTest::ignoreMessage also fails
    // the test if no such warning comes.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("no start"));
    QVERIFY(run(dialog, list, path));
    // The success count leaves out the skipped event.
    QCOMPARE(dialog.texts(Report::Succeed),
             QStringList{QStringLiteral("Successfully extracted %1 Calendar events.").arg(list.size() - 1)});
    QVERIFY(!readAll(path).contains("no start"));
}

void TestCalendarExport::cancelAndFullDisk_data()
{
    QTest::addColumn<bool>("cancel");
    QTest::newRow("cancel after the second") << true;
    QTest::newRow("full disk") << false;
}

void TestCalendarExport::cancelAndFullDisk()
{
    QFETCH(bool, cancel);
    // One folder per data row, so the listing at the end sees only that row's files.
    const QString folder = m_dir.filePath(QStringLiteral("stop-%1").arg(cancel));
    QVERIFY(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/older.ics");
    // An older file at the target, which neither failure may change.
    QVERIFY(writeAll(path, "older"));
    RecordingProgressForm dialog;
    FailingDevice full;
    if (cancel) {
        // BlockingQueuedConnection makes the hook wait until the dialog's thread has run cancel.
        // That also requires the hook to run on the worker's own thread, since a blocking queued
        // call into the same thread would deadlock.
        exportItemHookForTest = [&dialog](int n) {
            if (n == 3)
                QMetaObject::invokeMethod(&dialog, "cancel", Qt::BlockingQueuedConnection);
        };
    } else {
        // Every device the export opens is the FailingDevice, whose writes fail with the message
        // checked below.
        ExportFile::deviceHookForTest = [&](const QString&) { return &full; };
    }
    QVERIFY(!run(dialog, events(), path));
    if (cancel)
        QCOMPARE(dialog.finals().size(), 0);
    else
        QCOMPARE(dialog.errorTexts(), QStringList{"write file error. No space left on device"});
    QCOMPARE(readAll(path), QByteArray("older"));
    // Listing hidden entries as well shows that no temporary file is left beside the kept one.
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"older.ics"});
}

QTEST_MAIN(TestCalendarExport)
#include "tst_calendarexport.moc"
