/*
 * Exercises the photos page inside a sample device window, with each check run against what the
 * page shows and what it writes to disk. initTestCase generates a virtual album folder, starts the
 * window, registers the page and adds three emulated devices, then writes two of their photo
 * libraries with a Python script and slows one device's replies. Each test reaches a page through
 * open(), which selects a category node in the window's tree and takes the page the window then
 * shows. The tests then check album lists, grid rows, labels, the thumbnail worker and the files
 * it leaves. Message boxes are caught by BoxRecorder and file dialogs are answered through
 * filedialogs::setChooser; devices, caches and folders persist from one test to the next.
 */
#include "BoxRecorder.h"
#include "DataFolders.h"
#include "FileDialogs.h"
#include "IOSDevice.h"
#include "IOSLoadThumbnailsThread.h"
#include "ItemModelMain.h"
#include "ItemNodeType.h"
#include "MainWindow.h"
#include "ModalDriver.h"
#include "MyListView.h"
#include "MyTreeView.h"
#include "PhotosMainForm.h"
#include "SampleDeviceWindow.h"
#include "Screenshots.h"
#include "TestEnvironment.h"

#include <QAction>
#include <QDirIterator>
#include <QImage>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QProcess>
#include <QResizeEvent>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>

namespace {
// Each name is both the --name given to the device tool and the source name that open() and
// deviceOf() look up in the window.
const QString kLab = QStringLiteral("Lab iPhone");
const QString kSlow = QStringLiteral("Slow iPhone");
const QString kBare = QStringLiteral("Bare iPhone");
const QString kVirtual = QStringLiteral("Album phone");

// Photo libraries of the lab devices, written with Python's sqlite3 over photolibrary.py's schema
// (its five albums: 1 camera roll, 2 "Holidays", 3 untitled, 4 "Clips", 5 "Empty").
// lab: IMG_0001.JPG in both 100APPLE and 101APPLE (different pictures) and a BROKEN.JPG that is
// not a JPEG; the camera roll holds all three, Holidays the two alike.
// slow: 40 photos of 1024 x 768, Holidays holding the oldest five.
const char kLibrary[] = R"PY(
import os, sqlite3, sys
sys.path.insert(0, sys.argv[3])
import photolibrary as pl
media, mode = sys.argv[1], sys.argv[2]
if mode == "lab":
    rows = [(1, "DCIM/100APPLE", "IMG_0001.JPG", (300, 200)), (2, "DCIM/101APPLE", "IMG_0001.JPG", (200, 300)),
            (3, "DCIM/100APPLE", "BROKEN.JPG", None)]
    members = {1: [1, 2, 3], 2: [1, 2]}
else:
    rows = [(10 + i, "DCIM/102APPLE", "IMG_%04d.JPG" % i, (1024, 768)) for i in range(40)]
    members = {1: [r[0] for r in rows], 2: [r[0] for r in rows[:5]]}
os.makedirs(os.path.join(media, "PhotoData"), exist_ok=True)
db = sqlite3.connect(os.path.join(media, "PhotoData", "Photos.sqlite"))
pl.create_schema(db)
for pk, directory, name, size in rows:
    data = pl.jpeg(size, pk) if size else b"this is not a picture\n" * 50
    pl.write_bytes(os.path.join(media, directory, name), data)
    db.execute("INSERT INTO ZGENERICASSET VALUES (?,?,1,0,?,?,?)", (pk, pl.ASSET_ENT, 400000000.5 + pk * 60, directory, name))
for album, assets in members.items():
    for pk in assets:
        db.execute("INSERT INTO Z_%dASSETS VALUES (?,?,1)" % pl.ALBUM_ENT, (album, pk))
db.commit()
)PY";

// Lists every file below root, hidden ones included, as paths relative to root; sorting makes two
// listings comparable whatever order the directory walk gives.
QStringList filesUnder(const QString& root)
{
    QStringList names;
    // QDir::Files leaves directories out, so empty folders never show up in a listing.
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        names << QDir(root).relativeFilePath(it.next());
    names.sort();
    return names;
}

// Reports the decoded format and pixel size of an image through the identify tool, e.g. "JPEG
// 128x128"; an unreadable or missing file gives no output, so a comparison against a format string
// fails.
QString identify(const QString& path)
{
    QProcess p;
    p.start(QStringLiteral("identify"), {QStringLiteral("-format"), QStringLiteral("%m %wx%h"), path});
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// cmp -s exits with 0 only when both files have equal bytes; a difference or a missing file gives
// a non-zero status, which counts as not the same.
bool sameFile(const QString& a, const QString& b)
{
    return QProcess::execute(QStringLiteral("cmp"), {QStringLiteral("-s"), a, b}) == 0;
}

// Takes the first line of each row's tool tip and drops its first five characters, the "Name:"
// prefix: "Name:LATE.JPG\nDate:...\nPath:..." becomes "LATE.JPG". Only top-level rows of column 0
// are read, in row order.
QStringList names(const QAbstractItemModel* model)
{
    QStringList out;
    for (int row = 0; row < model->rowCount(); ++row)
        out << model->index(row, 0).data(Qt::ToolTipRole).toString().section(QLatin1Char('\n'), 0, 0).mid(5);
    return out;
}

// Keeps the records' order, so comparing two results checks both content and order.
QStringList paths(const QList<_PhotoRecord>& photos)
{
    QStringList out;
    for (const _PhotoRecord& photo : photos)
        out << photo.path;
    return out;
}

// Compares a row's decoration with the placeholder resource pixel by pixel; a variant that holds
// no image converts to a null QImage, which does not match a loaded placeholder.
bool isEmptyPicture(const QVariant& decoration)
{
    return decoration.value<QImage>() == QImage(QStringLiteral(":res/empty_photo.jpg"));
}
} // namespace

