/*
 * Tests the session layer against generated devices, where each folder built by sampledevice::make
 * injects one failure. Each device's journal.log records every library call with its result, so
 * the tests compare the exact sequence of connect, pair, validate, start session, stop session and
 * disconnect. initTestCase creates all the devices, subscribes once and maps each announced handle
 * to its UDID, which equals the folder name; every later slot looks handles up by that name.
 * Values read through the layer are compared with the same files read by plistlib. Error texts are
 * checked both as returned strings and as exception messages, together with
 * mobiledevice_markup_text_at.
 */
#include "CFType.h"
#include "DeviceNotifications.h"
#include "DeviceReceiver.h"
#include "MobileDeviceLibraries.h"
#include "MobileDeviceSession.h"
#include "SampleDevice.h"

#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace {

// Prefix of the error text for a failed connection step; the failing call and its code follow it,
// e.g. "AMDeviceConnect(-2147483643)".
const QString kTrust = QStringLiteral("Please restart your iPhone and computer to try again. If a prompt message pops "
                                      "out on your iPhone, please click \"Trust\".<br/><br/>Error code: ");
// Keys read in a single call by identityValuesMatchPlistlib; the values come back in this order.
const QStringList kIdentityKeys{"UniqueDeviceID",
                                "DeviceName",
                                "ProductVersion",
                                "ProductType",
                                "InternationalMobileEquipmentIdentity",
                                "SerialNumber",
                                "MobileSubscriberCountryCode"};

} // namespace

// Sessions, values and service start against generated devices of the stand-in, with the
// device's journal.log showing the order of the library calls and python3 plistlib as the
// independent reader of the device's files.
class TestDeviceSession : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void sessionSteps_data();
    void sessionSteps();
    void pairedDeviceIsNeverPairedAgain();
    void refusedServiceEndsTheSessionFirst_data();
    void refusedServiceEndsTheSessionFirst();
    void startedServiceSocketOutlivesTheSession();
    void identityValuesMatchPlistlib();
    void domainValuesMatchPlistlib();
    void keyAndDomainEdges();
    void emptyKeyListStillOpensAndEndsASession();
    void setValueWritesTheDomainFile();
    void setValueErrorIsReturned();
    void nullHandleFailsWithoutTheLibrary();
    void markupTextsFound_data();
    void markupTextsFound();

private:
    // An unknown name gives a null pointer, which the layer answers with the no-connection text.
    void* device(const QString& name) const { return m_handles.value(name); }
    QString folder(const QString& name) const { return m_root.filePath(name); }
    QStringList journal(const QString& name) const;
    void clearJournal(const QString& name) const;

    QTemporaryDir m_root;
    DeviceReceiver m_receiver;
    QHash<QString, void*> m_handles;
};

// Returns the recorded calls one per line, or an empty list when no journal exists.
QStringList TestDeviceSession::journal(const QString& name) const
{
    QFile file(folder(name) + "/journal.log");
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
}

// Called before each step, so the journal then holds only that step's calls.
void TestDeviceSession::clearJournal(const QString& name) const
{
    QFile::remove(folder(name) + "/journal.log");
}

void TestDeviceSession::initTestCase()
{
    QVERIFY(m_root.isValid());
    // Every injected failure uses this code, which as a signed 32-bit integer is -2147483643, the
    // number that appears in the texts and journals.
    const QString code = QStringLiteral("0x80000005");
    // Each device is named after the failure it injects. "pair" and "unpaired" start unpaired, so
    // the pair step runs. "service" refuses only com.apple.afc with the code.
    const QList<QPair<QString, QStringList>> devices{
        {"plain", {"--seed", "7"}},
        {"connect", {"--connect-error", code}},
        {"pair", {"--unpaired", "--pair-error", code}},
        {"validate", {"--validate-pairing-error", code}},
        {"session", {"--start-session-error", code}},
        {"unpaired", {"--unpaired"}},
        {"service", {"--start-service-error", "com.apple.afc=" + code}},
        {"setfails", {"--set-value-error", "-17"}},
    };
    for (const auto& d : devices) {
        QString error;
        QVERIFY2(
            !sampledevice::make(m_root.path(), d.first, QStringList{"--udid", d.first} + d.second, &error).isEmpty(),
            qPrintable(error));
    }
    qputenv("HC_SIMULATED_DEVICES", m_root.path().toLocal8Bit());
    _DeviceNotificationContext& context = mobiledevice_notification_context();
    context.set(&m_receiver, "iosDeviceConnected", "iosDeviceDisconnected");
    mobiledevice_subscribe(&context);
    // All eight folders must be announced before any handle is looked up.
    QTRY_COMPARE(m_receiver.arrived.size(), devices.size());
    for (void* handle : m_receiver.arrived) {
        const QString udid =
            CFType(HC_AMD_FUNCTION(AMDeviceCopyDeviceIdentifier)(static_cast<AMDeviceRef>(handle)), true).toString();
        m_handles.insert(udid, handle);
    }
    // Equal sizes show that every handle resolved to a distinct UDID.
    QCOMPARE(m_handles.size(), devices.size());
}

