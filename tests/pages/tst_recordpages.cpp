// The bookmarks, calendar and notes pages: each over a local database, a virtual device and the
// run command's sample device; the device fetched once; backup, export, transfer and delete
// workflows checked with the sqlite3 CLI and python3 (csv, icalendar, dateutil, plistlib); a
// phone's calendar as a backup import stores it; the bookmark search and URL opening; the note
// view; the screenshots.

#include "BackupManifest.h"
#include "BookmarksMainForm.h"
#include "CalendarMainForm.h"
#include "DataFolders.h"
#include "FifoGate.h"
#include "FileDialogs.h"
#include "IOSCalendarDb.h"
#include "IOSDevice.h"
#include "ItemModelMain.h"
#include "ItemNodeType.h"
#include "LocalBookmarkDb.h"
#include "LocalCalendarsDb.h"
#include "LocalNotesDb.h"
#include "MainWindow.h"
#include "ModalDriver.h"
#include "MyTreeView.h"
#include "NotesMainForm.h"
#include "SampleDeviceWindow.h"
#include "Screenshots.h"
#include "TestEnvironment.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

namespace {
// Qt Test checks that drive the bookmark, calendar and notes pages the way a user would.
// ModalDriver answers each modal dialog a step raises, using the answers queued before that step,
// and records every dialog it saw. Pages are built either through the sample device window,
// started once in initTestCase, or directly over a node in a private tree (PhonePage, LocalPage,
// generatedRows); the window's devices, folders and per-category load stamps persist from one slot
// to the next. Expected records come from writeStores' small fixture set or from the Python
// generators' JSON reports, which expectedRows turns into the exact text each list must show. The
// file chooser and URL opening are replaced through hooks that every test clears again with a
// scope guard, and what a step wrote is read back with sqlite3 and python3 through run(). Qt Test
// runs the slots in declaration order, so fetchOnce, transfer and screenshots rely on sources
// having already loaded the sample device.
const QString kSecond = QStringLiteral("Second iPhone");
const QString kVirtual = QStringLiteral("Bench phone");
const QString kSaved = QStringLiteral("Saved");

// Builds one bookmark record and, when PARENT is given, also appends it to PARENT's children, so a
// whole tree is reached from the record made with a null parent. Every call here numbers ORDER
// from 0 among the records of one parent.
_BookmarkRecord* mark(_BookmarkRecord* parent, bool folder, const QString& title, const QString& url, int order)
{
    auto* record = new _BookmarkRecord(parent, folder, title, url, order, QString(), 0);
    if (parent)
        parent->children << record;
    return record;
}

// A one-hour event: the end is the start plus 3600 seconds, so a 9:00 start ends at 10:00. The
// description stays empty unless it is given.
_CalEventRecord event(const QString& calendar, const QString& summary, const QDateTime& start,
                      const QString& description = QString())
{
    _CalEventRecord e(0, 0, calendar);
    e.summary = summary;
    e.start = start;
    e.end = start.addSecs(3600);
    e.description = description;
    return e;
}

// Every note gets the device id "dev-1", its summary wrapped in a div as content, and equal
// created and modified times. noteView expects the file name of a viewed note to be built from
// this device id and SRCID, as in "dev-1-7".
_NoteRecord note(const QString& srcId, const QString& title, const QString& summary, const QDateTime& modified)
{
    _NoteRecord n(QStringLiteral("dev-1"), srcId);
    n.title = title;
    n.summary = summary;
    n.content = QStringLiteral("<div>%1</div>").arg(summary);
    n.created = modified;
    n.modified = modified;
    return n;
}

// Bookmarks: a folder with three bookmarks and an empty folder, and one top-level bookmark (4).
// Calendars: Work with two events, Home with one (3). Notes: three, two of them with equal source
// id and summary (3).
void writeStores(const QDir& dir)
{
    // The folder and the top-level bookmark form two separate trees, each handed to addBookmarks
    // on its own; both lists are shared by the local database and the virtual device, so sources
    // expects the same counts from either.
    LocalBookmarkDb bookmarks(dir.filePath(QStringLiteral("bookmarks.db")));
    std::unique_ptr<_BookmarkRecord> news(mark(nullptr, true, QStringLiteral("World News"), QString(), 0));
    mark(news.get(), false, QStringLiteral("news feed"), QStringLiteral("https://example.com/feed"), 0);
    mark(news.get(), false, QStringLiteral("Local"), QStringLiteral("http://example.com/local"), 1);
    // The fixture URLs mix web addresses with a file URL and a script URL: the HTML export must
    // still write all four, while double-click opening must skip the last two.
    mark(news.get(), false, QStringLiteral("Files"), QStringLiteral("file:///etc/passwd"), 2);
    // An empty folder contributes a row but no count, which is why the page's total is 4 although
    // six records are stored.
    mark(news.get(), true, QStringLiteral("Empty"), QString(), 3);
    std::unique_ptr<_BookmarkRecord> mail(
        mark(nullptr, false, QStringLiteral("Mail"), QStringLiteral("javascript:alert(1)"), 1));
    QList<_BookmarkRecord*> inserted;
    bookmarks.addBookmarks(news.get(), inserted);
    bookmarks.addBookmarks(mail.get(), inserted);
    // Each store is closed before the next one is opened and before other processes or copies read
    // the file.
    bookmarks.close();

    LocalCalendarsDb calendars(dir.filePath(QStringLiteral("calendars.db")));
    // A fixed UTC start keeps the stored times independent of the machine's zone; the three events
    // fall on consecutive days from it.
    const QDateTime monday(QDate(2026, 1, 5), QTime(9, 0), Qt::UTC);
    calendars.insertEvent(0, event(QStringLiteral("Work"), QStringLiteral("Standup"), monday));
    calendars.insertEvent(
        0, event(QStringLiteral("Work"), QStringLiteral("Review"), monday.addDays(1), QStringLiteral("room 2")));
    calendars.insertEvent(0, event(QStringLiteral("Home"), QStringLiteral("Dinner"), monday.addDays(2)));
    calendars.close();

    LocalNotesDb notes(dir.filePath(QStringLiteral("notes.db")));
    const QDateTime day(QDate(2026, 2, 1), QTime(8, 0), Qt::UTC);
    // Two notes share source id "7" and summary "Same": the notes export must still write one file
    // for each, and noteView opens the first one, whose title carries markup that must reach the
    // HTML escaped.
    notes.saveNote(note(QStringLiteral("7"), QStringLiteral("A <b>bold</b> title"), QStringLiteral("Same"), day));
    notes.saveNote(note(QStringLiteral("7"), QStringLiteral("Another"), QStringLiteral("Same"), day.addDays(1)));
    // Source id "9" gives this note the file name "dev-1-9.html", the name noteView plants a link
    // under.
    notes.saveNote(note(QStringLiteral("9"), QStringLiteral("Plain"), QStringLiteral("Third"), day.addDays(2)));
    notes.close();
}

// Maps a kind string to the node type the sample window opens; any string other than the first two
// gives the notes type.
int nodeType(const QString& kind)
{
    return kind == QLatin1String("bookmarks")  ? NODE_BOOKMARKS
           : kind == QLatin1String("calendar") ? NODE_CALENDAR
                                               : NODE_NOTES;
}

// Builds a page straight on SOURCE inside ROOT's tree without going through the window; as in
// nodeType, an unrecognised kind gives a notes page. The caller owns the returned page.
DataMainForm* makePage(const QString& kind, AbsTreeItemModel::_ItemNode* source, AbsTreeItemModel::_ItemNode* root)
{
    if (kind == QLatin1String("bookmarks"))
        return new BookmarksMainForm(source, root);
    if (kind == QLatin1String("calendar"))
        return new CalendarMainForm(source, root);
    return new NotesMainForm(source, root);
}

// The page's record list: the first MyTreeView found among its children.
MyTreeView* listOf(QWidget* page)
{
    return page->findChild<MyTreeView*>();
}

// The text of the page's "lbCount" label. Bookmark and notes pages print "Total:N" with no space
// and the calendar page "Total: N", which is why the expected counts differ in form.
QString countText(QWidget* page)
{
    return page->findChild<QLabel*>(QStringLiteral("lbCount"))->text();
}

// Returns the trimmed standard output followed by the untrimmed standard error, after waiting up
// to 60 seconds. A clean run compares equal to its expected output alone, and any error text makes
// the comparison fail and appears in the failure message.
QString run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed() + QString::fromUtf8(p.readAllStandardError());
}

// sqlite3 runs SQL on DB as its second argument and prints one result row per line, so a count
// query yields just the number, such as "4".
QString sqlite(const QString& db, const QString& sql)
{
    return run(QStringLiteral("sqlite3"), {db, sql});
}

// With -c the script runs from the argument; ARGS follow it and are read by the script as
// sys.argv[1], sys.argv[2] and so on.
QString python(const QString& script, const QStringList& args = {})
{
    return run(testenv::python(), QStringList{QStringLiteral("-c"), script} + args);
}

// Adds to the selection, never clearing it, every row whose first column equals a title or starts
// with the title and a space, or whose second column equals it. Repeated calls therefore
// accumulate; the prefix rule lets "Review" match the calendar line "Review Notes:room 2".
void selectRows(QTreeView* view, const QStringList& titles)
{
    auto* model = view->model();
    std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
        for (int row = 0; row < model->rowCount(parent); ++row) {
            const QModelIndex index = model->index(row, 0, parent);
            // Column 0, or the title column of the notes list.
            const QString shown = index.data().toString();
            // The notes list shows the date in column 0 and the title in column 1, so titles are
            // matched in both columns.
            const QString second = index.siblingAtColumn(1).data().toString();
            for (const QString& title : titles)
                if (shown == title || shown.startsWith(title + QLatin1Char(' ')) || second == title)
                    view->selectionModel()->select(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
            // Recursing into every row lets titles inside folders or calendars be found at any
            // depth.
            walk(index);
        }
    };
    // Expanding first makes the selected nested rows visible in the view.
    view->expandAll();
    walk(QModelIndex());
}

// Runs a store generator (localstores.py or virtualdevice.py) into FOLDER and reads the records
// it reports as JSON into EXPECTED.
bool generate(const QString& script, const QString& folder, const QStringList& options, QJsonObject* expected)
{
    // The report is written beside FOLDER, e.g. ".../local.json" for ".../local".
    const QString json = folder + QStringLiteral(".json");
    QProcess p;
    // Merged channels put both outputs into the single readAll() used by the warning.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(testenv::python(), QStringList{script, folder, QStringLiteral("--expected"), json} + options);
    // A timeout after 120 seconds, a crash or a non-zero exit status all count as failure; the
    // generator's output is logged so the reason shows in the test log.
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning("%s: %s", qPrintable(script), p.readAll().constData());
        return false;
    }
    QFile file(json);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    *expected = QJsonDocument::fromJson(file.readAll()).object();
    // An unreadable or empty report gives an empty object, which also counts as failure, so a test
    // never compares against nothing.
    return !expected->isEmpty();
}