// QtTest runs these slots in declaration order, and later tests rely on files and caches left by
// earlier ones; cleanup runs after each test function, cleanupTestCase once at the end.
class TestPhotosPage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void sampleDevice_data();
    void sampleDevice();
    void thumbnailsMadeOnce();
    void exportEachPathOnce();
    void namesAlikeGiveTwoFiles();
    void badPictureShowsEmptyPhoto();
    void albumSwitchRestartsWorker();
    void destroyMidRun();
    void missingLibrary();
    void virtualDevice();
    void virtualBadThumbnails();
    void virtualThumbnailNames_data();
    void virtualThumbnailNames();
    void virtualCommandsWriteNothing();
    void menusAndSplitter();
    void datesInLocalTime();

private:
    PhotosMainForm* open(const QString& source, int category, BoxRecorder* boxes = nullptr);
    _IOSDevice* deviceOf(const QString& source);
    // Root of an emulated device's files: its PhotoData library and DCIM folders lie below it, and
    // record paths such as "/DCIM/100APPLE/IMG_0001.JPG" append to it directly.
    QString media(const QString& folder) const { return m_sample.devicesFolder() + "/" + folder + "/media"; }
    void selectAlbum(PhotosMainForm* page, const QString& name);
    void waitWorker(PhotosMainForm* page);
    // The folder the virtual device script fills with album subfolders under photos and videos.
    QString virtualFolder() const { return dataDir().absoluteFilePath(QStringLiteral("virtual_ios/albums")); }

    // Owns the window and every emulated device for the whole run; pages and device caches stay
    // alive between tests.
    SampleDeviceWindow m_sample;
    QTemporaryDir m_out;
};

// A failing check here ends initTestCase, and QtTest then runs none of the test functions.
void TestPhotosPage::initTestCase()
{
    // A virtual device is read when the window opens: it comes first.
    QCOMPARE(QProcess::execute(testenv::python(), {testenv::sourceDir() + "/tools/sampledevice/virtualdevice.py",
                                                   virtualFolder(), "--name", kVirtual, "--uid", "album-virtual-1"}),
             0);
    QString error;
    // start must succeed before anything asks for devicesFolder() or adds a device.
    QVERIFY2(m_sample.start(&error), qPrintable(error));
    pages::registerPhotosPage();
    QVERIFY2(m_sample.addDevice("lab", kLab, {"--udid", "1ab0000001", "--name", kLab}, &error), qPrintable(error));
    QVERIFY2(m_sample.addDevice("slow", kSlow, {"--udid", "51070000001", "--name", kSlow}, &error), qPrintable(error));
    QVERIFY2(m_sample.addDevice("bare", kBare, {"--udid", "ba7e000001", "--name", kBare}, &error), qPrintable(error));
    const QString tools = testenv::sourceDir() + "/tools/sampledevice";
    // Script arguments are the media folder, the mode and the tools folder that photolibrary is
    // imported from; any mode other than "lab" produces the 40-photo set.
    QCOMPARE(QProcess::execute(testenv::python(), {"-c", kLibrary, media("lab"), "lab", tools}), 0);
    QCOMPARE(QProcess::execute(testenv::python(), {"-c", kLibrary, media("slow"), "slow", tools}), 0);
    // Each AFC reply of the slow device waits, so its thumbnails take seconds.
    QFile faults(m_sample.devicesFolder() + "/slow/faults.plist");
    // The plist gives the AFC service a 15 ms delay before each reply; only the slow device gets
    // this file.
    QVERIFY(faults.open(QIODevice::WriteOnly));
    faults.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>Services</key><dict>"
                 "<key>com.apple.afc</key><dict><key>ReplyDelayMs</key><integer>15</integer></dict></dict></dict>"
                 "</plist>\n");
    faults.close();
}

void TestPhotosPage::cleanupTestCase()
{
    // Drops any chooser still set, so no lambda outlives the state it captured.
    filedialogs::setChooser({});
}

void TestPhotosPage::cleanup()
{
    // The choosers set by tests capture a local QTemporaryDir by reference; resetting after each
    // test keeps a later dialog from calling into a destroyed object.
    filedialogs::setChooser({});
}

// Gives nullptr for an unknown source name or for a node that is not of type NODE_IOS_DEVICE;
// otherwise the device embedded in the tree node.
_IOSDevice* TestPhotosPage::deviceOf(const QString& source)
{
    auto* node = m_sample.sourceNamed(source);
    return node && node->type == NODE_IOS_DEVICE ? &static_cast<_IOSDeviceItemNode*>(node)->device : nullptr;
}

