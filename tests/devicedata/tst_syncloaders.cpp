// The calendar, bookmark and notes loaders against a simulated device whose records
// (tools/sampledevice/syncrecords.py, plistlib) the mobilesync stand-in serves in small batches:
// the store each leaves, read with the sqlite3 CLI; dates against Python's zoneinfo in the test's
// zone; odd records passed over or moved to the top level; a failure before the store is deleted
// keeps it byte for byte, one after leaves it empty.

#include "../device/SimulatorFixture.h"
#include "IOSDevice.h"
#include "IOSLoadBookmarksThread.h"
#include "IOSLoadCalendarsThread.h"
#include "IOSLoadNotesThread.h"
#include "LocalBookmarkDb.h"
#include "LocalCalendarsDb.h"
#include "LocalNotesDb.h"
#include "RecordingProgressForm.h"
#include "ServiceTimeouts.h"
#include "SyncTestUtil.h"
#include "Translator.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <stdexcept>

namespace {

const QString kDevice = QStringLiteral("pim1");
const QString kMobileSync = QStringLiteral("com.apple.mobilesync");

using Report = RecordingProgressForm::Report;

using synctest::run;
using synctest::sha1;
using synctest::sqlite;

// Unix seconds of the wall clock that UTC instant ISO shows in ZONE (or at OFFSET seconds from
// GMT), read back as a wall clock of the test's own zone: what a loader stores.
QString storedSeconds(const QString& iso, const QString& zone, int offset = 0)
{
    const QString script =
        QStringLiteral("import datetime, os, sys, zoneinfo\n"
                       "utc = datetime.datetime.fromisoformat(sys.argv[1]).replace(tzinfo=datetime.timezone.utc)\n"
                       "offset = int(sys.argv[3])\n"
                       "if offset: wall = (utc + datetime.timedelta(seconds=offset)).replace(tzinfo=None)\n"
                       "else: wall = utc.astimezone(zoneinfo.ZoneInfo(sys.argv[2] or 'UTC')).replace(tzinfo=None)\n"
                       "local = zoneinfo.ZoneInfo(os.environ.get('TZ') or 'UTC')\n"
                       "print(int(wall.replace(tzinfo=local).timestamp()))\n");
    return run(testenv::python(), {QStringLiteral("-c"), script, iso, zone, QString::number(offset)});
}

} // namespace

