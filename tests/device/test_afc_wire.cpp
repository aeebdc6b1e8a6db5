/*
 * Checks the AFC packet functions byte for byte against a socket pair whose far end plays the
 * device by hand. Replies built with replyPacket are queued on the peer before the client call, or
 * written by a std::thread that answers in turn. Requests are parsed back with readRequest and
 * compared field by field. The threads share lists such as requests or seen with the test, and are
 * joined before those lists are read. initTestCase runs mobiledevice_load_cf first and fails with
 * its error text.
 */
#include "AfcClient.h"
#include "AfcFile.h"
#include "AfcProtocol.h"
#include "MobileDeviceLibraries.h"
#include "ServiceTimeouts.h"
#include "WirePeer.h"

#include <QTest>
#include <QtEndian>

#include <algorithm>
#include <thread>

#include <sys/resource.h>

namespace {

// Eight little-endian bytes, the form in which handles, lengths and status codes travel here.
QByteArray u64(quint64 value)
{
    QByteArray bytes(8, '\0');
    qToLittleEndian(value, bytes.data());
    return bytes;
}

// A 40-byte header followed by the payload. thisLength always counts header plus payload. A
// nonzero entire replaces only entireLength, which lets malformed rows claim a length the bytes do
// not match. Example: u64(7) gives 48 for both lengths.
QByteArray replyPacket(quint64 op, const QByteArray& payload, quint64 entire = 0)
{
    AfcPacketHeader header;
    header.magic = AfcPacketHeader::kMagic;
    header.entireLength = entire ? entire : quint64(40 + payload.size());
    header.thisLength = quint64(40 + payload.size());
    header.operation = op;
    return header.toBytes() + payload;
}

// One request as the peer saw it.
struct Request
{
    AfcPacketHeader header;
    QByteArray payload; // everything after the header
};

// Reads one request (header, then entire length - 40 bytes).
Request readRequest(int fd)
{
    Request request;
    const QByteArray header = wirepeer::readExactly(fd, 40);
    // If fewer than 40 bytes arrive (timeout or close), the request is returned as it was
    // constructed, with no payload.
    if (header.size() != 40)
        return request;
    request.header = AfcPacketHeader::fromBytes(header.constData());
    // The payload is entireLength - 40 bytes, so for writes it takes in the data that lies beyond
    // thisLength.
    request.payload = wirepeer::readExactly(fd, int(request.header.entireLength - 40));
    return request;
}

} // namespace

// AFC packets byte for byte against a recording peer that plays the device.
class TestAfcWire : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void openPacket();
    void openWithInfoInOneRoundTrip();
    void packetNumbers_data();
    void packetNumbers();
    void readChunks_data();
    void readChunks();
    void readRequestsGoOutTogether();
    void writeChunks();
    void zeroBytesSendNothing();
    void malformedReplies_data();
    void malformedReplies();
    void statusReplyKeepsTheConnection();
    void namesAndInfo();
    void namesNotUtf8_data();
    void namesNotUtf8();
};

void TestAfcWire::initTestCase()
{
    QString error;
    QVERIFY2(mobiledevice_load_cf(error), qPrintable(error));
}

void TestAfcWire::openPacket()
{
    wirepeer::Pair pair;
    QVERIFY(wirepeer::writeAll(pair.peer, replyPacket(kAfcOpFileOpenResult, u64(7))));
    // The reply is queued first, so the call finds it as soon as its request has gone out.
    QCOMPARE(afc_file_open(pair.client, "/a.txt", 1), quint64(7));
    // 55 bytes: the 40-byte header, the 8-byte mode 1, and "/a.txt" with its ending zero, 7 bytes.
    const QByteArray wire = wirepeer::readExactly(pair.peer, 55);
    QCOMPARE(wire.size(), 55);
    const AfcPacketHeader h = AfcPacketHeader::fromBytes(wire.constData());
    QCOMPARE(wire.left(8), QByteArray("CFA6LPAA"));
    QCOMPARE(h.entireLength, quint64(55));
    QCOMPARE(h.thisLength, quint64(55));
    QCOMPARE(h.operation, quint64(13));
    QCOMPARE(wire.mid(40), QByteArray::fromHex("0100000000000000") + QByteArray("/a.txt", 7));
    // Nothing follows the single open request.
    QVERIFY(wirepeer::quiet(pair.peer));
}