void TestDeviceSession::sessionSteps_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("textEnd");
    QTest::addColumn<QStringList>("calls");

    // 0x80000005 exceeds the int range, so as int it wraps to 0x80000005 − 2^32 = -2147483643.
    const int injected = int(0x80000005u);
    // Each row gives the device, the expected return, the end of the error text and the exact
    // journal. A failed connect is the only call, because there is nothing to close.
    QTest::newRow("connect fails, nothing to close")
        << "connect" << injected << "AMDeviceConnect(-2147483643)" << QStringList{"AMDeviceConnect() = -2147483643"};
    // Once connect succeeds, every failure is followed by a disconnect but no stop session,
    // because no session was started.
    QTest::newRow("pair fails, then disconnect")
        << "pair" << injected << "AMDevicePair(-2147483643)"
        << QStringList{"AMDeviceConnect() = 0", "AMDeviceIsPaired() = 0", "AMDevicePair() = -2147483643",
                       "AMDeviceDisconnect() = 0"};
    QTest::newRow("validation fails, then disconnect")
        << "validate" << injected << "AMDeviceValidatePairing(-2147483643)"
        << QStringList{"AMDeviceConnect() = 0", "AMDeviceIsPaired() = 1", "AMDeviceValidatePairing() = -2147483643",
                       "AMDeviceDisconnect() = 0"};
    QTest::newRow("session fails, then disconnect")
        << "session" << injected << "AMDeviceStartSession(-2147483643)"
        << QStringList{"AMDeviceConnect() = 0", "AMDeviceIsPaired() = 1", "AMDeviceValidatePairing() = 0",
                       "AMDeviceStartSession() = -2147483643", "AMDeviceDisconnect() = 0"};
    // Success leaves the session open; the test appends the stop-session and disconnect lines
    // after calling mobiledevice_end_session.
    QTest::newRow("unpaired device is paired before validation")
        << "unpaired" << 0 << QString()
        << QStringList{"AMDeviceConnect() = 0", "AMDeviceIsPaired() = 0", "AMDevicePair() = 0",
                       "AMDeviceValidatePairing() = 0", "AMDeviceStartSession() = 0"};
}

void TestDeviceSession::sessionSteps()
{
    QFETCH(QString, name);
    QFETCH(int, result);
    QFETCH(QString, textEnd);
    QFETCH(QStringList, calls);

    clearJournal(name);
    QString error;
    QCOMPARE(mobiledevice_connect_session(device(name), error), result);
    if (result != 0) {
        QCOMPARE(error, kTrust + textEnd);
        // 0 means the whole error counts as the layer's markup text from its first character.
        QCOMPARE(mobiledevice_markup_text_at(error), 0);
    } else {
        QVERIFY(error.isEmpty());
        mobiledevice_end_session(device(name));
        calls << "AMDeviceStopSession() = 0"
              << "AMDeviceDisconnect() = 0";
    }
    QCOMPARE(journal(name), calls);

    // The throwing operations carry the same text.
    if (result != 0) {
        try {
            // A throwing operation runs the same connection steps and its message equals the
            // returned error text.
            mobiledevice_copy_values(device(name), {"DeviceName"}, QString());
            QFAIL("no exception");
        } catch (const std::runtime_error& e) {
            QCOMPARE(QString::fromUtf8(e.what()), kTrust + textEnd);
        }
    }
}

