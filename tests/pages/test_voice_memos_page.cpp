/*
 * Tests the voice memos page (RecordingMainForm) against three sources: a simulated device, a lab
 * device whose Recordings.db an embedded Python script writes, and a virtual device that reads a
 * copy of that same database. initTestCase must run first, because every slot relies on it. It
 * registers the page, writes the virtual device's dev.txt, starts the shared SampleDeviceWindow,
 * adds the lab device and fills its media. Each slot opens a page through open() and compares its
 * rows, count label, boxes and exports with what the sqlite3 CLI, cmp and the file tree report.
 * Tests that add rows to the lab database remove them again, so later slots still see its three
 * seeded memos.
 */
#include "BoxRecorder.h"
#include "DataFolders.h"
#include "FileDialogs.h"
#include "ItemModelMain.h"
#include "ItemNodeType.h"
#include "MainWindow.h"
#include "ModalDriver.h"
#include "MyTreeView.h"
#include "RecordingMainForm.h"
#include "SampleDeviceWindow.h"
#include "Screenshots.h"
#include "TestEnvironment.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDirIterator>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {
const QString kSampleUdid = QStringLiteral("5a5a5a5a");
// The lab device's name in the window's device folder, used both as its udid and as the prefix of
// its media paths.
const QString kLab = QStringLiteral("1ab1ab1ab");

// Creates any missing parent folders first; returns true only when the file opened and every byte
// was written, so a short write also counts as failure.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Runs one statement through the sqlite3 CLI, waiting up to 60 s, and returns only the trimmed
// standard output; the exit code and stderr are not looked at, so callers judge results by their
// text.
QString sqlite(const QString& db, const QString& sql)
{
    QProcess p;
    p.start(QStringLiteral("sqlite3"), {db, sql});
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// Lists every entry below root, hidden ones included, as relative paths such as "a/memo.m4a",
// sorted so that comparisons do not depend on the order of the directory walk; an empty folder
// gives an empty list.
QStringList treeOf(const QString& root)
{
    QStringList names;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        names << QDir(root).relativeFilePath(it.next());
    names.sort();
    return names;
}

// cmp -s exits with 0 only for identical contents, so differing or missing files both give false.
bool sameFile(const QString& a, const QString& b)
{
    return QProcess::execute(QStringLiteral("cmp"), {QStringLiteral("-s"), a, b}) == 0;
}

// The lab device's memos, written with Python's sqlite3: two files named alike in two folders
// and one memo without a path.
const char kLabMemos[] = R"PY(
import os, sqlite3, sys
media = sys.argv[1]
folder = os.path.join(media, "Recordings")
os.makedirs(os.path.join(folder, "a"), exist_ok=True)
os.makedirs(os.path.join(folder, "b"), exist_ok=True)
db = sqlite3.connect(os.path.join(folder, "Recordings.db"))
db.executescript("CREATE TABLE ZRECORDING (Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, ZDATE TIMESTAMP,"
                 " ZDURATION FLOAT, ZPATH VARCHAR, ZCUSTOMLABEL VARCHAR);")
for n, (sub, date) in enumerate((("a", 400000000.0), ("b", 400086400.0)), 1):
    with open(os.path.join(folder, sub, "memo.m4a"), "wb") as f:
        f.write(("memo %s " % sub).encode() * 300 * n)
    db.execute("INSERT INTO ZRECORDING VALUES (?, 1, 1, ?, 12.6, ?, 'x')",
               (n, date, "/var/mobile/Media/Recordings/%s/memo.m4a" % sub))
db.execute("INSERT INTO ZRECORDING VALUES (3, 1, 1, 399000000.0, 3.0, '', 'no file')")
db.commit()
)PY";
} // namespace

class TestVoiceMemosPage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void sources_data();
    void sources();
    void downloadAtEveryBuild();
    void datesInLocalTime();
    void missingDatabase();
    void exportNamesAlike();
    void virtualDeviceExport();
    void widths();
    void screenshot();

