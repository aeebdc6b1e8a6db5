/*
 * Drives the backup client functions over a socket pair in which the test plays the device. Each
 * test first writes the device's reply frame, then calls the client function, then reads back the
 * frame the client sent and compares it as XML. response builds the device's reply by adding
 * MessageName Response to a dictionary and wrapping it with process. sentDictionary unwraps the
 * client's frame. initTestCase loads the CF library first and fails the run if it cannot.
 */
#include "CFType.h"
#include "CFValues.h"
#include "MobileBackup2.h"
#include "MobileDeviceLibraries.h"
#include "WirePeer.h"

#include <QTest>

#include <functional>

using namespace cfvalues;

namespace {

CFType process(const CFType& dictionary)
{
    // A process message is a two-element array: the name DLMessageProcessMessage, then the
    // dictionary.
    CFType a = CFType::newArray();
    a.append(str("DLMessageProcessMessage")).append(dictionary);
    return a;
}

CFType response(const QList<QPair<QString, CFType>>& items)
{
    CFType d = dict(items);
    d.setValue(str("MessageName"), str("Response"));
    return process(d);
}

// The dictionary of the process message the client sent; it must be binary.
CFType sentDictionary(int peer)
{
    const QByteArray body = wirepeer::readFrame(peer);
    // Returns a null value when the frame is not a binary plist or is not a process message, so a
    // wrongly formed send fails the comparisons that follow.
    if (!body.startsWith("bplist00"))
        return CFType();
    const CFType message = CFType::fromPlistData(body);
    if (CFType::arrayValue(message, 0).toString() != "DLMessageProcessMessage")
        return CFType();
    return CFType::deepCopy(CFType::arrayValue(message, 1));
}

} // namespace

// The device backup client against a peer the test drives by hand.
class TestMobileBackup2Client : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void helloSendsVersionsAndReadsTheChoice_data();
    void helloSendsVersionsAndReadsTheChoice();
    void helloWithNoVersionsSendsAnEmptyList();
    void replyThatIsNoResponseFails();
    void cloudBackupRefusalGivesItsCode();
    void statusResponseForm_data();
    void statusResponseForm();
};

void TestMobileBackup2Client::initTestCase()
{
    QString error;
    QVERIFY2(mobiledevice_load_cf(error), qPrintable(error));
}

void TestMobileBackup2Client::helloSendsVersionsAndReadsTheChoice_data()
{
    QTest::addColumn<CFType>("reply");
    QTest::addColumn<double>("version");
    QTest::addColumn<QString>("error");
    // The rows pin the reply handling. A chosen version comes back as given, and a reply without
    // ProtocolVersion gives 0.0 with no error. A missing ErrorCode counts as success. Code 1 means
    // no common version, and any other nonzero code is REPLY_NOT_OK even when a version is
    // present.
    QTest::newRow("2.1 chosen") << response({{"ErrorCode", CFType::fromInt(0)},
                                             {"ProtocolVersion", CFType::fromDouble(2.1)}})
                                << 2.1 << "no error";
    QTest::newRow("no version named") << response({{"ErrorCode", CFType::fromInt(0)}}) << 0.0 << "no error";
    QTest::newRow("no error code at all")
        << response({{"ProtocolVersion", CFType::fromDouble(2.0)}}) << 2.0 << "no error";
    QTest::newRow("error code 1") << response({{"ErrorCode", CFType::fromInt(1)}}) << 0.0
                                  << "mobiledevice_backup2_version_exchange: MOBILEBACKUP2_E_NO_COMMON_VERSION";
    QTest::newRow("another error code") << response({{"ErrorCode", CFType::fromInt(-3)},
                                                     {"ProtocolVersion", CFType::fromDouble(2.1)}})
                                        << 0.0 << "mobiledevice_backup2_version_exchange: MOBILEBACKUP2_E_REPLY_NOT_OK";
}