void TestDeviceSession::pairedDeviceIsNeverPairedAgain()
{
    clearJournal("plain");
    QCOMPARE(mobiledevice_copy_device_identifier(device("plain")), QStringLiteral("plain"));
    const QStringList calls = journal("plain");
    QCOMPARE(calls.filter("AMDevicePair").size(), 0);
    // The journal shows that identifier copying makes a full connection, yet a paired device never
    // calls AMDevicePair.
    QCOMPARE(calls.first(), QStringLiteral("AMDeviceConnect() = 0"));
    QCOMPARE(calls.last(), QStringLiteral("AMDeviceDisconnect() = 0"));
}

void TestDeviceSession::refusedServiceEndsTheSessionFirst_data()
{
    QTest::addColumn<QString>("service");
    QTest::addColumn<QString>("codeText");
    // Two ways to be refused: the code injected for com.apple.afc, and an unknown service name
    // answered with kAMDUnknownServiceError.
    QTest::newRow("injected code") << "com.apple.afc"
                                   << "-2147483643";
    QTest::newRow("unknown service") << "com.example.none" << QString::number(int(kAMDUnknownServiceError));
}

void TestDeviceSession::refusedServiceEndsTheSessionFirst()
{
    QFETCH(QString, service);
    QFETCH(QString, codeText);
    clearJournal("service");
    int socket = -1;
    try {
        mobiledevice_start_service(device("service"), service.toUtf8().constData(), socket);
        QFAIL("no exception");
    } catch (const std::runtime_error& e) {
        // A refused service gets its own text, which quotes the service name and then the code
        // after "=".
        QCOMPARE(QString::fromUtf8(e.what()),
                 QStringLiteral("Please turn off Wifi Sync on iTunes to try again.<br/>To do this:  Launch iTunes "
                                "-&gt; Connect your device -&gt; Go Summary -&gt; Options -&gt; Uncheck Sync with "
                                "this device over Wi-Fi.<br/><br/>Error code: AMDeviceStartService(%1)=%2")
                     .arg(service, codeText));
        QCOMPARE(mobiledevice_markup_text_at(QString::fromUtf8(e.what())), 0);
    }
    // When the service is refused, the socket keeps its initial -1.
    QCOMPARE(socket, -1);
    const QStringList calls = journal("service");
    QVERIFY(calls.size() >= 3);
    // The last three calls fix the order: the failed start, then stop session, then disconnect,
    // all before the exception reaches the caller.
    QCOMPARE(calls.at(calls.size() - 3), QStringLiteral("AMDeviceStartService(%1) = %2").arg(service, codeText));
    QCOMPARE(calls.at(calls.size() - 2), QStringLiteral("AMDeviceStopSession() = 0"));
    QCOMPARE(calls.last(), QStringLiteral("AMDeviceDisconnect() = 0"));
}

void TestDeviceSession::startedServiceSocketOutlivesTheSession()
{
    int socket = -1;
    mobiledevice_start_service(device("service"), "hc.test.echo", socket);
    QVERIFY(socket >= 0);
    // The session is already closed when start_service returns, but the socket must still carry
    // data.
    QCOMPARE(journal("service").last(), QStringLiteral("AMDeviceDisconnect() = 0"));
    // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE, so a broken socket fails the check
    // instead of ending the process.
    QCOMPARE(::send(socket, "ping", 4, MSG_NOSIGNAL), ssize_t(4));
    char reply[4] = {};
    ssize_t got = 0;
    // recv may return fewer bytes than asked, so the loop accumulates until all four arrive; 0 or
    // -1 fails the check.
    while (got < 4) {
        const ssize_t n = ::recv(socket, reply + got, size_t(4 - got), 0);
        QVERIFY(n > 0);
        got += n;
    }
    QCOMPARE(QByteArray(reply, 4), QByteArray("ping"));
    ::close(socket);
}

