// The file system, music, ringtones and voice memo pages against the generators: the run
// command's sample device (its files read back with Python) and a virtual device written by
// virtualdevice.py (its --expected records).
#include "BoxRecorder.h"
#include "DataFolders.h"
#include "FileSysMainForm.h"
#include "ItemModelFileSys.h"
#include "ItemNodeType.h"
#include "MainWindow.h"
#include "ModalDriver.h"
#include "MusicMainForm.h"
#include "MyTreeView.h"
#include "RecordingMainForm.h"
#include "SampleDeviceWindow.h"
#include "TestEnvironment.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {
// The name given to virtualdevice.py with --name; the same string opens the virtual device's pages
// and tells its data rows from the sample device's.
const QString kVirtual = QStringLiteral("Generated phone");

// (No quote characters in the script: moc would lose its place.)
// The sample device's rows as the pages should show them, read with Python's sqlite3 and
// plistlib: "title|duration|size" for songs and ringtones, "name|duration" for memos, the
// application names for the file system.
const char kSampleRows[] = R"PY(
import json, os, plistlib, sqlite3, sys
media = os.path.join(sys.argv[1], "media")
def minutes(seconds):
    return "%d\x27 %d\x27\x27" % divmod(seconds, 60)
def kb(path):
    return "%d KB" % (os.path.getsize(path) // 1024)
db = sqlite3.connect(os.path.join(media, "iTunes_Control", "iTunes", "MediaLibrary.sqlitedb"))
music = ["%s|%s|%s" % (title, minutes(int(ms) // 1000), kb(os.path.join(media, folder, name)))
         for title, ms, folder, name in db.execute(
             "select e.title, e.total_time_ms, b.path, e.location from item as i inner join base_location as b on "
             "i.base_location_id = b.base_location_id inner join item_extra as e on i.item_pid = e.item_pid")]
with open(os.path.join(media, "iTunes_Control", "iTunes", "Ringtones.plist"), "rb") as f:
    listing = plistlib.load(f)["Ringtones"]
ringtones = sorted("%s|%s|%s" % (v["Name"], minutes(v["Total Time"] // 1000),
                                 kb(os.path.join(media, "iTunes_Control", "Ringtones", k))) for k, v in listing.items())
memos = ["%s|%d s" % (path.split("/")[-1], int(seconds)) for path, seconds in sqlite3.connect(
    os.path.join(media, "Recordings", "Recordings.db")).execute("select ZPATH, ZDURATION from ZRECORDING order by ZDATE desc")]
with open(os.path.join(sys.argv[1], "apps.plist"), "rb") as f:
    apps = sorted((a["CFBundleName"] or a["CFBundleIdentifier"] for a in plistlib.load(f)), key=str.lower)
print(json.dumps({"music": music, "ringtones": ringtones, "memos": memos, "apps": apps}))
)PY";

// Formats seconds as minutes and seconds as the pages show them, like the script's minutes(): 125
// gives 2' 5''.
QString minutes(int seconds)
{
    // Integer division and remainder, so 59 gives 0' 59'' and 60 gives 1' 0''.
    return QStringLiteral("%1' %2''").arg(seconds / 60).arg(seconds % 60);
}

// Each row's columns joined by "|".
QStringList rowLines(const QAbstractItemModel* model, const QList<int>& columns)
{
    QStringList lines;
    // Only top-level rows are read; children of a row are never visited.
    for (int row = 0; row < model->rowCount(); ++row) {
        QStringList cells;
        // Cells are taken in the order the columns are listed, so {0, 2, 3} yields lines shaped
        // like the expected title|duration|size.
        for (int column : columns)
            cells << model->index(row, column).data().toString();
        lines << cells.join(QLatin1Char('|'));
    }
    return lines;
}

// Every row of a file tree as its path of names.
void treePaths(const QAbstractItemModel* model, const QModelIndex& parent, const QString& prefix, QStringList* out)
{
    // Depth first, each row before its children, so a folder's path is listed before the paths
    // inside it.
    for (int row = 0; row < model->rowCount(parent); ++row) {
        const QModelIndex index = model->index(row, 0, parent);
        const QString path = prefix + index.data().toString();
        *out << path;
        // The child prefix is the row's path plus a slash: a row b under a row a comes out as
        // "a/b", with no leading slash.
        treePaths(model, index, path + QLatin1Char('/'), out);
    }
}

// A missing key or a non-array value gives an empty list; items that are not strings become empty
// strings.
QStringList strings(const QJsonValue& value)
{
    QStringList out;
    for (const QJsonValue& item : value.toArray())
        out << item.toString();
    return out;
}
} // namespace

// The data functions build their rows from m_sampleRows and m_virtualRecords, which only
// initTestCase fills, and QtTest runs it before any of them.
class TestMediaPages : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void songsAndMemos_data();
    void songsAndMemos();
    void fileSystem_data();
    void fileSystem();

private:
    AbsMainForm* open(const QString& source, int category);

    // Started in initTestCase; every page in the tests is opened through it.
    SampleDeviceWindow m_sample;
    QTemporaryDir m_work;
    // The JSON that kSampleRows prints: arrays under music, ringtones, memos and apps.
    QJsonObject m_sampleRows;
    // The generator's --expected file: music, ringtones and memos records, and file_sys with files
    // and folders.
    QJsonObject m_virtualRecords;
};

void TestMediaPages::initTestCase()
{
    pages::registerMusicPage();
    pages::registerRecordingPage();
    pages::registerFileSysPage();
    // The virtual device is read when the window starts.
    const QString expected = m_work.filePath(QStringLiteral("expected.json"));
    // Merged output, so on failure the message below carries the generator's errors as well as its
    // output.
    QProcess generator;
    generator.setProcessChannelMode(QProcess::MergedChannels);
    generator.start(testenv::python(), {testenv::sourceDir() + QStringLiteral("/tools/sampledevice/virtualdevice.py"),
                                        dataDir().absoluteFilePath(QStringLiteral("virtual_ios/generated")), "--name",
                                        kVirtual, "--uid", "0badcafe0badcafe", "--expected", expected});
    // A generator that runs past two minutes fails the case here, before any data row is built.
    QVERIFY(generator.waitForFinished(120000));
    QVERIFY2(generator.exitCode() == 0, generator.readAll().constData());
    QFile records(expected);
    QVERIFY(records.open(QIODevice::ReadOnly));
    // Unreadable JSON yields an empty object; the virtual rows then come out empty and fail the
    // size check in songsAndMemos.
    m_virtualRecords = QJsonDocument::fromJson(records.readAll()).object();

    QString error;
    // The device must be started before its devicesFolder is read for the script.
    QVERIFY2(m_sample.start(&error), qPrintable(error));
    QProcess reader;
    // The script runs from -c, and the sample device's folder is its sys.argv[1].
    reader.start(testenv::python(), {"-c", kSampleRows, m_sample.devicesFolder() + QStringLiteral("/sample")});
    QVERIFY(reader.waitForFinished(60000));
    m_sampleRows = QJsonDocument::fromJson(reader.readAllStandardOutput()).object();
    // An empty object means Python failed or printed no JSON; its error output becomes the
    // message.
    QVERIFY2(!m_sampleRows.isEmpty(), reader.readAllStandardError().constData());
}

AbsMainForm* TestMediaPages::open(const QString& source, int category)
{
    // The driver lives only for the openCategory call.
    ModalDriver driver;
    return m_sample.openCategory(m_sample.sourceNamed(source), category, driver);
}

void TestMediaPages::songsAndMemos_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<int>("category");
    QTest::addColumn<QStringList>("rows");
    // The sample's rows come from its own files, so the expectations follow whatever the sample
    // holds.
    const QString sample = SampleDeviceWindow::sampleName();
    QTest::newRow("music, simulated device") << sample << int(NODE_MUSIC) << strings(m_sampleRows["music"]);
    QTest::newRow("ringtones, simulated device") << sample << int(NODE_RINGTONES) << strings(m_sampleRows["ringtones"]);
    QTest::newRow("voice memos, simulated device") << sample << int(NODE_RECORDINGS) << strings(m_sampleRows["memos"]);

    // The virtual device's lines keep their order; sizes in whole KB.
    for (const char* list : {"music", "ringtones"}) {
        QStringList rows;
        for (const QJsonValue& song : m_virtualRecords[list].toArray()) {
            const QJsonObject s = song.toObject();
            // Sizes are bytes divided by 1024 with truncation, as the script's // does: 5000 bytes
            // gives 4 KB.
            rows << QStringLiteral("%1|%2|%3 KB")
                        .arg(s["title"].toString(), minutes(s["duration"].toInt()))
                        .arg(s["size"].toInt() / 1024);
        }
        // The list name fills the row name, giving "music, virtual device" and "ringtones, virtual
        // device".
        QTest::addRow("%s, virtual device", list)
            << kVirtual << int(qstrcmp(list, "music") == 0 ? NODE_MUSIC : NODE_RINGTONES) << rows;
    }
    QList<QJsonObject> memos;
    for (const QJsonValue& memo : m_virtualRecords["memos"].toArray())
        memos << memo.toObject();
    // Newest first, the order the script gets for the sample with order by ZDATE desc.
    std::sort(memos.begin(), memos.end(),
              [](const QJsonObject& a, const QJsonObject& b) { return a["date"].toDouble() > b["date"].toDouble(); });
    // Each line is the path's last section and the whole seconds: a path ending in "x.m4a" with
    // 12.9 seconds gives "x.m4a|12 s".
    QStringList memoRows;
    for (const QJsonObject& memo : memos)
        memoRows << QStringLiteral("%1|%2 s")
                        .arg(memo["path"].toString().section(QLatin1Char('/'), -1))
                        .arg(int(memo["duration"].toDouble()));
    QTest::newRow("voice memos, virtual device") << kVirtual << int(NODE_RECORDINGS) << memoRows;
}

