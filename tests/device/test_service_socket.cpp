/*
 * Tests the service socket layer against a peer the test drives by hand, through wirepeer::Pair's
 * client and peer descriptors. The layer covers length-prefixed plist framing in
 * mobiledevice_sendmsg and mobiledevice_recmsg, raw send and recv with their end reasons, the
 * DeviceLink version handshake and DL message checks, and the file_relay request. Each frame is a
 * four-byte big-endian length followed by the plist body. Failures surface as exceptions whose
 * text errorOf returns, or "no error". When a last message is passed, its XML is appended to the
 * error text after a newline, cut at 800 characters. ScopedServiceTimeoutsForTest shortens the
 * waits within a test's scope.
 */
#include "CFType.h"
#include "CFValues.h"
#include "DeviceLink.h"
#include "FileRelay.h"
#include "MobileDeviceLibraries.h"
#include "ServiceSocket.h"
#include "ServiceTimeouts.h"
#include "WirePeer.h"

#include <QElapsedTimer>
#include <QTest>

#include <fcntl.h>
#include <sys/resource.h>

#include <functional>
#include <thread>

// CFType is registered as a metatype so relayRequest_data can hold replies in a data column.
Q_DECLARE_METATYPE(CFType)

using namespace cfvalues;

namespace {

// The text of the exception the call throws, or "no error".
} // namespace

// The socket layer, framing, DeviceLink and the file_relay request against a hand-driven peer.
class TestServiceSocket : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void frameOf300Bytes();
    void shortFrames_data();
    void shortFrames();
    void excerptIsCutAt800Characters();
    void slowSegmentsAreReassembled();
    void oversizedLengthFailsAtOnce_data();
    void oversizedLengthFailsAtOnce();
    void emptyOrGarbageBodyGivesNull();
    void receiveTellsWhyItStopped();
    void sendToClosedPeerIsAnError();
    void partialSendIsCompleted();
    void worksAboveDescriptor1024();
    void handshakeReadyAtOnce();
    void handshakeWithVersionExchange();
    void handshakeRefused();
    void deviceLinkMessages();
    void relayRequest_data();
    void relayRequest();
};

void TestServiceSocket::initTestCase()
{
    QString error;
    QVERIFY2(mobiledevice_load_cf(error), qPrintable(error));
    // These are the default waits. The oversized-length test later measures its elapsed time
    // against normalMs.
    QCOMPARE(ServiceTimeouts::normalMs(), 60000);
    QCOMPARE(ServiceTimeouts::longMs(), 3600000);
}

void TestServiceSocket::frameOf300Bytes()
{
    // base is the XML size with an empty string. Padding with 300 - base ASCII characters, one
    // byte each, makes the XML body exactly 300 bytes.
    const int base = int(dict({{"k", str(QString())}}).toPlistBytes(100).size());
    const CFType message = dict({{"k", str(QString(300 - base, QLatin1Char('x')))}});
    QCOMPARE(message.toPlistBytes(100).size(), 300);
    wirepeer::Pair pair;
    mobiledevice_sendmsg(pair.client, message, false, 1000);
    // 304 bytes is the 4-byte length header plus the 300-byte body.
    const QByteArray wire = wirepeer::readExactly(pair.peer, 304);
    // The header is 300 written big-endian.
    QCOMPARE(wire.left(4), QByteArray::fromHex("0000012C"));
    QCOMPARE(wire.mid(4), message.toPlistBytes(100));
}

void TestServiceSocket::shortFrames_data()
{
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<bool>("close");
    QTest::addColumn<QString>("text");
    // Here the header promises 16 bytes and the peer closes, so the body read gets 0 bytes. In the
    // next row only 2 of the 4 header bytes arrive. In the row after, 3 of the 16 body bytes
    // arrive and then nothing more.
    QTest::newRow("header then close") << QByteArray::fromHex("00000010") << true
                                       << "mobiledevice_recmsg(msg) error, received length: 0.";
    QTest::newRow("two bytes then silence")
        << QByteArray::fromHex("0000") << false << "mobiledevice_recmsg(msg-length) error, received length: 2.";
    QTest::newRow("part of the body then silence")
        << QByteArray::fromHex("00000010414243") << false << "mobiledevice_recmsg(msg) error, received length: 3.";
}

