/*
 * Tests the photo loader thread and the thumbnail thread against simulated devices that the
 * fixture starts. initTestCase starts every device and generates a photo library on each one
 * except "bare". init clears every fault before each test, so a test may set faults on a device
 * and need not restore them. load() runs IOSLoadPhotosThread through a RecordingProgressForm,
 * which keeps its reports for checking afterwards. The thumbnail tests give
 * IOSLoadThumbnailsThread a list of records and then check the refresh signals it emits, the files
 * in the device's thumbnail cache, and the AFC wire log that shows which device files were opened.
 */
#include "AfcTestUtil.h"

#include <IOSLoadPhotosThread.h>
#include <IOSLoadThumbnailsThread.h>
#include <PhotoLibrary.h>
#include <sqlite_qt.h>

#include <QBuffer>
#include <QCryptographicHash>
#include <QDirIterator>
#include <QImage>
#include <QImageWriter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

using namespace afctest;
using Report = RecordingProgressForm::Report;

namespace {

// Previews of the generated devices: THMB files, V2 folders, none; and a library whose latest
// assets are only in its -wal.
const QStringList kDevices{"thmb", "v2", "none", "wal"};

// One record as text, for comparing with what the sqlite3 CLI gives.
QString recordText(const _PhotoRecord& r)
{
    // The two-string arg() calls fill their pairs in one pass, so a '%' in a name or path is not
    // substituted again.
    return QStringLiteral("%1|%2|%3|%4|%5|%6")
        .arg(r.albumId)
        .arg(r.albumName, r.path)
        .arg(r.modified.toSecsSinceEpoch())
        .arg(r.assetId, r.fileName);
}

// Stderr is dropped, so a failing query gives an empty string rather than error text. -readonly
// keeps the copied library from being changed.
QString sqliteCli(const QString& db, const QString& sql)
{
    QProcess p;
    p.start("sqlite3", {"-readonly", db, sql});
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// The device paths of the files opened for reading over AFC, from the wire log of a device.
QStringList openedPaths(const QString& deviceFolder)
{
    QStringList paths;
    // Reads every wire log file matching *-in.afc in the device's wire folder.
    QDirIterator it(deviceFolder + "/wire", {"*-in.afc"}, QDir::Files);
    while (it.hasNext()) {
        const QByteArray packet = readFile(it.next());
        // Header: magic, entire length, this length, packet number, operation; open is 13.
        if (packet.size() > 48 && qFromLittleEndian<quint64>(packet.constData() + 32) == 13)
            paths.append(QString::fromUtf8(packet.mid(48).split('\0').first()));
    }
    // The same file can be opened more than once, so the list is sorted and duplicates are removed
    // before it is compared.
    paths.sort();
    paths.removeDuplicates();
    return paths;
}

// The hex MD5 of the UTF-8 device path. thumbnailSources expects this as the cache file name of a
// thumbnail.
QString md5Name(const QString& path)
{
    return QString::fromLatin1(QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Md5).toHex());
}

// Each channel only has to be above 245, which leaves room for JPEG noise in pixels that should be
// white.
bool isWhite(QRgb pixel)
{
    return qRed(pixel) > 245 && qGreen(pixel) > 245 && qBlue(pixel) > 245;
}

} // namespace

// The photo loader and the thumbnail maker over generated photo libraries; the sqlite3 CLI, the
// generator's own preview files and ImageMagick's identify are the oracles.
class TestPhotos : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void albumsEqualTheCli_data();
    void albumsEqualTheCli();
    void edgeCases_data();
    void edgeCases();
    void unusableLibrary_data();
    void unusableLibrary();

    void thumbnailSources_data();
    void thumbnailSources();
    void thumbnailsSkipWhatCannotBeMade();
    void stopDuringDownloadWritesNothing();
    void failedWriteLeavesNoFile();

