/*
 * Runs the AFC client and its house_arrest opening against the simulator fixture, whose devices
 * serve folders on disk. initTestCase fills the AFC root of the "media" device, which is its media
 * subfolder, with known files, links and an app container, and puts decoy files one level above
 * that root. init clears injected faults before each test. Each test opens its own client, drives
 * reads, writes, listings or path calls, then checks the files on disk or the exact error text.
 * Faults passed to setFaults shape how the service answers the next client opened.
 */
#include "AfcClient.h"
#include "AfcFile.h"
#include "AfcProtocol.h"
#include "ServiceTimeouts.h"
#include "SimulatorFixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTest>

#include <sys/stat.h>

#include <memory>

namespace {

const QString kAfc = QStringLiteral("com.apple.afc");
const QString kUnicodeName = QString::fromUtf8("\xc3\x9cn\xc3\xaf"
                                               "c\xc3\xb8"
                                               "d\xc3\xa9 \xe5\x90\x8d"
                                               ".txt");

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

QStringList names(const QList<_AfcFileInfo>& entries)
{
    QStringList list;
    for (const _AfcFileInfo& e : entries)
        list.append(e.name);
    list.sort();
    return list;
}

} // namespace

// The AFC client and house_arrest against the stand-in's simulated services over device folders.
class TestAfcClient : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void fileGoesBothWaysIdentical();
    void listingsShowFilesAndFolders();
    void missingPathIsStatus8();
    void readFailAfterGivesMinusOne();
    void badRepliesCloseTheConnection_data();
    void badRepliesCloseTheConnection();
    void dotDotTouchesNothingOutside();
    void houseArrest_data();
    void houseArrest();
    void clientCanBeClosedAndReopened();
    void removedFolderMidTransferFails();

private:
    // The path on disk of an AFC path on the media device: the AFC root is the media subfolder of
    // the device folder, so media("/a.txt") is the file the client sees as /a.txt.
    QString media(const QString& path = QString()) const { return m_devices.folder("media") + "/media" + path; }
    std::unique_ptr<AfcClient> openClient(const QString& device = QStringLiteral("media"));

    SimulatorFixture m_devices;
    QByteArray m_big;
};

// Opens the connection before returning it, so callers get a live client; an exception from open
// escapes and fails the test.
std::unique_ptr<AfcClient> TestAfcClient::openClient(const QString& device)
{
    auto client = std::make_unique<AfcClient>(m_devices.device(device));
    client->open();
    return client;
}

void TestAfcClient::initTestCase()
{
    QVERIFY(m_devices.start({"media", "gone"}));
    // The buffer is 1 MiB plus 17 bytes, so reads in 524288-byte pieces end with a 17-byte tail;
    // seed 11 gives the same bytes on each run.
    m_big.resize(1024 * 1024 + 17);
    QRandomGenerator random(11);
    for (char& c : m_big)
        c = char(random.bounded(256));
    QVERIFY(writeFile(media("/big.bin"), m_big));
    QVERIFY(writeFile(media("/a.txt"), "hello"));
    QVERIFY(writeFile(media("/" + kUnicodeName), "named"));
    QVERIFY(writeFile(media("/DCIM/100APPLE/IMG_0001.JPG"), QByteArray(3000, 'j')));
    QVERIFY(QDir().mkpath(media("/empty")));
    // These two files sit beside the AFC root, not under it, so dotDotTouchesNothingOutside can
    // check that they keep their contents.
    QVERIFY(writeFile(m_devices.folder("media") + "/outside/secret.txt", "secret"));
    QVERIFY(writeFile(m_devices.folder("media") + "/victim.txt", "keep me"));
    // One folder link leads out of the root and one file link points to a.txt; the client must
    // follow neither.
    QVERIFY(QFile::link("../outside", media("/link")));
    QVERIFY(QFile::link("a.txt", media("/filelink")));
    // The app container for com.example.app, reached through house_arrest; its Documents folder is
    // what houseArrest lists.
    QVERIFY(writeFile(m_devices.folder("media") + "/apps/com.example.app/Documents/note.txt", "note"));
    // The gone device gets its own copy, so removedFolderMidTransferFails can delete that folder
    // without touching media.
    QVERIFY(writeFile(m_devices.folder("gone") + "/media/big.bin", m_big));
}