// Every row of MODEL, depth first, as its display texts joined by '|', indented by its depth.
QStringList shownRows(const QAbstractItemModel* model, const QModelIndex& parent = QModelIndex(), int depth = 0)
{
    QStringList rows;
    for (int row = 0; row < model->rowCount(parent); ++row) {
        const QModelIndex index = model->index(row, 0, parent);
        QStringList cells;
        for (int column = 0; column < model->columnCount(parent); ++column)
            cells << index.siblingAtColumn(column).data().toString();
        rows << QString(depth * 2, QLatin1Char(' ')) + cells.join(QLatin1Char('|'));
        rows += shownRows(model, index, depth + 1);
    }
    return rows;
}

QString shownDate(const QJsonValue& unixSeconds)
{
    // JSON numbers arrive as doubles, so the seconds go through QVariant to a 64-bit integer
    // before becoming a local time, shown in the system locale's short format as the page shows
    // timed values.
    return QLocale::system().toString(QDateTime::fromSecsSinceEpoch(unixSeconds.toVariant().toLongLong()),
                                      QLocale::ShortFormat);
}

// An all-day event of the generators (zone "UTC") shows the wall clock of UTC in every zone.
QString shownDay(const QJsonValue& unixSeconds)
{
    // The UTC date and time are reused as a zoneless local time, so a start at 00:00 UTC prints as
    // 00:00 even on a machine several hours west of UTC.
    const QDateTime utc = QDateTime::fromSecsSinceEpoch(unixSeconds.toVariant().toLongLong(), Qt::UTC);
    return QLocale::system().toString(QDateTime(utc.date(), utc.time()), QLocale::ShortFormat);
}

// Appends one "title|url" row per node, indented two spaces per level, recursing into folders.
// Only non-folders add to BOOKMARKS; for writeStores' tree this gives six rows and a count of 4.
void bookmarkRows(const QJsonArray& nodes, int depth, QStringList* rows, int* bookmarks)
{
    for (const QJsonValue& value : nodes) {
        const QJsonObject node = value.toObject();
        *rows << QString(depth * 2, QLatin1Char(' ')) + node[QStringLiteral("title")].toString() + QLatin1Char('|') +
                     node[QStringLiteral("url")].toString();
        if (node[QStringLiteral("folder")].toBool())
            bookmarkRows(node[QStringLiteral("children")].toArray(), depth + 1, rows, bookmarks);
        else
            ++*bookmarks;
    }
}

// The rows and the count label the page of KIND must show for the generator's RECORDS.
QStringList expectedRows(const QString& kind, const QJsonObject& records, QString* count)
{
    QStringList rows;
    int total = 0;
    if (kind == QLatin1String("bookmarks")) {
        bookmarkRows(records[QStringLiteral("bookmarks")].toArray(), 0, &rows, &total);
        *count = QStringLiteral("Total:%1").arg(total);
    } else if (kind == QLatin1String("calendar")) {
        for (const QJsonValue& value : records[QStringLiteral("calendars")].toArray()) {
            const QJsonObject calendar = value.toObject();
            // A calendar's own row shows "--" in the four columns that only events fill.
            rows << calendar[QStringLiteral("name")].toString() + QStringLiteral("|--|--|--|--");
            for (const QJsonValue& e : calendar[QStringLiteral("events")].toArray()) {
                const QJsonObject event = e.toObject();
                // The list line: the summary on one line, then its notes.
                QString line = event[QStringLiteral("summary")].toString().replace(QLatin1Char('\n'), QLatin1Char(' '));
                // A non-empty description is appended after " Notes:"; writeStores' Review event
                // would read "Review Notes:room 2".
                if (!event[QStringLiteral("description")].toString().isEmpty())
                    line += QStringLiteral(" Notes:") + event[QStringLiteral("description")].toString();
                // The generators report allDay as a number, and any value other than 0 means a
                // whole-day event.
                const bool allDay = event[QStringLiteral("allDay")].toInt() != 0;
                // Whole-day events are shown with the UTC wall clock and timed events in local
                // time; both start and end use the same function.
                const auto shown = allDay ? shownDay : shownDate;
                // The five columns: the list line, start, end, "Yes" only for a whole-day event,
                // then the recurrence rule text, which is empty when the event has none.
                rows << QStringLiteral("  ") + QStringList{line, shown(event[QStringLiteral("start")]),
                                                           shown(event[QStringLiteral("end")]),
                                                           allDay ? QStringLiteral("Yes") : QString(),
                                                           event[QStringLiteral("rrule")].toString()}
                                                   .join(QLatin1Char('|'));
                ++total;
            }
        }
        *count = QStringLiteral("Total: %1").arg(total);
    } else {
        for (const QJsonValue& value : records[QStringLiteral("notes")].toArray()) {
            const QJsonObject note = value.toObject();
            // Note rows are the modified time, the title and the summary, in the order the
            // generator reports them.
            rows << QStringList{shownDate(note[QStringLiteral("modified")]), note[QStringLiteral("title")].toString(),
                                note[QStringLiteral("summary")].toString()}
                        .join(QLatin1Char('|'));
            ++total;
        }
        *count = QStringLiteral("Total:%1").arg(total);
    }
    return rows;
}

bool writeFaults(const QString& deviceFolder, bool on)
{
    // The fault file lives directly in the device folder, which is where the device's service
    // reads it.
    const QString path = deviceFolder + QStringLiteral("/faults.plist");
    if (!on)
        return !QFile::exists(path) || QFile::remove(path);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // The plist makes the device refuse to start its sync service with the fixed code that
    // fetchOnce then expects to find in the error box.
    file.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>StartServiceError</key>"
               "<dict><key>com.apple.mobilesync</key><integer>-402653150</integer></dict></dict></plist>\n");
    // Success is reported by the flush; the file is closed when it goes out of scope.
    return file.flush();
}
} // namespace

// Qt Test runs these private slots in the order they are declared, each _data slot supplying the
// rows of the test named like it. That order matters because the tests share one sample window
// whose devices keep their load stamps and files between slots.
class TestRecordPages : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void sources_data();
    void sources();
    void generatedRows_data();
    void generatedRows();
    void fetchOnce_data();
    void fetchOnce();
    void backup_data();
    void backup();
    void chooserRefusesNames_data();
    void chooserRefusesNames();
    void calendarExport_data();
    void calendarExport();
    void calendarDays();
    void phoneCalendar();
    void bookmarkAndNotesExport();
    void notesExportOntoFile();
    void transfer_data();
    void transfer();
    void failedTargetLoadSendsNothing();
    void virtualTargetNoConnection();
    void deletes();
    void deleteAll_data();
    void deleteAll();
    void search_data();
    void search();
    void openUrls_data();
    void openUrls();
    void doubleClickOpensOnlyWebAddresses();
    void noteView();
    void slowDeviceLoad_data();
    void slowDeviceLoad();
    void screenshots_data();
    void screenshots();

private:
    // Opens the page of KIND on the source named SOURCE in the sample window, with DRIVER
    // answering whatever dialogs the opening raises; the result is null when the opened widget is
    // not a DataMainForm.
    DataMainForm* open(const QString& kind, const QString& source, ModalDriver& driver);
    // Each device the sample window adds has a folder under its devices folder, named as it was
    // added: "sample", "second" or "slow".
    QString deviceFolder(const QString& folder) const { return m_sample.devicesFolder() + QLatin1Char('/') + folder; }

    // One window for the whole run; tests that open its devices see the stamps, caches and record
    // files left by earlier tests.
    SampleDeviceWindow m_sample;
    // The folder of the virtual device kVirtual, holding writeStores' fixtures.
    QString m_virtualFolder;
    // Stores written by the generators (outside the window's folders) and their records.
    QTemporaryDir m_generated;
    // Records reported by the local-store generator, the expected rows for generatedRows' local
    // rows.
    QJsonObject m_localExpected;
    // Records reported by the virtual-device generator, the expected rows for generatedRows'
    // device rows.
    QJsonObject m_virtualExpected;
};

void TestRecordPages::initTestCase()
{
    // The page kinds are registered before any page is opened through the window.
    pages::registerBookmarksPage();
    pages::registerCalendarPage();
    pages::registerNotesPage();
    // The virtual device is a folder with a dev.txt naming it; its display name is kVirtual, the
    // name the tests open it by.
    m_virtualFolder = dataDir().absoluteFilePath(QStringLiteral("virtual_ios/v1"));
    QVERIFY(QDir().mkpath(m_virtualFolder));
    QFile dev(m_virtualFolder + QStringLiteral("/dev.txt"));
    QVERIFY(dev.open(QIODevice::WriteOnly));
    dev.write("uid=virtual-1;displayName=Bench phone");
    dev.close();
    writeStores(QDir(m_virtualFolder));
    // The local database folder kSaved gets the same fixtures as the virtual device, so both
    // sources show identical totals in sources.
    const QDir saved(localDatabasesDir().absoluteFilePath(kSaved));
    QVERIFY(QDir().mkpath(saved.path()));
    writeStores(saved);

    QVERIFY(m_generated.isValid());
    const QString tools = testenv::sourceDir() + QStringLiteral("/tools/");
    // The local generator is asked for 40 events in 6 calendars, 12 notes and 5 bookmarks, and the
    // device generator for 7 events and 3 notes, enough for generatedRows' check of more than five
    // expected rows.
    QVERIFY(
        generate(tools + QStringLiteral("sampledata/localstores.py"), m_generated.filePath(QStringLiteral("local")),
                 {QStringLiteral("--events"), QStringLiteral("40"), QStringLiteral("--calendars"), QStringLiteral("6"),
                  QStringLiteral("--notes"), QStringLiteral("12"), QStringLiteral("--bookmarks"), QStringLiteral("5")},
                 &m_localExpected));
    QVERIFY(generate(tools + QStringLiteral("sampledevice/virtualdevice.py"),
                     m_generated.filePath(QStringLiteral("virtual")),
                     {QStringLiteral("--events"), QStringLiteral("7"), QStringLiteral("--notes"), QStringLiteral("3")},
                     &m_virtualExpected));

    QString error;
    // The window must start before devices can be added to it; the error text becomes the failure
    // message.
    QVERIFY2(m_sample.start(&error), qPrintable(error));
    // The second device is made with --sync-records so it has record files; transfer writes into
    // them and failedTargetLoadSendsNothing needs them to exist and be non-empty.
    QVERIFY2(m_sample.addDevice(QStringLiteral("second"), kSecond,
                                {QStringLiteral("--name"), kSecond, QStringLiteral("--udid"),
                                 QStringLiteral("5e50000000000000000000000000000000000002"), QStringLiteral("--mcc"),
                                 QStringLiteral("234"), QStringLiteral("--sync-records")},
                                &error),
             qPrintable(error));
}

