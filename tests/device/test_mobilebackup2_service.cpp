/*
 * Runs the simulated backup service for device "backup2", calls the client against it and then
 * checks what the service received and did. init gives each test an empty journal and wire folder
 * and a faults file with wire recording on, and setFaults adds per-test faults under the service's
 * name. After a connection closes, serviceJournal waits for the service's end line and returns
 * that service's lines without their prefix. receivedRequests decodes the recorded incoming frames
 * with plistlib into JSON lines with sorted keys. Tests call serviceJournal before
 * receivedRequests so the service has finished with the connection before its frames are read.
 */
#include "CFType.h"
#include "CFValues.h"
#include "DeviceNotifications.h"
#include "DeviceReceiver.h"
#include "MobileBackup2.h"
#include "MobileDeviceLibraries.h"
#include "MobileDeviceSession.h"
#include "ServiceSocket.h"
#include "SimulatorFixture.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

using namespace cfvalues;

namespace {

} // namespace

// The simulated mobilebackup2 service driven through the client; what the client sent is read
// back from the wire log with python3 plistlib.
class TestMobileBackup2Service : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void requestsOnTheWire_data();
    void requestsOnTheWire();
    void backupRequests_data();
    void backupRequests();
    void hello_data();
    void hello();
    void cloudBackupFlipsTheLockdownValue();
    void cloudBackupRefused();
    void statusResponseIsJournalled();
    void cancelMidReadEndsTheServiceThread();

private:
    QString path(const QString& relative) const { return m_folder + "/" + relative; }
    QStringList serviceJournal() const;
    void setFaults(const CFType& faults);
    // The request dictionaries the service received, as JSON text through plistlib.
    QStringList receivedRequests() const;

    SimulatorFixture m_devices;
    QString m_folder;
    void* m_device = nullptr;
};