private:
    // Runs the loader for one simulated device and returns its albums even when it fails. ok
    // reports whether the run succeeded.
    QList<_PhotoBucket> load(const QString& name, int kind, RecordingProgressForm& dialog, bool* ok = nullptr);
    // Maps a device path to the matching file in the simulated device's media folder.
    QString media(const QString& name, const QString& path) const { return m_devices.folder(name) + "/media" + path; }

    SimulatorFixture m_devices;
};

void TestPhotos::initTestCase()
{
    // "bare" is started but no library is generated for it. unusableLibrary writes or removes that
    // library itself.
    QVERIFY(m_devices.start(kDevices + QStringList{"bare"}));
    for (const QString& name : kDevices) {
        // The wal device uses THMB previews and also --wal, so its latest assets exist only in the
        // -wal file.
        QStringList options{"--previews", name == "wal" ? "thmb" : name};
        if (name == "wal")
            options.append("--wal");
        QVERIFY(generate("photolibrary.py", m_devices.folder(name), options));
    }
}

// Tests set faults on the shared devices, so every device is reset before each test.
void TestPhotos::init()
{
    for (const QString& name : kDevices + QStringList{"bare"})
        QVERIFY(m_devices.setFaults(name, {}));
}

// deviceRecord gives the _IOSDevice for the named simulator, and runRecorded runs the worker with
// the dialog recording its reports.
QList<_PhotoBucket> TestPhotos::load(const QString& name, int kind, RecordingProgressForm& dialog, bool* ok)
{
    _IOSDevice device = deviceRecord(m_devices, name);
    IOSLoadPhotosThread worker(kind, &device, &dialog);
    const bool done = runRecorded(dialog, worker);
    if (ok)
        *ok = done;
    return worker.albums;
}

void TestPhotos::albumsEqualTheCli_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<int>("kind");
    // Kind 15 matches ZKIND 0 in the SQL below, and any other kind matches ZKIND 1.
    QTest::newRow("photos") << "thmb" << 15;
    QTest::newRow("videos") << "thmb" << 16;
    QTest::newRow("photos, latest only in the log") << "wal" << 15;
}