class TestSyncLoaders : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The English translator is installed first because the checks below compare progress and
        // error texts against English strings.
        QVERIFY(m_translator.loadEnglish());
        QCoreApplication::installTranslator(&m_translator);
        // Only the one simulated device is started, and m_device is bound to it; every load in
        // this test passes through m_device.
        QVERIFY(m_devices.start({kDevice}));
        m_device.uniqueDeviceId = kDevice;
        m_device.device = m_devices.device(kDevice);
        QVERIFY(m_device.device);
    }

    void init()
    {
        // Hooks are cleared before each test, so a throwing hook left by a failed test cannot
        // reach the next one.
        clearHooks();
        // Faults are cleared before the normal records are rewritten, and then a batch size of 2
        // is set so that each loader reads its records over several batches.
        QVERIFY(m_devices.setFaults(kDevice, {}));
        QVERIFY(writeRecords(false));
        QVERIFY(setSyncFaults(QStringLiteral("<key>BatchSize</key><integer>2</integer>")));
    }

    // Hooks are cleared again after each test because failureAfterTheDeletionLeavesAnEmptyStore
    // installs one that throws.
    void cleanup() { clearHooks(); }

    void calendars()
    {
        RecordingProgressForm dialog;
        QVERIFY(load(QStringLiteral("calendars"), dialog));
        QCOMPARE(dialog.errorTexts(), QStringList());
        // A good run gives exactly one Succeed report with empty text and a single progress entry
        // that stops at 99 percent.
        QCOMPARE(dialog.texts(Report::Succeed), QStringList{QString()});
        QCOMPARE(dialog.progress().size(), 1);
        QCOMPARE(dialog.progress().first().status, QStringLiteral("Loading Calendars from iPhone..."));
        QCOMPARE(dialog.progress().first().percent, 99);

        const QString store = storePath(QStringLiteral("calendars"));
        // Calendar src_id values take the form "a/b"; the normal records give one calendar.
        QCOMPARE(sqlite(store, QStringLiteral("select name, src_id from calendars;")), QStringLiteral("Home|1/1"));
        // Each row follows the kEventsSql column order. The timed events are worked out by
        // storedSeconds, so they hold in any TZ. The all-day event spans 1541376000 - 1541289600 =
        // 86400 seconds, which is one day.
        const QStringList expected{
            QStringLiteral("2/10|Dentist\\nTorget 2|Europe/Oslo|%1|%2|0|Bring the card|https://example.org/dentist|")
                .arg(storedSeconds(QStringLiteral("2026-03-02T08:30:00"), QStringLiteral("Europe/Oslo")),
                     storedSeconds(QStringLiteral("2026-03-02T09:15:00"), QStringLiteral("Europe/Oslo"))),
            // The floating offset wins over the (empty) zone.
            QStringLiteral("2/11|Morning run||%1|%2|0|||FREQ=WEEKLY;INTERVAL=1")
                .arg(storedSeconds(QStringLiteral("2026-03-03T06:00:00"), QString(), 3600),
                     storedSeconds(QStringLiteral("2026-03-03T07:00:00"), QString(), 3600)),
            // An all-day event is its days in its zone (UTC here) wherever the program runs.
            QStringLiteral("2/12|Fair||1541289600|1541376000|1|||"),
        };
        // The output is split into lines so that a mismatch shows which event differs.
        QCOMPARE(sqlite(store, kEventsSql).split(QLatin1Char('\n')), expected);
    }

    void oddCalendars()
    {
        // The odd records are used for this test only, because init rewrites the normal ones
        // before the next test.
        QVERIFY(writeRecords(true));
        RecordingProgressForm dialog;
        QVERIFY(load(QStringLiteral("calendars"), dialog));
        QCOMPARE(dialog.errorTexts(), QStringList());
        const QString store = storePath(QStringLiteral("calendars"));
        // An unknown zone reads as GMT; "Hourly" gives the interval alone.
        QCOMPARE(sqlite(store, kEventsSql),
                 QStringLiteral("2/10|Kept|Mars/Olympus|%1|%2|0|||;INTERVAL=2")
                     .arg(storedSeconds(QStringLiteral("2026-03-02T08:30:00"), QStringLiteral("UTC")),
                          storedSeconds(QStringLiteral("2026-03-02T09:00:00"), QStringLiteral("UTC"))));
        // The odd records must not add a calendar; "Home" stays the only one.
        QCOMPARE(sqlite(store, QStringLiteral("select name from calendars;")), QStringLiteral("Home"));
    }

    // The phone's default calendar, titled by a placeholder, is stored under the name it shows.
    void defaultCalendarName()
    {
        // Extra options go before the --class arguments that writeRecords appends.
        QVERIFY(writeRecords(false, {QStringLiteral("--default-calendar")}));
        RecordingProgressForm dialog;
        QVERIFY(load(QStringLiteral("calendars"), dialog));
        QCOMPARE(dialog.errorTexts(), QStringList());
        const QString store = storePath(QStringLiteral("calendars"));
        // Line feeds are turned into spaces here, so each event fits on one row. "Rent due" must
        // land in a second calendar, 1/2, named "Calendar".
        QCOMPARE(
            sqlite(store, QStringLiteral("select c.name, c.src_id, replace(e.summary, char(10), ' ') from events e "
                                         "join calendars c on e.calendar_id = c._id order by e.src_id;")),
            QStringLiteral("Home|1/1|Dentist Torget 2\nHome|1/1|Morning run\nHome|1/1|Fair\n"
                           "Calendar|1/2|Rent due"));
    }

    void bookmarks_data()
    {
        // odd chooses the record set, and tree gives the expected "title|parent title or -|url"
        // rows, sorted by title.
        QTest::addColumn<bool>("odd");
        QTest::addColumn<QString>("tree");
        QTest::newRow("nested folders, child id below its parent's")
            << false
            << QStringLiteral("News|-|https://example.org/news\n"
                              "Norway|Travel|\n"
                              "Timetables|Norway|https://example.org/rail\n"
                              "Travel|-|\n"
                              "Weather|Travel|https://example.org/weather");
        // Parents that cannot be used (a loop, the item itself, a text value, a bookmark, an
        // unknown or empty id) all leave the item at the top level, shown as "-". "In upper" keeps
        // its valid folder parent.
        QTest::newRow("odd parents end at the top level") << true
                                                          << QStringLiteral("Empty parent|-|https://example.org/e\n"
                                                                            "In upper|Upper|https://example.org/i\n"
                                                                            "Loop A|Loop B|\n"
                                                                            "Loop B|-|\n"
                                                                            "News|-|https://example.org/news\n"
                                                                            "Self|-|\n"
                                                                            "Text parent|-|https://example.org/t\n"
                                                                            "Under a bookmark|-|https://example.org/b\n"
                                                                            "Unknown parent|-|https://example.org/u\n"
                                                                            "Upper|-|");
    }
    void bookmarks()
    {
        QFETCH(bool, odd);
        QFETCH(QString, tree);
        QVERIFY(writeRecords(odd));
        RecordingProgressForm dialog;
        QVERIFY(load(QStringLiteral("bookmarks"), dialog));
        QCOMPARE(dialog.errorTexts(), QStringList());
        QCOMPARE(dialog.progress().first().status, QStringLiteral("Loading Bookmarks from iPhone..."));
        // The left join together with coalesce prints "-" for top-level items that have no parent
        // row.
        QCOMPARE(sqlite(storePath(QStringLiteral("bookmarks")),
                        QStringLiteral("select b.title, coalesce(p.title, '-'), b.url from bookmarks b left join "
                                       "bookmarks p on p.id = b.parent order by b.title;")),
                 tree);
    }

    void notes_data()
    {
        QTest::addColumn<bool>("odd");
        QTest::addColumn<QString>("rows");
        // Note content is stored as HTML, so the ampersand appears escaped as &amp;.
        QTest::newRow("notes") << false
                               << QStringLiteral(
                                      "1|Shopping|<div>Milk &amp; bread</div>\n2|Ideas|<div>Cabin trip</div>");
        // Sorting by src_id puts "12" before "4", which shows that the ids compare as text. Two
        // equal notes must leave a single row.
        QTest::newRow("the id pattern; equal notes one row")
            << true << QStringLiteral("12|Lower case id|<div>kept</div>\n4|Twin|<div>same</div>");
    }
    void notes()
    {
        QFETCH(bool, odd);
        QFETCH(QString, rows);
        QVERIFY(writeRecords(odd));
        RecordingProgressForm dialog;
        QVERIFY(load(QStringLiteral("notes"), dialog));
        QCOMPARE(dialog.errorTexts(), QStringList());
        QCOMPARE(dialog.progress().first().status, QStringLiteral("Loading Notes from iPhone..."));
        const QString store = storePath(QStringLiteral("notes"));
        QCOMPARE(sqlite(store, QStringLiteral("select src_id, title, content from notes order by src_id;")), rows);
        // Each note row must carry the device's id and no other.
        QCOMPARE(sqlite(store, QStringLiteral("select distinct dev_id from notes;")), kDevice);
    }

    // A close at the second batch, before the store is touched: the old store stays byte for byte.
    void failureBeforeTheDeletionKeepsTheStore_data()
    {
        // prefix is the start that the error text must have. When it is empty, the check only
        // needs some non-empty message.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("prefix");
        QTest::newRow("calendars") << QStringLiteral("calendars") << QString();
        QTest::newRow("bookmarks") << QStringLiteral("bookmarks") << QStringLiteral("create bookmarks DB error. ");
        QTest::newRow("notes") << QStringLiteral("notes") << QString();
    }
    void failureBeforeTheDeletionKeepsTheStore()
    {
        QFETCH(QString, kind);
        QFETCH(QString, prefix);
        RecordingProgressForm first;
        // A good first load creates the store that is hashed before the failing run.
        QVERIFY(load(kind, first));
        const QString before = sha1(storePath(kind));
        // A 40-character hex SHA-1 shows that the store file existed and could be read.
        QCOMPARE(before.size(), 40);
        // With one record per batch and a close at batch 2, the service drops the connection after
        // the first record.
        QVERIFY(setSyncFaults(QStringLiteral("<key>BatchSize</key><integer>1</integer>"
                                             "<key>Close</key><dict><key>batch 2</key><true/></dict>")));
        // Service timeouts are kept short while this object lives, so the failing load ends
        // quickly.
        const ScopedServiceTimeoutsForTest shortWaits(1500, 1500);
        RecordingProgressForm dialog;
        QVERIFY(!load(kind, dialog));
        QCOMPARE(dialog.texts(Report::Succeed), QStringList());
        QCOMPARE(dialog.errorTexts().size(), 1);
        // VERIFY2 prints the actual error text if the check fails.
        QVERIFY2(dialog.errorTexts().first().startsWith(prefix) && dialog.errorTexts().first().size() > prefix.size(),
                 qPrintable(dialog.errorTexts().first()));
        QCOMPARE(sha1(storePath(kind)), before);
    }

    // A failure once the old store is gone leaves an empty one, whatever was inserted before it.
    void failureAfterTheDeletionLeavesAnEmptyStore_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("countSql");
        QTest::newRow("calendars") << QStringLiteral("calendars")
                                   << QStringLiteral("select count(*) from events; select count(*) from calendars;");
        QTest::newRow("bookmarks") << QStringLiteral("bookmarks") << QStringLiteral("select count(*) from bookmarks;");
        QTest::newRow("notes") << QStringLiteral("notes") << QStringLiteral("select count(*) from notes;");
    }
    void failureAfterTheDeletionLeavesAnEmptyStore()
    {
        QFETCH(QString, kind);
        QFETCH(QString, countSql);
        RecordingProgressForm first;
        QVERIFY(load(kind, first));
        // The hook throws only at BeforeCommit. The test then expects every table in the store to
        // be empty, not partly filled.
        const syncload::StageHook hook = [](syncload::Stage at) {
            if (at == syncload::Stage::BeforeCommit)
                throw std::runtime_error("injected failure");
        };
        // One hook is set on all three loaders, so the same code works whatever the kind;
        // clearHooks resets all of them.
        IOSLoadCalendarsThread::stageHookForTest = IOSLoadBookmarksThread::stageHookForTest =
            IOSLoadNotesThread::stageHookForTest = hook;
        RecordingProgressForm dialog;
        QVERIFY(!load(kind, dialog));
        QCOMPARE(dialog.errorTexts().size(), 1);
        QVERIFY2(dialog.errorTexts().first().endsWith(QLatin1String("injected failure")),
                 qPrintable(dialog.errorTexts().first()));
        // If no digit from 1 to 9 appears, every count printed is 0.
        QVERIFY(!sqlite(storePath(kind), countSql).contains(QRegularExpression(QStringLiteral("[1-9]"))));
    }