void TestRecordPages::cleanupTestCase()
{
    // Clears both hooks, as each test's scope guard also does, so neither outlives the run.
    filedialogs::setChooser({});
    setUrlOpener({});
}

DataMainForm* TestRecordPages::open(const QString& kind, const QString& source, ModalDriver& driver)
{
    return qobject_cast<DataMainForm*>(m_sample.openCategory(m_sample.sourceNamed(source), nodeType(kind), driver));
}

void TestRecordPages::sources_data()
{
    // topRows counts only the list's top level: two for bookmarks (the folder and Mail), two
    // calendars for the fixtures, and every note since the notes list is flat.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("count");
    QTest::addColumn<int>("topRows");
    const QString sample = SampleDeviceWindow::sampleName();
    // The sample device's numbers are those of tools/sampledevice/syncrecords.py.
    QTest::newRow("bookmarks, local database") << "bookmarks" << kSaved << "Total:4" << 2;
    QTest::newRow("bookmarks, virtual device") << "bookmarks" << kVirtual << "Total:4" << 2;
    QTest::newRow("bookmarks, sample device") << "bookmarks" << sample << "Total:3" << 2;
    QTest::newRow("calendar, local database") << "calendar" << kSaved << "Total: 3" << 2;
    QTest::newRow("calendar, virtual device") << "calendar" << kVirtual << "Total: 3" << 2;
    QTest::newRow("calendar, sample device") << "calendar" << sample << "Total: 3" << 1;
    QTest::newRow("notes, local database") << "notes" << kSaved << "Total:3" << 3;
    QTest::newRow("notes, virtual device") << "notes" << kVirtual << "Total:3" << 3;
    QTest::newRow("notes, sample device") << "notes" << sample << "Total:2" << 2;
}

void TestRecordPages::sources()
{
    QFETCH(QString, kind);
    QFETCH(QString, source);
    QFETCH(QString, count);
    QFETCH(int, topRows);
    // Only the sample device is connected; the local database and the virtual device are read from
    // their files without any dialog.
    const bool connected = source == SampleDeviceWindow::sampleName();
    ModalDriver driver(30000);
    driver.passOver(QStringLiteral("ProgressForm"));
    // The first load of the connected device is expected to show the tip box and then a progress
    // form.
    if (connected)
        driver.answer(QMessageBox::Ok); // the tip
    DataMainForm* page = open(kind, source, driver);
    QVERIFY(page);
    QVERIFY2(driver.failures().isEmpty(), qPrintable(driver.failures().join(QStringLiteral("; "))));
    if (connected) {
        // A passed-over ProgressForm is still recorded in seen(), so exactly two dialogs means the
        // tip and one load.
        QCOMPARE(driver.seen().size(), 2);
        QCOMPARE(driver.seen().at(0).className, QStringLiteral("QMessageBox"));
        // The tip's text is expected to mention a file name starting with "before-restore-".
        QVERIFY(driver.seen().at(0).text.contains(QStringLiteral("before-restore-")));
        QCOMPARE(driver.seen().at(1).className, QStringLiteral("ProgressForm"));
        auto* device = static_cast<_IOSDeviceItemNode*>(m_sample.sampleDevice());
        // A successful load sets the device's stamp for the page's category, which later visits
        // check to skip loading again.
        QVERIFY(device->device.loadedAt[size_t(page->kind().loadedCategory)].isValid());
    } else {
        QCOMPARE(driver.seen().size(), 0);
    }
    QCOMPARE(countText(page), count);
    QCOMPARE(listOf(page)->model()->rowCount(), topRows);
}

void TestRecordPages::generatedRows_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("local");
    // Six rows: each kind over the generated local database and over the generated device folder.
    for (const char* kind : {"bookmarks", "calendar", "notes"}) {
        QTest::addRow("%s, local database", kind) << kind << true;
        QTest::addRow("%s, virtual device", kind) << kind << false;
    }
}

// The rows, their order and the count are those the generators report for the stores they wrote.
void TestRecordPages::generatedRows()
{
    QFETCH(QString, kind);
    QFETCH(bool, local);
    // A standalone tree root, so the page is built outside the sample window.
    _RootDeviceItemNode root;
    std::unique_ptr<_LocalDbItemNode> database;
    std::unique_ptr<DataMainForm> page;
    if (local) {
        // A local database node over the generator's folder; the count array is passed all zero
        // and no parent is given.
        database = std::make_unique<_LocalDbItemNode>(QDir(m_generated.filePath(QStringLiteral("local"))),
                                                      std::array<qint64, _LocalDbItemNode::CountCount>{}, nullptr);
        page.reset(makePage(kind, database.get(), &root));
    } else {
        // A device record whose folder is the generator's output; a device node built from it
        // reads the stores from that folder.
        _IOSDevice device;
        device.deviceName = QStringLiteral("Lab phone");
        device.uniqueDeviceId = QStringLiteral("lab-1");
        device.deviceFolder = m_generated.filePath(QStringLiteral("virtual"));
        root.children << new _IOSDeviceItemNode(device, &root);
        page.reset(makePage(kind, root.children.first(), &root));
    }
    QString count;
    const QStringList expected = expectedRows(kind, local ? m_localExpected : m_virtualExpected, &count);
    // Guards against an empty or tiny report, which would make the comparison below prove little.
    QVERIFY(expected.size() > 5);
    listOf(page.get())->expandAll();
    // The comparison covers every row, its text, its depth and its order, so any difference in
    // sorting fails here as well.
    QCOMPARE(shownRows(listOf(page.get())->model()), expected);
    QCOMPARE(countText(page.get()), count);
}

void TestRecordPages::fetchOnce_data()
{
    QTest::addColumn<QString>("kind");
    // tipAlways: bookmarks and calendar show the tip on every visit, while notes show it only when
    // a load actually runs.
    QTest::addColumn<bool>("tipAlways");
    QTest::newRow("bookmarks") << "bookmarks" << true;
    QTest::newRow("calendar") << "calendar" << true;
    QTest::newRow("notes") << "notes" << false;
}

// Runs after sources, so the sample device already holds every category's stamp; the first block
// therefore expects no sync at all.
void TestRecordPages::fetchOnce()
{
    QFETCH(QString, kind);
    QFETCH(bool, tipAlways);
    const QString folder = deviceFolder(QStringLiteral("sample"));
    // The sample device keeps a journal of the calls it receives; counting lines with this text
    // shows whether a sync was started.
    const QString syncStart = QStringLiteral("AMDeviceStartService(com.apple.mobilesync)");
    const int before = testenv::journalCount(folder, syncStart);
    auto* node = static_cast<_IOSDeviceItemNode*>(m_sample.sampleDevice());
    {
        // A second visit: the tip at most, no sync.
        ModalDriver driver(30000);
        driver.passOver(QStringLiteral("ProgressForm"));
        if (tipAlways)
            driver.answer(QMessageBox::Ok);
        DataMainForm* page = open(kind, SampleDeviceWindow::sampleName(), driver);
        QVERIFY(page);
        QVERIFY2(driver.failures().isEmpty(), qPrintable(driver.failures().join(QStringLiteral("; "))));
        // Since passed-over progress forms are still recorded, at most the tip seen here proves
        // that no load ran; the journal count below confirms it.
        QCOMPARE(driver.seen().size(), tipAlways ? 1 : 0);
        QCOMPARE(testenv::journalCount(folder, syncStart), before);
    }
    const size_t stamp = size_t(pagekinds::bookmarks().loadedCategory);
    // The page kind chosen for KIND, whose loadedCategory indexes the device's stamp array.
    const PageKind& k = kind == QLatin1String("bookmarks")  ? pagekinds::bookmarks()
                        : kind == QLatin1String("calendar") ? pagekinds::calendars()
                                                            : pagekinds::notes();
    Q_UNUSED(stamp);
    // A reference into the node's own array, so resetting it here is seen by the page on the next
    // open.
    QDateTime& loaded = node->device.loadedAt[size_t(k.loadedCategory)];
    {
        // The device refuses the sync service: the error box, the stamp stays unset.
        loaded = QDateTime();
        QVERIFY(writeFaults(folder, true));
        // The guard removes the fault file even when a check below fails and returns early, so
        // later tests find the device working.
        auto restore = qScopeGuard([&] { writeFaults(folder, false); });
        ModalDriver driver(30000);
        driver.passOver(QStringLiteral("ProgressForm"));
        driver.answer(QMessageBox::Ok); // the tip
        driver.answer(QMessageBox::Ok); // the load's error
        QVERIFY(open(kind, SampleDeviceWindow::sampleName(), driver));
        QVERIFY2(driver.failures().isEmpty(), qPrintable(driver.failures().join(QStringLiteral("; "))));
        // The last dialog seen is the load's error, shown as a critical box.
        QCOMPARE(driver.seen().last().icon, QMessageBox::Critical);
        // The device layer's text reads with its line breaks and arrows, not its markup.
        const QString shown = driver.seen().last().shownText;
        QVERIFY2(shown.contains(QStringLiteral("Please turn off Wifi Sync on iTunes to try again.\nTo do this: Launch "
                                               "iTunes -> Connect your device -> Go Summary")),
                 qPrintable(shown));
        QVERIFY2(shown.contains(QStringLiteral("\n\nError code: AMDeviceStartService(com.apple.mobilesync)=-402653150")),
                 qPrintable(shown));
        QVERIFY2(!shown.contains(QLatin1String("<br")) && !shown.contains(QLatin1String("&gt;")), qPrintable(shown));
        // A failed load leaves the stamp unset, so the next block has to load again.
        QVERIFY(!loaded.isValid());
    }
    {
        // The next visit loads again.
        ModalDriver driver(30000);
        driver.passOver(QStringLiteral("ProgressForm"));
        driver.answer(QMessageBox::Ok);
        QVERIFY(open(kind, SampleDeviceWindow::sampleName(), driver));
        QVERIFY2(driver.failures().isEmpty(), qPrintable(driver.failures().join(QStringLiteral("; "))));
        QVERIFY(loaded.isValid());
        // The journal grows past its first count only if this visit really started a new sync.
        QVERIFY(testenv::journalCount(folder, syncStart) > before);
    }
}