void TestMediaPages::songsAndMemos()
{
    QFETCH(QString, source);
    QFETCH(int, category);
    QFETCH(QStringList, rows);
    // A set this small could pass against a nearly empty page, so fewer than three expected rows
    // fail the row.
    QVERIFY(rows.size() >= 3);
    // Records message boxes until the case ends; the last check requires that none came.
    BoxRecorder boxes;
    AbsMainForm* page = open(source, category);
    QVERIFY(page);
    QAbstractItemModel* model = nullptr;
    QLabel* count = nullptr;
    // Music and ringtones are shown by the music page, memos by the recording page; any other page
    // leaves model null and the next check fails.
    if (auto* music = qobject_cast<MusicMainForm*>(page)) {
        model = music->list()->model();
        count = music->countLabel();
    } else if (auto* memos = qobject_cast<RecordingMainForm*>(page)) {
        model = memos->list()->model();
        count = memos->countLabel();
    }
    QVERIFY(model && count);
    // Memos compare name and duration; songs and ringtones compare title, duration and size.
    QStringList shown = rowLines(model, category == NODE_RECORDINGS ? QList<int>{0, 2} : QList<int>{0, 2, 3});
    // The ringtone list's order is the property list's; the generator's is by file name.
    if (category == NODE_RINGTONES && source != kVirtual)
        shown.sort();
    QCOMPARE(shown, rows);
    // The label carries no space after the colon.
    QCOMPARE(count->text(), QStringLiteral("Total:%1").arg(rows.size()));
    QVERIFY2(boxes.texts.isEmpty(), qPrintable(boxes.texts.join(QStringLiteral("; "))));
}