void TestAfcClient::init()
{
    // An empty fault set resets the media device, so faults from one test do not reach the next.
    QVERIFY(m_devices.setFaults("media", {}));
}

void TestAfcClient::fileGoesBothWaysIdentical()
{
    // The session that started the service has ended by now; the socket works on.
    auto client = openClient();
    AfcFile in;
    QVERIFY(client->openForRead("/big.bin", in));
    QByteArray down;
    // 1048593 bytes come back as 524288, 524288 and 17, and then a read of 0 ends the loop.
    QByteArray buffer(524288, '\0');
    for (;;) {
        const int n = in.read(buffer.data(), int(buffer.size()));
        QVERIFY(n >= 0);
        if (n == 0)
            break;
        down.append(buffer.constData(), n);
    }
    in.close();
    QCOMPARE(in.handle(), quint64(0));
    QVERIFY(down == m_big);

    AfcFile out;
    QVERIFY(client->openForWrite("/up.bin", out));
    // The writes mirror the reads, with a last chunk of 17 bytes; each write must report its whole
    // chunk.
    for (int at = 0; at < m_big.size(); at += 524288) {
        const int chunk = qMin(524288, int(m_big.size()) - at);
        QCOMPARE(out.write(m_big.constData() + at, chunk), chunk);
    }
    out.close();
    // cmp exits with 0 only when both files hold the same bytes.
    QCOMPARE(QProcess::execute("cmp", {media("/big.bin"), media("/up.bin")}), 0);
    QVERIFY(client->remove("/up.bin"));

    struct stat st;
    QCOMPARE(::stat(QFile::encodeName(media("/big.bin")).constData(), &st), 0);
    const _AfcFileInfo info = client->fileInfo("/big.bin");
    QVERIFY(info.isFile());
    QCOMPARE(info.name, QString("/big.bin"));
    QCOMPARE(info.size, qint64(st.st_size));
    // The time must match stat's mtime to the millisecond, with nanoseconds cut, and come back as
    // local time.
    QCOMPARE(info.modified.toMSecsSinceEpoch(), qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000);
    QCOMPARE(info.modified.timeSpec(), Qt::LocalTime);
}

void TestAfcClient::listingsShowFilesAndFolders()
{
    auto client = openClient();
    // The raw call lists every name, dots and links included. entryInfoList drops ., .. and both
    // links, and prefixes each name with its folder.
    const QStringList raw = afc_read_directory(client->socket(), "/");
    QVERIFY(raw.contains(".") && raw.contains("..") && raw.contains("link") && raw.contains(kUnicodeName));
    QCOMPARE(names(client->entryInfoList("/")),
             (QStringList{"/DCIM", "/a.txt", "/big.bin", "/empty", "/" + kUnicodeName}));
    QVERIFY(client->fileInfo("/DCIM").isDir());
    QCOMPARE(client->fileInfo("/link").type, QString("S_IFLNK"));
    // A trailing slash on the folder adds no second slash to the returned names.
    QCOMPARE(names(client->entryInfoList("/DCIM/100APPLE/")), QStringList{"/DCIM/100APPLE/IMG_0001.JPG"});
    QVERIFY(client->entryInfoList("/empty").isEmpty());
    // Links are never followed, not even as a folder on the way.
    QVERIFY(client->entryInfoList("/link").isEmpty());
    AfcFile file;
    QVERIFY(!client->openForRead("/link/secret.txt", file));
    QVERIFY(!client->openForRead("/filelink", file));
    QCOMPARE(file.handle(), quint64(0));
    // Extra names come back as they are: callers confine them.
    QVERIFY(m_devices.setFaults(
        "media", SimulatorFixture::serviceFaults(kAfc, "<key>ExtraNames</key><dict><key>/empty</key><array>"
                                                       "<string>../x</string><string>a/b</string></array></dict>")));
    // A fresh client picks up the faults. The raw listing shows the injected names, while
    // entryInfoList leaves /empty empty.
    auto faulty = openClient();
    const QStringList extra = afc_read_directory(faulty->socket(), "/empty");
    QVERIFY(extra.contains("../x") && extra.contains("a/b"));
    QVERIFY(faulty->entryInfoList("/empty").isEmpty());
}