void TestDeviceSession::identityValuesMatchPlistlib()
{
    const QList<CFType> values = mobiledevice_copy_values(device("plain"), kIdentityKeys, QString());
    QCOMPARE(values.size(), kIdentityKeys.size());
    const QJsonObject expected = sampledevice::plistlibObject(folder("plain") + "/lockdown/default.plist");
    for (int i = 0; i < kIdentityKeys.size(); ++i) {
        QVERIFY(values[i].isString());
        QVERIFY(!values[i].toString().isEmpty());
        QCOMPARE(values[i].toString(), expected.value(kIdentityKeys[i]).toString());
    }
    // The values come from the same CoreFoundation instance the program resolves.
    const auto stringTypeId = HC_CF_FUNCTION(CFStringGetTypeID);
    // The type ID matches CFStringGetTypeID as the program resolves it, so the values come from
    // the same CoreFoundation.
    QCOMPARE(values.first().typeId(), stringTypeId());
    QCOMPARE(values.first().toString(), QStringLiteral("plain"));
}

void TestDeviceSession::domainValuesMatchPlistlib()
{
    const QJsonObject backupFile =
        sampledevice::plistlibObject(folder("plain") + "/lockdown/com.apple.mobile.backup.plist");
    // The file holds exactly the two keys checked below.
    QCOMPARE(backupFile.size(), 2);
    // A null key with a domain reads the whole domain as one dictionary.
    const QList<CFType> backup = mobiledevice_copy_values(device("plain"), {QString()}, "com.apple.mobile.backup");
    QCOMPARE(backup.size(), 1);
    QVERIFY(backup[0].isDictionary());
    for (const char* key : {"CloudBackupEnabled", "WillEncrypt"}) {
        QVERIFY(CFType::value(backup[0], key).isBoolean());
        QCOMPARE(CFType::value(backup[0], key).toBool(true), backupFile.value(key).toBool(true));
    }

    const QJsonObject diskFile = sampledevice::plistlibObject(folder("plain") + "/lockdown/com.apple.disk_usage.plist");
    const QList<CFType> disk = mobiledevice_copy_values(device("plain"), {QString()}, "com.apple.disk_usage");
    QVERIFY(disk[0].isDictionary());
    for (const char* key : {"TotalDataCapacity", "AmountDataAvailable"}) {
        const qint64 value = CFType::value(disk[0], key).toLongLong(-1);
        // Values above 2^32 = 4294967296 show that 64-bit integers are read without truncation.
        QVERIFY2(value > (qint64(1) << 32), key);
        // The two sides use different fallbacks, -1 and -2, so a failed read on either side cannot
        // compare equal.
        QCOMPARE(value, diskFile.value(key).toInteger(-2));
    }
}

void TestDeviceSession::keyAndDomainEdges()
{
    const QList<CFType> three =
        mobiledevice_copy_values(device("plain"), {"DeviceName", "NoSuchKey", "SerialNumber"}, QString());
    QCOMPARE(three.size(), 3);
    QVERIFY(three[0].isString());
    // A missing key yields a null entry in its own slot without shifting the entries after it.
    QVERIFY(!three[1].ref());
    QVERIFY(three[2].isString());

    // A null key with a null domain returns the whole default lockdown file as a dictionary.
    const QList<CFType> whole = mobiledevice_copy_values(device("plain"), {QString()}, QString());
    QVERIFY(whole[0].isDictionary());
    QCOMPARE(CFType::value(whole[0], "UniqueDeviceID").toString(), QStringLiteral("plain"));

    // A wrong-kind value keeps its kind and reads as empty text; an unparsable domain file, or
    // one that is not a dictionary, reads as null.
    const auto writeDomain = [this](const char* domain, const QByteArray& content) {
        QFile file(folder("plain") + "/lockdown/" + domain + ".plist");
        return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
    };
    QVERIFY(writeDomain("com.example.kinds", "<plist version=\"1.0\"><dict><key>Name</key><integer>5</integer>"
                                             "</dict></plist>"));
    QVERIFY(writeDomain("com.example.garbled", "<plist version=\"1.0\"><dict><key>Name</key>"));
    QVERIFY(writeDomain("com.example.list", "<plist version=\"1.0\"><array><string>Name</string></array></plist>"));
    const QList<CFType> kinds = mobiledevice_copy_values(device("plain"), {"Name"}, "com.example.kinds");
    QVERIFY(kinds[0].isNumber());
    QCOMPARE(kinds[0].toString(), QString());
    for (const char* domain : {"com.example.garbled", "com.example.list"}) {
        // Both a single-key read and a whole-domain read give null for a truncated file and for a
        // file whose root is an array.
        QVERIFY2(!mobiledevice_copy_values(device("plain"), {"Name"}, domain)[0].ref(), domain);
        QVERIFY2(!mobiledevice_copy_values(device("plain"), {QString()}, domain)[0].ref(), domain);
    }

    // Missing domain, and domains that would leave the lockdown folder, read as null.
    for (const QString& domain : {QStringLiteral("com.example.missing"), QStringLiteral("../faults"),
                                  QStringLiteral(".hidden"), QStringLiteral("a/b")}) {
        const QList<CFType> none = mobiledevice_copy_values(device("plain"), {QString()}, domain);
        QVERIFY2(!none[0].ref(), qPrintable(domain));
    }
}