void TestPhotos::albumsEqualTheCli()
{
    QFETCH(QString, device);
    QFETCH(int, kind);
    RecordingProgressForm dialog;
    bool ok = false;
    const QList<_PhotoBucket> albums = load(device, kind, dialog, &ok);
    QVERIFY(ok);
    // Success gives exactly one Succeed report, and its text is empty.
    QCOMPARE(dialog.texts(Report::Succeed), QStringList{QString()});

    // The query with the entity numbers looked up in SQL, on a copy of the device's files.
    QTemporaryDir copy;
    // The -wal and -shm files are copied too, so the CLI sees rows that are only in the log.
    // Reading a copy leaves the device's files alone.
    for (const QString& suffix : {"", "-wal", "-shm"})
        QFile::copy(media(device, "/PhotoData/Photos.sqlite" + suffix), copy.filePath("Photos.sqlite" + suffix));
    // The entity numbers are looked up with lower(), and they fill in the Z_<n>ASSETS join table
    // and column names.
    const QString album =
        sqliteCli(copy.filePath("Photos.sqlite"), "select Z_ENT from Z_PRIMARYKEY where lower(Z_NAME)='album'");
    const QString asset =
        sqliteCli(copy.filePath("Photos.sqlite"), "select Z_ENT from Z_PRIMARYKEY where lower(Z_NAME)='genericasset'");
    // An empty or null title becomes "Camera Roll" for ZKIND 1000 and "Untitled Album" otherwise.
    // The modification time is truncated and moved to Unix seconds. Rows with an empty folder or
    // file name are dropped.
    const QString sql =
        QString("select b.Z_PK, coalesce(nullif(b.ZTITLE,''), case b.ZKIND when 1000 then 'Camera Roll' else "
                "'Untitled Album' end), '/'||a.ZDIRECTORY||'/'||a.ZFILENAME, cast(a.ZMODIFICATIONDATE as integer)"
                "+978307200, a.Z_PK, a.ZFILENAME from Z_%1ASSETS as ab join ZGENERICALBUM as b on ab.Z_%1ALBUMS = "
                "b.Z_PK join ZGENERICASSET as a on ab.Z_%2ASSETS = a.Z_PK and a.ZKIND=%3 "
                "where a.ZDIRECTORY<>'' and a.ZFILENAME<>''")
            .arg(album, asset)
            .arg(kind == 15 ? 0 : 1);
    QStringList expected = sqliteCli(copy.filePath("Photos.sqlite"), sql).split('\n', Qt::SkipEmptyParts);
    // Both lists are sorted before comparing, so only their content is compared here. Album order
    // and time order are checked separately below.
    expected.sort();
    QStringList actual;
    qint64 lastId = -1;
    for (const _PhotoBucket& bucket : albums) {
        // Album ids must rise strictly, so no album appears twice.
        QVERIFY(bucket.id > lastId);
        lastId = bucket.id;
        for (const _PhotoRecord& r : bucket.photos) {
            QCOMPARE(r.albumName, bucket.name);
            actual.append(recordText(r));
            // The preview paths name the files the generator wrote; unknown folders none.
            if (r.path.startsWith("/DCIM/Imports/"))
                QVERIFY(r.thumbnailPath.isEmpty());
            else
                QVERIFY2(QFileInfo(media(device, r.thumbnailPath)).isFile(), qPrintable(r.thumbnailPath));
        }
    }
    actual.sort();
    QCOMPARE(actual, expected);
    // IMG_0104 exists only in the -wal file, so finding it shows the log was read.
    if (device == "wal")
        QVERIFY(actual.join('\n').contains("/DCIM/101APPLE/IMG_0104.JPG"));
    // Progress: one report per percent, rising to 100.
    const QList<Report> progress = dialog.progress();
    QVERIFY(!progress.isEmpty());
    QCOMPARE(progress.last().percent, 100);
    for (int i = 1; i < progress.size(); ++i)
        QVERIFY(progress.at(i).percent > progress.at(i - 1).percent);
    // All photos: latest first, an asset in two albums twice.
    const QList<_PhotoRecord> all = flattenAlbumPhotos(albums);
    // The flat list has one entry for each album membership, matching the row count of the join.
    QCOMPARE(all.size(), expected.size());
    for (int i = 1; i < all.size(); ++i)
        QVERIFY(all.at(i - 1).modified >= all.at(i).modified);
}