void TestAfcClient::missingPathIsStatus8()
{
    auto client = openClient();
    QString error;
    try {
        afc_remove_path(client->socket(), "/nothing");
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    }
    // The service answers status 8 for a missing path, and the raw call throws it as this exact
    // message.
    QCOMPARE(error, QString("read AFC failed, received AFC_OP_STATUS, param1=8."));
    QVERIFY(!client->remove("/nothing"));
    QVERIFY(!client->fileInfo("/nothing").isValid());
    // A status is a whole reply: the connection goes on.
    QVERIFY(client->makeDirectory("/made"));
    QVERIFY(client->rename("/made", "/renamed"));
    QVERIFY(QFileInfo(media("/renamed")).isDir());
    QVERIFY(client->remove("/renamed"));
    QVERIFY(!QFileInfo::exists(media("/renamed")));
}

void TestAfcClient::readFailAfterGivesMinusOne()
{
    // The simulated service fails reads of big.bin once 1000 bytes have been served.
    QVERIFY(m_devices.setFaults(
        "media", SimulatorFixture::serviceFaults(kAfc, "<key>ReadFailAfter</key><dict><key>/big.bin</key>"
                                                       "<integer>1000</integer></dict>")));
    auto client = openClient();
    AfcFile file;
    QVERIFY(client->openForRead("/big.bin", file));
    QByteArray buffer(4096, '\0');
    // A 4096-byte read that meets the failure returns -1, not the 1000 bytes that arrived first.
    QCOMPARE(file.read(buffer.data(), 4096), -1);
    // The same client still serves a.txt, whose 5 bytes are "hello".
    QCOMPARE(client->fileInfo("/a.txt").size, qint64(5));
}

void TestAfcClient::badRepliesCloseTheConnection_data()
{
    QTest::addColumn<QString>("faults");
    // Each row damages replies in a different way: a short status payload, an entire length of 20
    // (below the 40-byte header) or 2^40, an unknown reply operation, or a connection closed after
    // zero bytes.
    QTest::newRow("short status") << "<key>ShortPayload</key><array><integer>9</integer></array>";
    QTest::newRow("entire length 20") << "<key>EntireLength</key><dict><key>9</key><integer>20</integer></dict>";
    QTest::newRow("entire length huge")
        << "<key>EntireLength</key><dict><key>9</key><integer>1099511627776</integer></dict>";
    QTest::newRow("unknown reply") << "<key>ReplyOp</key><dict><key>9</key><integer>77</integer></dict>";
    QTest::newRow("header cut") << "<key>CloseAfter</key><integer>0</integer>";
}

void TestAfcClient::badRepliesCloseTheConnection()
{
    QFETCH(QString, faults);
    const int wait = 4000;
    // Both service waits are 4000 ms, so any call that waited for a reply would push the timer
    // past the bound checked below.
    ScopedServiceTimeoutsForTest waits(wait, wait);
    QVERIFY(m_devices.setFaults("media", SimulatorFixture::serviceFaults(kAfc, faults)));
    auto client = openClient();
    QVERIFY(!client->makeDirectory("/bad"));
    QElapsedTimer timer;
    timer.start();
    // The first makeDirectory already broke the connection, so these calls must fail without
    // waiting.
    QVERIFY(!client->makeDirectory("/after"));
    QVERIFY(!client->fileInfo("/a.txt").isValid());
    // Neither call sat out a wait: the connection was closed.
    QVERIFY(timer.elapsed() < wait);
    QVERIFY(!QFileInfo::exists(media("/after")));
    // Removes /bad in case the service made it before its reply was damaged, so the root stays as
    // initTestCase left it.
    QDir(media("/bad")).removeRecursively();
}

