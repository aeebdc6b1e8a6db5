/*
 * Drives simulated device services over real sockets on one simulated device named "svc": the file
 * relay's archive stream and refusals, installation_proxy browsing in batches, faults shared by
 * services (exercised through house_arrest), the wire log and AFC header checks. initTestCase
 * builds reference data once in the device folder: a bsdtar-made gzip cpio archive, an app list
 * plist and an app document. init clears faults before every test, so each test or data row sets
 * its own faults before it starts a service. Results are checked by byte comparison, by external
 * tools (sha1sum, gzip, cpio, python) and by the device's journal.log.
 */
#include "AfcClient.h"
#include "AfcProtocol.h"
#include "CFValues.h"
#include "FileRelay.h"
#include "MobileDeviceSession.h"
#include "ServiceSocket.h"
#include "ServiceTimeouts.h"
#include "SimulatorFixture.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTest>

#include <functional>

// Registering SocketRecvEnd as a metatype lets QTest::addColumn and QFETCH carry it as a data
// column in relayCutShort.
Q_DECLARE_METATYPE(SocketRecvEnd)

using namespace cfvalues;

namespace {

// Service names that key the fault settings passed to SimulatorFixture::serviceFaults; the tests
// still start services by literal name.
const QString kRelay = QStringLiteral("com.apple.mobile.file_relay");
const QString kProxy = QStringLiteral("com.apple.mobile.installation_proxy");
const QString kHouseArrest = QStringLiteral("com.apple.mobile.house_arrest");

// Creates missing parent directories first; false when the file cannot be opened or fewer bytes
// than given were written.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// One-entry dictionary, used both for requests sent and for replies the tests expect.
CFType dict(const QString& key, const CFType& value)
{
    CFType d = CFType::newDictionary();
    d.setValue(CFType::fromString(key), value);
    return d;
}

// Output is standard output followed by standard error, trimmed; a program that fails to start or
// finish within 30 s yields whatever was read, often an empty string, so comparisons fail instead
// of hanging.
QString run(const QString& program, const QStringList& arguments, const QString& workDir = QString())
{
    QProcess p;
    p.setWorkingDirectory(workDir);
    p.start(program, arguments);
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError()).trimmed();
}

// Reads the archive after the request the way the relay loader does, in 512 KiB pieces.
QByteArray readArchive(int socket, SocketRecvEnd& end)
{
    QByteArray archive;
    QByteArray buffer(524288, '\0');
    do {
        // Each pass keeps reading only while the previous receive ended Full; the first other
        // ending (PeerClosed, TimedOut) stops the loop and is left in end for the caller to check.
        const int n = mobiledevice_recv(socket, buffer.data(), int(buffer.size()), ServiceTimeouts::normalMs(), end);
        archive.append(buffer.constData(), n);
    } while (end == SocketRecvEnd::Full);
    return archive;
}

} // namespace

// file_relay, installation_proxy, the wire log and the faults every simulated service shares.
class TestSimulatedServices : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void relayStreamsTheArchive();
    void relayCutShort_data();
    void relayCutShort();
    void relayRefusals_data();
    void relayRefusals();
    void browseAnswersBatchesThenComplete();
    void browseWithoutComplete_data();
    void browseWithoutComplete();
    void sharedFaults_data();
    void sharedFaults();
    void wireLogDecodesWithPlistlib();
    void afcHeaderViolationsCloseTheConnection_data();
    void afcHeaderViolationsCloseTheConnection();

private:
    // Per-device folder; the tests place fixtures in it and read the wire files and journal.log
    // back from it.
    QString folder() const { return m_devices.folder("svc"); }
    int start(const char* service);

    SimulatorFixture m_devices;
    // Path of the reference archive that the streamed bytes must match exactly.
    QString m_archive;
};

int TestSimulatedServices::start(const char* service)
{
    // Starts at 0 so a defined value is returned even if the start call does not set it.
    int socket = 0;
    mobiledevice_start_service(m_devices.device("svc"), service, socket);
    return socket;
}

