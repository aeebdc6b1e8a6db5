/*
 * Checks the content a generator script writes into a simulated device's folder, reaching it
 * through the relay, file and app-listing services. initTestCase starts the simulator for the
 * "content" device and runs the generator once, before any test, and every later test reads that
 * same folder. One test checks the relay archive with external tools. Another compares the bytes
 * the relay streams with the archive on disk. The other two walk the media tree and read a large
 * file over AFC, then open an app container and ask for the app list.
 */
#include "AfcClient.h"
#include "AfcFile.h"
#include "FileRelay.h"
#include "MobileDeviceSession.h"
#include "ServiceSocket.h"
#include "ServiceTimeouts.h"
#include "SimulatorFixture.h"

#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QTest>

namespace {

// Runs the command through sh -c, waits up to 60 seconds and returns only trimmed standard output.
// Stderr and the exit status are dropped, so a failing command shows up as a mismatched or empty
// string in the comparison.
QString run(const QString& command)
{
    QProcess p;
    p.start(QStringLiteral("sh"), {QStringLiteral("-c"), command});
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// Returns an empty array when the file cannot be opened, so a missing file fails the comparison
// that uses it instead of stopping the test.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// The services over what tools/sampledevice/devicecontent.py writes, and its relay archive
// read back by bsdtar and cpio.
class TestGeneratedContent : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void archiveListsWithBsdtarAndCpio();
    void relayStreamsTheGeneratedArchive();
    void mediaTreeOverAfc();
    void appsOverHouseArrestAndBrowse();

private:
    QString folder() const { return m_devices.folder("content"); }
    SimulatorFixture m_devices;
};

void TestGeneratedContent::initTestCase()
{
    QVERIFY(m_devices.start({"content"}));
    QProcess p;
    // Merging stderr into stdout lets the failure message below show the generator's error output.
    p.setProcessChannelMode(QProcess::MergedChannels);
    // A fixed seed is passed so the generated tree can be checked against the fixed names, counts
    // and sizes in the tests below.
    p.start(testenv::python(),
            {testenv::sourceDir() + "/tools/sampledevice/devicecontent.py", folder(), "--seed", "4"});
    QVERIFY(p.waitForFinished(60000));
    QVERIFY2(p.exitCode() == 0, p.readAll().constData());
}

void TestGeneratedContent::archiveListsWithBsdtarAndCpio()
{
    const QString archive = folder() + "/relay/UserDatabases.cpio.gz";
    // The expected listing is every relative path under the source folder, sorted; bsdtar and cpio
    // must each list exactly these names.
    const QString expected = run("cd '" + folder() + "/relay/UserDatabases' && find . -mindepth 1 | sort");
    QCOMPARE(run("bsdtar -tf '" + archive + "' | sort"), expected);
    QCOMPARE(run("gzip -dc < '" + archive + "' | cpio -it 2>/dev/null | sort"), expected);
    QVERIFY(run("bsdtar -tvf '" + archive + "'").contains("200000"));
    // Unpacked by bsdtar, every file equals its source.
    const QString out = m_devices.root() + "/unpacked";
    QVERIFY(QDir().mkpath(out));
    // The archive is unpacked into a folder under the simulator root, and diff -r exits with 0
    // only when both trees have the same names and contents.
    QCOMPARE(QProcess::execute("bsdtar", {"-xf", archive, "-C", out}), 0);
    QCOMPARE(QProcess::execute("diff", {"-r", folder() + "/relay/UserDatabases", out}), 0);
}

void TestGeneratedContent::relayStreamsTheGeneratedArchive()
{
    int socket = 0;
    mobiledevice_file_relay_start(m_devices.device("content"), socket);
    mobiledevice_file_relay_request(socket, {"UserDatabases"});
    QByteArray archive;
    // Each receive appends only the byte count it returns, and the loop keeps reading while the
    // end state is Full; any other end state stops it and must be PeerClosed.
    QByteArray buffer(524288, '\0');
    SocketRecvEnd end;
    do {
        archive.append(buffer.constData(),
                       mobiledevice_recv(socket, buffer.data(), int(buffer.size()), ServiceTimeouts::normalMs(), end));
    } while (end == SocketRecvEnd::Full);
    mobiledevice_close_socket(socket);
    QCOMPARE(end, SocketRecvEnd::PeerClosed);
    // Equal SHA-1 digests show the relay sent the archive on disk byte for byte.
    QCOMPARE(QCryptographicHash::hash(archive, QCryptographicHash::Sha1),
             QCryptographicHash::hash(fileBytes(folder() + "/relay/UserDatabases.cpio.gz"), QCryptographicHash::Sha1));
}

void TestGeneratedContent::mediaTreeOverAfc()
{
    AfcClient client(m_devices.device("content"));
    client.open();
    QStringList names;
    // Root entries come back as paths with a leading slash, as the expected list shows; sorting
    // makes the check independent of listing order.
    for (const _AfcFileInfo& info : client.entryInfoList("/"))
        names.append(info.name);
    names.sort();
    QCOMPARE(names, (QStringList{"/DCIM", "/Downloads", "/Empty", "/PhotoData",
                                 "/" + QString::fromUtf8("\xc3\x9cn\xc3\xaf"
                                                         "c\xc3\xb8"
                                                         "d\xc3\xa9 \xe5\x90\x8d"
                                                         ".txt")}));
    // The photo library's three pictures and two videos.
    QCOMPARE(client.entryInfoList("/DCIM/100APPLE").size(), 5);
    const QByteArray source = fileBytes(folder() + "/media/Downloads/big.bin");
    // 3 * 1024 * 1024 + 17 is 3145745 bytes.
    QCOMPARE(source.size(), 3 * 1024 * 1024 + 17);
    QCOMPARE(client.fileInfo("/Downloads/big.bin").size, qint64(source.size()));
    AfcFile file;
    QVERIFY(client.openForRead("/Downloads/big.bin", file));
    // The buffer is 100 bytes larger than the file, so a single read must stop at end of file and
    // return exactly 3145745; the spare tail is cut off before comparing.
    QByteArray down(source.size() + 100, '\0');
    QCOMPARE(file.read(down.data(), int(down.size())), int(source.size()));
    down.truncate(source.size());
    QVERIFY(down == source);
}

void TestGeneratedContent::appsOverHouseArrestAndBrowse()
{
    AfcClient client(m_devices.device("content"));
    // Opening with a bundle identifier reaches that app's container, in which
    // /Documents/readme.txt must be a file.
    client.open("com.example.dots");
    QVERIFY(client.fileInfo("/Documents/readme.txt").isFile());

    int socket = 0;
    mobiledevice_start_service(m_devices.device("content"), "com.apple.mobile.installation_proxy", socket);
    CFType request = CFType::newDictionary();
    request.setValue(CFType::fromString("Command"), CFType::fromString("Browse"));
    mobiledevice_sendmsg(socket, request, false, ServiceTimeouts::normalMs());
    // The Browse reply is read as two messages: first a batch holding CurrentList, then one
    // carrying the final Status.
    const CFType batch = mobiledevice_recmsg(socket, request, ServiceTimeouts::normalMs());
    const CFType done = mobiledevice_recmsg(socket, request, ServiceTimeouts::normalMs());
    mobiledevice_close_socket(socket);
    const CFType list = CFType::value(batch, "CurrentList");
    QCOMPARE(list.arrayCount(), 3);
    QStringList bundleNames;
    for (int i = 0; i < list.arrayCount(); ++i)
        bundleNames.append(CFType::value(CFType::arrayValue(list, i), "CFBundleName").toString());
    // The three bundle names come back in order and as stored, including an empty one and one
    // shaped like a relative path.
    QCOMPARE(bundleNames, (QStringList{"Notes Example", "", "../x"}));
    QCOMPARE(CFType::value(done, "Status").toString(), QString("Complete"));
}

QTEST_GUILESS_MAIN(TestGeneratedContent)
#include "test_generated_content.moc"