namespace {
// A virtual device called "Phone: 1" whose stores are the fixtures, alone in its tree.
struct PhonePage
{
    // root is declared before page, so the page is destroyed first, while the tree it refers to
    // still exists.
    _RootDeviceItemNode root;
    std::unique_ptr<DataMainForm> page;
    // The device name contains a colon: backup checks that the proposed database name becomes
    // "Phone 1-backup", with the colon gone.
    PhonePage(const QString& kind, const QString& folder)
    {
        _IOSDevice device;
        device.deviceName = QStringLiteral("Phone: 1");
        device.uniqueDeviceId = QStringLiteral("phone-1");
        device.deviceFolder = folder;
        root.children << new _IOSDeviceItemNode(device, &root);
        page.reset(makePage(kind, root.children.first(), &root));
    }
};

// Runs PAGE's tool-bar export through its progress dialog and confirms the box that follows with
// DRIVER; the driver's failures, empty when all went so.
QString exportAndConfirm(DataMainForm* page, ModalDriver& driver)
{
    // Progress forms are let through and the one box after the export is answered with Ok.
    driver.passOver(QStringLiteral("ProgressForm"));
    driver.answer(QMessageBox::Ok);
    page->miToolbarExport();
    // waitAnswered is false when the export ended without the box that the queued Ok was meant
    // for.
    if (!driver.waitAnswered())
        return QStringLiteral("no box came to confirm");
    return driver.failures().join(QStringLiteral("; "));
}

QPushButton* button(QWidget* dialog, const char* name)
{
    // Finds a push button by object name among the dialog's children; null if there is none.
    return dialog->findChild<QPushButton*>(QString::fromLatin1(name));
}
} // namespace

void TestRecordPages::backup_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("rows");
    // Folders are stored with an empty URL, so counting rows with a URL counts the four fixture
    // bookmarks only.
    QTest::newRow("bookmarks") << "bookmarks"
                               << "SELECT count(*) FROM bookmarks WHERE url <> ''"
                               << "4";
    QTest::newRow("calendar") << "calendar"
                              << "SELECT count(*) FROM events"
                              << "3";
    QTest::newRow("notes") << "notes"
                           << "SELECT count(*) FROM notes"
                           << "3";
}

// Backs up the virtual device's store of KIND into a new local database under the name typed into
// the chooser.
void TestRecordPages::backup()
{
    QFETCH(QString, kind);
    QFETCH(QString, table);
    QFETCH(QString, rows);
    PhonePage phone(kind, m_virtualFolder);
    // backupFinished carries the name of the database written; the spy checks it fires once and
    // only after a confirmed chooser.
    QSignalSpy finished(phone.page.get(), SIGNAL(backupFinished(QString)));
    const QString name = QStringLiteral("Kept ") + kind;
    {
        // Cancelled chooser: nothing.
        ModalDriver driver;
        // Closing the chooser cancels the backup before anything is written.
        driver.answerWith([](QWidget* dialog) { button(dialog, "btnClose")->click(); });
        phone.page->miToolbarBackup();
        QVERIFY2(driver.failures().isEmpty(), qPrintable(driver.failures().join(QStringLiteral("; "))));
        QCOMPARE(finished.count(), 0);
    }
    ModalDriver driver;
    driver.passOver(QStringLiteral("ProgressForm"));
    QString proposed;
    driver.answerWith([&](QWidget* dialog) {
        auto* names = dialog->findChild<QComboBox*>(QStringLiteral("cbLocalDbNames"));
        // The name the page proposes is read before it is replaced, then checked against the
        // device name "Phone: 1".
        proposed = names->currentText();
        names->setEditText(name);
        button(dialog, "btnOK")->click();
    });
    // Progress forms pass and the worker's result box is answered with Ok.
    driver.answer(QMessageBox::Ok); // the worker's success
    phone.page->miToolbarBackup();
    QVERIFY(driver.waitAnswered());
    QVERIFY2(driver.failures().isEmpty(), qPrintable(driver.failures().join(QStringLiteral("; "))));
    QCOMPARE(proposed, QStringLiteral("Phone 1-backup"));
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(0).toString(), name);
    // The backup is a folder under the local databases folder named as typed, holding the page
    // kind's store file.
    const QString target = localDatabasesDir().absoluteFilePath(name + QLatin1Char('/') +
                                                                QString::fromLatin1(phone.page->kind().storeFile));
    QCOMPARE(sqlite(target, table), rows);
}

void TestRecordPages::chooserRefusesNames_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("name");
    // ".", ".." and a name containing a slash must all be refused for each kind: nine rows.
    for (const char* kind : {"bookmarks", "calendar", "notes"})
        for (const char* name : {".", "..", "a/b"})
            QTest::addRow("%s, \"%s\"", kind, name) << kind << name;
}

void TestRecordPages::chooserRefusesNames()
{
    QFETCH(QString, kind);
    QFETCH(QString, name);
    PhonePage phone(kind, m_virtualFolder);
    QSignalSpy finished(phone.page.get(), SIGNAL(backupFinished(QString)));
    // The folder listing taken before must be unchanged afterwards, proving nothing was created
    // under a refused name.
    const QStringList before = localDatabasesDir().entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    // A guarded pointer, so the second handler can reach the chooser and the pointer goes null
    // should the chooser be deleted.
    QPointer<QWidget> chooser;
    ModalDriver driver;
    driver.answerWith([&](QWidget* dialog) {
        chooser = dialog;
        dialog->findChild<QComboBox*>(QStringLiteral("cbLocalDbNames"))->setEditText(name);
        // The refusal box runs its own loop: click from the event loop, not inside the driver.
        QTimer::singleShot(0, button(dialog, "btnOK"), &QPushButton::click);
    });
    // The refusal; then the chooser, still open, is closed.
    driver.answerWith([&](QWidget* box) {
        // Queued, this click closes the chooser only after the refusal box's own loop has ended.
        QTimer::singleShot(0, button(chooser, "btnClose"), &QPushButton::click);
        static_cast<QMessageBox*>(box)->button(QMessageBox::Ok)->click();
    });
    phone.page->miToolbarBackup();
    QVERIFY2(driver.failures().isEmpty(), qPrintable(driver.failures().join(QStringLiteral("; "))));
    // seen() lists the chooser first and the refusal box second. When no translation is installed,
    // translate returns the key itself, so the comparison holds with or without one.
    QCOMPARE(driver.seen().at(1).text, QCoreApplication::translate("LocalDbSelForm", "IDS_INVALID_LOCALDB_NAME"));
    QCOMPARE(finished.count(), 0);
    QCOMPARE(localDatabasesDir().entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
}

void TestRecordPages::calendarExport_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("taken");
    QTest::addColumn<QString>("written");
    QTest::addColumn<QString>("format");
    // A given suffix decides the format whatever type was picked; the type matters only for a bare
    // name. "out.txt" under the CSV type becomes iCalendar, and "out.CSV" under the iCalendar type
    // becomes CSV, ignoring case.
    QTest::newRow("csv type, no suffix") << "CSV Files(*.csv)"
                                         << "out" << false << "out.csv"
                                         << "csv";
    QTest::newRow("ics type, no suffix") << "iCalendar Files(*.ics)"
                                         << "out" << false << "out.ics"
                                         << "ics";
    QTest::newRow("csv type, text suffix") << "CSV Files(*.csv)"
                                           << "out.txt" << false << "out.txt"
                                           << "ics";
    QTest::newRow("ics type, csv suffix") << "iCalendar Files(*.ics)"
                                          << "out.CSV" << false << "out.CSV"
                                          << "csv";
    // With "out.csv" already present the export writes "out(1).csv" and leaves the existing file's
    // bytes as they were.
    QTest::newRow("suffixed name taken") << "CSV Files(*.csv)"
                                         << "out" << true << "out(1).csv"
                                         << "csv";
}