void TestSimulatedServices::initTestCase()
{
    QVERIFY(m_devices.start({"svc"}));
    // A relay archive made by bsdtar, independent of the service that streams it.
    const QString tree = folder() + "/relay/UserDatabases";
    // Random bytes, so the packed archive stays large.
    QByteArray database(700000, '\0');
    // A fixed seed makes the bytes, and so the archive, the same on every run; 700000 random bytes
    // barely compress, so the archive is larger than one 524288-byte receive buffer.
    QRandomGenerator random(5);
    for (char& c : database)
        c = char(random.bounded(256));
    QVERIFY(writeFile(tree + "/var/mobile/Library/SMS/sms.db", database));
    QVERIFY(writeFile(tree + "/var/mobile/Library/AddressBook/AddressBook.sqlitedb", QByteArray(3333, 'a')));
    m_archive = folder() + "/relay/UserDatabases.cpio.gz";
    // newc format with -z gives a gzip-compressed cpio archive; packing "." under -C makes every
    // entry start with "./", which the next line checks.
    QCOMPARE(QProcess::execute("bsdtar", {"--format", "newc", "-czf", m_archive, "-C", tree, "."}), 0);
    QVERIFY(run("bsdtar", {"-tf", m_archive}).contains("./var/mobile/Library/SMS/sms.db"));
    QVERIFY(writeFile(folder() + "/apps/com.example.app/Documents/a.txt", "a"));
    // Five apps, including an empty name, a name that looks like a path and two with no name; with
    // BatchSize 2 they arrive as batches of 2, 2 and 1.
    const QString apps = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><array>"
                         "<dict><key>CFBundleIdentifier</key><string>com.example.app</string>"
                         "<key>CFBundleName</key><string>Example</string></dict>"
                         "<dict><key>CFBundleIdentifier</key><string>com.example.blank</string>"
                         "<key>CFBundleName</key><string></string></dict>"
                         "<dict><key>CFBundleIdentifier</key><string>com.example.dots</string>"
                         "<key>CFBundleName</key><string>../x</string></dict>"
                         "<dict><key>CFBundleIdentifier</key><string>com.example.four</string></dict>"
                         "<dict><key>CFBundleIdentifier</key><string>com.example.five</string></dict>"
                         "</array></plist>\n";
    QVERIFY(writeFile(folder() + "/apps.plist", apps.toUtf8()));
}

void TestSimulatedServices::init()
{
    // Clears every fault so a setting from an earlier test or data row cannot affect the next one.
    QVERIFY(m_devices.setFaults("svc", {}));
}

void TestSimulatedServices::relayStreamsTheArchive()
{
    const int socket = start("com.apple.mobile.file_relay");
    mobiledevice_file_relay_request(socket, {"UserDatabases"});
    SocketRecvEnd end;
    const QByteArray archive = readArchive(socket, end);
    mobiledevice_close_socket(socket);
    // A full transfer ends with the service closing the connection, not with a timeout.
    QCOMPARE(end, SocketRecvEnd::PeerClosed);
    const QString received = m_devices.root() + "/received.cpio.gz";
    QVERIFY(writeFile(received, archive));
    // The first 40 characters of sha1sum output are the hex digest, so this proves the received
    // archive is byte-identical to the bsdtar one.
    QCOMPARE(run("sha1sum", {received}).left(40), run("sha1sum", {m_archive}).left(40));
    // Also decompresses and lists the received bytes, showing they form a readable cpio archive;
    // $0 receives the path.
    QVERIFY(run("sh", {"-c", "gzip -dc < \"$0\" | cpio -it 2>/dev/null", received})
                .contains("./var/mobile/Library/AddressBook/AddressBook.sqlitedb"));
}

void TestSimulatedServices::relayCutShort_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<SocketRecvEnd>("end");
    // CloseAfterBytes closes the connection once the limit is sent; SilentAfterBytes keeps it open
    // but sends nothing more, so the read must time out.
    QTest::newRow("closed mid-archive") << "CloseAfterBytes" << SocketRecvEnd::PeerClosed;
    QTest::newRow("silent mid-archive") << "SilentAfterBytes" << SocketRecvEnd::TimedOut;
}