void TestAfcWire::openWithInfoInOneRoundTrip()
{
    // The peer takes both requests before it answers: a refused open still has its record
    // reply drained, so the next open reads its own replies.
    ScopedServiceTimeoutsForTest waits(2000, 2000);
    wirepeer::Pair pair;
    QList<Request> requests;
    // Four zero-ended strings in 26 bytes (st_size, 5, st_ifmt, S_IFREG), sent as the info reply
    // for both opens.
    const QByteArray record("st_size\0"
                            "5\0st_ifmt\0S_IFREG\0",
                            26);
    std::thread device([&] {
        // The first open is refused with status 8; the second gets handle 7.
        for (const QByteArray& open : {replyPacket(kAfcOpStatus, u64(8)), replyPacket(kAfcOpFileOpenResult, u64(7))}) {
            for (int i = 0; i < 2; ++i)
                requests.append(readRequest(pair.peer));
            wirepeer::writeAll(pair.peer, open + replyPacket(kAfcOpData, record));
        }
    });
    QMap<QString, QString> info;
    quint64 code = 0;
    try {
        afc_file_open_with_info(pair.client, "/gone.txt", 1, info);
    } catch (const AfcStatusError& e) {
        code = e.code();
    }
    QCOMPARE(code, quint64(8));
    QCOMPARE(afc_file_open_with_info(pair.client, "/a.txt", 1, info), quint64(7));
    device.join();
    QCOMPARE(info.value("st_size"), QStringLiteral("5"));
    QCOMPARE(info.value("st_ifmt"), QStringLiteral("S_IFREG"));
    // Four requests: the refused open and its info request, then the same pair for /a.txt. The
    // info payload is the bare path with its zero.
    QCOMPARE(requests.size(), 4);
    QCOMPARE(requests[2].header.operation, quint64(kAfcOpFileOpen));
    QCOMPARE(requests[2].payload, QByteArray::fromHex("0100000000000000") + QByteArray("/a.txt", 7));
    QCOMPARE(requests[3].header.operation, quint64(kAfcOpGetFileInfo));
    QCOMPARE(requests[3].payload, QByteArray("/a.txt", 7));
}

void TestAfcWire::packetNumbers_data()
{
    QTest::addColumn<int>("descriptor");
    QTest::addColumn<quint64>("number");
    // Descriptor 0 is sent with packet number 0xFFFFFFFF, not 0.
    QTest::newRow("socket 0") << 0 << quint64(0xFFFFFFFFu);
    // A descriptor of two bytes below the process's limit, which is 1024 for an ordinary user.
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    // min(soft limit - 1, 1234): a soft limit of 1024 gives 1023, a higher one gives 1234. Either
    // way the number takes two bytes and stays below the limit, so dup2 accepts it.
    const int high = int(std::min<rlim_t>(limit.rlim_cur - 1, 1234));
    QTest::newRow("socket of two bytes") << high << quint64(high);
}

void TestAfcWire::packetNumbers()
{
    QFETCH(int, descriptor);
    QFETCH(quint64, number);
    wirepeer::Pair pair;
    const int saved = ::dup(descriptor); // -1 when the descriptor was free
    // The client end is moved onto the chosen descriptor, so the packet number can be seen to
    // follow it.
    QCOMPARE(::dup2(pair.client, descriptor), descriptor);
    // Two zero statuses, one for each of the calls below.
    QVERIFY(wirepeer::writeAll(pair.peer, replyPacket(kAfcOpStatus, u64(0)) + replyPacket(kAfcOpStatus, u64(0))));
    afc_make_directory(descriptor, "/x");
    afc_remove_path(descriptor, "/x");
    // Restores whatever held the descriptor before, such as standard input for 0, before the
    // results are checked.
    if (saved >= 0) {
        ::dup2(saved, descriptor);
        ::close(saved);
    } else {
        ::close(descriptor);
    }
    for (int i = 0; i < 2; ++i)
        QCOMPARE(readRequest(pair.peer).header.packetNumber, number);
}