void TestRecordPages::calendarExport()
{
    QFETCH(QString, filter);
    QFETCH(QString, answer);
    QFETCH(bool, taken);
    QFETCH(QString, written);
    QFETCH(QString, format);
    QTemporaryDir dir;
    if (taken) {
        QFile file(dir.filePath(QStringLiteral("out.csv")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("keep");
    }
    PhonePage phone(QStringLiteral("calendar"), m_virtualFolder);
    QString proposedFilter;
    QString proposedName;
    // The hook records what the page proposes, then changes the picked type and returns the test's
    // answer inside the temporary folder.
    filedialogs::setChooser([&](filedialogs::Request& request) {
        proposedFilter = request.selectedFilter;
        // The proposed file name arrives as the last part of the request's dir, which is expected
        // to be "calendar-events-" followed by fourteen digits.
        proposedName = QFileInfo(request.dir).fileName();
        request.selectedFilter = filter;
        return dir.filePath(answer);
    });
    auto restore = qScopeGuard([] { filedialogs::setChooser({}); });
    ModalDriver driver;
    const QString failures = exportAndConfirm(phone.page.get(), driver);
    QVERIFY2(failures.isEmpty(), qPrintable(failures));
    QCOMPARE(proposedFilter, QStringLiteral("iCalendar Files(*.ics)"));
    QVERIFY(QRegularExpression(QStringLiteral("^calendar-events-\\d{14}$")).match(proposedName).hasMatch());
    const QString path = dir.filePath(written);
    QVERIFY(QFile::exists(path));
    if (taken) {
        QFile kept(dir.filePath(QStringLiteral("out.csv")));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("keep"));
    }
    QString summaries;
    if (format == QLatin1String("csv")) {
        // utf-8-sig reads the file whether or not it starts with a byte-order mark; rows[1:] skips
        // the header and the first column holds the summary.
        summaries =
            python(QStringLiteral("import csv,sys\nrows=list(csv.reader(open(sys.argv[1],encoding='utf-8-sig')))\n"
                                  "print(','.join(sorted(r[0] for r in rows[1:])))"),
                   {path});
    } else {
        summaries = python(QStringLiteral("import icalendar,sys\nc=icalendar.Calendar.from_ical(open(sys.argv[1],'rb')"
                                          ".read())\nprint(','.join(sorted(str(e['SUMMARY']) for e in "
                                          "c.walk('VEVENT'))))"),
                           {path});
    }
    // Sorted, so the check does not depend on the order the export writes the events in.
    QCOMPARE(summaries, QStringLiteral("Dinner,Review,Standup"));
}

// All-day events as the phone stores them (midnight of their zone, or of UTC when floating) and a
// night shift: the page shows, and its export writes, the same days in every zone.
void TestRecordPages::calendarDays()
{
    QTemporaryDir folder;
    {
        // The store lives in its own scope so it is closed before sqlite3 adds the other rows to
        // the same file.
        LocalCalendarsDb store(folder.filePath(QStringLiteral("calendars.db")));
        _CalEventRecord night =
            ::event(QStringLiteral("Days"), QStringLiteral("Night shift"), QDateTime(QDate(2024, 5, 10), QTime(22, 0)));
        // The shift ends six hours after it starts, on the following date, so it covers parts of
        // two days.
        night.end = QDateTime(QDate(2024, 5, 11), QTime(4, 0));
        store.insertEvent(0, night);
    }
    // 2024-07-04 00:00 in Los Angeles to the next midnight; 1 to 4 August 2024 00:00 UTC; the whole
    // of 2018-11-04 floating and in UTC, a day without a midnight in America/Sao_Paulo.
    QCOMPARE(sqlite(folder.filePath(QStringLiteral("calendars.db")),
                    QStringLiteral("insert into events(calendar_id,tz,start_date,end_date,summary,all_day) values"
                                   "(1,'America/Los_Angeles',1720076400,1720162800,'Independence Day',1),"
                                   "(1,'_float',1722470400,1722729600,'Long weekend',1),"
                                   "(1,'_float',1541289600,1541376000,'Fair',1),"
                                   "(1,'UTC',1541289600,1541376000,'Election',1);")),
             QString());
    PhonePage phone(QStringLiteral("calendar"), folder.path());
    // The text of these fields (the tests' C locale shows no zone).
    const auto at = [](int year, int month, int day, int hour) {
        return QLocale::system().toString(QDateTime(QDate(year, month, day), QTime(hour, 0), Qt::UTC),
                                          QLocale::ShortFormat);
    };
    listOf(phone.page.get())->expandAll();
    // Whole-day events show "Yes" in their fourth column and no rule in the fifth; the night
    // shift's fourth column stays empty.
    QCOMPARE(shownRows(listOf(phone.page.get())->model()),
             (QStringList{"Days|--|--|--|--", "  Long weekend|" + at(2024, 8, 1, 0) + "|" + at(2024, 8, 4, 0) + "|Yes|",
                          "  Independence Day|" + at(2024, 7, 4, 0) + "|" + at(2024, 7, 5, 0) + "|Yes|",
                          "  Night shift|" + at(2024, 5, 10, 22) + "|" + at(2024, 5, 11, 4) + "||",
                          "  Fair|" + at(2018, 11, 4, 0) + "|" + at(2018, 11, 5, 0) + "|Yes|",
                          "  Election|" + at(2018, 11, 4, 0) + "|" + at(2018, 11, 5, 0) + "|Yes|"}));

    QTemporaryDir out;
    filedialogs::setChooser([&](filedialogs::Request&) { return out.filePath(QStringLiteral("days.ics")); });
    auto restore = qScopeGuard([] { filedialogs::setChooser({}); });
    ModalDriver driver;
    const QString failures = exportAndConfirm(phone.page.get(), driver);
    QVERIFY2(failures.isEmpty(), qPrintable(failures));
    // The days each event covers, DTEND being exclusive.
    QCOMPARE(python(QStringLiteral("import datetime,icalendar,sys\n"
                                   "c=icalendar.Calendar.from_ical(open(sys.argv[1],'rb').read())\n"
                                   "for e in c.walk('VEVENT'):\n"
                                   "    s,n=e.decoded('DTSTART'),(e.decoded('DTEND')-e.decoded('DTSTART')).days\n"
                                   "    print(e['SUMMARY'],*[s+datetime.timedelta(days=d) for d in range(n)])"),
                    {out.filePath(QStringLiteral("days.ics"))}),
             QStringLiteral("Long weekend 2024-08-01 2024-08-02 2024-08-03\n"
                            "Independence Day 2024-07-04\n"
                            "Night shift 2024-05-10 2024-05-11\n"
                            "Fair 2018-11-04\n"
                            "Election 2018-11-04"));
}

// A phone's Calendar.sqlitedb (tools/sampledata/pimdb.py) read and stored as the backup import does:
// free, tentative and unavailable events with the busy ones, the default calendar under the name
// the phone shows, and rules that end after a count or at a date and fall on weekdays of a month.
// The exported rules, expanded by python3-dateutil, give the days of the calendar: the same in
// every zone, also where the clocks skipped midnight (São Paulo on 4 November 2018, one of the days
// of the rule for the end of summer time in the United States).
void TestRecordPages::phoneCalendar()
{
    QTemporaryDir phone;
    const QString listing = phone.filePath(QStringLiteral("expected.json"));
    // pimdb.py writes the phone's calendar database into the folder and its own listing beside it;
    // a clean run prints nothing.
    QCOMPARE(run(testenv::python(), {testenv::sourceDir() + QStringLiteral("/tools/sampledata/pimdb.py"), phone.path(),
                                     QStringLiteral("--expected"), listing}),
             QString());
    // A manifest holding one entry, the calendar database in its domain and path, so the reader
    // finds the file as it would in a backup.
    BackupManifest backup(phone.path());
    _MbdbRecord record;
    record.domain.setBytes("HomeDomain");
    record.path.setBytes("Library/Calendar/Calendar.sqlitedb");
    backup.calendarDb = new _ManifestNode(&backup.root, record, QStringLiteral("Calendar.sqlitedb"));
    backup.root.children.append(backup.calendarDb);
    QTemporaryDir folder;
    {
        // Reader and store live in their own scope, so both are closed before sqlite3 and the page
        // read the stored file.
        IOSCalendarDb reader(&backup, QDir(phone.path()));
        LocalCalendarsDb store(folder.filePath(QStringLiteral("calendars.db")));
        // Every event of every calendar is inserted within one transaction.
        store.beginTran();
        for (const _CalendarRecord& calendar : reader.getCalendars())
            for (const _CalEventRecord& event : calendar.events)
                store.insertEvent(0, event);
        store.endTran(true);
    }
    const QString stored = folder.filePath(QStringLiteral("calendars.db"));
    // The names sorted alphabetically: the phone's default calendar appears under the name the
    // phone shows, next to the others.
    QCOMPARE(sqlite(stored, QStringLiteral("select group_concat(name, ',') from (select name from calendars "
                                           "order by name)")),
             QStringLiteral("Calendar,Home,Travel – Reisen,US Holidays,Work"));

    PhonePage page(QStringLiteral("calendar"), folder.path());
    listOf(page.page.get())->expandAll();
    const QStringList rows = shownRows(listOf(page.page.get())->model());
    QStringList calendars;
    QMap<QString, QString> rules;
    // Unindented rows are calendars; each indented row maps its first column to everything from
    // column 4 on, which is the rule text.
    for (const QString& row : rows) {
        if (!row.startsWith(QLatin1Char(' ')))
            calendars << row.section(QLatin1Char('|'), 0, 0);
        else
            rules.insert(row.trimmed().section(QLatin1Char('|'), 0, 0), row.section(QLatin1Char('|'), 4));
    }
    QCOMPARE(calendars, (QStringList{"Calendar", "Home", "Travel – Reisen", "US Holidays", "Work"}));
    // Every event of the file but birthdays, tasks and the one of no calendar: busy, free,
    // tentative and unavailable alike; one row for the item with two rules of one identity.
    QCOMPARE(countText(page.page.get()), QStringLiteral("Total: 19"));
    for (const char* shown : {"Unavailable", "Working from home", "Timesheet", "Mother's Day"})
        QVERIFY2(rules.contains(QString::fromUtf8(shown)), shown);
    // COUNT=5 with BYDAY=2SU in May gives five second Sundays of May, one each year; the expanded
    // days are checked below.
    QCOMPARE(rules.value(QStringLiteral("Mother's Day")),
             QStringLiteral("FREQ=YEARLY;INTERVAL=1;COUNT=5;BYDAY=2SU;BYMONTH=5"));
    QCOMPARE(rules.value(QStringLiteral("Memorial Day")),
             QStringLiteral("FREQ=YEARLY;INTERVAL=1;UNTIL=20191231;BYDAY=-1MO;BYMONTH=5"));
    // BYSETPOS=-1 over the weekdays picks the last weekday of each month up to the UNTIL time,
    // giving six days.
    QCOMPARE(rules.value(QStringLiteral("Timesheet")),
             QStringLiteral("FREQ=MONTHLY;INTERVAL=1;UNTIL=20200630T225959Z;BYDAY=MO,TU,WE,TH,FR;BYSETPOS=-1"));

    QTemporaryDir out;
    const QString ics = out.filePath(QStringLiteral("phone.ics"));
    filedialogs::setChooser([&](filedialogs::Request&) { return ics; });
    auto restore = qScopeGuard([] { filedialogs::setChooser({}); });
    ModalDriver driver;
    const QString failures = exportAndConfirm(page.page.get(), driver);
    QVERIFY2(failures.isEmpty(), qPrintable(failures));
    // The checker expands each exported event's rule and prints JSON with an "events" array;
    // occurrences come either as one string or as a list of day strings.
    const QJsonObject read =
        QJsonDocument::fromJson(
            run(testenv::python(), {testenv::sourceDir() + QStringLiteral("/tests/exchange/check_data_exports.py"),
                                    QStringLiteral("ical"), ics})
                .toUtf8())
            .object();
    QMap<QString, QString> days;
    for (const QJsonValue& e : read.value(QStringLiteral("events")).toArray()) {
        const QJsonValue occurrences = e.toObject().value(QStringLiteral("occurrences"));
        // Events whose occurrences are JSON null are left out of the map.
        if (!occurrences.isNull())
            days.insert(e.toObject().value(QStringLiteral("summary")).toString(),
                        occurrences.isString() ? occurrences.toString()
                                               : occurrences.toVariant().toStringList().join(QLatin1Char(',')));
    }
    QCOMPARE(days.value(QStringLiteral("Mother's Day")),
             QStringLiteral("2016-05-08,2017-05-14,2018-05-13,2019-05-12,2020-05-10"));
    // UNTIL ends the Memorial Day rule within its last year, so four last Mondays of May are
    // expected.
    QCOMPARE(days.value(QStringLiteral("Memorial Day")), QStringLiteral("2016-05-30,2017-05-29,2018-05-28,2019-05-27"));
    QCOMPARE(days.value(QStringLiteral("Daylight Saving Time Ends")),
             QStringLiteral("2016-11-06,2017-11-05,2018-11-04,2019-11-03"));
    QCOMPARE(days.value(QStringLiteral("Rent due")),
             QStringLiteral("2019-06-15,2019-07-15,2019-08-15,2019-09-15,2019-10-15,2019-11-15"));
    QCOMPARE(days.value(QStringLiteral("Timesheet")),
             QStringLiteral("2020-01-31,2020-02-28,2020-03-31,2020-04-30,2020-05-29,2020-06-30"));
    // The placeholder appears nowhere: not in the store, the page or the file.
    QFile file(ics);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    QVERIFY(text.contains("SUMMARY:Rent due"));
    QVERIFY(!text.contains("DEFAULT_CALENDAR_NAME"));
    QVERIFY(!rows.join(QLatin1Char('\n')).contains(QStringLiteral("DEFAULT_CALENDAR_NAME")));
    QCOMPARE(sqlite(stored, QStringLiteral("select count(*) from calendars where name like 'DEFAULT%'")),
             QStringLiteral("0"));
}

void TestRecordPages::bookmarkAndNotesExport()
{
    QTemporaryDir dir;
    QString answer;
    filedialogs::setChooser([&](filedialogs::Request&) { return answer; });
    auto restore = qScopeGuard([] { filedialogs::setChooser({}); });
    {
        // A cancelled save dialog writes nothing.
        PhonePage phone(QStringLiteral("bookmarks"), m_virtualFolder);
        ModalDriver driver;
        phone.page->miToolbarExport();
        QVERIFY2(driver.failures().isEmpty(), qPrintable(driver.failures().join(QStringLiteral("; "))));
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size(), 0);
    }
    {
        PhonePage phone(QStringLiteral("bookmarks"), m_virtualFolder);
        // The bookmark export writes HTML; the parser collects every href, so all four fixture
        // URLs must be present, including those the page refuses to open.
        answer = dir.filePath(QStringLiteral("marks.html"));
        ModalDriver driver;
        const QString failures = exportAndConfirm(phone.page.get(), driver);
        QVERIFY2(failures.isEmpty(), qPrintable(failures));
        const QString hrefs = python(
            QStringLiteral("import html.parser,sys\nclass P(html.parser.HTMLParser):\n  def __init__(s):\n"
                           "    super().__init__(); s.h=[]\n  def handle_starttag(s,t,a):\n"
                           "    s.h += [v for k,v in a if k=='href']\np=P(); p.feed(open(sys.argv[1],encoding='utf-8')"
                           ".read()); print(','.join(sorted(p.h)))"),
            {answer});
        QCOMPARE(hrefs, QStringLiteral("file:///etc/passwd,http://example.com/local,https://example.com/feed,"
                                       "javascript:alert(1)"));
    }
    {
        // Notes: one file per note, also for two notes with equal source id and summary.
        PhonePage phone(QStringLiteral("notes"), m_virtualFolder);
        // For notes the answer names a folder, which receives one file per note.
        answer = dir.filePath(QStringLiteral("notes-out"));
        ModalDriver driver;
        const QString failures = exportAndConfirm(phone.page.get(), driver);
        QVERIFY2(failures.isEmpty(), qPrintable(failures));
        // Three files for three notes, although two of them share their source id and summary.
        QCOMPARE(QDir(answer).entryList(QDir::Files).size(), 3);
    }
}