private:
    RecordingMainForm* open(const QString& source)
    {
        // Null when the window gives no page for the category or gives a page of another class.
        return qobject_cast<RecordingMainForm*>(m_sample.showCategory(source, NODE_RECORDINGS));
    }
    // The database the Python script wrote on the lab device, which tests read and change directly
    // with sqlite3.
    QString labDb() const { return m_sample.devicePath(kLab + "/media/Recordings/Recordings.db"); }

    SampleDeviceWindow m_sample;
};

void TestVoiceMemosPage::initTestCase()
{
    // Registered before the window starts, so the category can be built once a test opens it.
    pages::registerRecordingPage();
    const QDir virtualDir(dataDir().absoluteFilePath(QStringLiteral("virtual_ios/v1")));
    // Written before the window starts; its displayName is the "Bench phone" source that the
    // virtual-device rows open.
    QVERIFY(writeFile(virtualDir.filePath("dev.txt"), "uid=virtual-1;displayName=Bench phone"));

    QString error;
    QVERIFY2(m_sample.start(&error, {QStringLiteral("--udid"), kSampleUdid}), qPrintable(error));
    QVERIFY2(m_sample.addDevice(kLab, QStringLiteral("Lab iPhone"),
                                {"--udid", kLab, "--name", "Lab iPhone", "--seed", "2"}, &error),
             qPrintable(error));
    // The script receives the lab media folder as argv[1] and must exit with 0; it creates
    // Recordings/a and Recordings/b and seeds three ZRECORDING rows.
    QCOMPARE(QProcess::execute(testenv::python(), {"-c", kLabMemos, m_sample.devicePath(kLab + "/media")}), 0);
    // A virtual device keeps its copy under the backup file name.
    QVERIFY(QFile::copy(labDb(), virtualDir.filePath("303e04f2a5b473c5ca2127d65365db4c3e055c05")));
}

void TestVoiceMemosPage::cleanup()
{
    // Runs after each slot: export tests install choosers that capture a QTemporaryDir by
    // reference, and those captures must not outlive the slot.
    filedialogs::setChooser({});
}

void TestVoiceMemosPage::sources_data()
{
    QTest::addColumn<QString>("source");
    // The path is relative to the sample window's device folder; it is resolved with devicePath in
    // sources().
    QTest::addColumn<QString>("database"); // the generator's file, read with the sqlite3 CLI
    QTest::newRow("simulated device") << "Sample iPhone"
                                      << "sample/media/Recordings/Recordings.db";
    QTest::newRow("lab device") << "Lab iPhone" << kLab + "/media/Recordings/Recordings.db";
    // Same database path as the lab row, because initTestCase copied the lab database into the
    // virtual device's folder.
    QTest::newRow("virtual device") << "Bench phone" << kLab + "/media/Recordings/Recordings.db";
}

void TestVoiceMemosPage::sources()
{
    QFETCH(QString, source);
    QFETCH(QString, database);
    // Created before open() so that any box raised while loading is recorded; none is expected.
    BoxRecorder boxes;
    RecordingMainForm* page = open(source);
    QVERIFY(page);
    QVERIFY2(boxes.texts.isEmpty(), qPrintable(boxes.texts.join("; ")));
    // Newest first; "/var/mobile/Media/Recordings/" gives the file name; no path: the date.
    QStringList paths;
    // The appended '|' keeps a row with an empty ZPATH from vanishing: in the lab data the
    // pathless memo is oldest and comes last, so its bare empty line would be stripped by
    // trimmed(); with the marker it arrives as "|" and chopped(1) turns it into "". The lab order
    // is then b (400086400), a (400000000), pathless (399000000).
    for (const QString& line :
         sqlite(m_sample.devicePath(database), "select ZPATH || '|' from ZRECORDING order by ZDATE desc").split('\n'))
        paths << line.chopped(1);
    const QAbstractItemModel* model = page->list()->model();
    QCOMPARE(model->rowCount(), paths.size());
    for (int row = 0; row < paths.size(); ++row) {
        // A memo with a path shows that path's file name; a pathless memo must show the same text
        // as its date column, in column 0.
        const QString expected =
            paths.at(row).isEmpty() ? model->index(row, 1).data().toString() : QFileInfo(paths.at(row)).fileName();
        QCOMPARE(model->index(row, 0).data().toString(), expected);
    }
    // A loaded page writes the count with no space after the colon, unlike the empty-page "Total:
    // 0" checked below.
    QCOMPARE(page->countLabel()->text(), QStringLiteral("Total:%1").arg(paths.size()));
}