void TestPhotos::edgeCases_data()
{
    QTest::addColumn<QString>("rows"); // SQL after the base schema
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("result"); // album:name:path:thumbnail:time;... in album order
    QTest::addColumn<QString>("percents");
    // Album 1 is the camera roll: ZKIND 1000 with no title.
    const QString roll = "insert into ZGENERICALBUM values(1,1000,null);";
    // The one asset is in three albums, giving three rows. The rows are reported as 1, 2 and 3 of
    // 3, and int(1*100/3) = 33, so the percents are 33, 66 and 100. The THMB subfolder "00"
    // matches the last two digits of 978307200.
    QTest::newRow("untitled camera roll, titled and untitled albums")
        << roll + "insert into ZGENERICALBUM values(2,2,'Trip'),(3,2,'');"
                  "insert into ZGENERICASSET values(1,0,0,'DCIM/100APPLE','A.JPG');"
                  "insert into Z_5ASSETS values(1,1),(2,1),(3,1);"
        << 0
        << "1:Camera Roll:/DCIM/100APPLE/A.JPG:/DCIM/.THMB/00/100APPLE___A.JPG.978307200:978307200;"
           "2:Trip:/DCIM/100APPLE/A.JPG:/DCIM/.THMB/00/100APPLE___A.JPG.978307200:978307200;"
           "3:Untitled Album:/DCIM/100APPLE/A.JPG:/DCIM/.THMB/00/100APPLE___A.JPG.978307200:978307200"
        << "33 66 100";
    // With kind 1 only the video row passes the filter. The camera roll holds only the photo, so
    // it has no bucket.
    QTest::newRow("album without the kind is absent")
        << roll + "insert into ZGENERICALBUM values(2,2,'Clips');"
                  "insert into ZGENERICASSET values(1,0,0,'DCIM/100APPLE','A.JPG'),(2,1,0,'DCIM/100APPLE','B.MOV');"
                  "insert into Z_5ASSETS values(1,1),(2,2);"
        << 1 << "2:Clips:/DCIM/100APPLE/B.MOV:/PhotoData/Metadata/DCIM/100APPLE/B.THM:978307200"
        << "100";
    // All three rows are reported to the progress callback, but only C.JPG gets a record.
    QTest::newRow("empty folder or name skipped but counted")
        << roll + "insert into ZGENERICASSET values(1,0,0,'','A.JPG'),(2,0,0,'DCIM/100APPLE',''),"
                  "(3,0,0,'DCIM/100APPLE','C.JPG');"
                  "insert into Z_5ASSETS values(1,1),(1,2),(1,3);"
        << 0 << "1:Camera Roll:/DCIM/100APPLE/C.JPG:/DCIM/.THMB/00/100APPLE___C.JPG.978307200:978307200"
        << "33 66 100";
    // 399.75 truncates to 399, giving 978307599, and the THMB subfolder becomes "99". The
    // lower-case folder name is kept as stored.
    QTest::newRow("fraction truncated, lower-case folder kept")
        << roll + "insert into ZGENERICASSET values(1,0,399.75,'DCIM/100apple','A.JPG');"
                  "insert into Z_5ASSETS values(1,1);"
        << 0 << "1:Camera Roll:/DCIM/100apple/A.JPG:/DCIM/.THMB/99/100apple___A.JPG.978307599:978307599"
        << "100";
    // A folder without a numbered name gives an empty thumbnail path.
    QTest::newRow("folder without a number name")
        << roll + "insert into ZGENERICASSET values(1,0,0,'DCIM/.MISC','A.JPG');"
                  "insert into Z_5ASSETS values(1,1);"
        << 0 << "1:Camera Roll:/DCIM/.MISC/A.JPG::978307200"
        << "100";
    // The THM name is the file name cut at its first dot, so IMG_0002.x.MOV gives IMG_0002.THM.
    QTest::newRow("video preview stops at the first dot")
        << roll + "insert into ZGENERICASSET values(1,1,0,'DCIM/101APPLE','IMG_0002.x.MOV');"
                  "insert into Z_5ASSETS values(1,1);"
        << 1 << "1:Camera Roll:/DCIM/101APPLE/IMG_0002.x.MOV:/PhotoData/Metadata/DCIM/101APPLE/IMG_0002.THM:978307200"
        << "100";
}

void TestPhotos::edgeCases()
{
    QFETCH(QString, rows);
    QFETCH(int, kind);
    QFETCH(QString, result);
    QFETCH(QString, percents);
    QTemporaryDir dir;
    const QString path = dir.filePath("Photos.sqlite");
    // Entity names in other letter cases; album 5, asset 9.
    const QString schema =
        "create table Z_PRIMARYKEY(Z_ENT integer, Z_NAME text);"
        "insert into Z_PRIMARYKEY values(5,'aLbUm'),(9,'GENERICASSET');"
        "create table ZGENERICALBUM(Z_PK integer primary key, ZKIND integer, ZTITLE text);"
        "create table ZGENERICASSET(Z_PK integer primary key, ZKIND integer, ZMODIFICATIONDATE real, "
        "ZDIRECTORY text, ZFILENAME text);"
        "create table Z_5ASSETS(Z_5ALBUMS integer, Z_9ASSETS integer);";
    // The sqlite3 CLI builds the library, and exit code 0 means both the schema and the rows were
    // accepted.
    QCOMPARE(QProcess::execute("sqlite3", {path, schema + rows}), 0);
    Sqlite3DB db;
    db.openThrow(path, 2);
    QStringList seen;
    int last = -1;
    // The callback gets (row, count), and a percent is recorded only when it differs from the one
    // before.
    const QList<_PhotoBucket> albums = PhotoLibrary::readAlbums(db, PhotoLibrary::Kind(kind), [&](int row, int count) {
        const int percent = int(double(row) * 100 / count);
        if (percent != last)
            seen.append(QString::number(last = percent));
    });
    QStringList text;
    for (const _PhotoBucket& album : albums)
        for (const _PhotoRecord& r : album.photos)
            text.append(QString("%1:%2:%3:%4:%5")
                            .arg(album.id)
                            .arg(album.name, r.path, r.thumbnailPath)
                            .arg(r.modified.toSecsSinceEpoch()));
    QCOMPARE(text.join(';'), result);
    QCOMPARE(seen.join(' '), percents);
}