// Without a recorder from the caller, a local one catches boxes only while this call runs and
// reports them as a warning instead of a failure. Returns nullptr when the source has no node for
// the category, and qobject_cast also gives nullptr if the window's current page is not a photos
// page. The page is read right after setCurrentIndex, so the window builds it during that call.
PhotosMainForm* TestPhotosPage::open(const QString& source, int category, BoxRecorder* boxes)
{
    std::unique_ptr<BoxRecorder> own;
    if (!boxes) {
        own = std::make_unique<BoxRecorder>();
        boxes = own.get();
    }
    AbsTreeItemModel::_ItemNode* node = m_sample.categoryNode(m_sample.sourceNamed(source), category);
    if (!node)
        return nullptr;
    // Selecting the node in the tree is what makes the window build and show the category's page.
    m_sample.window()->tree()->setCurrentIndex(m_sample.window()->model()->indexOfNode(node));
    auto* page = qobject_cast<PhotosMainForm*>(m_sample.window()->currentPage());
    if (own && !own->texts.isEmpty())
        qWarning("boxes: %s", qPrintable(own->texts.join("; ")));
    return page;
}

// Selects rows whose display text equals name exactly; ClearAndSelect means the last match wins,
// and no match leaves the selection as it was. Callers read labels right afterwards, so the page
// reacts to the selection change at once.
void TestPhotosPage::selectAlbum(PhotosMainForm* page, const QString& name)
{
    const QAbstractItemModel* albums = page->bucketList()->model();
    for (int row = 0; row < albums->rowCount(); ++row)
        if (albums->index(row, 0).data().toString() == name)
            page->bucketList()->selectionModel()->select(albums->index(row, 0), QItemSelectionModel::ClearAndSelect);
}

// Waits up to 120 s for the worker thread to end, then delivers pending events so queued updates
// from the worker reach the grid before checks. A page without a worker, as for the virtual
// device, only gets the event pass.
void TestPhotosPage::waitWorker(PhotosMainForm* page)
{
    if (page->thumbnailWorker())
        QVERIFY(page->thumbnailWorker()->wait(120000));
    QCoreApplication::processEvents();
}

void TestPhotosPage::sampleDevice_data()
{
    // category is the node type handed to open(), albums the album names in display order, title
    // the header text, and screen the screenshot's name.
    QTest::addColumn<int>("category");
    QTest::addColumn<QStringList>("albums");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("screen");
    // The camera roll shares IMG_0002 and IMG_0101 with Holidays, IMG_0003 and IMG_0900 with the
    // untitled album; "Clips" holds videos only, "Empty" nothing.
    QTest::newRow("photos") << int(NODE_PHOTOS) << QStringList{"Camera Roll", "Holidays", "Untitled Album"}
                            << "All Photos"
                            << "photos";
    // Albums without videos are left out.
    QTest::newRow("videos") << int(NODE_VIDEOS) << QStringList{"Camera Roll", "Clips"} << "All Videos"
                            << "videos";
}

// Builds the expected grid straight from the sample device's database with the sqlite3
// command-line tool, so the page is checked against its own data source.
void TestPhotosPage::sampleDevice()
{
    QFETCH(int, category);
    QFETCH(QStringList, albums);
    QFETCH(QString, title);
    QFETCH(QString, screen);
    BoxRecorder boxes;
    PhotosMainForm* page = open(SampleDeviceWindow::sampleName(), category, &boxes);
    QVERIFY(page);
    QVERIFY2(boxes.texts.isEmpty(), qPrintable(boxes.texts.join("; ")));
    QStringList shownAlbums;
    for (int row = 0; row < page->bucketList()->model()->rowCount(); ++row)
        shownAlbums << page->bucketList()->model()->index(row, 0).data().toString();
    QCOMPARE(shownAlbums, albums);

    // All items: one row per album membership (a shared photo twice), newest first, as the
    // generator's database gives them.
    const QString library = media("sample") + "/PhotoData/Photos.sqlite";
    QProcess sqlite;
    // Each album membership is one row, so an asset in two albums is listed twice; ZKIND 0 selects
    // photos and 1 videos, assets with an empty directory are dropped, and the newest modification
    // date comes first.
    sqlite.start("sqlite3", {library, QStringLiteral("select a.ZFILENAME from Z_27ASSETS ab join ZGENERICASSET a on "
                                                     "ab.Z_33ASSETS = a.Z_PK where a.ZKIND = %1 and a.ZDIRECTORY <> '' "
                                                     "order by a.ZMODIFICATIONDATE desc")
                                          .arg(category == NODE_PHOTOS ? 0 : 1)});
    QVERIFY(sqlite.waitForFinished(30000));
    const QStringList expected = QString::fromUtf8(sqlite.readAllStandardOutput()).trimmed().split('\n');
    QCOMPARE(names(page->grid()->model()), expected);
    QCOMPARE(page->titleLabel()->text(), title);
    // The count label has no space after the colon and counts rows, duplicates included.
    QCOMPARE(page->countLabel()->text(), QStringLiteral("Total:%1").arg(expected.size()));
    if (category == NODE_PHOTOS)
        QCOMPARE(expected.count("IMG_0002.JPG"), 2);

    // Grid and worker hold the same list; every thumbnail is a 128 x 128 JPEG and shown.
    QVERIFY(page->thumbnailWorker());
    // Same paths in the same order, so a row number the worker reports is also a grid row.
    QCOMPARE(paths(page->thumbnailWorker()->photos), paths(page->shownPhotos()));
    waitWorker(page);
    for (int row = 0; row < page->grid()->model()->rowCount(); ++row) {
        const QString file = page->thumbnailWorker()->thumbnailPath(page->shownPhotos().at(row));
        QCOMPARE(identify(file), QStringLiteral("JPEG 128x128"));
        // QTRY_VERIFY retries because the grid takes up finished thumbnails through events after
        // the thread has ended.
        QTRY_VERIFY(!isEmptyPicture(page->grid()->model()->index(row, 0).data(Qt::DecorationRole)));
    }
    QTRY_VERIFY(page->isVisible());
    // The screenshot is taken only once the page is visible, so it shows the page rather than an
    // empty window.
    QVERIFY(saveScreenshot(m_sample.window(), screen));
}