QStringList TestMobileBackup2Service::serviceJournal() const
{
    // The file is read again on every poll because the service appends to it while the test waits.
    const auto read = [&] {
        QFile file(path("journal.log"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts)
                                              : QStringList();
    };
    // Waits up to 5 seconds for the end line. On timeout the single entry "no end line" makes any
    // comparison on the result fail visibly.
    if (!QTest::qWaitFor([&] { return read().contains("com.apple.mobilebackup2: connection ended"); }, 5000))
        return {"no end line"};
    QStringList lines;
    for (const QString& line : read())
        if (line.startsWith("com.apple.mobilebackup2: "))
            lines.append(line.mid(25));
    return lines;
}

void TestMobileBackup2Service::setFaults(const CFType& faults)
{
    // RecordWire is written with every fault set, including the empty one from init, so each test
    // gets the wire files receivedRequests reads.
    const CFType root =
        dict({{"Services", dict({{"com.apple.mobilebackup2", faults}})}, {"RecordWire", CFType::fromBool(true)}});
    QFile file(path("faults.plist"));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QVERIFY(file.write(root.toPlistBytes(100)) > 0);
}

QStringList TestMobileBackup2Service::receivedRequests() const
{
    // Files are taken in sorted name order. A process message prints only its dictionary and any
    // other message prints whole, and sort_keys fixes the key order the expected strings rely on.
    const QString script =
        QStringLiteral("import glob,json,plistlib,sys\n"
                       "for f in sorted(glob.glob(sys.argv[1]+'/wire/com.apple.mobilebackup2-*-in.bplist')):\n"
                       "    m=plistlib.load(open(f,'rb'))\n"
                       "    if m[0]=='DLMessageProcessMessage': print(json.dumps(m[1],sort_keys=True))\n"
                       "    else: print(json.dumps(m))\n");
    QProcess p;
    p.start(testenv::python(), {"-c", script, m_folder});
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

void TestMobileBackup2Service::initTestCase()
{
    QVERIFY(m_devices.start({"backup2"}, 5));
    m_folder = m_devices.folder("backup2");
    m_device = m_devices.device("backup2");
}

void TestMobileBackup2Service::init()
{
    // Clearing the journal and wire folder and resetting the faults keeps one test's lines, frames
    // and faults out of the next.
    QFile::remove(path("journal.log"));
    QDir(path("wire")).removeRecursively();
    setFaults(CFType::newDictionary());
}

void TestMobileBackup2Service::requestsOnTheWire_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("source");
    QTest::addColumn<CFType>("options");
    QTest::addColumn<QString>("expected");
    const CFType password = dict({{"Password", str("s3cret")}});
    const CFType state = dict({{"CloudBackupState", CFType::fromBool(false)}});
    // The rows show the request rules. TargetIdentifier is always sent, while SourceIdentifier and
    // Options appear only when given. Unback and EnableCloudBackup copy Password or
    // CloudBackupState to the top level, while Restore keeps the password only in Options.
    QTest::newRow("no source, no options")
        << "Info" << QString() << CFType() << R"({"MessageName": "Info", "TargetIdentifier": "backup2"})";
    QTest::newRow("source and options")
        << "Info"
        << "other" << dict({{"Key", str("v")}})
        << R"({"MessageName": "Info", "Options": {"Key": "v"}, "SourceIdentifier": "other", "TargetIdentifier": "backup2"})";
    QTest::newRow("Unback copies the password")
        << "Unback"
        << "backup2" << password
        << R"({"MessageName": "Unback", "Options": {"Password": "s3cret"}, "Password": "s3cret", "SourceIdentifier": "backup2", "TargetIdentifier": "backup2"})";
    QTest::newRow("another request keeps it in the options")
        << "Restore" << QString() << password
        << R"({"MessageName": "Restore", "Options": {"Password": "s3cret"}, "TargetIdentifier": "backup2"})";
    QTest::newRow("EnableCloudBackup copies the state")
        << "EnableCloudBackup"
        << "backup2" << state
        << R"({"CloudBackupState": false, "MessageName": "EnableCloudBackup", "Options": {"CloudBackupState": false}, "SourceIdentifier": "backup2", "TargetIdentifier": "backup2"})";
}

void TestMobileBackup2Service::requestsOnTheWire()
{
    QFETCH(QString, name);
    QFETCH(QString, source);
    QFETCH(CFType, options);
    QFETCH(QString, expected);
    {
        SocketGuard guard;
        mobiledevice_backup2_start(m_device, guard.socket);
        const CFType sent = mobiledevice_backup2_send_request(guard.socket, name, "backup2", source, options);
        int code = -1;
        mobiledevice_backup2_recv_response(guard.socket, code, sent);
        QCOMPARE(code, 0);
    }
    // Called only to wait for the end line; the lines themselves are not checked here.
    serviceJournal();
    QCOMPARE(receivedRequests(), QStringList{expected});
}

void TestMobileBackup2Service::backupRequests_data()
{
    QTest::addColumn<bool>("full");
    QTest::addColumn<QString>("expected");
    // A full backup adds Options with ForceFullBackup true, while an incremental one sends no
    // Options at all.
    QTest::newRow("full")
        << true
        << R"({"MessageName": "Backup", "Options": {"ForceFullBackup": true}, "SourceIdentifier": "backup2", "TargetIdentifier": "backup2"})";
    QTest::newRow("incremental")
        << false << R"({"MessageName": "Backup", "SourceIdentifier": "backup2", "TargetIdentifier": "backup2"})";
}

void TestMobileBackup2Service::backupRequests()
{
    QFETCH(bool, full);
    QFETCH(QString, expected);
    {
        SocketGuard guard;
        mobiledevice_backup2_start(m_device, guard.socket);
        mobiledevice_backup2_request_backup(guard.socket, "backup2", full);
        CFType message;
        QString name;
        mobiledevice_backup2_recv_message(guard.socket, message, name);
        // The service answers the backup request with a process message.
        QCOMPARE(name, QString("DLMessageProcessMessage"));
    }
    QVERIFY(serviceJournal().contains("request Backup"));
    QCOMPARE(receivedRequests(), QStringList{expected});
}

void TestMobileBackup2Service::hello_data()
{
    QTest::addColumn<QList<double>>("versions");
    QTest::addColumn<CFType>("faults");
    QTest::addColumn<double>("chosen");
    QTest::addColumn<QString>("error");
    const CFType none = CFType::newDictionary();
    // With 2.0 and 2.1 offered, 2.1 comes back. Offering only 3.0 gives NO_COMMON_VERSION.
    QTest::newRow("2.0 and 2.1 give 2.1") << QList<double>{2.0, 2.1} << none << 2.1 << "no error";
    QTest::newRow("2.0 alone") << QList<double>{2.0} << none << 2.0 << "no error";
    QTest::newRow("nothing in common") << QList<double>{3.0} << none << 0.0
                                       << "mobiledevice_backup2_version_exchange: MOBILEBACKUP2_E_NO_COMMON_VERSION";
    // HelloErrorCode forces the reply's code: 9 gives REPLY_NOT_OK and 1 gives NO_COMMON_VERSION.
    // NoProtocolVersion drops the version, which gives 0.0 with no error.
    QTest::newRow("another error code") << QList<double>{2.0, 2.1} << dict({{"HelloErrorCode", CFType::fromInt(9)}})
                                        << 0.0 << "mobiledevice_backup2_version_exchange: MOBILEBACKUP2_E_REPLY_NOT_OK";
    QTest::newRow("error code 1 forced") << QList<double>{2.0, 2.1} << dict({{"HelloErrorCode", CFType::fromInt(1)}})
                                         << 0.0
                                         << "mobiledevice_backup2_version_exchange: MOBILEBACKUP2_E_NO_COMMON_VERSION";
    QTest::newRow("no ProtocolVersion") << QList<double>{2.0, 2.1}
                                        << dict({{"NoProtocolVersion", CFType::fromBool(true)}}) << 0.0 << "no error";
}

void TestMobileBackup2Service::hello()
{
    QFETCH(QList<double>, versions);
    QFETCH(CFType, faults);
    QFETCH(double, chosen);
    QFETCH(QString, error);
    setFaults(faults);
    double result = -1;
    {
        SocketGuard guard;
        mobiledevice_backup2_start(m_device, guard.socket);
        QCOMPARE(errorOf([&] {
                     result = mobiledevice_backup2_version_exchange(guard.socket, versions.constData(),
                                                                    qint8(versions.size()));
                 }),
                 error);
    }
    if (error == "no error")
        QCOMPARE(result, chosen);
    serviceJournal();
    const QStringList sent = receivedRequests();
    QCOMPARE(sent.size(), 1);
    // Only the start is compared because the version list differs between rows.
    QVERIFY2(sent.first().startsWith("{\"MessageName\": \"Hello\", \"SupportedProtocolVersions\": ["),
             qPrintable(sent.first()));
}

void TestMobileBackup2Service::cloudBackupFlipsTheLockdownValue()
{
    // Enabling and then disabling in turn shows the value moves both ways, and the second round
    // leaves it disabled.
    for (bool enable : {true, false}) {
        {
            SocketGuard guard;
            mobiledevice_backup2_start(m_device, guard.socket);
            mobiledevice_backup2_set_cloud_backup(guard.socket, "backup2", enable);
        }
        serviceJournal();
        const QList<CFType> values =
            mobiledevice_copy_values(m_device, {"CloudBackupEnabled"}, "com.apple.mobile.backup");
        QCOMPARE(values.size(), 1);
        QVERIFY(values.first().isBoolean());
        // The default is the opposite of the expected value, so a missing or non-boolean value
        // fails.
        QCOMPARE(values.first().toBool(!enable), enable);
        // The other values of the domain stay.
        QCOMPARE(sampledevice::plistlibValue(path("lockdown/com.apple.mobile.backup.plist"), "WillEncrypt"),
                 QByteArray("false"));
        // Removing the journal makes the next round wait for its own connection's end line, not
        // the one already written.
        QFile::remove(path("journal.log"));
    }
}

void TestMobileBackup2Service::cloudBackupRefused()
{
    setFaults(dict({{"CloudErrorCode", CFType::fromInt(31)}}));
    // The whole domain file is read before and after; a refused request must leave it unchanged.
    const QByteArray before = sampledevice::plistlibValue(path("lockdown/com.apple.mobile.backup.plist"), "");
    SocketGuard guard;
    mobiledevice_backup2_start(m_device, guard.socket);
    QCOMPARE(errorOf([&] { mobiledevice_backup2_set_cloud_backup(guard.socket, "backup2", true); }),
             QString("Set EnableCloudBackup error code: 31"));
    QCOMPARE(sampledevice::plistlibValue(path("lockdown/com.apple.mobile.backup.plist"), ""), before);
}

void TestMobileBackup2Service::statusResponseIsJournalled()
{
    {
        SocketGuard guard;
        mobiledevice_backup2_start(m_device, guard.socket);
        // Empty text and a null extra each go out as the placeholder, as the journal line and the
        // decoded frame below show.
        const CFType sent = mobiledevice_backup2_send_status_response(guard.socket, 0, QString(), CFType());
        int code = -1;
        mobiledevice_backup2_recv_response(guard.socket, code, sent);
        QCOMPARE(code, 0);
    }
    QVERIFY(serviceJournal().contains("status response 0 ___EmptyParameterString___"));
    QCOMPARE(
        receivedRequests(),
        QStringList{R"(["DLMessageStatusResponse", 0, "___EmptyParameterString___", "___EmptyParameterString___"])"});
}

void TestMobileBackup2Service::cancelMidReadEndsTheServiceThread()
{
    {
        // The client connects and closes without sending anything. The journal must then hold only
        // the end line, so the service ends its connection without logging any request.
        SocketGuard guard;
        mobiledevice_backup2_start(m_device, guard.socket);
    }
    QCOMPARE(serviceJournal(), QStringList{"connection ended"});
}

QTEST_GUILESS_MAIN(TestMobileBackup2Service)
#include "test_mobilebackup2_service.moc"