void TestPhotos::unusableLibrary_data()
{
    QTest::addColumn<QByteArray>("content"); // empty: no library file
    QTest::addColumn<QString>("error");
    QTest::newRow("missing") << QByteArray() << "can not load /PhotoData/Photos.sqlite.";
    QTest::newRow("not a database") << QByteArray(4096, 'x') << "not a database";
}

void TestPhotos::unusableLibrary()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, error);
    // The bare device's library is removed before each row, and the "not a database" row then
    // writes 4096 bytes of 'x' in its place.
    const QString file = media("bare", "/PhotoData/Photos.sqlite");
    QFile::remove(file);
    if (!content.isEmpty())
        QVERIFY(writeFile(file, content));
    RecordingProgressForm dialog;
    bool ok = true;
    // A failed load gives no albums and exactly one error text, which must contain the row's
    // phrase.
    const QList<_PhotoBucket> albums = load("bare", 15, dialog, &ok);
    QVERIFY(!ok);
    QVERIFY(albums.isEmpty());
    QCOMPARE(dialog.errorTexts().size(), 1);
    QVERIFY2(dialog.errorTexts().first().contains(error), qPrintable(dialog.errorTexts().first()));
}

void TestPhotos::thumbnailSources_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("opened"); // the source opened for IMG_0003.JPG
    // Only the THMB folder prefix is checked, because the preview file name depends on the asset's
    // time.
    QTest::newRow("device previews") << "thmb"
                                     << "/DCIM/.THMB/";
    QTest::newRow("thumbnail store") << "v2"
                                     << "/PhotoData/Thumbnails/V2/DCIM/100APPLE/IMG_0003.JPG/5005.JPG";
    QTest::newRow("the asset itself") << "none"
                                      << "/DCIM/100APPLE/IMG_0003.JPG";
}