// The first open builds the cache; the second must find every thumbnail and write none.
void TestPhotosPage::thumbnailsMadeOnce()
{
    PhotosMainForm* page = open(SampleDeviceWindow::sampleName(), NODE_PHOTOS);
    QVERIFY(page);
    waitWorker(page);
    const QString folder = deviceOf(SampleDeviceWindow::sampleName())->cacheDir().filePath("thumbnails");
    QHash<QString, QDateTime> times;
    for (const QString& name : filesUnder(folder))
        times.insert(name, QFileInfo(folder + "/" + name).lastModified());
    QVERIFY(!times.isEmpty());
    // Waiting over a second means a rewritten file would carry a later modification time, even on
    // file systems that store times in whole seconds.
    QTest::qWait(1100);
    page = open(SampleDeviceWindow::sampleName(), NODE_PHOTOS);
    QVERIFY(page);
    QSignalSpy refreshed(page->thumbnailWorker(), &IOSLoadThumbnailsThread::refresh);
    waitWorker(page);
    // No refresh report means the second worker made no thumbnail; the name and time comparisons
    // below confirm nothing was added or rewritten.
    QCOMPARE(refreshed.size(), 0);
    QStringList before = times.keys();
    before.sort();
    QCOMPARE(filesUnder(folder), before);
    for (auto it = times.cbegin(); it != times.cend(); ++it)
        QCOMPARE(QFileInfo(folder + "/" + it.key()).lastModified(), it.value());
}

// miToolbarExport extracts every shown row into the folder the chooser returns; rows that share a
// device path must produce one copy.
void TestPhotosPage::exportEachPathOnce()
{
    BoxRecorder boxes;
    PhotosMainForm* page = open(SampleDeviceWindow::sampleName(), NODE_PHOTOS, &boxes);
    QVERIFY(page);
    waitWorker(page);
    QTemporaryDir target;
    filedialogs::setChooser([&](filedialogs::Request&) { return target.path(); });
    page->miToolbarExport();
    // Eleven rows, seven device files: each copied once, under its own name.
    QStringList unique;
    for (const _PhotoRecord& photo : page->shownPhotos())
        if (!unique.contains(photo.path))
            unique << photo.path;
    QCOMPARE(unique.size(), 7);
    QCOMPARE(boxes.texts, QStringList{QStringLiteral("Successfully extracted 7 files.")});
    QStringList expected;
    for (const QString& path : unique) {
        expected << QFileInfo(path).fileName();
        // Record paths start with "/", so they join the media root as they are.
        QVERIFY(sameFile(target.filePath(QFileInfo(path).fileName()), media("sample") + path));
    }
    expected.sort();
    QCOMPARE(filesUnder(target.path()), expected);
}

// Two device files with one name must both be extracted, the second under a "(1)" suffix before
// the extension.
void TestPhotosPage::namesAlikeGiveTwoFiles()
{
    BoxRecorder boxes;
    PhotosMainForm* page = open(kLab, NODE_PHOTOS, &boxes);
    QVERIFY(page);
    selectAlbum(page, "Holidays");
    QCOMPARE(page->titleLabel()->text(), QStringLiteral("Holidays"));
    QCOMPARE(page->countLabel()->text(), QStringLiteral("Total:2"));
    QTemporaryDir target;
    filedialogs::setChooser([&](filedialogs::Request&) { return target.path(); });
    page->miBucketExport();
    QCOMPARE(boxes.texts, QStringList{QStringLiteral("Successfully extracted 2 files.")});
    // In sorted order "IMG_0001(1).JPG" comes before "IMG_0001.JPG" because '(' sorts below '.'.
    QCOMPARE(filesUnder(target.path()), (QStringList{"IMG_0001(1).JPG", "IMG_0001.JPG"}));
    // The newer one (101APPLE) comes first in the grid and keeps the plain name.
    QCOMPARE(page->shownPhotos().first().path, QStringLiteral("/DCIM/101APPLE/IMG_0001.JPG"));
    // The lab script sets the modification time to 400000000.5 + pk * 60, so the 101APPLE picture
    // (pk 2, ...120.5) is newer than the 100APPLE one (pk 1, ...060.5).
    QVERIFY(sameFile(target.filePath("IMG_0001.JPG"), media("lab") + "/DCIM/101APPLE/IMG_0001.JPG"));
    QVERIFY(sameFile(target.filePath("IMG_0001(1).JPG"), media("lab") + "/DCIM/100APPLE/IMG_0001.JPG"));
}

