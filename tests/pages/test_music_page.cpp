/*
 * Tests the music and ringtones page over three kinds of source: the sample window's simulated
 * connected device, an added lab device whose media library an embedded Python script builds, and
 * a virtual device read from text files. initTestCase must run first, because it registers the
 * page, writes the virtual device's files, starts the sample window and adds the lab device. Each
 * test opens a page through the sample window, reads its list model and records message boxes with
 * BoxRecorder. Export tests install a folder chooser, and cleanup clears it after every test
 * function. Some tests swap a device file for the page's load and put it back before checking.
 */
#include "BoxRecorder.h"
#include "DataFolders.h"
#include "FileDialogs.h"
#include "ItemModelMain.h"
#include "ItemNodeType.h"
#include "MainWindow.h"
#include "ModalDriver.h"
#include "MusicMainForm.h"
#include "MyTreeView.h"
#include "ProgressForm.h"
#include "SampleDeviceWindow.h"
#include "Screenshots.h"
#include "TestEnvironment.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDirIterator>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {
const QString kSampleUdid = QStringLiteral("5a5a5a5a");
// The lab device's udid, which is also the first segment of its media path under the sample window
// (see labMedia).
const QString kLab = QStringLiteral("1ab1ab1ab");
const QString kLabName = QStringLiteral("Lab iPhone");

// Creates the parent folders first. Returns true only when the file opened and every byte was
// written.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Waits up to 60 s and returns standard output with surrounding white space trimmed, so a trailing
// newline adds no empty entry when a caller splits on '\n'. The exit code and standard error are
// not looked at.
QString run(const QString& program, const QStringList& arguments)
{
    QProcess p;
    p.start(program, arguments);
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// Lists every entry below root, hidden ones included, as paths relative to root such as "songs"
// and "songs/Intro.mp3". The list is sorted so that comparisons don't depend on iteration order.
QStringList treeOf(const QString& root)
{
    QStringList names;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        names << QDir(root).relativeFilePath(it.next());
    names.sort();
    return names;
}

// Returns the first row whose column 0 text equals title, or -1 when there is none.
int rowTitled(const QAbstractItemModel* model, const QString& title)
{
    for (int row = 0; row < model->rowCount(); ++row)
        if (model->index(row, 0).data().toString() == title)
            return row;
    return -1;
}

bool sameFile(const QString& a, const QString& b)
{
    // cmp -s exits with 0 only for identical files; a difference or an unreadable file gives
    // non-zero, so both read as false.
    return QProcess::execute(QStringLiteral("cmp"), {QStringLiteral("-s"), a, b}) == 0;
}

// The lab device's media library, written with Python's sqlite3: titles alike, hostile titles,
// a title with its own extension and a song whose file is missing.
const char kLabLibrary[] = R"PY(
import os, sqlite3, sys
media = sys.argv[1]
itunes = os.path.join(media, "iTunes_Control", "iTunes")
os.makedirs(itunes, exist_ok=True)
db = sqlite3.connect(os.path.join(itunes, "MediaLibrary.sqlitedb"))
db.executescript("""
CREATE TABLE base_location (base_location_id INTEGER PRIMARY KEY, path TEXT);
CREATE TABLE item (item_pid INTEGER PRIMARY KEY, base_location_id INTEGER);
CREATE TABLE item_extra (item_pid INTEGER PRIMARY KEY, title TEXT, location TEXT, file_size INTEGER,
    total_time_ms REAL);
""")
songs = [("Intro", "F00", "AAAA.mp3"), ("Intro", "F01", "BBBB.mp3"), (".", "F00", "CCCC.mp3"),
         ("..", "F00", "DDDD.mp3"), ("a/b", "F01", "EEEE.mp3"), ("", "F02", "FFFF.mp3"),
         ("../x", "F02", "GGGG.mp3"), ("Live.m4a", "F00", "HHHH.mp3"), ("Gone", "F02", "MISSING.mp3")]
for n, (title, folder, name) in enumerate(songs, 1):
    base = int(folder[1:]) + 1
    db.execute("INSERT OR IGNORE INTO base_location VALUES (?, ?)", (base, "iTunes_Control/Music/" + folder))
    db.execute("INSERT INTO item VALUES (?, ?)", (-n * 1000000007 if n % 2 else n, base))
    db.execute("INSERT INTO item_extra VALUES (?, ?, ?, 999999, ?)", (-n * 1000000007 if n % 2 else n, title, name,
                                                                       n * 61000.0))
    if name != "MISSING.mp3":
        path = os.path.join(media, "iTunes_Control", "Music", folder)
        os.makedirs(path, exist_ok=True)
        with open(os.path.join(path, name), "wb") as f:
            f.write(("song %d %s" % (n, title)).encode() * (n * 100))
db.commit()
)PY";
} // namespace