void TestServiceSocket::shortFrames()
{
    QFETCH(QByteArray, sent);
    QFETCH(bool, close);
    QFETCH(QString, text);
    // Shorter waits make the rows that go silent fail within a fraction of a second.
    ScopedServiceTimeoutsForTest waits(200, 300);
    wirepeer::Pair pair;
    QVERIFY(wirepeer::writeAll(pair.peer, sent));
    if (close)
        pair.closePeer();
    const CFType last = dict({{"Command", str("Hello")}});
    // The expected text is the error line, a newline, then the XML of the last message.
    const QString expected = text + "\n" + QString::fromUtf8(last.toPlistBytes(100));
    QCOMPARE(errorOf([&] { mobiledevice_recmsg(pair.client, last, ServiceTimeouts::normalMs()); }), expected);
    // Without a last message nothing is appended.
    wirepeer::Pair again;
    QVERIFY(wirepeer::writeAll(again.peer, sent));
    if (close)
        again.closePeer();
    QCOMPARE(errorOf([&] { mobiledevice_recmsg(again.client, CFType(), ServiceTimeouts::normalMs()); }), text);
}

void TestServiceSocket::excerptIsCutAt800Characters()
{
    ScopedServiceTimeoutsForTest waits(100, 100);
    wirepeer::Pair pair;
    // With the peer closed, the header read gets 0 bytes at once.
    pair.closePeer();
    // There are 5000 accented characters, two UTF-8 bytes each, so the excerpt must be cut. It is
    // cut at 800 characters of the decoded text, not 800 bytes.
    const CFType last = dict({{"Big", str(QString(5000, QChar(0x00e9)))}});
    const QString text = errorOf([&] { mobiledevice_recmsg(pair.client, last, 100); });
    const QString head = QStringLiteral("mobiledevice_recmsg(msg-length) error, received length: 0.\n");
    QVERIFY(text.startsWith(head));
    QCOMPARE(text.mid(head.size()), QString::fromUtf8(last.toPlistBytes(100)).left(800));
    QCOMPARE(text.size() - head.size(), 800);
}

void TestServiceSocket::slowSegmentsAreReassembled()
{
    // Each gap is far inside the wait (a busy machine may stretch it), all of them together are
    // longer than the wait, which the elapsed time shows: load only makes it longer.
    const int wait = 3000;
    ScopedServiceTimeoutsForTest waits(wait, wait);
    const CFType message = dict({{"Payload", str(QString(2000, QLatin1Char('p')))}});
    // The frame adds the length header to the binary body.
    const QByteArray bytes = wirepeer::frame(message.toPlistBytes(200));
    wirepeer::Pair pair;
    std::thread writer([&] {
        // The step splits the frame into about ten segments. Their 400 ms gaps add up to roughly
        // 4000 ms, more than the 3000 ms wait, while each gap stays far below it.
        const int step = int(bytes.size() / 10) + 1;
        for (int at = 0; at < bytes.size(); at += step) {
            wirepeer::writeAll(pair.peer, bytes.mid(at, step));
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
        }
    });
    CFType received;
    QElapsedTimer timer;
    timer.start();
    const QString error = errorOf([&] { received = mobiledevice_recmsg(pair.client, CFType(), wait); });
    const qint64 elapsed = timer.elapsed();
    writer.join();
    QCOMPARE(error, QStringLiteral("no error"));
    QCOMPARE(CFType::value(received, "Payload").toString(), QString(2000, QLatin1Char('p')));
    // Finishing after more than the wait shows that the wait applies between segments, not to the
    // whole message.
    QVERIFY2(elapsed > wait, qPrintable(QString::number(elapsed)));
}

void TestServiceSocket::oversizedLengthFailsAtOnce_data()
{
    QTest::addColumn<QByteArray>("header");
    // These rows cover the largest positive length, one past the cap, and a length with the top
    // bit set, which reads as negative if taken as signed.
    QTest::newRow("0x7FFFFFFF") << QByteArray::fromHex("7FFFFFFF");
    QTest::newRow("cap plus one") << QByteArray::fromHex("10000001");
    QTest::newRow("negative") << QByteArray::fromHex("80000000");
}