// Exports notes with the chooser pointing at an existing regular file where a folder is expected.
void TestRecordPages::notesExportOntoFile()
{
    QTemporaryDir dir;
    const QString taken = dir.filePath(QStringLiteral("taken"));
    QFile file(taken);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("keep");
    file.close();
    // The chooser returns the existing file's path as the target of the notes export.
    filedialogs::setChooser([&](filedialogs::Request&) { return taken; });
    auto restore = qScopeGuard([] { filedialogs::setChooser({}); });
    PhonePage phone(QStringLiteral("notes"), m_virtualFolder);
    ModalDriver driver;
    const QString failures = exportAndConfirm(phone.page.get(), driver);
    QVERIFY2(failures.isEmpty(), qPrintable(failures));
    // The export ends in a critical box, the box exportAndConfirm answers, and the file keeps its
    // bytes.
    QCOMPARE(driver.seen().last().icon, QMessageBox::Critical);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("keep"));
}

namespace {
// Answers DataSourceSelForm with the entry of this name.
ModalDriver::Handler chooseDevice(const QString& name, QStringList* offered = nullptr)
{
    // The handler copies every entry to OFFERED before choosing, so a test can check which devices
    // were listed.
    return [name, offered](QWidget* dialog) {
        auto* devices = dialog->findChild<QComboBox*>(QStringLiteral("cbDevice"));
        if (offered)
            for (int i = 0; i < devices->count(); ++i)
                *offered << devices->itemText(i);
        devices->setCurrentIndex(devices->findText(name));
        button(dialog, "btnOK")->click();
    };
}

QString recordsPlist(const QString& folder, const QString& dataClass)
{
    // The sync record file of one data class in a device folder, e.g.
    // "<folder>/sync/com.apple.Notes/records.plist".
    return folder + QStringLiteral("/sync/") + dataClass + QStringLiteral("/records.plist");
}

QByteArray bytesOf(const QString& path)
{
    // An unreadable or missing file gives an empty array, so callers first check that the "before"
    // copy is non-empty.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
} // namespace

void TestRecordPages::transfer_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("dataClass");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("expected");
    // DB2I rows copy from the local database kSaved; the I2I row copies from the sample device.
    // field is the key in the target's records that holds the expected title.
    QTest::newRow("bookmarks DB2I") << "bookmarks" << kSaved << "com.apple.Bookmarks"
                                    << "name"
                                    << "news feed";
    QTest::newRow("calendar DB2I") << "calendar" << kSaved << "com.apple.Calendars"
                                   << "summary"
                                   << "Standup";
    QTest::newRow("notes DB2I") << "notes" << kSaved << "com.apple.Notes"
                                << "subject"
                                << "Plain";
    QTest::newRow("notes I2I") << "notes" << SampleDeviceWindow::sampleName() << "com.apple.Notes"
                               << "subject"
                               << "Ideas";
}

void TestRecordPages::transfer()
{
    QFETCH(QString, kind);
    QFETCH(QString, source);
    QFETCH(QString, dataClass);
    QFETCH(QString, field);
    QFETCH(QString, expected);
    DataMainForm* page = nullptr;
    {
        ModalDriver driver(30000);
        // The notes tip appears only when loading, and the sample device's notes were loaded by
        // earlier tests, so only the other kinds show it here.
        if (kind != QLatin1String("notes") && source == SampleDeviceWindow::sampleName())
            driver.answer(QMessageBox::Ok);
        page = open(kind, source, driver);
        QVERIFY(page);
    }
    QStringList offered;
    ModalDriver driver(30000);
    driver.passOver(QStringLiteral("ProgressForm"));
    driver.answerWith(chooseDevice(kSecond, &offered));
    driver.answer(QMessageBox::Ok); // the restore's success
    // A local source sends records to a device; a device source sends them to another device.
    if (source == kSaved)
        page->miToolbarDB2I();
    else
        page->miToolbarI2I();
    QVERIFY(driver.waitAnswered(30000));
    QVERIFY2(driver.failures().isEmpty(), qPrintable(driver.failures().join(QStringLiteral("; "))));
    // The source itself must not be offered as a target, while the second device must be.
    QCOMPARE(offered.contains(source), false);
    QVERIFY(offered.contains(kSecond));
    const QString values =
        python(QStringLiteral(
                   "import plistlib,sys\nd=plistlib.load(open(sys.argv[1],'rb'))\n"
                   "print('\\n'.join(sorted(str(r.get(sys.argv[2],'')) for r in d.values() if isinstance(r,dict))))"),
               {recordsPlist(deviceFolder(QStringLiteral("second")), dataClass), field});
    QVERIFY2(values.split(QLatin1Char('\n')).contains(expected), qPrintable(values));
}

void TestRecordPages::failedTargetLoadSendsNothing()
{
    const QString second = deviceFolder(QStringLiteral("second"));
    // The second device's bookmark records are saved first, to be compared byte for byte after the
    // failed transfer.
    const QByteArray before = bytesOf(recordsPlist(second, QStringLiteral("com.apple.Bookmarks")));
    QVERIFY(!before.isEmpty());
    DataMainForm* page = nullptr;
    {
        ModalDriver driver;
        page = open(QStringLiteral("bookmarks"), kSaved, driver);
        QVERIFY(page);
    }
    // The fault file makes the second device refuse its sync service, so loading the target fails.
    QVERIFY(writeFaults(second, true));
    auto restore = qScopeGuard([&] { writeFaults(second, false); });
    ModalDriver driver(30000);
    driver.passOver(QStringLiteral("ProgressForm"));
    driver.answerWith(chooseDevice(kSecond));
    // One Ok answers the load's error; no restore follows it, so no success box is queued.
    driver.answer(QMessageBox::Ok); // the load's error, and no restore after it
    page->miToolbarDB2I();
    QVERIFY(driver.waitAnswered(30000));
    QVERIFY2(driver.failures().isEmpty(), qPrintable(driver.failures().join(QStringLiteral("; "))));
    QCOMPARE(driver.seen().last().icon, QMessageBox::Critical);
    int progress = 0;
    for (const ModalDriver::Seen& seen : driver.seen())
        progress += seen.className == QLatin1String("ProgressForm");
    // At most one progress form, the target's load, is allowed; a second would mean a send began
    // after the failure.
    QVERIFY(progress <= 1);
    QCOMPARE(bytesOf(recordsPlist(second, QStringLiteral("com.apple.Bookmarks"))), before);
}

void TestRecordPages::virtualTargetNoConnection()
{
    DataMainForm* page = nullptr;
    {
        ModalDriver driver;
        page = open(QStringLiteral("calendar"), kSaved, driver);
        QVERIFY(page);
    }
    // The virtual device's calendar store is saved to prove that the refused transfer writes
    // nothing into it.
    const QByteArray before = bytesOf(m_virtualFolder + QStringLiteral("/calendars.db"));
    ModalDriver driver(30000);
    driver.passOver(QStringLiteral("ProgressForm"));
    // The virtual device is offered as a target, but it has no connection, so the transfer ends in
    // a box whose text says so.
    driver.answerWith(chooseDevice(kVirtual));
    driver.answer(QMessageBox::Ok);
    page->miToolbarDB2I();
    QVERIFY(driver.waitAnswered(30000));
    QVERIFY2(driver.failures().isEmpty(), qPrintable(driver.failures().join(QStringLiteral("; "))));
    QVERIFY2(driver.seen().last().text.contains(QStringLiteral("No device connection.")),
             qPrintable(driver.seen().last().text));
    QCOMPARE(bytesOf(m_virtualFolder + QStringLiteral("/calendars.db")), before);
}