void TestDeviceSession::emptyKeyListStillOpensAndEndsASession()
{
    clearJournal("plain");
    // An empty key list returns an empty list, yet the journal shows a session opened and closed
    // with no value read.
    QVERIFY(mobiledevice_copy_values(device("plain"), {}, "com.apple.disk_usage").isEmpty());
    const QStringList calls = journal("plain");
    QVERIFY(calls.contains("AMDeviceStartSession() = 0"));
    QCOMPARE(calls.filter("AMDeviceCopyValue").size(), 0);
    QCOMPARE(calls.mid(calls.size() - 2), (QStringList{"AMDeviceStopSession() = 0", "AMDeviceDisconnect() = 0"}));
}

void TestDeviceSession::setValueWritesTheDomainFile()
{
    CFType value = CFType::newDictionary();
    value.setValue(CFType::fromString("DisableTethered"), CFType::fromBool(false));
    // 0 is success; the dictionary is stored under "Contacts", so the file reads {"Contacts":
    // {"DisableTethered": false}}.
    QCOMPARE(mobiledevice_set_value(device("plain"), "com.apple.mobile.tethered_sync", "Contacts", value), 0);
    const QString file = folder("plain") + "/lockdown/com.apple.mobile.tethered_sync.plist";
    QCOMPARE(sampledevice::plistlibValue(file, QString()), QByteArray("{\"Contacts\": {\"DisableTethered\": false}}"));
    // A second key keeps the first; no temporary file stays behind.
    QCOMPARE(mobiledevice_set_value(device("plain"), "com.apple.mobile.tethered_sync", "Notes", value), 0);
    QCOMPARE(sampledevice::plistlibValue(file, QString()),
             QByteArray("{\"Contacts\": {\"DisableTethered\": false}, \"Notes\": {\"DisableTethered\": false}}"));
    // QDir::Hidden is included, so a leftover dot-named file ending in .tmp would still be
    // counted.
    QCOMPARE(QDir(folder("plain") + "/lockdown").entryList(QDir::Files | QDir::Hidden).filter(".tmp").size(), 0);
    // Read back through the library as well.
    const QList<CFType> back =
        mobiledevice_copy_values(device("plain"), {"Contacts"}, "com.apple.mobile.tethered_sync");
    QVERIFY(back[0].isDictionary());
    QCOMPARE(CFType::value(back[0], "DisableTethered").toBool(true), false);
}

void TestDeviceSession::setValueErrorIsReturned()
{
    // The injected -17 is returned unchanged, no domain file is written, and the session still
    // ends with a disconnect.
    QCOMPARE(mobiledevice_set_value(device("setfails"), "com.apple.mobile.tethered_sync", "Contacts",
                                    CFType::fromBool(true)),
             -17);
    QVERIFY(!QFile::exists(folder("setfails") + "/lockdown/com.apple.mobile.tethered_sync.plist"));
    const QStringList calls = journal("setfails");
    QCOMPARE(calls.last(), QStringLiteral("AMDeviceDisconnect() = 0"));
}