void TestPhotosPage::badPictureShowsEmptyPhoto()
{
    // BROKEN.JPG has pk 3 and so the latest time, which puts it first; the camera roll's three
    // rows plus Holidays' two make five.
    PhotosMainForm* page = open(kLab, NODE_PHOTOS);
    QVERIFY(page);
    waitWorker(page);
    const QAbstractItemModel* grid = page->grid()->model();
    // Camera roll and Holidays: the two alike are each shown twice.
    QCOMPARE(names(grid), (QStringList{"BROKEN.JPG", "IMG_0001.JPG", "IMG_0001.JPG", "IMG_0001.JPG", "IMG_0001.JPG"}));
    // A picture that cannot be decoded leaves no thumbnail file and its row falls back to the
    // placeholder, while the next row still gets a real thumbnail.
    QVERIFY(!QFileInfo::exists(page->thumbnailWorker()->thumbnailPath(page->shownPhotos().first())));
    QVERIFY(isEmptyPicture(grid->index(0, 0).data(Qt::DecorationRole)));
    QVERIFY(!isEmptyPicture(grid->index(1, 0).data(Qt::DecorationRole)));
}

void TestPhotosPage::albumSwitchRestartsWorker()
{
    // This is the first test to open the slow device, so its cache starts without thumbnails.
    PhotosMainForm* page = open(kSlow, NODE_PHOTOS);
    QVERIFY(page);
    IOSLoadThumbnailsThread* worker = page->thumbnailWorker();
    QVERIFY(worker);
    // 45 rows: 40 camera roll memberships plus the 5 in Holidays.
    QCOMPARE(worker->photos.size(), 45);
    // Waiting for a first thumbnail puts the worker mid-run before the album switch.
    QTRY_VERIFY(QDir(deviceOf(kSlow)->cacheDir().filePath("thumbnails")).entryList(QDir::Files).size() >= 1);
    QVERIFY(worker->isRunning());
    // Connected before the switch, so every report after it is caught and checked below.
    QSignalSpy refreshed(worker, &IOSLoadThumbnailsThread::refresh);
    selectAlbum(page, "Holidays");
    // Stopped and started again with the album's five, the grid's rows in the same order.
    QCOMPARE(page->countLabel()->text(), QStringLiteral("Total:5"));
    // The page keeps the same worker object and hands it the album's list.
    QCOMPARE(paths(worker->photos), paths(page->shownPhotos()));
    QVERIFY(worker->isRunning() || worker->isFinished());
    waitWorker(page);
    for (const _PhotoRecord& photo : page->shownPhotos())
        QCOMPARE(identify(worker->thumbnailPath(photo)), QStringLiteral("JPEG 128x128"));
    // Reports after the switch name rows of the album's list only.
    for (const QList<QVariant>& report : refreshed)
        QVERIFY(report.first().toInt() < 5);
    // The rest of the 40 was left for later: the first run did not go on.
    QVERIFY(QDir(deviceOf(kSlow)->cacheDir().filePath("thumbnails")).entryList(QDir::Files).size() < 40);
}

void TestPhotosPage::destroyMidRun()
{
    // Earlier tests leave thumbnails for this device; clearing the folder makes the counts below
    // start from zero.
    const QString folder = deviceOf(kSlow)->cacheDir().filePath("thumbnails");
    QDir(folder).removeRecursively();
    PhotosMainForm* page = open(kSlow, NODE_PHOTOS);
    QVERIFY(page);
    QPointer<PhotosMainForm> watched(page);
    // At least two files means the worker is well into the list when the page goes.
    QTRY_VERIFY(QDir(folder).entryList(QDir::Files).size() >= 2);
    QVERIFY(page->thumbnailWorker()->isRunning());
    // Another node: the window deletes the page, which stops its worker first.
    m_sample.window()->tree()->setCurrentIndex(m_sample.window()->model()->indexOfNode(m_sample.sourceNamed(kSlow)));
    // QPointer becomes null once the page is deleted, which ends the retry.
    QTRY_VERIFY(watched.isNull());
    // A short pause lets a worker that kept writing after deletion show extra files.
    QTest::qWait(200);
    // QDir::Hidden also lists dot-files, so a hidden temporary file would be counted and fail the
    // identify check.
    const QStringList made = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    QVERIFY(made.size() < 40);
    // No partial file is left; each made thumbnail is whole.
    for (const QString& name : made)
        QCOMPARE(identify(folder + "/" + name), QStringLiteral("JPEG 128x128"));
}

void TestPhotosPage::missingLibrary()
{
    BoxRecorder boxes;
    // The bare device has no library at this point; datesInLocalTime, which runs later, removes
    // its library again when it ends.
    PhotosMainForm* page = open(kBare, NODE_PHOTOS, &boxes);
    QVERIFY(page);
    // Exactly one box, naming the path that could not be loaded; the page still opens, with empty
    // models and default labels.
    QCOMPARE(boxes.texts.size(), 1);
    QVERIFY2(boxes.texts.first().contains("can not load /PhotoData/Photos.sqlite."), qPrintable(boxes.texts.first()));
    QCOMPARE(page->bucketList()->model()->rowCount(), 0);
    QCOMPARE(page->grid()->model()->rowCount(), 0);
    QCOMPARE(page->titleLabel()->text(), QStringLiteral("All Photos"));
    QCOMPARE(page->countLabel()->text(), QStringLiteral("Total:0"));
}