// QtTest runs these slots in declaration order between initTestCase and the end, so later tests
// see the device state earlier ones leave behind.
class TestMusicPage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void sources_data();
    void sources();
    void virtualLines_data();
    void virtualLines();
    void badLibrary_data();
    void badLibrary();
    void staleLogIsDropped();
    void exportNames();
    void transferWarnsThenExports();
    void virtualDeviceExport();
    void screenshots();

private:
    MusicMainForm* open(const QString& source, int category)
    {
        // Yields null when the shown widget is not a MusicMainForm; each caller checks this with
        // QVERIFY(page).
        return qobject_cast<MusicMainForm*>(m_sample.showCategory(source, category));
    }
    QString labMedia() const { return m_sample.devicePath(kLab + "/media"); }
    QString sampleLibrary() const
    {
        return m_sample.devicePath("sample/media/iTunes_Control/iTunes/MediaLibrary.sqlitedb");
    }

    // Started in initTestCase; every path helper and every open goes through it.
    SampleDeviceWindow m_sample;
};

void TestMusicPage::initTestCase()
{
    // Must come before the first showCategory, which builds the page for a category.
    pages::registerMusicPage();
    const QDir virtualDir(dataDir().absoluteFilePath(QStringLiteral("virtual_ios/v1")));
    QVERIFY(writeFile(virtualDir.filePath("dev.txt"), "uid=virtual-1;displayName=Bench phone"));
    // The virtual device shows "Song", "Second" and "Third", so "After" past the blank line is not
    // listed (see the "virtual device, music" row).
    QVERIFY(
        writeFile(virtualDir.filePath("music.txt"), "Song;2013-5-7 9:3:0;4096;245\nSecond;;;\nThird\n\nAfter;;;\n"));
    QVERIFY(writeFile(virtualDir.filePath("ringtones.txt"), "Ring;2014-1-2 3:4:5;100;3\n"));

    QString error;
    // On failure, error holds the reason, which becomes the test's failure message.
    QVERIFY2(m_sample.start(&error, {QStringLiteral("--udid"), kSampleUdid}), qPrintable(error));
    QVERIFY2(m_sample.addDevice(kLab, kLabName, {"--udid", kLab, "--name", kLabName, "--seed", "2"}, &error),
             qPrintable(error));
    // The script takes the lab device's media folder as its only argument and must exit with 0.
    QCOMPARE(QProcess::execute(testenv::python(), {"-c", kLabLibrary, labMedia()}), 0);
}

void TestMusicPage::cleanup()
{
    // A chooser lambda captures a test's locals, such as a QTemporaryDir, so it must not outlive
    // that test.
    filedialogs::setChooser({});
}

void TestMusicPage::sources_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<int>("category");
    QTest::addColumn<QString>("titlesQuery"); // sqlite3 over the sample library; empty: `titles`
    QTest::addColumn<QStringList>("titles");
    // The expected titles for this row come from the sample library at run time, in the order
    // sqlite3 returns them.
    QTest::newRow("simulated device, music")
        << "Sample iPhone" << int(NODE_MUSIC)
        << "select e.title from item as i inner join base_location as b on i.base_location_id = b.base_location_id "
           "inner join item_extra as e on i.item_pid = e.item_pid"
        << QStringList();
    QTest::newRow("simulated device, ringtones") << "Sample iPhone" << int(NODE_RINGTONES) << QString()
                                                 << QStringList{"Harbour Bell", "Old Phone", "Marimba Morning"};
    QTest::newRow("virtual device, music")
        << "Bench phone" << int(NODE_MUSIC) << QString() << QStringList{"Song", "Second", "Third"};
    QTest::newRow("virtual device, ringtones")
        << "Bench phone" << int(NODE_RINGTONES) << QString() << QStringList{"Ring"};
}