void TestVoiceMemosPage::downloadAtEveryBuild()
{
    RecordingMainForm* page = open(QStringLiteral("Lab iPhone"));
    QVERIFY(page);
    QCOMPARE(page->list()->model()->rowCount(), 3);
    // The inserted row is dated later than every seeded row, so it must come first; a second open
    // has to read the database again for it to appear at all.
    QCOMPARE(QProcess::execute("sqlite3", {labDb(), "INSERT INTO ZRECORDING VALUES (9, 1, 1, 410000000.0, 1.0, "
                                                    "'/var/mobile/Media/Recordings/new.m4a', 'new')"}),
             0);
    page = open(QStringLiteral("Lab iPhone"));
    QVERIFY(page);
    QCOMPARE(page->list()->model()->rowCount(), 4);
    QCOMPARE(page->list()->model()->index(0, 0).data().toString(), QStringLiteral("new.m4a"));
    // Restores the three seeded rows for the slots that follow.
    QCOMPARE(QProcess::execute("sqlite3", {labDb(), "DELETE FROM ZRECORDING WHERE Z_PK = 9"}), 0);
}

// A memo recorded at 22:30 where the computer is shows 22:30, whatever the zone.
void TestVoiceMemosPage::datesInLocalTime()
{
    // Python's local time is the test's zone (TZ).
    QProcess python;
    // The script prints 2024-03-01 22:30 in the process's local zone, less a fixed constant, as
    // the integer stored in ZDATE.
    python.start(testenv::python(),
                 {"-c", "import datetime\nprint(int(datetime.datetime(2024, 3, 1, 22, 30).timestamp()) - 978307200)"});
    QVERIFY(python.waitForFinished(60000));
    const QString apple = QString::fromUtf8(python.readAllStandardOutput()).trimmed();
    // Only a non-negative integer is accepted before it is spliced into the SQL text; empty or odd
    // output stops the test here.
    QVERIFY2(QRegularExpression(QStringLiteral("^\\d+$")).match(apple).hasMatch(), qPrintable(apple));
    QCOMPARE(QProcess::execute("sqlite3", {labDb(), "INSERT INTO ZRECORDING VALUES (8, 1, 1, " + apple +
                                                        ", 1.0, '/var/mobile/Media/Recordings/late.m4a', 'late')"}),
             0);
    // The guard deletes row 8 on every exit path, including a QCOMPARE that returns early.
    auto remove = qScopeGuard([&] {
        QProcess::execute("sqlite3", {labDb(), "DELETE FROM ZRECORDING WHERE Z_PK = 8"});
    });
    RecordingMainForm* page = open(QStringLiteral("Lab iPhone"));
    QVERIFY(page);
    const QAbstractItemModel* model = page->list()->model();
    // The expected text is the system locale's short format of the local wall-clock time, so it
    // must match whatever zone TZ sets.
    const QString shown = QLocale::system().toString(QDateTime(QDate(2024, 3, 1), QTime(22, 30)), QLocale::ShortFormat);
    QCOMPARE(model->index(0, 0).data().toString(), QStringLiteral("late.m4a"));
    QCOMPARE(model->index(0, 1).data().toString(), shown);
    QCOMPARE(model->index(0, 1).data(Qt::ToolTipRole).toString(), shown);
}