void TestMobileBackup2Client::helloSendsVersionsAndReadsTheChoice()
{
    QFETCH(CFType, reply);
    QFETCH(double, version);
    QFETCH(QString, error);
    wirepeer::Pair pair;
    // The reply is queued before the call because the client reads it right after sending Hello
    // over the same pair.
    QVERIFY(wirepeer::writeFrame(pair.peer, reply, true));
    const double versions[] = {2.0, 2.1};
    // Starting at -1 makes an unset result fail the comparison on the success rows.
    double chosen = -1;
    QCOMPARE(errorOf([&] { chosen = mobiledevice_backup2_version_exchange(pair.client, versions, 2); }), error);
    if (error == "no error")
        QCOMPARE(chosen, version);
    CFType supported = CFType::newArray();
    supported.append(CFType::fromDouble(2.0)).append(CFType::fromDouble(2.1));
    // Whatever the reply, the client must have sent Hello listing both versions in the order
    // given, 2.0 then 2.1.
    QCOMPARE(xml(sentDictionary(pair.peer)),
             xml(dict({{"SupportedProtocolVersions", supported}, {"MessageName", str("Hello")}})));
}

void TestMobileBackup2Client::helloWithNoVersionsSendsAnEmptyList()
{
    wirepeer::Pair pair;
    QVERIFY(wirepeer::writeFrame(pair.peer, response({{"ErrorCode", CFType::fromInt(1)}})));
    const double versions[] = {2.0};
    // A negative count must produce an empty version list; the error from the reply is not checked
    // here.
    errorOf([&] { mobiledevice_backup2_version_exchange(pair.client, versions, -1); });
    QCOMPARE(CFType::value(sentDictionary(pair.peer), "SupportedProtocolVersions").arrayCount(), 0);
}

void TestMobileBackup2Client::replyThatIsNoResponseFails()
{
    wirepeer::Pair pair;
    const CFType other = process(dict({{"MessageName", str("DownloadFiles")}}));
    QVERIFY(wirepeer::writeFrame(pair.peer, other, true));
    int code = -1;
    // A message whose MessageName is not Response fails, and the error text ends with the XML of
    // the message that arrived.
    QCOMPARE(errorOf([&] { mobiledevice_backup2_recv_response(pair.client, code, CFType()); }),
             "Did not receive a message(\"Message Name\" is \"Response\").\n" + xml(other));
}

void TestMobileBackup2Client::cloudBackupRefusalGivesItsCode()
{
    wirepeer::Pair pair;
    QVERIFY(wirepeer::writeFrame(pair.peer, response({{"ErrorCode", CFType::fromInt(205)}}), true));
    // The refusal code 205 from the reply must appear in the error text.
    QCOMPARE(errorOf([&] { mobiledevice_backup2_set_cloud_backup(pair.client, "udid", true); }),
             QString("Set EnableCloudBackup error code: 205"));
    const CFType request = sentDictionary(pair.peer);
    QCOMPARE(CFType::value(request, "MessageName").toString(), QString("EnableCloudBackup"));
    // CloudBackupState must be set both at the top level and inside Options; the false default
    // makes a missing key fail.
    QCOMPARE(CFType::value(request, "CloudBackupState").toBool(false), true);
    QCOMPARE(CFType::value(CFType::value(request, "Options"), "CloudBackupState").toBool(false), true);
}

void TestMobileBackup2Client::statusResponseForm_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<CFType>("extra");
    QTest::addColumn<QString>("expectedText");
    // An empty text goes out as the ___EmptyParameterString___ placeholder.
    QTest::newRow("empty text, no extra") << QString() << CFType() << "___EmptyParameterString___";
    QTest::newRow("text and extra") << "Done" << dict({{"k", str("v")}}) << "Done";
}

void TestMobileBackup2Client::statusResponseForm()
{
    QFETCH(QString, text);
    QFETCH(CFType, extra);
    QFETCH(QString, expectedText);
    wirepeer::Pair pair;
    // The status response is a four-element array of name, code, text and extra. What the function
    // returns must equal what went on the wire.
    const CFType sent = mobiledevice_backup2_send_status_response(pair.client, -7, text, extra);
    const QByteArray body = wirepeer::readFrame(pair.peer);
    QVERIFY(body.startsWith("bplist00"));
    CFType expected = CFType::newArray();
    expected.append(str("DLMessageStatusResponse")).append(CFType::fromInt(-7)).append(str(expectedText));
    // A null extra is also replaced by the placeholder.
    expected.append(extra.ref() ? extra : str("___EmptyParameterString___"));
    QCOMPARE(xml(CFType::fromPlistData(body)), xml(expected));
    QCOMPARE(xml(sent), xml(expected));
}

QTEST_GUILESS_MAIN(TestMobileBackup2Client)
#include "test_mobilebackup2_client.moc"