void TestMusicPage::sources()
{
    QFETCH(QString, source);
    QFETCH(int, category);
    QFETCH(QString, titlesQuery);
    QFETCH(QStringList, titles);
    if (!titlesQuery.isEmpty())
        titles = run("sqlite3", {sampleLibrary(), titlesQuery}).split('\n');
    BoxRecorder boxes;
    MusicMainForm* page = open(source, category);
    QVERIFY(page);
    QStringList shown;
    for (int row = 0; row < page->list()->model()->rowCount(); ++row)
        shown << page->list()->model()->index(row, 0).data().toString();
    // Only the sample device's ringtones are compared as sets; every other row must match in
    // order.
    if (category == NODE_RINGTONES && source == "Sample iPhone") {
        shown.sort();
        titles.sort();
    }
    QCOMPARE(shown, titles);
    QCOMPARE(page->countLabel()->text(), QStringLiteral("Total:%1").arg(titles.size()));
    QVERIFY(boxes.texts.isEmpty());
    // A connected device's rows carry the device file's size, not the library's column.
    if (source == "Sample iPhone") {
        const QList<_SongRecord> songs = page->allSongs();
        for (const _SongRecord& song : songs)
            QCOMPARE(song.size, QFileInfo(m_sample.devicePath("sample/media" + song.path)).size());
    }
}

void TestMusicPage::virtualLines_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QDateTime>("date");
    QTest::addColumn<QString>("duration");
    QTest::addColumn<QString>("size");
    const QDateTime may7(QDate(2013, 5, 7), QTime(9, 3, 0));
    // 4096 bytes shows as "4 KB", and 245 seconds as 4 minutes 5 seconds, "4' 5''".
    QTest::newRow("full line") << QByteArray("Song;2013-5-7 9:3:0;4096;245") << "Song" << may7 << "4' 5''"
                               << "4 KB";
    QTest::newRow("title only") << QByteArray("Song") << "Song" << QDateTime() << "0' 0''"
                                << "0 KB";
    // 61 seconds gives "1' 1''", while a size past 2^31-1 shows "0 KB".
    QTest::newRow("size above 2^31-1") << QByteArray("Big;2013-5-7 9:3:0;2147483648;61") << "Big" << may7 << "1' 1''"
                                       << "0 KB";
    // Month 13 and day 40 give an invalid date, so column 1 is empty, while size 2048 still shows
    // "2 KB".
    QTest::newRow("impossible date") << QByteArray("Odd;2013-13-40 25:0:0;2048;1") << "Odd" << QDateTime() << "0' 1''"
                                     << "2 KB";
    QTest::newRow("ten parts") << QByteArray("Many;2013-5-7 9:3:0;1024;2;5;6;7;8;9;10") << "Many" << may7 << "0' 2''"
                               << "1 KB";
    // Byte 0xE9 alone is not valid UTF-8 and decodes to U+FFFD. The non-numeric "x" and "y" give
    // zero duration and size.
    QTest::newRow("not UTF-8") << QByteArray("Caf\xe9;;x;y") << QString::fromUtf8("Caf\xef\xbf\xbd") << QDateTime()
                               << "0' 0''"
                               << "0 KB";
}

void TestMusicPage::virtualLines()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, title);
    QFETCH(QDateTime, date);
    QFETCH(QString, duration);
    QFETCH(QString, size);
    const QString file = dataDir().absoluteFilePath(QStringLiteral("virtual_ios/v1/music.txt"));
    const QByteArray before = [&] {
        QFile in(file);
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    }();
    // The one-line file is in place only while the page loads.
    QVERIFY(writeFile(file, line + "\n"));
    MusicMainForm* page = open(QStringLiteral("Bench phone"), NODE_MUSIC);
    // Restored before any check, so that a failing QVERIFY cannot leave the one-line file for
    // later tests.
    QVERIFY(writeFile(file, before));
    QVERIFY(page);
    QCOMPARE(page->list()->model()->rowCount(), 1);
    const _SongRecord song = page->allSongs().first();
    QCOMPARE(song.title, title);
    QCOMPARE(song.modified, date);
    const QAbstractItemModel* model = page->list()->model();
    // Column 1 shows the date in the system locale's short format, or nothing when the date is
    // invalid.
    QCOMPARE(model->index(0, 1).data().toString(),
             date.isValid() ? QLocale::system().toString(date, QLocale::ShortFormat) : QString());
    QCOMPARE(model->index(0, 2).data().toString(), duration);
    QCOMPARE(model->index(0, 3).data().toString(), size);
}