void TestServiceSocket::oversizedLengthFailsAtOnce()
{
    QFETCH(QByteArray, header);
    wirepeer::Pair pair;
    // Only 64 body bytes follow, far fewer than announced. The failure must therefore come from
    // checking the header, not from waiting out the body.
    QVERIFY(wirepeer::writeAll(pair.peer, header + QByteArray(64, 'z')));
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(errorOf([&] { mobiledevice_recmsg(pair.client, CFType(), ServiceTimeouts::normalMs()); }),
             QStringLiteral("mobiledevice_recmsg(msg) error, received length: 0."));
    // Well short of the wait it would otherwise sit out.
    QVERIFY(timer.elapsed() < ServiceTimeouts::normalMs() / 2);
}

void TestServiceSocket::emptyOrGarbageBodyGivesNull()
{
    wirepeer::Pair pair;
    // An empty body, a body that is not a plist, then a valid binary array, queued in that order.
    QVERIFY(wirepeer::writeAll(pair.peer, wirepeer::frame(QByteArray())));
    QVERIFY(wirepeer::writeAll(pair.peer, wirepeer::frame("not a property list <<")));
    QVERIFY(wirepeer::writeAll(pair.peer, wirepeer::frame(names({"after"}).toPlistBytes(200))));
    // The empty and the garbage bodies both give a null CFType, without throwing.
    QVERIFY(!mobiledevice_recmsg(pair.client, CFType(), 1000).ref());
    QVERIFY(!mobiledevice_recmsg(pair.client, CFType(), 1000).ref());
    // The stream stays in step after both.
    QCOMPARE(CFType::arrayValue(mobiledevice_recmsg(pair.client, CFType(), 1000), 0).toString(), QString("after"));
}

void TestServiceSocket::receiveTellsWhyItStopped()
{
    char buffer[16];
    SocketRecvEnd end;
    wirepeer::Pair pair;
    QVERIFY(wirepeer::writeAll(pair.peer, "0123456789"));
    // Asking for 4 of the 10 sent bytes fills the buffer. Asking for 16 gets the remaining 6 and
    // then times out after 200 ms. After the close, the result is 0 with PeerClosed.
    QCOMPARE(mobiledevice_recv(pair.client, buffer, 4, 200, end), 4);
    QCOMPARE(end, SocketRecvEnd::Full);
    QCOMPARE(mobiledevice_recv(pair.client, buffer, 16, 200, end), 6);
    QCOMPARE(end, SocketRecvEnd::TimedOut);
    pair.closePeer();
    QCOMPARE(mobiledevice_recv(pair.client, buffer, 16, 200, end), 0);
    QCOMPARE(end, SocketRecvEnd::PeerClosed);
}

void TestServiceSocket::sendToClosedPeerIsAnError()
{
    wirepeer::Pair pair;
    pair.closePeer();
    const QByteArray bytes(100000, 'b');
    // With the default SIGPIPE action a plain send would end this process here.
    QCOMPARE(mobiledevice_send(pair.client, bytes.constData(), int(bytes.size()), 1000), 0);
    QCOMPARE(errorOf([&] { mobiledevice_sendmsg(pair.client, names({"x"}), true, 1000); }),
             QStringLiteral("mobiledevice_sendmsg(msg-length) error.\n") +
                 QString::fromUtf8(names({"x"}).toPlistBytes(100)));
}