void TestAfcWire::readChunks_data()
{
    QTest::addColumn<int>("fileSize");
    QTest::addColumn<int>("count");
    QTest::addColumn<QList<quint64>>("asked");
    QTest::addColumn<int>("result");
    // For 150000 bytes the reads ask 65536 twice, then 150000 - 131072 = 18928. For 100 bytes from
    // a 40-byte file, the first request gets all 40; the second asks for the missing 60, gets no
    // data, and the read returns 40.
    QTest::newRow("two full chunks and a part") << 150000 << 150000 << QList<quint64>{65536, 65536, 18928} << 150000;
    QTest::newRow("100 from a 40-byte file") << 40 << 100 << QList<quint64>{100, 60} << 40;
}

void TestAfcWire::readChunks()
{
    QFETCH(int, fileSize);
    QFETCH(int, count);
    QFETCH(QList<quint64>, asked);
    QFETCH(int, result);
    QByteArray content(fileSize, '\0');
    for (int i = 0; i < fileSize; ++i)
        content[i] = char(i % 253);
    wirepeer::Pair pair;
    QList<quint64> seen;
    // The peer answers each read with the next slice of content, as much as asked or what is left,
    // and records each asked length in seen.
    std::thread device([&] {
        int at = 0;
        for (;;) {
            const Request r = readRequest(pair.peer);
            if (r.header.operation != kAfcOpRead)
                return;
            // A read payload is the handle, then the length, 8 bytes each.
            const quint64 want = qFromLittleEndian<quint64>(r.payload.constData() + 8);
            seen.append(want);
            const QByteArray part = content.mid(at, int(want));
            at += int(part.size());
            wirepeer::writeAll(pair.peer, replyPacket(kAfcOpData, part));
        }
    });
    QByteArray buffer(count, '\0');
    const quint32 got = afc_file_read(pair.client, 5, buffer.data(), quint32(count));
    // Closing the client end gives the peer's next readRequest no header, which ends its loop
    // before the join.
    pair.closeClient();
    device.join();
    QCOMPARE(int(got), result);
    QCOMPARE(seen, asked);
    QCOMPARE(buffer.left(result), content.left(result));
}

void TestAfcWire::readRequestsGoOutTogether()
{
    // After a full first piece, the peer takes both remaining requests of the read before it
    // answers either, and refuses the first of them: the read fails with that status, and the
    // last reply is still drained, so the next exchange (the close) reads its own reply.
    ScopedServiceTimeoutsForTest waits(2000, 2000);
    wirepeer::Pair pair;
    QList<Request> requests;
    std::thread device([&] {
        requests.append(readRequest(pair.peer));
        wirepeer::writeAll(pair.peer, replyPacket(kAfcOpData, QByteArray(65536, 'a')));
        for (int i = 0; i < 2; ++i)
            requests.append(readRequest(pair.peer));
        wirepeer::writeAll(pair.peer,
                           replyPacket(kAfcOpStatus, u64(4)) + replyPacket(kAfcOpData, QByteArray(100, 'c')));
        requests.append(readRequest(pair.peer));
        wirepeer::writeAll(pair.peer, replyPacket(kAfcOpStatus, u64(0)));
    });
    QByteArray buffer(65536 * 2 + 100, '\0');
    quint64 code = 0;
    try {
        afc_file_read(pair.client, 5, buffer.data(), quint32(buffer.size()));
    } catch (const AfcStatusError& e) {
        code = e.code();
    }
    QString closeError;
    try {
        afc_file_close(pair.client, 5);
    } catch (const std::exception& e) {
        closeError = QString::fromUtf8(e.what());
    }
    device.join();
    QCOMPARE(code, quint64(4));
    QCOMPARE(closeError, QString());
    QCOMPARE(requests.size(), 4);
    // Each read request is 56 bytes: the header, handle 5 and the asked length.
    const quint64 asked[] = {65536, 65536, 100};
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(requests[i].header.operation, quint64(kAfcOpRead));
        QCOMPARE(requests[i].header.entireLength, quint64(56));
        QCOMPARE(requests[i].payload, u64(5) + u64(asked[i]));
    }
    QCOMPARE(requests[3].header.operation, quint64(kAfcOpFileClose));
    // Only the first piece, which came back whole, is checked in the buffer.
    QCOMPARE(buffer.left(65536), QByteArray(65536, 'a'));
}