void TestMusicPage::badLibrary_data()
{
    QTest::addColumn<int>("category");
    QTest::addColumn<QByteArray>("content"); // empty: the file is removed
    QTest::addColumn<bool>("errorBox");
    // A missing file gives an empty page with no box, while unreadable content gives exactly one
    // critical box.
    QTest::newRow("library missing") << int(NODE_MUSIC) << QByteArray() << false;
    QTest::newRow("library not SQLite") << int(NODE_MUSIC) << QByteArray(3000, 'x') << true;
    QTest::newRow("ringtone list missing") << int(NODE_RINGTONES) << QByteArray() << false;
    QTest::newRow("ringtone list broken") << int(NODE_RINGTONES) << QByteArray("<plist><dict><key>") << true;
    QTest::newRow("no Ringtones key")
        << int(NODE_RINGTONES)
        << QByteArray("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>Other</key><dict/></dict></plist>")
        << true;
}

void TestMusicPage::badLibrary()
{
    QFETCH(int, category);
    QFETCH(QByteArray, content);
    QFETCH(bool, errorBox);
    const QString file = labMedia() + (category == NODE_MUSIC ? "/iTunes_Control/iTunes/MediaLibrary.sqlitedb"
                                                              : "/iTunes_Control/iTunes/Ringtones.plist");
    const QString kept = file + ".kept";
    // Removes a leftover copy so the rename below cannot fail on an existing target.
    QFile::remove(kept);
    if (QFileInfo::exists(file))
        QVERIFY(QFile::rename(file, kept));
    if (!content.isEmpty())
        QVERIFY(writeFile(file, content));
    BoxRecorder boxes;
    MusicMainForm* page = open(QStringLiteral("Lab iPhone"), category);
    // Puts the real file back before the checks, so a failure here leaves the lab library intact.
    QFile::remove(file);
    if (QFileInfo::exists(kept))
        QVERIFY(QFile::rename(kept, file));
    QVERIFY(page);
    QCOMPARE(page->list()->model()->rowCount(), 0);
    QCOMPARE(page->countLabel()->text(), QStringLiteral("Total:0"));
    QCOMPARE(boxes.texts.size(), errorBox ? 1 : 0);
    if (errorBox)
        QCOMPARE(boxes.icons.first(), QMessageBox::Critical);
}

void TestMusicPage::staleLogIsDropped()
{
    // A log left beside an older copy must not replay over the fresh library.
    _IOSDeviceItemNode* node = static_cast<_IOSDeviceItemNode*>(m_sample.sourceNamed(kLabName));
    QVERIFY(node);
    // The page loads the library through this cache folder, where stray log files sit beside its
    // copy.
    const QDir cache = node->device.cacheDir();
    QVERIFY(QDir().mkpath(cache.path()));
    QVERIFY(writeFile(cache.filePath("MediaLibrary.sqlitedb-wal"), QByteArray(4096, '\x5a')));
    QVERIFY(writeFile(cache.filePath("MediaLibrary.sqlitedb-shm"), QByteArray(32768, '\x01')));
    BoxRecorder boxes;
    MusicMainForm* page = open(QStringLiteral("Lab iPhone"), NODE_MUSIC);
    QVERIFY(page);
    // All nine songs show, the missing-file "Gone" included, so the junk log changed nothing.
    QCOMPARE(page->list()->model()->rowCount(), 9);
    QVERIFY(boxes.texts.isEmpty());
    QVERIFY(!QFileInfo::exists(cache.filePath("MediaLibrary.sqlitedb-wal")));
}