namespace {
// A local database page on a fresh copy of the fixtures.
struct LocalPage
{
    // dir is declared first so it is destroyed last, after the page and node that use the files in
    // it.
    QTemporaryDir dir;
    _RootDeviceItemNode root;
    std::unique_ptr<_LocalDbItemNode> node;
    std::unique_ptr<DataMainForm> page;
    explicit LocalPage(const QString& kind)
    {
        // Every page gets its own fresh copy of the fixtures, so deletions never reach other tests
        // or the shared stores.
        writeStores(QDir(dir.path()));
        node = std::make_unique<_LocalDbItemNode>(QDir(dir.path()), std::array<qint64, _LocalDbItemNode::CountCount>{},
                                                  nullptr);
        page.reset(makePage(kind, node.get(), &root));
    }
};
} // namespace

void TestRecordPages::deletes()
{
    {
        // A folder selected with its child goes once.
        LocalPage local(QStringLiteral("bookmarks"));
        // Selecting a folder and one of its children must yield one selected bookmark, since the
        // folder already covers the child.
        selectRows(listOf(local.page.get()), {QStringLiteral("World News"), QStringLiteral("news feed")});
        QCOMPARE(static_cast<BookmarksMainForm*>(local.page.get())->selectedBookmarks().size(), 1);
        ModalDriver driver;
        driver.passOver(QStringLiteral("ProgressForm"));
        // Yes confirms the delete and Ok answers the result box that follows.
        driver.answer(QMessageBox::Yes);
        driver.answer(QMessageBox::Ok);
        local.page->miDelete();
        QVERIFY2(driver.failures().isEmpty(), qPrintable(driver.failures().join(QStringLiteral("; "))));
        QCOMPARE(countText(local.page.get()), QStringLiteral("Total:1"));
        // The folder goes with all four of its records, leaving Mail as the only row of the six.
        QCOMPARE(
            sqlite(local.dir.filePath(QStringLiteral("bookmarks.db")), QStringLiteral("SELECT title FROM bookmarks")),
            QStringLiteral("Mail"));
    }
    {
        // The calendar left without events disappears; No changes nothing.
        LocalPage local(QStringLiteral("calendar"));
        selectRows(listOf(local.page.get()), {QStringLiteral("Dinner")});
        {
            // A driver that answers only No: the refusal must leave the total at three.
            ModalDriver no;
            no.answer(QMessageBox::No);
            local.page->miToolbarDelete();
            QVERIFY2(no.failures().isEmpty(), qPrintable(no.failures().join(QStringLiteral("; "))));
            QCOMPARE(countText(local.page.get()), QStringLiteral("Total: 3"));
        }
        ModalDriver driver;
        driver.passOver(QStringLiteral("ProgressForm"));
        driver.answer(QMessageBox::Yes);
        driver.answer(QMessageBox::Ok);
        local.page->miToolbarDelete();
        QVERIFY2(driver.failures().isEmpty(), qPrintable(driver.failures().join(QStringLiteral("; "))));
        QCOMPARE(countText(local.page.get()), QStringLiteral("Total: 2"));
        // Home held only Dinner, so its calendar row goes too and only Work remains in the
        // calendars table.
        QCOMPARE(
            sqlite(local.dir.filePath(QStringLiteral("calendars.db")), QStringLiteral("SELECT name FROM calendars")),
            QStringLiteral("Work"));
    }
    {
        LocalPage local(QStringLiteral("notes"));
        // "Plain" is matched in the notes list's title column.
        selectRows(listOf(local.page.get()), {QStringLiteral("Plain")});
        ModalDriver driver;
        driver.passOver(QStringLiteral("ProgressForm"));
        driver.answer(QMessageBox::Yes);
        driver.answer(QMessageBox::Ok);
        local.page->miDelete();
        QVERIFY2(driver.failures().isEmpty(), qPrintable(driver.failures().join(QStringLiteral("; "))));
        QCOMPARE(countText(local.page.get()), QStringLiteral("Total:2"));
    }
}

void TestRecordPages::deleteAll_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("empty");
    QTest::newRow("bookmarks") << "bookmarks"
                               << "bookmarks"
                               << "Total:0";
    QTest::newRow("calendar") << "calendar"
                              << "events"
                              << "Total: 0";
    QTest::newRow("notes") << "notes"
                           << "notes"
                           << "Total:0";
}

void TestRecordPages::deleteAll()
{
    QFETCH(QString, kind);
    QFETCH(QString, table);
    QFETCH(QString, empty);
    LocalPage local(kind);
    // With nothing selected, confirming with Yes empties the whole store: the label reads zero,
    // the list has no rows and the table has no rows.
    ModalDriver driver;
    driver.answer(QMessageBox::Yes);
    driver.answer(QMessageBox::Ok);
    local.page->miToolbarDelete();
    QVERIFY2(driver.failures().isEmpty(), qPrintable(driver.failures().join(QStringLiteral("; "))));
    QCOMPARE(countText(local.page.get()), empty);
    QCOMPARE(listOf(local.page.get())->model()->rowCount(), 0);
    QCOMPARE(sqlite(local.dir.filePath(QString::fromLatin1(local.page->kind().storeFile)),
                    QStringLiteral("SELECT count(*) FROM ") + table),
             QStringLiteral("0"));
}

void TestRecordPages::search_data()
{
    QTest::addColumn<QString>("keyword");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QStringList>("found");
    QTest::addColumn<bool>("message");
    // found lists the row that is current after each click in turn: "news" matches the folder and
    // the bookmark ignoring case, and a third click wraps back to the folder.
    QTest::newRow("news, wrapping") << "news"
                                    << "" << QStringList{"World News", "news feed", "World News"} << false;
    QTest::newRow("case does not matter") << "LOCAL"
                                          << "" << QStringList{"Local"} << false;
    // With Mail already current and the only match, each click leaves Mail current.
    QTest::newRow("only match is current") << "mail"
                                           << "Mail" << QStringList{"Mail", "Mail"} << false;
    // "example" appears only in URLs, which are not searched, so one click gives the "no
    // bookmarks" box.
    QTest::newRow("urls not searched") << "example"
                                       << "" << QStringList{} << true;
    // A keyword of blanks finds nothing and shows no box.
    QTest::newRow("blanks only") << "   "
                                 << "" << QStringList{} << false;
}

void TestRecordPages::search()
{
    QFETCH(QString, keyword);
    QFETCH(QString, start);
    QFETCH(QStringList, found);
    QFETCH(bool, message);
    LocalPage local(QStringLiteral("bookmarks"));
    MyTreeView* list = listOf(local.page.get());
    // Collapsing first means the expansion checked below must come from the search itself.
    list->collapseAll();
    if (!start.isEmpty()) {
        selectRows(list, {start});
        // The first selected row becomes current, so the search starts from it.
        list->setCurrentIndex(list->selectionModel()->selectedRows(0).value(0));
    }
    local.page->findChild<QLineEdit*>(QStringLiteral("txtKeyword"))->setText(keyword);
    auto* searchButton = local.page->findChild<QToolButton*>(QStringLiteral("btnSearch"));
    ModalDriver driver;
    if (message)
        driver.answer(QMessageBox::Ok);
    // When nothing should be found, one click is made to raise the box or prove there is none.
    if (found.isEmpty())
        searchButton->click();
    for (const QString& title : found) {
        searchButton->click();
        QCOMPARE(list->currentIndex().data().toString(), title);
        // Every ancestor of the found row must be expanded, so the row is visible.
        for (QModelIndex up = list->currentIndex().parent(); up.isValid(); up = up.parent())
            QVERIFY(list->isExpanded(up));
    }
    QVERIFY2(driver.failures().isEmpty(), qPrintable(driver.failures().join(QStringLiteral("; "))));
    if (message)
        QCOMPARE(driver.seen().value(0).text, QStringLiteral("Find no Bookmarks with keyword example."));
    else
        QCOMPARE(driver.seen().size(), 0);
}

void TestRecordPages::openUrls_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("opened");
    // Only http and https addresses with a host are openable, whatever the case of the scheme; the
    // other schemes, an empty text, a relative path and a scheme without "//" are all refused.
    QTest::newRow("https") << "https://example.org/a?b=c" << true;
    QTest::newRow("http, upper-case scheme") << "HTTP://Example.org/" << true;
    QTest::newRow("javascript") << "javascript:alert(1)" << false;
    QTest::newRow("file") << "file:///etc/passwd" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("http without host") << "http:example.org" << false;
    QTest::newRow("relative") << "example.org/a" << false;
    QTest::newRow("custom scheme") << "tel:+4712345678" << false;
}

void TestRecordPages::openUrls()
{
    QFETCH(QString, url);
    QFETCH(bool, opened);
    QCOMPARE(BookmarksMainForm::isOpenableUrl(url), opened);
}

void TestRecordPages::doubleClickOpensOnlyWebAddresses()
{
    QList<QUrl> openedUrls;
    // The hook records each URL instead of opening it and reports success.
    setUrlOpener([&](const QUrl& url) {
        openedUrls << url;
        return true;
    });
    auto restore = qScopeGuard([] { setUrlOpener({}); });
    LocalPage local(QStringLiteral("bookmarks"));
    MyTreeView* list = listOf(local.page.get());
    // Five rows selected: the folder, two web bookmarks, the file URL and Mail's script URL.
    selectRows(list, {QStringLiteral("World News"), QStringLiteral("news feed"), QStringLiteral("Local"),
                      QStringLiteral("Files"), QStringLiteral("Mail")});
    const QModelIndex clicked = list->selectionModel()->selectedRows(0).value(0);
    // A Ctrl double click on the first selected row is what a user does to open several bookmarks
    // at once.
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier, list->visualRect(clicked).center());
    // The double click itself toggles the clicked row; the handler reads the selection.
    openedUrls.clear();
    // Selecting again restores the row the double click deselected; the other rows were still
    // selected.
    selectRows(list, {QStringLiteral("World News"), QStringLiteral("news feed"), QStringLiteral("Local"),
                      QStringLiteral("Files"), QStringLiteral("Mail")});
    // Calling the handler directly makes it read the restored selection; of the five rows only the
    // two web addresses are opened.
    static_cast<BookmarksMainForm*>(local.page.get())->bookmarkDoubleClicked(clicked);
    QStringList shown;
    for (const QUrl& url : openedUrls)
        shown << url.toString();
    shown.sort();
    QCOMPARE(shown, (QStringList{"http://example.com/local", "https://example.com/feed"}));
}