void TestPhotos::thumbnailSources()
{
    QFETCH(QString, device);
    QFETCH(QString, opened);
    RecordingProgressForm dialog;
    const QList<_PhotoRecord> photos = flattenAlbumPhotos(load(device, 15, dialog));
    QVERIFY(!photos.isEmpty());
    // Sets faults on the AFC service. The wire folder is removed afterwards, so openedPaths sees
    // only this run's traffic.
    QVERIFY(m_devices.setFaults(device, SimulatorFixture::serviceFaults("com.apple.afc", QString(), true)));
    QDir(m_devices.folder(device) + "/wire").removeRecursively();
    _IOSDevice record = deviceRecord(m_devices, device);
    // The thumbnail cache is emptied, so every thumbnail has to be made during this run.
    QDir(record.cacheDir().filePath("thumbnails")).removeRecursively();
    IOSLoadThumbnailsThread worker(&record);
    QSignalSpy refreshed(&worker, &IOSLoadThumbnailsThread::refresh);
    worker.photos = photos;
    worker.start();
    QVERIFY(worker.wait(60000));
    // The refresh signal carries the photo's row as its first argument. QTRY waits in case signals
    // are still queued after the thread ends.
    QTRY_VERIFY(!refreshed.isEmpty());
    QSet<int> rows;
    for (const QList<QVariant>& args : refreshed)
        rows.insert(args.first().toInt());
    // Every photo with a file on the device got one; the same path shares one file.
    QSet<QString> files;
    for (int i = 0; i < photos.size(); ++i) {
        const QString path = worker.thumbnailPath(photos.at(i));
        // The thumbnail path is the MD5 name of the device path, so photos with the same path
        // share one cache file.
        QCOMPARE(path, record.cacheDir().filePath("thumbnails/" + md5Name(photos.at(i).path)));
        // Import paths and any asset with a file on the device must have a thumbnail file.
        if (photos.at(i).path.startsWith("/DCIM/Imports") || QFileInfo(media(device, photos.at(i).path)).isFile())
            QVERIFY2(QFileInfo(path).isFile(), qPrintable(photos.at(i).path));
        files.insert(path);
    }
    // There is one signal row for each distinct file, which means a shared file was made only
    // once.
    QCOMPARE(rows.size(), files.size());
    for (const QString& file : files) {
        QProcess identify;
        // identify prints the format and size, and every cached file must be a 128x128 JPEG.
        identify.start("identify", {"-format", "%m %wx%h", file});
        identify.waitForFinished(30000);
        QCOMPARE(QString::fromUtf8(identify.readAllStandardOutput()), QString("JPEG 128x128"));
    }
    const QStringList paths = openedPaths(m_devices.folder(device));
    QVERIFY2(paths.join('\n').contains(opened), qPrintable(paths.join('\n')));
    // When a preview source exists, the full asset is never opened.
    if (device != "none")
        QVERIFY(!paths.contains("/DCIM/100APPLE/IMG_0003.JPG"));
    // The 600 by 800 picture: 96 by 128 on white, bands of 16 pixels at both sides.
    _PhotoRecord portrait;
    for (const _PhotoRecord& r : photos)
        if (r.fileName == "IMG_0003.JPG")
            portrait = r;
    const QImage image(worker.thumbnailPath(portrait));
    QCOMPARE(image.size(), QSize(128, 128));
    // A 600x800 image scaled to 128 high is 96 wide, which leaves (128 - 96) / 2 = 16 white
    // columns on each side. Columns 3 and 13 are in the left band, and 115 and 124 are in the
    // right band.
    for (int y : {10, 64, 118}) {
        QVERIFY(isWhite(image.pixel(3, y)) && isWhite(image.pixel(13, y)));
        QVERIFY(isWhite(image.pixel(115, y)) && isWhite(image.pixel(124, y)));
        QVERIFY(!isWhite(image.pixel(20, y)) || !isWhite(image.pixel(60, y)) || !isWhite(image.pixel(100, y)));
    }
    // Made once: a second run skips them all without a signal.
    refreshed.clear();
    const QDateTime made = QFileInfo(worker.thumbnailPath(portrait)).lastModified();
    worker.start();
    QVERIFY(worker.wait(60000));
    // A short wait lets any queued signal arrive before the count is checked.
    QTest::qWait(50);
    QCOMPARE(refreshed.size(), 0);
    QCOMPARE(QFileInfo(worker.thumbnailPath(portrait)).lastModified(), made);
}

void TestPhotos::thumbnailsSkipWhatCannotBeMade()
{
    const QString device = "none";
    // A sparse source above 64 MiB, a video without any preview, an undecodable file, a missing
    // path and an empty one; then one good photo, whose index counts them all.
    QFile big(media(device, "/DCIM/100APPLE/HUGE.JPG"));
    // resize() grows the file to 65 MiB without writing data, so the file is sparse.
    QVERIFY(big.open(QIODevice::WriteOnly) && big.resize(65 * 1024 * 1024));
    big.close();
    QVERIFY(writeFile(media(device, "/DCIM/100APPLE/BAD.JPG"), "not an image"));
    QList<_PhotoRecord> photos;
    // The five paths that cannot be made take indexes 0 to 4, so IMG_0001 is row 5.
    for (const QString& path : {"/DCIM/100APPLE/HUGE.JPG", "/DCIM/100APPLE/IMG_0004.MOV", "/DCIM/100APPLE/BAD.JPG",
                                "/DCIM/100APPLE/GONE.JPG", "", "/DCIM/100APPLE/IMG_0001.JPG"}) {
        _PhotoRecord r;
        r.path = path;
        photos.append(r);
    }
    _IOSDevice record = deviceRecord(m_devices, device);
    QDir(record.cacheDir().filePath("thumbnails")).removeRecursively();
    IOSLoadThumbnailsThread worker(&record);
    QSignalSpy refreshed(&worker, &IOSLoadThumbnailsThread::refresh);
    worker.photos = photos;
    // The second run skips the thumbnail already made and still cannot make the others, so only
    // one signal is seen in total.
    for (int run = 0; run < 2; ++run) {
        worker.start();
        QVERIFY(worker.wait(60000));
    }
    QTRY_COMPARE(refreshed.size(), 1);
    QCOMPARE(refreshed.first().first().toInt(), 5);
    // The cache holds only the good photo's file. The failed sources leave nothing behind.
    QCOMPARE(listAll(record.cacheDir().filePath("thumbnails")), QStringList{md5Name(photos.last().path)});
    // The devices are shared with the other tests, so the large file is removed.
    QFile::remove(media(device, "/DCIM/100APPLE/HUGE.JPG"));
}