void TestMusicPage::exportNames()
{
    MusicMainForm* page = open(QStringLiteral("Lab iPhone"), NODE_MUSIC);
    QVERIFY(page);
    // The missing file's row: no date, 0 KB.
    const QAbstractItemModel* model = page->list()->model();
    const int gone = rowTitled(model, "Gone");
    QVERIFY(gone >= 0);
    QCOMPARE(model->index(gone, 1).data().toString(), QString());
    QCOMPARE(model->index(gone, 3).data().toString(), QStringLiteral("0 KB"));

    QTemporaryDir parent;
    const QString target = parent.filePath("songs");
    // A file named as the first "Intro" will be, to show that the export replaces it rather than
    // numbering around it.
    QVERIFY(writeFile(target + "/Intro.mp3", "from an earlier run"));
    filedialogs::setChooser([&](filedialogs::Request&) { return target; });
    page->list()->selectAll();
    // Twice: a repeated export writes the same names again, numbered only against its own.
    for (int run = 0; run < 2; ++run) {
        BoxRecorder boxes;
        page->miExport();
        // The song whose file is missing is named; the others are all copied.
        QCOMPARE(boxes.texts.size(), 1);
        QVERIFY2(boxes.texts.first().contains("Extracted 8 of 9 files. These could not be extracted:<br/>"
                                              "can not open device file /iTunes_Control/Music/F02/MISSING.mp3."),
                 qPrintable(boxes.texts.first()));
        QCOMPARE(boxes.icons, QList<QMessageBox::Icon>{QMessageBox::Critical});
        // The pattern keeps only top-level entries, so nothing may be written beside the chosen
        // folder.
        QCOMPARE(treeOf(parent.path()).filter(QRegularExpression("^[^/]*$")), (QStringList{"songs"}));
        const QStringList written = treeOf(target);
        // Titles ".", ".." and "" have no name of their own: "unnamed" with the extension.
        QCOMPARE(written, (QStringList{"..x", "Intro(1).mp3", "Intro.mp3", "Live.m4a", "ab.mp3", "unnamed(1).mp3",
                                       "unnamed(2).mp3", "unnamed.mp3"}));
        // Two titles alike: two files, equal to the device's; the earlier run's file is replaced.
        QVERIFY(sameFile(target + "/Intro.mp3", labMedia() + "/iTunes_Control/Music/F00/AAAA.mp3"));
        QVERIFY(sameFile(target + "/Intro(1).mp3", labMedia() + "/iTunes_Control/Music/F01/BBBB.mp3"));
        QVERIFY(sameFile(target + "/Live.m4a", labMedia() + "/iTunes_Control/Music/F00/HHHH.mp3"));
    }
}

void TestMusicPage::transferWarnsThenExports()
{
    MusicMainForm* page = open(QStringLiteral("Lab iPhone"), NODE_MUSIC);
    QVERIFY(page);
    QTemporaryDir out;
    int asked = 0;
    filedialogs::setChooser([&](filedialogs::Request&) {
        ++asked;
        return out.path();
    });
    // Makes the "Live.m4a" row current, so the transfer acts on that one song.
    page->list()->setCurrentIndex(page->list()->model()->index(rowTitled(page->list()->model(), "Live.m4a"), 0));
    BoxRecorder boxes;
    // Shows the warning first, then asks for a folder once and exports, giving two boxes in that
    // order.
    page->miI2I();
    QCOMPARE(boxes.texts.size(), 2);
    QVERIFY2(boxes.texts.first().startsWith("Currently can't directly transfer Music to iPhone."),
             qPrintable(boxes.texts.first()));
    QVERIFY(boxes.texts.first().endsWith("Here"));
    QCOMPARE(boxes.texts.last(), QStringLiteral("Successfully extracted 1 files."));
    QCOMPARE(asked, 1);
    QCOMPARE(treeOf(out.path()), (QStringList{"Live.m4a"}));
}

void TestMusicPage::virtualDeviceExport()
{
    // Each category of the virtual device must refuse export with a critical box and write
    // nothing.
    for (int category : {int(NODE_MUSIC), int(NODE_RINGTONES)}) {
        MusicMainForm* page = open(QStringLiteral("Bench phone"), category);
        QVERIFY(page);
        QTemporaryDir out;
        filedialogs::setChooser([&](filedialogs::Request&) { return out.path(); });
        BoxRecorder boxes;
        page->miToolbarExport();
        QCOMPARE(boxes.texts.size(), 1);
        QVERIFY2(boxes.texts.first().contains("No device connection."), qPrintable(boxes.texts.first()));
        QCOMPARE(boxes.icons.first(), QMessageBox::Critical);
        QVERIFY(treeOf(out.path()).isEmpty());
    }
}

void TestMusicPage::screenshots()
{
    // Each category is paired with the name its screenshot is saved under.
    for (const auto& [category, name] : {std::pair{int(NODE_MUSIC), QStringLiteral("music")},
                                         std::pair{int(NODE_RINGTONES), QStringLiteral("ringtones")}}) {
        MusicMainForm* page = open(QStringLiteral("Sample iPhone"), category);
        QVERIFY(page);
        // At least three rows, so the screenshot shows a filled list.
        QVERIFY(page->list()->model()->rowCount() >= 3);
        // The main window shows a page it built once its load has returned to the event loop.
        QTRY_VERIFY(page->isVisible());
        // The window must be exposed before it is grabbed, or the screenshot may be blank.
        QVERIFY(QTest::qWaitForWindowExposed(m_sample.window()));
        QVERIFY(saveScreenshot(m_sample.window(), name));
    }
}

// Creates the application object the pages and dialogs need, then runs the slots.
QTEST_MAIN(TestMusicPage)
#include "test_music_page.moc"