void TestMediaPages::fileSystem_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QStringList>("expected"); // row paths the page must show
    // The sample's top folders are fixed; only the applications are read from the data.
    QStringList sample{QStringLiteral("Applications"), QStringLiteral("Media")};
    for (const QString& app : strings(m_sampleRows["apps"]))
        sample << QStringLiteral("Applications/") + app;
    QTest::newRow("simulated device") << SampleDeviceWindow::sampleName() << sample;

    // A virtual device's tree is read whole: every file, its folders and the empty folders.
    QStringList all;
    const QJsonObject tree = m_virtualRecords["file_sys"].toObject();
    // Folders are added to the file keys so that empty folders are expected too.
    QStringList leaves = tree["files"].toObject().keys() + strings(tree["folders"]);
    for (const QString& leaf : leaves) {
        const QStringList parts = leaf.split(QLatin1Char('/'));
        // Every prefix of a path is added: "a/b/c" gives "a", "a/b" and "a/b/c"; parents shared by
        // several leaves are then removed as duplicates.
        for (int n = 1; n <= parts.size(); ++n)
            all << parts.mid(0, n).join(QLatin1Char('/'));
    }
    all.removeDuplicates();
    // Sorted because the shown paths are sorted before they are compared.
    all.sort();
    QTest::newRow("virtual device") << kVirtual << all;
}

void TestMediaPages::fileSystem()
{
    QFETCH(QString, source);
    QFETCH(QStringList, expected);
    BoxRecorder boxes;
    // A page that is not the file-system page casts to null and fails the case.
    auto* page = qobject_cast<FileSysMainForm*>(open(source, NODE_FILE_SYSTEM));
    QVERIFY(page);
    QStringList shown;
    treePaths(page->model(), {}, QString(), &shown);
    // Only the virtual device is compared whole, in sorted order.
    if (source == kVirtual) {
        shown.sort();
        QCOMPARE(shown, expected);
    } else {
        // Device folders are listed when selected: the applications are there at once.
        QCOMPARE(shown.filter(QRegularExpression(QStringLiteral("^Applications"))),
                 expected.filter(QRegularExpression(QStringLiteral("^Applications"))));
        // Only the top-level Media row is required; what lies under it is not checked.
        QVERIFY(shown.contains(QStringLiteral("Media")));
    }
    // No message box may have appeared while the page was opened and read.
    QVERIFY2(boxes.texts.isEmpty(), qPrintable(boxes.texts.join(QStringLiteral("; "))));
}

QTEST_MAIN(TestMediaPages)
#include "test_media_pages.moc"