void TestSimulatedServices::relayCutShort()
{
    QFETCH(QString, fault);
    QFETCH(SocketRecvEnd, end);
    // Short waits keep the silent row from running to the normal timeout.
    ScopedServiceTimeoutsForTest waits(300, 300);
    // The integer 1000 is the byte limit: the test expects exactly 1000 bytes, equal to the start
    // of the reference archive, and checks the archive is larger so the cut is real.
    QVERIFY(m_devices.setFaults(
        "svc", SimulatorFixture::serviceFaults(kRelay, "<key>" + fault + "</key><integer>1000</integer>")));
    const int socket = start("com.apple.mobile.file_relay");
    mobiledevice_file_relay_request(socket, {"UserDatabases"});
    SocketRecvEnd stopped;
    const QByteArray archive = readArchive(socket, stopped);
    mobiledevice_close_socket(socket);
    QCOMPARE(stopped, end);
    QCOMPARE(archive.size(), 1000);
    QFile file(m_archive);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(archive == file.read(1000) && file.size() > 1000);
}

void TestSimulatedServices::relayRefusals_data()
{
    QTest::addColumn<QString>("faults");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("error");
    // Bad sources get InvalidSource and Refuse gets PermissionDenied; the AckText rows change the
    // acknowledgement, where lowercase "acknowledged" is still accepted and "Busy" is rejected.
    QTest::newRow("unknown source") << ""
                                    << "Nothing"
                                    << "InvalidSource";
    QTest::newRow("escaping source") << ""
                                     << "../UserDatabases"
                                     << "InvalidSource";
    QTest::newRow("refused") << "<key>Refuse</key><true/>"
                             << "UserDatabases"
                             << "PermissionDenied";
    QTest::newRow("small letters") << "<key>AckText</key><string>acknowledged</string>"
                                   << "UserDatabases"
                                   << "";
    QTest::newRow("other text") << "<key>AckText</key><string>Busy</string>"
                                << "UserDatabases"
                                << "";
}

void TestSimulatedServices::relayRefusals()
{
    QFETCH(QString, faults);
    QFETCH(QString, source);
    QFETCH(QString, error);
    QVERIFY(m_devices.setFaults("svc", SimulatorFixture::serviceFaults(kRelay, faults)));
    const int socket = start("com.apple.mobile.file_relay");
    // The request's error is captured as text; the accepted case is expected to read "no error".
    const QString text = errorOf([&] { mobiledevice_file_relay_request(socket, {source}); });
    mobiledevice_close_socket(socket);
    if (faults.contains("acknowledged")) {
        QCOMPARE(text, QString("no error"));
        return;
    }
    // The expected failure is "invalid feedback." followed by the reply as plist: a Status of Busy
    // for the rejected acknowledgement, otherwise an Error entry with the row's code.
    const CFType reply =
        error.isEmpty() ? dict("Status", CFType::fromString("Busy")) : dict("Error", CFType::fromString(error));
    QCOMPARE(text, "invalid feedback.\n" + QString::fromUtf8(reply.toPlistBytes(100)));
}

void TestSimulatedServices::browseAnswersBatchesThenComplete()
{
    // Batches of 2 over five apps give three BrowsingApplications replies before Complete.
    QVERIFY(m_devices.setFaults("svc",
                                SimulatorFixture::serviceFaults(kProxy, "<key>BatchSize</key><integer>2</integer>")));
    const int socket = start("com.apple.mobile.installation_proxy");
    const CFType request = dict("Command", CFType::fromString("Browse"));
    mobiledevice_sendmsg(socket, request, false, ServiceTimeouts::normalMs());
    QStringList ids;
    QList<int> sizes;
    QString status;
    for (;;) {
        // Every BrowsingApplications reply adds its CurrentList; any other status ends the loop
        // and must be Complete.
        const CFType reply = mobiledevice_recmsg(socket, request, ServiceTimeouts::normalMs());
        status = CFType::value(reply, "Status").toString();
        if (status != QLatin1String("BrowsingApplications"))
            break;
        const CFType list = CFType::value(reply, "CurrentList");
        sizes.append(list.arrayCount());
        for (int i = 0; i < list.arrayCount(); ++i)
            ids.append(CFType::value(CFType::arrayValue(list, i), "CFBundleIdentifier").toString());
    }
    mobiledevice_close_socket(socket);
    QCOMPARE(status, QString("Complete"));
    QCOMPARE(sizes, (QList<int>{2, 2, 1}));
    QCOMPARE(ids, (QStringList{"com.example.app", "com.example.blank", "com.example.dots", "com.example.four",
                               "com.example.five"}));
}