void TestPhotosPage::virtualDevice()
{
    const QString photos = virtualFolder() + "/photos";
    // The generator made IMG_0001.thm but not IMG_0002.thm; its bytes are kept to prove the page
    // does not rewrite it.
    const QByteArray kept = [&] {
        QFile f(photos + "/Camera Roll/IMG_0001.thm");
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    QVERIFY(!kept.isEmpty());
    QVERIFY(!QFileInfo::exists(photos + "/Camera Roll/IMG_0002.thm"));
    BoxRecorder boxes;
    PhotosMainForm* page = open(kVirtual, NODE_PHOTOS, &boxes);
    QVERIFY(page);
    QVERIFY2(boxes.texts.isEmpty(), qPrintable(boxes.texts.join("; ")));
    // A virtual device gets no thumbnail worker: missing thumbnails are made while the page is
    // built, so they exist once open() returns.
    QVERIFY(!page->thumbnailWorker());
    QStringList albums;
    for (int row = 0; row < page->bucketList()->model()->rowCount(); ++row)
        albums << page->bucketList()->model()->index(row, 0).data().toString();
    // Only the album set is checked here, not its order.
    albums.sort();
    QCOMPARE(albums, (QStringList{"Camera Roll", "Empty", "Holidays"}));
    // Newest first, the shared picture twice; names are base names.
    QCOMPARE(names(page->grid()->model()), (QStringList{"IMG_0003", "IMG_0002", "IMG_0002", "IMG_0001"}));
    QCOMPARE(page->countLabel()->text(), QStringLiteral("Total:4"));
    // The missing ".thm" files were made, 128 x 128 JPEGs; the existing one is kept.
    for (const QString& made : QStringList{"/Camera Roll/IMG_0002.thm", "/Holidays/IMG_0002.thm"})
        QCOMPARE(identify(photos + made), QStringLiteral("JPEG 128x128"));
    QFile again(photos + "/Camera Roll/IMG_0001.thm");
    QVERIFY(again.open(QIODevice::ReadOnly));
    QCOMPARE(again.readAll(), kept);
    for (int row = 0; row < 4; ++row)
        QVERIFY(!isEmptyPicture(page->grid()->model()->index(row, 0).data(Qt::DecorationRole)));
    // Made once: the next build finds them.
    const QDateTime made = QFileInfo(photos + "/Holidays/IMG_0002.thm").lastModified();
    // The pause over a second lets a rewrite show as a new modification time.
    QTest::qWait(1100);
    page = open(kVirtual, NODE_PHOTOS);
    QVERIFY(page);
    QCOMPARE(QFileInfo(photos + "/Holidays/IMG_0002.thm").lastModified(), made);
    // An album with no pictures leaves the grid empty and the count at zero.
    selectAlbum(page, "Empty");
    QCOMPARE(page->grid()->model()->rowCount(), 0);
    QCOMPARE(page->countLabel()->text(), QStringLiteral("Total:0"));

    // Videos come from the virtual folder's videos subfolder, with thumbnails made in the same
    // way.
    page = open(kVirtual, NODE_VIDEOS);
    QVERIFY(page);
    QCOMPARE(names(page->grid()->model()), (QStringList{"MOV_0002", "MOV_0001"}));
    QCOMPARE(page->titleLabel()->text(), QStringLiteral("All Videos"));
    QCOMPARE(identify(virtualFolder() + "/videos/Clips/MOV_0002.thm"), QStringLiteral("JPEG 128x128"));
}

void TestPhotosPage::virtualBadThumbnails()
{
    // The new album holds a directory named FOLDER.thm where FOLDER.jpg's thumbnail would go, and
    // bad.jpg, which cannot be decoded.
    const QString album = virtualFolder() + "/photos/Odd";
    QVERIFY(QDir().mkpath(album + "/FOLDER.thm"));
    QFile bad(album + "/bad.jpg");
    QVERIFY(bad.open(QIODevice::WriteOnly) && bad.write("not a picture\n") > 0);
    bad.close();
    QVERIFY(QFile::copy(virtualFolder() + "/photos/Camera Roll/IMG_0001.jpg", album + "/FOLDER.jpg"));
    PhotosMainForm* page = open(kVirtual, NODE_PHOTOS);
    QVERIFY(page);
    selectAlbum(page, "Odd");
    QCOMPARE(page->grid()->model()->rowCount(), 2);
    // Neither gets a thumbnail: both show the empty picture, and nothing is written for them.
    for (int row = 0; row < 2; ++row)
        QVERIFY(isEmptyPicture(page->grid()->model()->index(row, 0).data(Qt::DecorationRole)));
    QStringList left = QDir(album).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    left.sort();
    // The listing matches the three entries made above, so no thumbnail or temporary file was
    // written for either picture.
    QCOMPARE(left, (QStringList{"FOLDER.jpg", "FOLDER.thm", "bad.jpg"}));
    // Removed so later tests do not see an "Odd" album.
    QVERIFY(QDir(album).removeRecursively());
}

void TestPhotosPage::virtualThumbnailNames_data()
{
    // pictures are file names created in the album; thumbnails are the names expected for them,
    // paired by position.
    QTest::addColumn<QStringList>("pictures");
    QTest::addColumn<QStringList>("thumbnails"); // made, in the order of the pictures
    // Base names run to the first dot: where two pictures share one, each takes its file name.
    QTest::newRow("dots after a shared base")
        << QStringList{"a.1.jpg", "a.2.jpg"} << QStringList{"a.1.jpg.thm", "a.2.jpg.thm"};
    QTest::newRow("plain beside dotted") << QStringList{"a.jpg", "a.1.jpg"} << QStringList{"a.jpg.thm", "a.1.jpg.thm"};
    QTest::newRow("letter case differs") << QStringList{"Pic.jpg", "pic.JPG"}
                                         << QStringList{"Pic.jpg.thm", "pic.JPG.thm"};
    // "b.x.jpg" and "c.jpg" have the different bases "b" and "c", so each thumbnail takes the base
    // name.
    QTest::newRow("unique bases keep the short name")
        << QStringList{"b.x.jpg", "c.jpg"} << QStringList{"b.thm", "c.thm"};
}

void TestPhotosPage::virtualThumbnailNames()
{
    QFETCH(QStringList, pictures);
    QFETCH(QStringList, thumbnails);
    const QString album = virtualFolder() + "/photos/Dots";
    // removeRecursively also returns true when the folder does not exist, so each data row starts
    // from an empty album.
    QVERIFY(QDir(album).removeRecursively() && QDir().mkpath(album));
    // A distinct colour per picture lets the check below tell which image a row shows; with two
    // colours each row lists at most two pictures.
    const QList<QColor> colours{Qt::red, Qt::blue};
    for (int i = 0; i < pictures.size(); ++i) {
        QImage picture(300, 200, QImage::Format_RGB32);
        picture.fill(colours.at(i));
        QVERIFY(picture.save(album + "/" + pictures.at(i), "jpeg"));
    }
    // A ".thm" under the shared base name, of neither picture, is shown for neither.
    QImage stale(128, 128, QImage::Format_RGB32);
    stale.fill(Qt::green);
    // For the last row this is "b.thm", an expected name, so no stale file is written there.
    const QString staleName = pictures.first().section('.', 0, 0) + ".thm";
    if (!thumbnails.contains(staleName))
        QVERIFY(stale.save(album + "/" + staleName, "jpeg"));
    PhotosMainForm* page = open(kVirtual, NODE_PHOTOS);
    QVERIFY(page);
    selectAlbum(page, "Dots");
    const QAbstractItemModel* grid = page->grid()->model();
    QCOMPARE(grid->rowCount(), pictures.size());
    for (int row = 0; row < grid->rowCount(); ++row) {
        const QString path = page->shownPhotos().at(row).path;
        // Rows are matched to pictures by file name, since grid order follows dates and not the
        // list.
        const int i = pictures.indexOf(QFileInfo(path).fileName());
        QVERIFY2(i >= 0, qPrintable(path));
        QCOMPARE(page->shownPhotos().at(row).thumbnailPath, album + "/" + thumbnails.at(i));
        QCOMPARE(identify(album + "/" + thumbnails.at(i)), QStringLiteral("JPEG 128x128"));
        // Each row shows its own picture.
        const QColor shown = grid->index(row, 0).data(Qt::DecorationRole).value<QImage>().pixelColor(64, 64);
        QVERIFY2(qAbs(shown.red() - colours.at(i).red()) < 40 && qAbs(shown.blue() - colours.at(i).blue()) < 40 &&
                     shown.green() < 40,
                 qPrintable(QStringLiteral("%1: %2").arg(path, shown.name())));
    }
    QVERIFY(QDir(album).removeRecursively());
}

void TestPhotosPage::virtualCommandsWriteNothing()
{
    PhotosMainForm* page = open(kVirtual, NODE_PHOTOS);
    QVERIFY(page);
    QTemporaryDir target;
    filedialogs::setChooser([&](filedialogs::Request&) { return target.path(); });
    using Command = void (PhotosMainForm::*)();
    for (Command command :
         std::initializer_list<Command>{&PhotosMainForm::miToolbarExport, &PhotosMainForm::miBucketExport}) {
        BoxRecorder boxes;
        (page->*command)();
        // Each command shows exactly one box, the missing connection error, and nothing reaches
        // the chosen folder.
        QCOMPARE(boxes.texts.size(), 1);
        QVERIFY2(boxes.texts.first().contains("No device connection."), qPrintable(boxes.texts.first()));
    }
    // The transfer action explains, then extracts: the same one error.
    BoxRecorder boxes;
    page->miToolbarI2I();
    // Two boxes: the transfer explanation first, then the error from the extraction that follows
    // it.
    QCOMPARE(boxes.texts.size(), 2);
    QVERIFY2(boxes.texts.first().contains("directly transfer Photos and Videos to iPhone"),
             qPrintable(boxes.texts.join(" / ")));
    QVERIFY(boxes.texts.last().contains("No device connection."));
    QCOMPARE(filesUnder(target.path()), QStringList());
}

void TestPhotosPage::menusAndSplitter()
{
    // A videos page on the lab device; the window lists several devices, so the transfer action is
    // enabled.
    PhotosMainForm* page = open(kLab, NODE_VIDEOS);
    QVERIFY(page);
    const QList<QAction*> actions = page->toolbarActions();
    QCOMPARE(actions.size(), 2);
    QCOMPARE(actions.at(0)->text(), QStringLiteral("Transfer iPhone Videos to other iPhone"));
    QVERIFY(actions.at(0)->isEnabled()); // several devices are listed
    QCOMPARE(actions.at(1)->text(), QStringLiteral("Extract Videos"));
    // Nothing is selected in the grid or the album list, so neither menu is built.
    QVERIFY(!page->buildPhotoMenu());
    QVERIFY(!page->buildBucketMenu());
    page = open(kLab, NODE_PHOTOS);
    QVERIFY(page);
    // With one grid row selected, the photo menu holds two actions, the second one extracting the
    // selection.
    page->grid()->selectionModel()->select(page->grid()->model()->index(0, 0), QItemSelectionModel::Select);
    std::unique_ptr<QMenu> menu = page->buildPhotoMenu();
    QVERIFY(menu);
    QCOMPARE(menu->actions().size(), 2);
    QCOMPARE(menu->actions().at(1)->text(), QStringLiteral("Extract selected Photos"));
    selectAlbum(page, "Holidays");
    menu = page->buildBucketMenu();
    QVERIFY(menu);
    QCOMPARE(menu->actions().at(0)->text(), QStringLiteral("Transfer iPhone Photos in Album to other iPhone"));
    QCOMPARE(menu->actions().at(1)->text(), QStringLiteral("Extract Photos from Album"));
    // The splitter: a fifth of the page for the albums, the rest for the grid.
    QTRY_VERIFY(page->isVisible());
    // sendEvent hands the event straight to the page without resizing the widget, so the splitter
    // sizes come from the event's 1000 x 600.
    QResizeEvent resize(QSize(1000, 600), page->size());
    QCoreApplication::sendEvent(page, &resize);
    const QList<int> sizes = page->splitter()->sizes();
    // A fifth and four fifths: sizes of 200 and 800 give 800 - 800 = 0; up to 8 pixels of rounding
    // and handle width are allowed.
    QVERIFY2(qAbs(sizes.value(0) * 4 - sizes.value(1)) <= 8,
             qPrintable(QStringLiteral("%1 %2 %3").arg(sizes.value(0)).arg(sizes.value(1)).arg(page->width())));
}

// A photo changed at 23:45:10 where the computer is shows that time in its tool tip, whatever the
// zone. The bare device gets a library of one photo for this test only.
void TestPhotosPage::datesInLocalTime()
{
    // The bare device has no library until the script below writes one.
    const QString bare = media("bare");
    // The guard removes the library and picture folder even when a check fails, so the bare device
    // goes back to having no library.
    auto remove = qScopeGuard([&] {
        QDir(bare + "/PhotoData").removeRecursively();
        QDir(bare + "/DCIM/100APPLE").removeRecursively();
    });
    // Python's local time is the test's zone (TZ).
    const char script[] = R"PY(
import datetime, os, sqlite3, sys
sys.path.insert(0, sys.argv[2])
import photolibrary as pl
media = sys.argv[1]
os.makedirs(os.path.join(media, "PhotoData"), exist_ok=True)
db = sqlite3.connect(os.path.join(media, "PhotoData", "Photos.sqlite"))
pl.create_schema(db)
pl.write_bytes(os.path.join(media, "DCIM/100APPLE/LATE.JPG"), pl.jpeg((64, 48), 1))
apple = datetime.datetime(2024, 3, 12, 23, 45, 10).timestamp() - pl.APPLE_EPOCH
db.execute("INSERT INTO ZGENERICASSET VALUES (1,?,1,0,?,'DCIM/100APPLE','LATE.JPG')", (pl.ASSET_ENT, apple))
db.execute("INSERT INTO Z_%dASSETS VALUES (1,1,1)" % pl.ALBUM_ENT)
db.commit()
)PY";
    // Arguments are the media folder and the tools folder that photolibrary is imported from.
    QCOMPARE(QProcess::execute(testenv::python(), {"-c", script, bare, testenv::sourceDir() + "/tools/sampledevice"}),
             0);
    PhotosMainForm* page = open(kBare, NODE_PHOTOS);
    QVERIFY(page);
    waitWorker(page);
    QCOMPARE(page->grid()->model()->rowCount(), 1);
    // The expected text uses the system locale's short format of the same wall-clock time, so it
    // matches whatever the zone as long as the page converts to local time.
    const QString shown =
        QLocale::system().toString(QDateTime(QDate(2024, 3, 12), QTime(23, 45, 10)), QLocale::ShortFormat);
    // The tool tip holds three lines: name, date and the record's path from the media root.
    QCOMPARE(page->grid()->model()->index(0, 0).data(Qt::ToolTipRole).toString(),
             QStringLiteral("Name:LATE.JPG\nDate:%1\nPath:/DCIM/100APPLE/LATE.JPG").arg(shown));
}

// QTEST_MAIN creates the application and runs the slots; the moc include is needed because a
// Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(TestPhotosPage)
#include "test_photos_page.moc"