void TestAfcWire::writeChunks()
{
    // 65659 bytes go out as writes of 32768, 32768 and 123.
    QByteArray data(32768 * 2 + 123, '\0');
    for (int i = 0; i < data.size(); ++i)
        data[i] = char(i % 241);
    wirepeer::Pair pair;
    QList<Request> requests;
    std::thread device([&] {
        for (;;) {
            const Request r = readRequest(pair.peer);
            if (r.header.operation != kAfcOpWrite)
                return;
            requests.append(r);
            // Each write gets status 0, so afc_file_write carries on and returns the full count.
            wirepeer::writeAll(pair.peer, replyPacket(kAfcOpStatus, u64(0)));
        }
    });
    QCOMPARE(afc_file_write(pair.client, 9, data.constData(), quint32(data.size())), quint32(data.size()));
    pair.closeClient();
    device.join();
    QCOMPARE(requests.size(), 3);
    const int chunks[] = {32768, 32768, 123};
    QByteArray joined;
    for (int i = 0; i < 3; ++i) {
        // thisLength covers only the header and the 8-byte handle (48); the chunk follows beyond
        // it and is counted only in entireLength.
        QCOMPARE(requests[i].header.thisLength, quint64(48));
        QCOMPARE(requests[i].header.entireLength, quint64(48 + chunks[i]));
        QCOMPARE(requests[i].payload.left(8), u64(9));
        joined += requests[i].payload.mid(8);
    }
    QVERIFY(joined == data);
}

void TestAfcWire::zeroBytesSendNothing()
{
    wirepeer::Pair pair;
    char byte = 0;
    // A zero count returns 0 at once, and quiet shows that no packet reached the peer.
    QCOMPARE(afc_file_read(pair.client, 1, &byte, 0), quint32(0));
    QCOMPARE(afc_file_write(pair.client, 1, &byte, 0), quint32(0));
    QVERIFY(wirepeer::quiet(pair.peer));
}

void TestAfcWire::malformedReplies_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("text");
    // Each row pairs one reply with the exact text afc_file_open throws for it. The last two rows
    // send too few bytes: 8 bytes of a header, or an entire length of 60 when only 48 bytes come.
    QTest::newRow("status of 4 bytes") << replyPacket(kAfcOpStatus, "\0\0\0\0")
                                       << "read AFC failed, short AFC_OP_STATUS reply.";
    QTest::newRow("open reply of 4 bytes")
        << replyPacket(kAfcOpFileOpenResult, "abcd") << "read AFC failed, short open reply.";
    QTest::newRow("entire length 20") << replyPacket(kAfcOpStatus, u64(0), 20)
                                      << "read AFC failed, bad packet length 20.";
    QTest::newRow("entire length 2^40") << replyPacket(kAfcOpStatus, u64(0), quint64(1) << 40)
                                        << "read AFC failed, bad packet length 1099511627776.";
    QTest::newRow("unknown operation") << replyPacket(7, u64(42))
                                       << "read AFC failed, Unknown operation code received 7, param1=42.";
    QTest::newRow("half a header") << QByteArray("CFA6LPAA", 8) << "read AFC header failed.";
    QTest::newRow("short payload") << replyPacket(kAfcOpStatus, u64(0), 60) << "read AFC file block data failed.";
}

void TestAfcWire::malformedReplies()
{
    QFETCH(QByteArray, reply);
    QFETCH(QString, text);
    // Waits of 200 ms make the rows that send too few bytes fail quickly.
    ScopedServiceTimeoutsForTest waits(200, 200);
    wirepeer::Pair pair;
    QVERIFY(wirepeer::writeAll(pair.peer, reply));
    QString error;
    try {
        afc_file_open(pair.client, "/a", 1);
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    }
    QCOMPARE(error, text);
}