void TestServiceSocket::partialSendIsCompleted()
{
    wirepeer::Pair pair;
    // Shrinking both buffers to 4096 bytes means the 3 MiB send cannot complete in one system
    // call, so mobiledevice_send has to carry on after partial writes.
    const int small = 4096;
    ::setsockopt(pair.client, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    ::setsockopt(pair.peer, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    QByteArray bytes(3 * 1024 * 1024, '\0');
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 7 + i / 251);
    QByteArray received;
    std::thread reader([&] {
        // The reader takes 64 KiB at a time, 48 pieces for 3 MiB. It stops on an empty read, and
        // sleeps 1 ms between reads to keep the sender's buffer filling up.
        while (received.size() < bytes.size()) {
            const QByteArray part = wirepeer::readExactly(pair.peer, 65536, 20000);
            if (part.isEmpty())
                break;
            received += part;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    const int sent = mobiledevice_send(pair.client, bytes.constData(), int(bytes.size()), 20000);
    reader.join();
    QCOMPARE(sent, int(bytes.size()));
    QVERIFY(received == bytes);
}

void TestServiceSocket::worksAboveDescriptor1024()
{
    rlimit limit{};
    QCOMPARE(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    // The test skips only when the hard limit is finite and below 1100.
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < 1100)
        QSKIP("the hard descriptor limit is below 1100");
    const rlimit saved = limit;
    // Raising the soft limit to 1100 makes descriptors 1030 and 1040 available. The saved limits
    // are restored at the end.
    limit.rlim_cur = 1100;
    QCOMPARE(::setrlimit(RLIMIT_NOFILE, &limit), 0);
    // Move both ends above 1024, where select could not watch them.
    wirepeer::Pair pair;
    // F_DUPFD_CLOEXEC returns the lowest free descriptor at or above the given number.
    const int client = ::fcntl(pair.client, F_DUPFD_CLOEXEC, 1030);
    const int peer = ::fcntl(pair.peer, F_DUPFD_CLOEXEC, 1040);
    QVERIFY(client >= 1024 && peer >= 1024);
    const CFType message = dict({{"Hello", str("far")}});
    mobiledevice_sendmsg(client, message, true, 1000);
    // The peer echoes the client's frame back unchanged, so the receive below gets the same
    // dictionary.
    QVERIFY(wirepeer::writeAll(peer, wirepeer::frame(wirepeer::readFrame(peer))));
    const CFType back = mobiledevice_recmsg(client, message, 1000);
    QCOMPARE(CFType::value(back, "Hello").toString(), QString("far"));
    ::close(client);
    ::close(peer);
    ::setrlimit(RLIMIT_NOFILE, &saved);
}

void TestServiceSocket::handshakeReadyAtOnce()
{
    wirepeer::Pair pair;
    QVERIFY(wirepeer::writeFrame(pair.peer, names({"DLMessageDeviceReady"}), true));
    // When the device is ready at once, the exchange ends without writing anything, which quiet()
    // checks on the peer side.
    mobiledevice_link_version_exchange(pair.client);
    QVERIFY(wirepeer::quiet(pair.peer));
}

void TestServiceSocket::handshakeWithVersionExchange()
{
    wirepeer::Pair pair;
    CFType exchange = names({"DLMessageVersionExchange"});
    // A version exchange carrying 300 and 0 must be answered with DLVersionsOk, after which
    // DeviceReady completes the handshake.
    exchange.append(CFType::fromInt(300)).append(CFType::fromInt(0));
    QVERIFY(wirepeer::writeFrame(pair.peer, exchange, true));
    QVERIFY(wirepeer::writeFrame(pair.peer, names({"DLMessageDeviceReady"}), true));
    mobiledevice_link_version_exchange(pair.client);
    QCOMPARE(wirepeer::readFrame(pair.peer), names({"DLMessageVersionExchange", "DLVersionsOk"}).toPlistBytes(100));
}

void TestServiceSocket::handshakeRefused()
{
    wirepeer::Pair pair;
    QVERIFY(wirepeer::writeFrame(pair.peer, names({"DLMessageVersionExchange"})));
    const CFType answer = names({"DLMessagePing", "not ready"});
    QVERIFY(wirepeer::writeFrame(pair.peer, answer));
    // An answer that is not DeviceReady throws, and the error text carries the XML of the
    // offending answer.
    QCOMPARE(errorOf([&] { mobiledevice_link_version_exchange(pair.client); }),
             "invalid feedback after send DLMessageVersionExchange.\n" + QString::fromUtf8(answer.toPlistBytes(100)));
}

void TestServiceSocket::deviceLinkMessages()
{
    wirepeer::Pair pair;
    CFType message;
    QString name;
    // A ping passes the DL check but is no process message.
    QVERIFY(wirepeer::writeFrame(pair.peer, names({"DLMessagePing", "x"}), true));
    // The message name comes out of the first array element.
    mobiledevice_link_sc_recv_dlmessaeg(pair.client, message, name, CFType());
    QCOMPARE(name, QString("DLMessagePing"));
    QVERIFY(wirepeer::writeFrame(pair.peer, names({"DLMessagePing", "x"}), true));
    // recv_process_message accepts only DLMessageProcessMessage, so a ping fails it.
    QCOMPARE(errorOf([&] { mobiledevice_link_sc_recv_process_message(pair.client, CFType()); }),
             QString("Did not receive DLMessageProcessMessage as expected."));
    // Small letters pass the prefix check; anything else fails it, as does a non-array.
    QVERIFY(wirepeer::writeFrame(pair.peer, names({"dlLower"})));
    mobiledevice_link_sc_recv_dlmessaeg(pair.client, message, name, CFType());
    QCOMPARE(name, QString("dlLower"));
    QVERIFY(wirepeer::writeFrame(pair.peer, names({"Hello"})));
    QCOMPARE(errorOf([&] { mobiledevice_link_sc_recv_dlmessaeg(pair.client, message, name, CFType()); }),
             QString("Did not receive a DL* message as expected."));
    // A dictionary fails the DL check even when it holds the expected key.
    QVERIFY(wirepeer::writeFrame(pair.peer, dict({{"DLMessageProcessMessage", str("x")}})));
    QCOMPARE(errorOf([&] { mobiledevice_link_sc_recv_dlmessaeg(pair.client, message, name, CFType()); }),
             QString("Did not receive a DL* message as expected."));

    // A process message goes out in binary and comes back with its dictionary.
    const CFType sent = mobiledevice_link_send_process_message(pair.client, dict({{"MessageName", str("Hello")}}));
    const QByteArray wire = wirepeer::readFrame(pair.peer);
    QVERIFY(wire.startsWith("bplist00"));
    QCOMPARE(CFType::arrayValue(CFType::fromPlistData(wire), 0).toString(), QString("DLMessageProcessMessage"));
    QCOMPARE(CFType::arrayValue(sent, 0).toString(), QString("DLMessageProcessMessage"));
    QVERIFY(wirepeer::writeAll(pair.peer, wirepeer::frame(wire)));
    CFType whole;
    const CFType body = mobiledevice_link_sc_recv_process_message(pair.client, sent, &whole);
    QCOMPARE(CFType::value(body, "MessageName").toString(), QString("Hello"));
    QCOMPARE(whole.arrayCount(), 2);

    // An empty reason goes out as the placeholder string at index 1 of the disconnect array.
    mobiledevice_link_disconnect(pair.client, QString());
    const QByteArray bye = wirepeer::readFrame(pair.peer);
    QVERIFY(bye.startsWith("bplist00"));
    QCOMPARE(CFType::arrayValue(CFType::fromPlistData(bye), 1).toString(), QString("___EmptyParameterString___"));
}

void TestServiceSocket::relayRequest_data()
{
    QTest::addColumn<CFType>("reply");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("Acknowledged") << dict({{"Status", str("Acknowledged")}}) << true;
    // The status is accepted whatever its case. An Error key, another status or a non-dictionary
    // reply is refused.
    QTest::newRow("small letters") << dict({{"Status", str("acknowledged")}}) << true;
    QTest::newRow("refused") << dict({{"Error", str("InvalidSource")}}) << false;
    QTest::newRow("other status") << dict({{"Status", str("Busy")}}) << false;
    QTest::newRow("not a dictionary") << names({"Acknowledged"}) << false;
}

void TestServiceSocket::relayRequest()
{
    QFETCH(CFType, reply);
    QFETCH(bool, accepted);
    wirepeer::Pair pair;
    QVERIFY(wirepeer::writeFrame(pair.peer, reply));
    // The reply is already queued before the request is sent. The request then waits in the socket
    // until the peer reads it below.
    const QString error = errorOf([&] { mobiledevice_file_relay_request(pair.client, {"UserDatabases"}); });
    const CFType request = CFType::fromPlistData(wirepeer::readFrame(pair.peer));
    QCOMPARE(CFType::arrayValue(CFType::value(request, "Sources"), 0).toString(), QString("UserDatabases"));
    // A refused reply gives "invalid feedback." followed by the reply's XML.
    QCOMPARE(error, accepted ? QStringLiteral("no error")
                             : "invalid feedback.\n" + QString::fromUtf8(reply.toPlistBytes(100)));
}

QTEST_GUILESS_MAIN(TestServiceSocket)
#include "test_service_socket.moc"