void TestDeviceSession::nullHandleFailsWithoutTheLibrary()
{
    const QString text = QStringLiteral("No device connection.");
    QString error;
    // A null handle is refused with kMobileDeviceNoConnection and a fixed text, without calling
    // the library.
    QCOMPARE(mobiledevice_connect_session(nullptr, error), kMobileDeviceNoConnection);
    QCOMPARE(error, text);
    // Ending a session on a null handle must simply return.
    mobiledevice_end_session(nullptr);
    int socket = -1;
    // Each operation on a null handle must throw runtime_error carrying exactly the no-connection
    // text.
    const auto expectText = [&](auto call) {
        try {
            call();
            QFAIL("no exception");
        } catch (const std::runtime_error& e) {
            QCOMPARE(QString::fromUtf8(e.what()), text);
        }
    };
    expectText([&] { mobiledevice_start_service(nullptr, "com.apple.afc", socket); });
    expectText([&] { mobiledevice_copy_values(nullptr, {"DeviceName"}, QString()); });
    expectText([&] { mobiledevice_set_value(nullptr, "d", "k", CFType::fromBool(true)); });
    expectText([&] { mobiledevice_copy_device_identifier(nullptr); });
    QCOMPARE(socket, -1);

    // A pointer the library never gave out is refused by the library, never dereferenced.
    int notAHandle = 0;
    QCOMPARE(mobiledevice_connect_session(&notAHandle, error), int(kAMDInvalidHandleError));
}

// Only the layer's own texts with markup, at the end of a text, count as markup for the error box.
void TestDeviceSession::markupTextsFound_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("at");
    const QString service = QStringLiteral(
        "Please turn off Wifi Sync on iTunes to try again.<br/>To do this:  Launch iTunes -&gt; Connect your device "
        "-&gt; Go Summary -&gt; Options -&gt; Uncheck Sync with this device over Wi-Fi.<br/><br/>Error code: "
        "AMDeviceStartService(%1)=%2");
    // -1 means no markup text was found; 0 or more is the position where the layer's text begins.
    QTest::newRow("no connection") << mobiledevice_no_connection_text() << -1;
    QTest::newRow("framing error quoting a message")
        << "mobiledevice_sendmsg(msg) error.\n<plist version=\"1.0\"><dict/></plist>" << -1;
    // 17 is the length of "copy a&b failed: ", where the trust text begins; the worker's own '&'
    // lies before that position.
    QTest::newRow("trust text after a worker's words") << "copy a&b failed: " + kTrust + "AMDeviceConnect(-1)" << 17;
    // "create bookmarks DB error. " is 27 characters, so the service text starts at 27.
    QTest::newRow("service text after a worker's words")
        << "create bookmarks DB error. " + service.arg(QStringLiteral("com.apple.mobilesync"), QStringLiteral("-3"))
        << 27;
    // Anything after the code means the text no longer ends with the layer's text, so it is not
    // found.
    QTest::newRow("trust text with more after it") << kTrust + "AMDeviceConnect(-1)<img src=\"x\"/>" << -1;
    QTest::newRow("trust text of another call") << kTrust + "AMDeviceOther(-1)" << -1;
    // 99999999999 is outside the 32-bit range, so the layer could not have written it as a code.
    QTest::newRow("trust text, code out of range") << kTrust + "AMDeviceConnect(99999999999)" << -1;
    // Markup inside the service name means the text is not only the layer's own markup.
    QTest::newRow("service name with markup") << service.arg(QStringLiteral("<b>x</b>"), QStringLiteral("-1")) << -1;
    // Changing a single word of the fixed wording is enough for the text not to match.
    QTest::newRow("service text, other wording") << QString(service)
                                                        .replace(QStringLiteral("Wifi"), QStringLiteral("WiFi"))
                                                        .arg(QStringLiteral("com.apple.afc"), QStringLiteral("-1"))
                                                 << -1;
}

void TestDeviceSession::markupTextsFound()
{
    QFETCH(QString, text);
    QFETCH(int, at);
    QCOMPARE(mobiledevice_markup_text_at(text), qsizetype(at));
}

QTEST_GUILESS_MAIN(TestDeviceSession)
#include "test_device_session.moc"