void TestPhotos::stopDuringDownloadWritesNothing()
{
    const QString device = "none";
    // A 4000x3000 PNG plus 2 MiB of zeros, read with a 30 ms delay on each AFC reply, keeps the
    // download running long enough to be stopped.
    QImage picture(4000, 3000, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    QBuffer bytes;
    bytes.open(QIODevice::WriteOnly);
    QVERIFY(QImageWriter(&bytes, "png").write(picture));
    QVERIFY(writeFile(media(device, "/DCIM/100APPLE/SLOW.PNG"), bytes.data() + QByteArray(2 * 1024 * 1024, '\0')));
    QVERIFY(m_devices.setFaults(
        device, SimulatorFixture::serviceFaults("com.apple.afc", "<key>ReplyDelayMs</key><integer>30</integer>")));
    _PhotoRecord r;
    r.path = "/DCIM/100APPLE/SLOW.PNG";
    _IOSDevice record = deviceRecord(m_devices, device);
    QDir(record.cacheDir().filePath("thumbnails")).removeRecursively();
    IOSLoadThumbnailsThread worker(&record);
    QSignalSpy refreshed(&worker, &IOSLoadThumbnailsThread::refresh);
    worker.photos = {r};
    worker.start();
    // After 300 ms the worker must still be running, so the stop below lands during the download.
    QTest::qWait(300);
    QVERIFY(worker.isRunning());
    // A stop during the download gives no signal and writes no file.
    worker.stopAndWait();
    QTest::qWait(50);
    QCOMPARE(refreshed.size(), 0);
    QCOMPARE(listAll(record.cacheDir().filePath("thumbnails")), QStringList());
    // Without the stop the same photo is made.
    QVERIFY(m_devices.setFaults(device, {}));
    worker.start();
    QVERIFY(worker.wait(60000));
    QTRY_COMPARE(refreshed.size(), 1);
    QFile::remove(media(device, "/DCIM/100APPLE/SLOW.PNG"));
}

void TestPhotos::failedWriteLeavesNoFile()
{
    _PhotoRecord r;
    r.path = "/DCIM/100APPLE/IMG_0001.JPG";
    _IOSDevice record = deviceRecord(m_devices, "none");
    QDir(record.cacheDir().filePath("thumbnails")).removeRecursively();
    IOSLoadThumbnailsThread worker(&record);
    QSignalSpy refreshed(&worker, &IOSLoadThumbnailsThread::refresh);
    worker.photos = {r};
    {
        // The FileSizeLimit is held only for this run, so the thumbnail write fails. The checks
        // below then see no signal and no leftover file.
        FileSizeLimit limit(200);
        worker.start();
        QVERIFY(worker.wait(60000));
    }
    QTest::qWait(50);
    QCOMPARE(refreshed.size(), 0);
    QCOMPARE(listAll(record.cacheDir().filePath("thumbnails")), QStringList());
}

QTEST_MAIN(TestPhotos)
#include "tst_photos.moc"