void TestSimulatedServices::browseWithoutComplete_data()
{
    QTest::addColumn<QString>("faults");
    QTest::addColumn<int>("replies");
    // Each row expects one reply (a Status for NoComplete, an Error for ErrorReply) and then no
    // further message.
    QTest::newRow("no complete") << "<key>NoComplete</key><true/>" << 1;
    QTest::newRow("error reply") << "<key>ErrorReply</key><string>Broken</string>" << 1;
}

void TestSimulatedServices::browseWithoutComplete()
{
    QFETCH(QString, faults);
    QFETCH(int, replies);
    ScopedServiceTimeoutsForTest waits(300, 300);
    QVERIFY(m_devices.setFaults("svc", SimulatorFixture::serviceFaults(kProxy, faults)));
    const int socket = start("com.apple.mobile.installation_proxy");
    const CFType request = dict("Command", CFType::fromString("Browse"));
    mobiledevice_sendmsg(socket, request, false, ServiceTimeouts::normalMs());
    for (int i = 0; i < replies; ++i) {
        const CFType reply = mobiledevice_recmsg(socket, request, ServiceTimeouts::normalMs());
        // ref() is non-null only when the key is present in the reply.
        QVERIFY(CFType::value(reply, faults.contains("Error") ? "Error" : "Status").ref());
    }
    // After the last reply no length bytes arrive within the 300 ms wait, which is reported as a
    // msg-length error with length 0.
    QCOMPARE(errorOf([&] { mobiledevice_recmsg(socket, CFType(), ServiceTimeouts::normalMs()); }),
             QString("mobiledevice_recmsg(msg-length) error, received length: 0."));
    mobiledevice_close_socket(socket);
}

void TestSimulatedServices::sharedFaults_data()
{
    QTest::addColumn<QString>("faults");
    QTest::addColumn<QString>("error");
    // The request is parsed and re-rendered so its text matches the VendContainer request that the
    // expected errors append.
    const QString request =
        QString::fromUtf8(CFType::fromPlistData("<plist version=\"1.0\"><dict><key>Command</key><string>VendContainer"
                                                "</string><key>Identifier</key><string>com.example.app</string>"
                                                "</dict></plist>")
                              .toPlistBytes(100));
    // Silent and CloseAfter 0 send no length bytes; CloseMidFrame true sends the length and then
    // closes, failing on the body; CloseMidFrame 2 sends only two length bytes; a 200 ms delay
    // fits inside the 400 ms wait and succeeds.
    QTest::newRow("silent") << "<key>Silent</key><true/>"
                            << "mobiledevice_recmsg(msg-length) error, received length: 0.\n" + request;
    QTest::newRow("close after 0") << "<key>CloseAfter</key><integer>0</integer>"
                                   << "mobiledevice_recmsg(msg-length) error, received length: 0.\n" + request;
    QTest::newRow("header then close") << "<key>CloseMidFrame</key><true/>"
                                       << "mobiledevice_recmsg(msg) error, received length: 0.\n" + request;
    QTest::newRow("two bytes then silence") << "<key>CloseMidFrame</key><integer>2</integer>"
                                            << "mobiledevice_recmsg(msg-length) error, received length: 2.\n" + request;
    QTest::newRow("slow reply") << "<key>ReplyDelayMs</key><integer>200</integer>"
                                << "";
}

void TestSimulatedServices::sharedFaults()
{
    QFETCH(QString, faults);
    QFETCH(QString, error);
    ScopedServiceTimeoutsForTest waits(400, 400);
    QVERIFY(m_devices.setFaults("svc", SimulatorFixture::serviceFaults(kHouseArrest, faults)));
    AfcClient client(m_devices.device("svc"));
    // Opening the container sends VendContainer over house_arrest, so every row's fault applies to
    // that reply.
    const QString text = errorOf([&] { client.open("com.example.app"); });
    QCOMPARE(text, error.isEmpty() ? QString("no error") : error);
}