void TestAfcClient::dotDotTouchesNothingOutside()
{
    auto client = openClient();
    // Each call climbs above the root with .. or passes through the link to outside, and each must
    // be refused.
    QVERIFY(!client->fileInfo("/../victim.txt").isValid());
    QVERIFY(!client->remove("/../victim.txt"));
    QVERIFY(!client->remove("../victim.txt"));
    QVERIFY(!client->rename("/a.txt", "/DCIM/../../moved.txt"));
    QVERIFY(!client->makeDirectory("/../made"));
    QVERIFY(!client->remove("/link/secret.txt"));
    AfcFile file;
    QVERIFY(!client->openForWrite("/../victim.txt", file));
    QCOMPARE(readFile(m_devices.folder("media") + "/victim.txt"), QByteArray("keep me"));
    QCOMPARE(readFile(m_devices.folder("media") + "/outside/secret.txt"), QByteArray("secret"));
    QVERIFY(!QFileInfo::exists(m_devices.folder("media") + "/moved.txt"));
    QVERIFY(!QFileInfo::exists(m_devices.folder("media") + "/made"));
    QCOMPARE(readFile(media("/a.txt")), QByteArray("hello"));
}

void TestAfcClient::houseArrest_data()
{
    QTest::addColumn<QString>("appId");
    QTest::addColumn<QString>("error");
    // The error column holds the exact text open throws, and is empty when the app is found. An id
    // made of .. parts or a bare dot must not resolve to a folder.
    QTest::newRow("known") << "com.example.app" << QString();
    QTest::newRow("unknown") << "com.example.none"
                             << "can not find com.example.none.";
    QTest::newRow("escaping") << "../media"
                              << "can not find ../media.";
    QTest::newRow("empty component") << "."
                                     << "can not find ..";
}

void TestAfcClient::houseArrest()
{
    QFETCH(QString, appId);
    QFETCH(QString, error);
    AfcClient client(m_devices.device("media"));
    QString thrown;
    try {
        client.open(appId);
    } catch (const std::exception& e) {
        thrown = QString::fromUtf8(e.what());
    }
    QCOMPARE(thrown, error);
    // The socket is kept either way, so the client closes it.
    QVERIFY(client.socket() != 0);
    if (!error.isEmpty())
        return;
    // The container root holds only Documents, so the listing stays inside that one app.
    QCOMPARE(names(client.entryInfoList("/")), QStringList{"/Documents"});
    AfcFile file;
    QVERIFY(client.openForRead("/Documents/note.txt", file));
    char buffer[16];
    // note.txt holds 4 bytes, so a 16-byte read returns 4.
    QCOMPARE(file.read(buffer, 16), 4);
    // Climbing from the container toward the media root is refused.
    QVERIFY(!client.fileInfo("/../../media/a.txt").isValid());
}

void TestAfcClient::clientCanBeClosedAndReopened()
{
    AfcClient client(m_devices.device("media"));
    // Before open there is no connection, so the call fails and creates nothing.
    QVERIFY(!client.makeDirectory("/never"));
    client.open();
    QVERIFY(client.fileInfo("/a.txt").isFile());
    client.close();
    // close sets the socket back to 0, and later calls fail until open runs again.
    QCOMPARE(client.socket(), 0);
    QVERIFY(!client.fileInfo("/a.txt").isValid());
    client.open();
    QVERIFY(client.fileInfo("/a.txt").isFile());
    QVERIFY(!QFileInfo::exists(media("/never")));
}

void TestAfcClient::removedFolderMidTransferFails()
{
    // Waits of 10 s: reads that sat out a wait would break the bound below, so passing shows the
    // failure was reported, not timed out.
    const int wait = 10000;
    ScopedServiceTimeoutsForTest waits(wait, wait);
    auto client = openClient("gone");
    AfcFile file;
    QVERIFY(client->openForRead("/big.bin", file));
    QByteArray buffer(65536, '\0');
    QCOMPARE(file.read(buffer.data(), 65536), 65536);
    QVERIFY(QDir(m_devices.folder("gone")).removeRecursively());
    QElapsedTimer timer;
    timer.start();
    int n = 0;
    // Reads continue while bytes arrive, capped at twice the wait. The last result must be -1,
    // reached within one wait.
    while ((n = file.read(buffer.data(), 65536)) > 0 && timer.elapsed() < 2 * wait) {
    }
    QCOMPARE(n, -1);
    QVERIFY(timer.elapsed() < wait);
}

QTEST_GUILESS_MAIN(TestAfcClient)
#include "test_afc_client.moc"