void TestRecordPages::noteView()
{
    QList<QUrl> openedUrls;
    setUrlOpener([&](const QUrl& url) {
        openedUrls << url;
        return true;
    });
    auto restore = qScopeGuard([] { setUrlOpener({}); });
    // A link planted where a shared temporary folder would have put the page.
    QTemporaryDir elsewhere;
    const QString victim = elsewhere.filePath(QStringLiteral("victim"));
    QFile victimFile(victim);
    QVERIFY(victimFile.open(QIODevice::WriteOnly));
    victimFile.write("victim");
    victimFile.close();
    // The planted link has the name the note "Plain" would get ("dev-1-9.html") in the shared
    // temporary folder.
    const QString planted = QDir::temp().filePath(QStringLiteral("dev-1-9.html"));
    // A link left by an earlier run would make the link() below fail.
    QFile::remove(planted);
    QVERIFY(QFile::link(victim, planted));
    // The guard removes the planted link however the test ends.
    auto unplant = qScopeGuard([&] { QFile::remove(planted); });

    LocalPage local(QStringLiteral("notes"));
    MyTreeView* list = listOf(local.page.get());
    selectRows(list, {QStringLiteral("A <b>bold</b> title")});
    const QModelIndex bold = list->selectionModel()->selectedRows(0).value(0);
    QVERIFY(bold.isValid());
    // The handler writes the note as HTML and passes that file's URL to the opener hook.
    static_cast<NotesMainForm*>(local.page.get())->noteDoubleClicked(bold);
    QCOMPARE(openedUrls.size(), 1);
    const QString path = openedUrls.at(0).toLocalFile();
    // The note file goes to the private cache folder, not the shared temporary one.
    QCOMPARE(QFileInfo(path).absolutePath(), QFileInfo(privateCacheDir()).absoluteFilePath());
    // The name is the note's device id and source id: "dev-1" and "7" give "dev-1-7.html".
    QCOMPARE(QFileInfo(path).fileName(), QStringLiteral("dev-1-7.html"));
    // 0x0077 covers every group and other permission bit of QFileDevice::Permissions, so the cache
    // folder must grant access to its owner only.
    QCOMPARE(QFileInfo(privateCacheDir()).permissions() & 0x0077, QFileDevice::Permissions());
    const QString title = python(QStringLiteral("import re,sys\nt=open(sys.argv[1],encoding='utf-8').read()\n"
                                                "print(re.search('<title>(.*)</title>',t).group(1))"),
                                 {path});
    // The title's markup arrives escaped in the HTML title element, not as tags.
    QCOMPARE(title, QStringLiteral("A &lt;b&gt;bold&lt;/b&gt; title"));

    // The note "Plain" has the name of the planted link: link and target stay as they were.
    selectRows(list, {QStringLiteral("Plain")});
    // Clearing the selection drops the bold note, so the next selection holds only "Plain".
    list->selectionModel()->clearSelection();
    selectRows(list, {QStringLiteral("Plain")});
    static_cast<NotesMainForm*>(local.page.get())->noteDoubleClicked(list->selectionModel()->selectedRows(0).value(0));
    // Opening "Plain" must leave both the planted link and the file it points to unchanged.
    QCOMPARE(QFileInfo(planted).symLinkTarget(), QFileInfo(victim).absoluteFilePath());
    QCOMPARE(bytesOf(victim), QByteArray("victim"));
}

namespace {
// faults.plist of a device whose sync service waits DELAYMS before every reply.
bool writeReplyDelay(const QString& deviceFolder, int delayMs)
{
    // Overwrites faults.plist as a whole, so a service-start fault written earlier is gone once
    // this runs.
    QFile file(deviceFolder + QStringLiteral("/faults.plist"));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                              "<key>Services</key><dict><key>com.apple.mobilesync</key><dict>"
                              "<key>ReplyDelayMs</key><integer>%1</integer></dict></dict></dict></plist>\n")
                   .arg(delayMs)
                   .toUtf8());
    return file.flush();
}
} // namespace

void TestRecordPages::slowDeviceLoad_data()
{
    QTest::addColumn<QString>("kind");
    for (const char* kind : {"bookmarks", "calendar", "notes"})
        QTest::newRow(kind) << kind;
}

// A device whose sync service answers slowly. The window keeps handling events while the page
// loads: the device's records wait in a gate until the GUI thread has handled one. A Cancel pressed
// while the device has not answered ends the load, leaving the stamp unset and the cache of the
// last load as it was.
void TestRecordPages::slowDeviceLoad()
{
    QFETCH(QString, kind);
    const QString slowName = QStringLiteral("Slow iPhone");
    // The slow device is added on the first row only; later rows find it by name and reuse it.
    if (!m_sample.sourceNamed(slowName)) {
        QString error;
        QVERIFY2(m_sample.addDevice(QStringLiteral("slow"), slowName,
                                    {QStringLiteral("--name"), slowName, QStringLiteral("--udid"),
                                     QStringLiteral("5e50000000000000000000000000000000000003"),
                                     QStringLiteral("--sync-records")},
                                    &error),
                 qPrintable(error));
    }
    const QString folder = deviceFolder(QStringLiteral("slow"));
    // The records file of the kind's data class, which the gate watches.
    const QString records = folder + QStringLiteral("/sync/com.apple.") +
                            (kind == QLatin1String("bookmarks")  ? QStringLiteral("Bookmarks")
                             : kind == QLatin1String("calendar") ? QStringLiteral("Calendars")
                                                                 : QStringLiteral("Notes")) +
                            QStringLiteral("/records.plist");
    // Removes the fault file after every row, whatever delay was written.
    auto restore = qScopeGuard([&] { writeFaults(folder, false); });
    auto* node = static_cast<_IOSDeviceItemNode*>(m_sample.sourceNamed(slowName));
    QVERIFY(node);
    DataMainForm* page = nullptr;
    QString loadedCount;
    QByteArray cache;
    // Each dialog handed to this handler must be a ProgressForm; a different class records a
    // failure.
    const auto isProgress = [](QWidget* dialog) { QCOMPARE(dialog->metaObject()->className(), "ProgressForm"); };
    {
        // A whole load, 150 ms before every reply.
        QVERIFY(writeReplyDelay(folder, 150));
        // The gate sits on the records file, so the device's reader of that file waits in it.
        FifoGate gate(records);
        QVERIFY(gate.isValid());
        bool served = false;
        // When the gate feeds the reader it first runs a task in the GUI thread; success shows the
        // window kept handling events while the load ran.
        gate.feed([&served] { served = FifoGate::runInGui([] {}); });
        ModalDriver driver(30000);
        driver.answer(QMessageBox::Ok); // the tip
        driver.answerWith(isProgress);
        QElapsedTimer took;
        took.start();
        page = open(kind, slowName, driver);
        gate.finish();
        QVERIFY(page);
        QVERIFY2(driver.failures().isEmpty(), qPrintable(driver.failures().join(QStringLiteral("; "))));
        // At least 600 ms, four delays of 150 ms, shows the delays were really applied during the
        // load.
        QVERIFY2(took.elapsed() >= 600, qPrintable(QString::number(took.elapsed()))); // the delays held
        QVERIFY(gate.readerCame());
        QVERIFY(served);
        QVERIFY(node->device.loadedAt[size_t(page->kind().loadedCategory)].isValid());
        loadedCount = countText(page);
        QVERIFY(listOf(page)->model()->rowCount() > 0);
        // The cached store from this full load is kept to prove that the cancelled load below
        // leaves it untouched.
        cache = bytesOf(node->device.cacheDir().absoluteFilePath(QString::fromLatin1(page->kind().storeFile)));
        QVERIFY(!cache.isEmpty());
    }
    // Loading again: Cancel while the device holds its records back. The load ends though the
    // device never answers; the gate lets its reader go only afterwards.
    QDateTime& loaded = node->device.loadedAt[size_t(page->kind().loadedCategory)];
    // Clearing the stamp makes the next open load again.
    loaded = QDateTime();
    QVERIFY(writeReplyDelay(folder, 500));
    FifoGate gate(records);
    QVERIFY(gate.isValid());
    bool cancelled = false;
    // While the gate holds the reader, the GUI thread clicks Cancel on the progress form if that
    // is the active modal dialog.
    gate.hold([&cancelled] {
        cancelled = FifoGate::runInGui([] {
            auto* dialog = QApplication::activeModalWidget();
            if (dialog && dialog->metaObject()->className() == QByteArray("ProgressForm"))
                QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("btnCancel")), Qt::LeftButton);
        });
    });
    ModalDriver driver(30000);
    driver.answer(QMessageBox::Ok); // the tip, also the notes' as they load
    driver.answerWith(isProgress);
    page = open(kind, slowName, driver);
    // The reader is released only after open has returned, so the load must have ended without the
    // device ever answering.
    gate.release();
    gate.finish();
    QVERIFY(page);
    QVERIFY2(driver.failures().isEmpty(), qPrintable(driver.failures().join(QStringLiteral("; "))));
    QVERIFY(cancelled);
    // A cancelled load leaves the stamp unset, the cache byte for byte as before and the count
    // label as the last full load left it.
    QVERIFY(!loaded.isValid());
    QCOMPARE(bytesOf(node->device.cacheDir().absoluteFilePath(QString::fromLatin1(page->kind().storeFile))), cache);
    QCOMPARE(countText(page), loadedCount);
}

void TestRecordPages::screenshots_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("name");
    QTest::newRow("bookmarks") << "bookmarks"
                               << "bookmarks";
    QTest::newRow("calendar") << "calendar"
                              << "calendar";
    QTest::newRow("notes") << "notes"
                           << "notes";
}

void TestRecordPages::screenshots()
{
    QFETCH(QString, kind);
    QFETCH(QString, name);
    ModalDriver driver(30000);
    driver.passOver(QStringLiteral("ProgressForm"));
    auto* node = static_cast<_IOSDeviceItemNode*>(m_sample.sampleDevice());
    const PageKind& k = kind == QLatin1String("bookmarks")  ? pagekinds::bookmarks()
                        : kind == QLatin1String("calendar") ? pagekinds::calendars()
                                                            : pagekinds::notes();
    // The tip is expected unless the kind shows it only when loading and its category is already
    // loaded.
    if (!k.tipOnlyWhenLoading || !node->device.loadedAt[size_t(k.loadedCategory)].isValid())
        driver.answer(QMessageBox::Ok);
    DataMainForm* page = open(kind, SampleDeviceWindow::sampleName(), driver);
    QVERIFY(page);
    QVERIFY2(driver.failures().isEmpty(), qPrintable(driver.failures().join(QStringLiteral("; "))));
    MyTreeView* list = listOf(page);
    list->expandAll();
    QVERIFY(list->model()->rowCount() > 0);
    // The first row is made current, so the picture shows a current row.
    list->setCurrentIndex(list->model()->index(0, 0));
    // Waits for the page to be shown before the window is captured.
    QTRY_VERIFY(page->isVisible());
    QVERIFY(saveScreenshot(m_sample.window(), name));
}

// Creates the QApplication and runs the slots in declaration order.
QTEST_MAIN(TestRecordPages)
#include "tst_recordpages.moc"