void TestSimulatedServices::wireLogDecodesWithPlistlib()
{
    // With the third argument true, the script below expects per-frame files in the device
    // folder's wire directory.
    QVERIFY(m_devices.setFaults("svc", SimulatorFixture::serviceFaults(kHouseArrest, QString(), true)));
    {
        AfcClient client(m_devices.device("svc"));
        client.open("com.example.app");
        QVERIFY(client.fileInfo("/Documents/a.txt").isFile());
    }
    // Prints, for each house_arrest wire file in sorted order, the name's last '-' part and either
    // the first eight bytes of an AFC frame or a plist's Command or Status.
    const QString script =
        QStringLiteral("import glob,os,plistlib,sys\n"
                       "for f in sorted(glob.glob(os.path.join(sys.argv[1],'wire','*house_arrest*'))):\n"
                       "    name=os.path.basename(f)\n"
                       "    if name.endswith('.afc'):\n"
                       "        print(name.split('-')[-1], open(f,'rb').read()[:8].decode())\n"
                       "    else:\n"
                       "        v=plistlib.load(open(f,'rb'))\n"
                       "        print(name.split('-')[-1], v.get('Command') or v.get('Status'))\n");
    const QStringList lines = run(testenv::python(), {"-c", script, folder()}).split('\n');
    // One plist exchange, then one AFC frame each way; the check also fixes the order the sorted
    // names give.
    QCOMPARE(lines, (QStringList{"in.xml VendContainer", "out.xml Complete", "in.afc CFA6LPAA", "out.afc CFA6LPAA"}));
}

void TestSimulatedServices::afcHeaderViolationsCloseTheConnection_data()
{
    QTest::addColumn<QByteArray>("packet");
    QTest::addColumn<QString>("journal");
    auto header = [](quint64 magic, quint64 entire, quint64 thisLength, quint64 op) {
        AfcPacketHeader h;
        h.magic = magic;
        h.entireLength = entire;
        h.thisLength = thisLength;
        h.operation = op;
        return h.toBytes();
    };
    // A 16-byte payload after the 40-byte header, hence entire and this lengths of 56; bytes 8 and
    // 10 form 65537 in the second eight-byte little-endian word.
    QByteArray readCount(16, '\0');
    readCount[8] = 0x01;
    readCount[10] = 0x01; // 65537
    // Rows break one header rule each: bad magic, an entire length below the 40-byte header,
    // operation 16 with a this length covering only the header, and a read asking for 65537 bytes.
    QTest::newRow("magic") << header(1, 40, 40, 3) << "AFC: bad magic: connection closed";
    QTest::newRow("entire below 40") << header(AfcPacketHeader::kMagic, 39, 39, 3)
                                     << "AFC: bad lengths 39/39: connection closed";
    QTest::newRow("write this length 40")
        << header(AfcPacketHeader::kMagic, 48, 40, 16) << "AFC: bad this length 40 for operation 16: connection closed";
    QTest::newRow("read of 65537") << header(AfcPacketHeader::kMagic, 56, 56, 15) + readCount
                                   << "AFC: read of 65537 bytes: connection closed";
}

void TestSimulatedServices::afcHeaderViolationsCloseTheConnection()
{
    QFETCH(QByteArray, packet);
    QFETCH(QString, journal);
    // Deleting the journal keeps earlier rows' lines from satisfying this row's check.
    QFile::remove(folder() + "/journal.log");
    const int socket = start("com.apple.afc");
    QCOMPARE(mobiledevice_send(socket, packet.constData(), int(packet.size()), 1000), int(packet.size()));
    char byte = 0;
    SocketRecvEnd end;
    // The service closes without replying, so the one-byte read returns 0 with PeerClosed within 5
    // s.
    QCOMPARE(mobiledevice_recv(socket, &byte, 1, 5000, end), 0);
    QCOMPARE(end, SocketRecvEnd::PeerClosed);
    mobiledevice_close_socket(socket);
    QFile log(folder() + "/journal.log");
    QVERIFY(log.open(QIODevice::ReadOnly));
    // On failure the expected journal line is printed.
    QVERIFY2(log.readAll().contains(journal.toUtf8()), qPrintable(journal));
}

// Runs the tests under QCoreApplication; the moc include is needed because the Q_OBJECT class is
// declared in this .cpp file.
QTEST_GUILESS_MAIN(TestSimulatedServices)
#include "test_simulated_services.moc"