void TestVoiceMemosPage::missingDatabase()
{
    // The database is renamed away only around open(), and renamed back before any check that
    // could return early, so later slots still find it.
    QVERIFY(QFile::rename(labDb(), labDb() + ".kept"));
    BoxRecorder boxes;
    RecordingMainForm* page = open(QStringLiteral("Lab iPhone"));
    QVERIFY(QFile::rename(labDb() + ".kept", labDb()));
    QVERIFY(page);
    QCOMPARE(boxes.texts.size(), 1);
    // The box names the database path relative to the device, not its local copy.
    QVERIFY2(boxes.texts.first().contains("can not load /Recordings/Recordings.db."), qPrintable(boxes.texts.first()));
    QCOMPARE(page->list()->model()->rowCount(), 0);
    QCOMPARE(page->countLabel()->text(), QStringLiteral("Total: 0"));
}

void TestVoiceMemosPage::exportNamesAlike()
{
    RecordingMainForm* page = open(QStringLiteral("Lab iPhone"));
    QVERIFY(page);
    QTemporaryDir out;
    // Every save-folder request during this slot answers with the temporary folder; cleanup()
    // removes the chooser.
    filedialogs::setChooser([&](filedialogs::Request&) { return out.path(); });
    BoxRecorder boxes;
    page->miToolbarExport();
    // Two files, not three: the third lab memo has no path.
    QCOMPARE(boxes.texts, (QStringList{"Successfully extracted 2 files."}));
    // Newest first: b, then a under the next free name.
    QCOMPARE(treeOf(out.path()), (QStringList{"memo(1).m4a", "memo.m4a"}));
    const QString media = m_sample.devicePath(kLab + "/media/Recordings");
    // The two files differ in size (b holds 4200 bytes, a holds 2100), so cmp shows which one took
    // the plain name.
    QVERIFY(sameFile(out.filePath("memo.m4a"), media + "/b/memo.m4a"));
    QVERIFY(sameFile(out.filePath("memo(1).m4a"), media + "/a/memo.m4a"));
}

void TestVoiceMemosPage::virtualDeviceExport()
{
    // The virtual device has no live connection, so export must stop with one box and write
    // nothing.
    RecordingMainForm* page = open(QStringLiteral("Bench phone"));
    QVERIFY(page);
    QTemporaryDir out;
    filedialogs::setChooser([&](filedialogs::Request&) { return out.path(); });
    BoxRecorder boxes;
    page->miToolbarExport();
    QCOMPARE(boxes.texts.size(), 1);
    QVERIFY2(boxes.texts.first().contains("No device connection."), qPrintable(boxes.texts.first()));
    QVERIFY(treeOf(out.path()).isEmpty());
}

void TestVoiceMemosPage::widths()
{
    // A page built with no source node and no parent, so its columns are measured with an empty
    // list.
    RecordingMainForm page(nullptr, nullptr);
    page.resize(1024, 300);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QHeaderView* header = page.list()->header();
    // At a width of 1024 the three sections must be exactly 400, 400 and 200.
    QCOMPARE((QList<int>{header->sectionSize(0), header->sectionSize(1), header->sectionSize(2)}),
             (QList<int>{400, 400, 200}));
    QCOMPARE(page.countLabel()->text(), QStringLiteral("Total: 0"));
}

void TestVoiceMemosPage::screenshot()
{
    RecordingMainForm* page = open(QStringLiteral("Sample iPhone"));
    QVERIFY(page);
    // The simulated device carries at least four recordings, so the picture has content.
    QVERIFY(page->list()->model()->rowCount() >= 4);
    // The main window shows a page it built once its load has returned to the event loop.
    QTRY_VERIFY(page->isVisible());
    // The window must be exposed before it is grabbed, or the capture may be blank.
    QVERIFY(QTest::qWaitForWindowExposed(m_sample.window()));
    QVERIFY(saveScreenshot(m_sample.window(), QStringLiteral("voice_memos")));
}

QTEST_MAIN(TestVoiceMemosPage)
#include "test_voice_memos_page.moc"