void TestAfcWire::statusReplyKeepsTheConnection()
{
    // A status reply is whole: the next exchange reads the next reply.
    wirepeer::Pair pair;
    // Three replies are queued at once: status 8 for the remove, 8 for the lock, and 0 for the
    // last remove.
    QVERIFY(wirepeer::writeAll(pair.peer, replyPacket(kAfcOpStatus, u64(8)) + replyPacket(kAfcOpStatus, u64(8)) +
                                              replyPacket(kAfcOpStatus, u64(0))));
    QString error;
    quint64 code = 0;
    try {
        afc_remove_path(pair.client, "/missing");
    } catch (const AfcStatusError& e) {
        error = QString::fromUtf8(e.what());
        code = e.code();
    }
    QCOMPARE(error, QStringLiteral("read AFC failed, received AFC_OP_STATUS, param1=8."));
    QCOMPARE(code, quint64(8));
    // Lock hands the status back instead of failing.
    QCOMPARE(afc_file_lock(pair.client, 1, 2), quint32(8));
    // Status 0 lets this remove return without throwing, which shows that each earlier reply was
    // read whole.
    afc_remove_path(pair.client, "/present");
}

void TestAfcWire::namesAndInfo()
{
    wirepeer::Pair pair;
    // 15 bytes of zero-ended names. Two zeros in a row give the empty name, kept as ""; the last
    // four bytes have no zero and are not listed.
    QVERIFY(wirepeer::writeAll(pair.peer, replyPacket(kAfcOpData, QByteArray(".\0..\0a\0\0\xff"
                                                                             "b\0tail",
                                                                             15))));
    // A byte that is not UTF-8 comes back as the lone surrogate that encodes it again.
    QCOMPARE(afc_read_directory(pair.client, "/"), (QStringList{".", "..", "a", "", QChar(0xDCFF) + QString("b")}));
    QVERIFY(wirepeer::writeAll(pair.peer, replyPacket(kAfcOpData, QByteArray("\0st_size\0"
                                                                             "12\0st_size\0"
                                                                             "13\0lonely",
                                                                             29))));
    // st_size appears twice and the map keeps the later value, 13; the unpaired, unended lonely
    // adds nothing.
    const QMap<QString, QString> info = afc_get_file_info(pair.client, "/a");
    QCOMPARE(info.size(), 1);
    QCOMPARE(info.value("st_size"), QString("13"));
}

void TestAfcWire::namesNotUtf8_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("readable");
    // Valid UTF-8 passes unchanged in the readable form. Stray, overlong, surrogate or cut bytes
    // show as %XX in upper-case hex, and a literal % becomes %25, so the two stay apart.
    QTest::newRow("UTF-8 unchanged") << QByteArray("caf\xc3\xa9 \xf0\x9f\x98\x80.txt") << QString::fromUtf8("café 😀.txt");
    QTest::newRow("Latin-1") << QByteArray("caf\xe9.txt") << QString("caf%E9.txt");
    QTest::newRow("percent kept apart") << QByteArray("100%\xe9") << QString("100%25%E9");
    QTest::newRow("overlong slash") << QByteArray("a\xc0\xaf" "b") << QString("a%C0%AFb");
    QTest::newRow("encoded surrogate") << QByteArray("\xed\xa0\x80") << QString("%ED%A0%80");
    QTest::newRow("cut at the end") << QByteArray("ab\xe2\x82") << QString("ab%E2%82");
}

void TestAfcWire::namesNotUtf8()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, readable);
    const QString name = afc_decode_name(bytes);
    // Decoding, then encoding, gives back the exact bytes, so a listed name can be used as a path
    // again.
    QCOMPARE(afc_encode_path(QStringLiteral("/dir/") + name), QByteArray("/dir/") + bytes);
    QCOMPARE(afc_readable_name(name), readable);
}

QTEST_GUILESS_MAIN(TestAfcWire)
#include "test_afc_wire.moc"