private:
    static void clearHooks()
    {
        // These hooks are static, so they stay set across loaders and tests until they are cleared
        // here.
        IOSLoadCalendarsThread::stageHookForTest = nullptr;
        IOSLoadBookmarksThread::stageHookForTest = nullptr;
        IOSLoadNotesThread::stageHookForTest = nullptr;
    }

    bool writeRecords(bool odd, const QStringList& options = {})
    {
        // The arguments are the script, the device's folder, any extra options, one --class pair
        // for each data class and, last of all, --odd.
        QStringList args{testenv::sourceDir() + QStringLiteral("/tools/sampledevice/syncrecords.py"),
                         m_devices.folder(kDevice)};
        args << options;
        for (const char* dataClass : {"com.apple.Calendars", "com.apple.Bookmarks", "com.apple.Notes"})
            args << QStringLiteral("--class") << QString::fromLatin1(dataClass);
        if (odd)
            args << QStringLiteral("--odd");
        // QProcess::execute returns the exit code, or a negative value if the script cannot start
        // or crashes, so only 0 counts as success.
        return QProcess::execute(testenv::python(), args) == 0;
    }

    bool setSyncFaults(const QString& inner)
    {
        // The inner plist fragment is wrapped as faults for the mobilesync service on the one
        // device.
        return m_devices.setFaults(kDevice, SimulatorFixture::serviceFaults(kMobileSync, inner));
    }

    QString storePath(const QString& kind) const
    {
        // Each kind lives in the device's cache directory as "<kind>.db". Loads and checks use
        // this same path.
        return m_device.cacheDir().absoluteFilePath(kind + QStringLiteral(".db"));
    }

    // Any kind other than calendars or bookmarks loads notes. The store and worker are created
    // inside their branch and go out of scope before load returns, so the sqlite checks run with
    // neither object alive.
    bool load(const QString& kind, RecordingProgressForm& dialog)
    {
        bool done = false;
        if (kind == QLatin1String("calendars")) {
            LocalCalendarsDb store(storePath(kind));
            IOSLoadCalendarsThread worker(&m_device, &store, &dialog);
            done = runRecorded(dialog, worker);
        } else if (kind == QLatin1String("bookmarks")) {
            LocalBookmarkDb store(storePath(kind));
            IOSLoadBookmarksThread worker(&m_device, &store, &dialog);
            done = runRecorded(dialog, worker);
        } else {
            LocalNotesDb store(storePath(kind));
            IOSLoadNotesThread worker(&m_device, &store, &dialog);
            done = runRecorded(dialog, worker);
        }
        return done;
    }

    // Every event as "src_id|summary|tz|start|end|all_day|description|url|rrule", line feeds as \n.
    const QString kEventsSql =
        QStringLiteral("select src_id, replace(summary, char(10), '\\n'), tz, start_date, end_date, all_day, "
                       "description, url, rrule from events order by src_id;");

    Translator m_translator;
    SimulatorFixture m_devices;
    // This is the device record that every loader receives by pointer; initTestCase fills in its
    // id and device.
    _IOSDevice m_device;
};

// QTEST_MAIN supplies main() and runs the slots. The moc include is needed because the Q_OBJECT
// class is declared in this .cpp file.
QTEST_MAIN(TestSyncLoaders)
#include "tst_syncloaders.moc"
