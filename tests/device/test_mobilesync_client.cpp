/*
 * Drives the sync client's functions over a socket pair whose far end each slot plays by hand
 * through wirepeer. Replies are queued on the peer before the client is called, because the client
 * blocks reading them; afterwards the slot reads back every frame the client sent and uses quiet()
 * to show nothing else followed. Messages are compared as XML text, and errorOf gives the thrown
 * message, or "no error". CoreFoundation is loaded once in initTestCase, before any CFType is
 * built.
 */
#include "CFType.h"
#include "CFValues.h"
#include "MobileDeviceLibraries.h"
#include "MobileSync.h"
#include "ServiceTimeouts.h"
#include "WirePeer.h"

#include <QRegularExpression>
#include <QTest>

#include <functional>
#include <thread>

Q_DECLARE_METATYPE(CFType)

using namespace cfvalues;

namespace {

// One frame from the client, decoded; it must be XML.
CFType sent(int peer)
{
    const QByteArray body = wirepeer::readFrame(peer);
    // A non-XML frame, such as a binary plist, yields a null CFType so any comparison with it
    // fails.
    if (!body.startsWith("<?xml"))
        return CFType();
    return CFType::fromPlistData(body);
}

const QString kNotes = QStringLiteral("com.apple.Notes");

} // namespace

// The sync client against a peer the test drives by hand.
class TestMobileSyncClient : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void computerAnchorIsLocalTimeWithoutZone();
    void startSendsFiveItemsAndPingsOnRequest_data();
    void startSendsFiveItemsAndPingsOnRequest();
    void wrongReplyNamesFail_data();
    void wrongReplyNamesFail();
    void getAllCollectsDictionaryBatches_data();
    void getAllCollectsDictionaryBatches();
    void processChangesReturnsRemap_data();
    void processChangesReturnsRemap();
    void finishIgnoresReplyAndWaitsLongForItsBody();
    void finishFailsWhenNoLengthArrives();
};

void TestMobileSyncClient::initTestCase()
{
    QString error;
    QVERIFY2(mobiledevice_load_cf(error), qPrintable(error));
}

void TestMobileSyncClient::computerAnchorIsLocalTimeWithoutZone()
{
    const QString anchor = mobiledevice_sync_computer_anchor();
    // Four-digit year and two-digit fields joined by a T, with no zone suffix or fractional
    // seconds.
    QVERIFY2(QRegularExpression("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d$").match(anchor).hasMatch(),
             qPrintable(anchor));
    const QDateTime parsed = QDateTime::fromString(anchor, "yyyy-MM-ddTHH:mm:ss");
    // Read back as local time it must be within five seconds of now, which a UTC anchor would miss
    // wherever the local offset is not zero.
    QVERIFY(qAbs(parsed.secsTo(QDateTime::currentDateTime())) < 5);
}

void TestMobileSyncClient::startSendsFiveItemsAndPingsOnRequest_data()
{
    QTest::addColumn<bool>("ping");
    QTest::newRow("without ping") << false;
    QTest::newRow("with ping") << true;
}

void TestMobileSyncClient::startSendsFiveItemsAndPingsOnRequest()
{
    QFETCH(bool, ping);
    wirepeer::Pair pair;
    // All three peer frames are queued first; the client reads them in order, and the third item
    // of the last reply shows extra items are tolerated.
    QVERIFY(wirepeer::writeFrame(pair.peer,
                                 array({str("DLMessageVersionExchange"), CFType::fromInt(300), CFType::fromInt(100)})));
    QVERIFY(wirepeer::writeFrame(pair.peer, names({"DLMessageDeviceReady"})));
    QVERIFY(wirepeer::writeFrame(pair.peer, names({"SDMessageSyncDataClassWithComputer", kNotes, "ignored"})));
    // Data class and two anchors, which the start frame repeats in this order.
    const _MobileSyncAnchors anchors(kNotes, "---", "2026-12-14T08:00:00");
    mobiledevice_sync_start_on_socket(pair.client, anchors, ping);

    QCOMPARE(xml(sent(pair.peer)), xml(names({"DLMessageVersionExchange", "DLVersionsOk"})));
    const QByteArray start = wirepeer::readFrame(pair.peer);
    // The raw frame must hold the integer 106, placed after the three strings as the decoded
    // comparison below shows.
    QVERIFY(start.contains("<integer>106</integer>"));
    QCOMPARE(xml(CFType::fromPlistData(start)),
             xml(array({str("SDMessageSyncDataClassWithDevice"), str(kNotes), str("---"), str("2026-12-14T08:00:00"),
                        CFType::fromInt(106)})));
    if (ping)
        QCOMPARE(xml(sent(pair.peer)), xml(names({"DLMessagePing", "Preparing to get changes for device"})));
    QVERIFY(wirepeer::quiet(pair.peer));
}

void TestMobileSyncClient::wrongReplyNamesFail_data()
{
    QTest::addColumn<QString>("step");
    QTest::addColumn<CFType>("reply");
    QTest::addColumn<QString>("request");
    // A dictionary in item 2 under a name no step accepts.
    const CFType remapLike = array({str("SDMessageSomethingElse"), str(kNotes), dict({{"a", str("b")}})});
    const CFType notArray = dict({{"SDMessageSyncDataClassWithComputer", str("x")}});
    // Each row gives the step, the bad reply, and the request name its error must quote.
    QTest::newRow("start answered by refusal")
        << "start" << names({"SDMessageRefuseToSyncDataClassWithComputer", kNotes})
        << "SDMessageSyncDataClassWithDevice";
    QTest::newRow("start answered by a dictionary") << "start" << notArray << "SDMessageSyncDataClassWithDevice";
    QTest::newRow("batch of another name") << "getall" << remapLike << "SDMessageGetAllRecordsFromDevice";
    QTest::newRow("empty array during read") << "getall" << CFType::newArray() << "SDMessageGetAllRecordsFromDevice";
    QTest::newRow("changes answered with a dictionary in item 2")
        << "changes" << remapLike << "SDMessageProcessChanges";
    QTest::newRow("clear answered otherwise")
        << "clear" << names({"SDMessageDeviceFinishedSession", kNotes}) << "SDMessageClearAllRecordsOnDevice";
}

void TestMobileSyncClient::wrongReplyNamesFail()
{
    QFETCH(QString, step);
    QFETCH(CFType, reply);
    QFETCH(QString, request);
    wirepeer::Pair pair;
    std::function<void()> call;
    // Only the start step reads a device-ready frame before its reply; no version exchange is
    // queued, so the client must go on without one.
    if (step == "start") {
        QVERIFY(wirepeer::writeFrame(pair.peer, names({"DLMessageDeviceReady"})));
        call = [&] { mobiledevice_sync_start_on_socket(pair.client, _MobileSyncAnchors(kNotes, "---", "t"), true); };
    } else if (step == "getall") {
        call = [&] { mobiledevice_sync_get_all_records(pair.client, kNotes); };
    } else if (step == "changes") {
        call = [&] { mobiledevice_sync_process_changes(pair.client, CFType::newDictionary(), kNotes, dict({})); };
    } else {
        call = [&] { mobiledevice_sync_clear_all_records(pair.client, kNotes); };
    }
    QVERIFY(wirepeer::writeFrame(pair.peer, reply));
    // The error is the request name, a newline, then the offending reply as XML.
    QCOMPARE(errorOf(call), QString("invalid feedback after send %1.\n%2").arg(request, xml(reply)));
    // The clear request carries the empty-parameter placeholder as its third item.
    if (step == "clear")
        QCOMPARE(xml(sent(pair.peer)),
                 xml(names({"SDMessageClearAllRecordsOnDevice", kNotes, "___EmptyParameterString___"})));
    if (step == "start") {
        // No ping follows a refused start.
        sent(pair.peer);
        // The frame read above is the start request; quiet() then shows the ping asked for with
        // true never went out.
        QVERIFY(wirepeer::quiet(pair.peer));
    }
}

void TestMobileSyncClient::getAllCollectsDictionaryBatches_data()
{
    // Only batches whose item 2 is a dictionary count, whatever their fourth item says: the last
    // row's text, dictionary and short array give 1.
    QTest::addColumn<QList<CFType>>("batches");
    QTest::addColumn<int>("dictionaries");
    const CFType one = dict({{"1", dict({{"com.apple.syncservices.RecordEntityName", str("com.apple.notes.Note")}})}});
    const CFType two = dict({{"2", dict({})}, {"3", dict({})}});
    QTest::newRow("end at once") << QList<CFType>{} << 0;
    QTest::newRow("three batches")
        << QList<CFType>{array({str("SDMessageProcessChanges"), str(kNotes), one, CFType::fromBool(true)}),
                         array({str("SDMessageProcessChanges"), str(kNotes), two, CFType::fromBool(true)}),
                         array({str("SDMessageProcessChanges"), str(kNotes), one, CFType::fromBool(false)})}
        << 3;
    QTest::newRow("text and missing item 2 add nothing")
        << QList<CFType>{array({str("SDMessageProcessChanges"), str(kNotes), str("not records")}),
                         array({str("SDMessageProcessChanges"), str(kNotes), one}),
                         array({str("SDMessageProcessChanges")})}
        << 1;
}

void TestMobileSyncClient::getAllCollectsDictionaryBatches()
{
    QFETCH(QList<CFType>, batches);
    QFETCH(int, dictionaries);
    wirepeer::Pair pair;
    for (const CFType& batch : batches)
        QVERIFY(wirepeer::writeFrame(pair.peer, batch, true));
    // The end frame goes after the batches; the client keeps reading until it arrives.
    QVERIFY(wirepeer::writeFrame(pair.peer, names({"SDMessageDeviceReadyToReceiveChanges", kNotes})));
    const QList<CFType> result = mobiledevice_sync_get_all_records(pair.client, kNotes);
    QCOMPARE(result.size(), dictionaries);
    // Results line up with the batches in order, skipping those whose item 2 is not a dictionary,
    // so next advances only on kept ones.
    int next = 0;
    for (const CFType& batch : batches) {
        const CFType records = CFType::arrayValue(batch, 2);
        if (records.isDictionary())
            QCOMPARE(xml(result.at(next++)), xml(records));
    }

    QCOMPARE(xml(sent(pair.peer)), xml(names({"SDMessageGetAllRecordsFromDevice", kNotes})));
    // One acknowledgement for each batch received, including those that added nothing: three in
    // the last row, for one result.
    for (int i = 0; i < batches.size(); ++i)
        QCOMPARE(xml(sent(pair.peer)), xml(names({"SDMessageAcknowledgeChangesFromDevice", kNotes})));
    QVERIFY(wirepeer::quiet(pair.peer));
}

void TestMobileSyncClient::processChangesReturnsRemap_data()
{
    QTest::addColumn<CFType>("reply");
    QTest::addColumn<CFType>("remap");
    const CFType remap = dict({{"Note/-1", str("Note/12")}});
    QTest::newRow("remap dictionary") << array({str("SDMessageRemapRecordIdentifiers"), str(kNotes), remap}) << remap;
    // A reply without item 2 must give a null CFType rather than an empty dictionary.
    QTest::newRow("no remap dictionary gives null") << names({"SDMessageRemapRecordIdentifiers", kNotes}) << CFType();
}

void TestMobileSyncClient::processChangesReturnsRemap()
{
    QFETCH(CFType, reply);
    QFETCH(CFType, remap);
    wirepeer::Pair pair;
    QVERIFY(wirepeer::writeFrame(pair.peer, reply));
    const CFType records =
        dict({{"Note/-1", dict({{"com.apple.syncservices.RecordEntityName", str("com.apple.notes.Note")}})}});
    const CFType actions = dict({{"SyncDeviceLinkEntityNamesKey", names({"com.apple.notes.Note"})}});
    const _MobileSyncAnchors anchors(kNotes, "---", "t");
    // This overload takes the anchors; only their data class goes into the request.
    const CFType result = mobiledevice_sync_process_changes(pair.client, records, anchors, actions);
    QCOMPARE(result.ref() != nullptr, remap.ref() != nullptr);
    if (remap.ref())
        QCOMPARE(xml(result), xml(remap));
    // The request is the name, the class, the records, false, then the actions.
    QCOMPARE(xml(sent(pair.peer)),
             xml(array({str("SDMessageProcessChanges"), str(kNotes), records, CFType::fromBool(false), actions})));
}

void TestMobileSyncClient::finishIgnoresReplyAndWaitsLongForItsBody()
{
    // Waits wide enough that a busy machine's scheduling cannot pass for a slow device.
    ScopedServiceTimeoutsForTest waits(1000, 20000);
    wirepeer::Pair pair;
    // A reply of any name is dropped; its body comes well after the normal wait.
    const QByteArray body = names({"SDMessageWhatever", kNotes}).toPlistBytes(100);
    // The peer reads the finish request, writes the first four bytes of the framed reply at once,
    // then the body after 2500 ms: past the 1000 ms normal wait but inside the 20000 ms long one.
    std::thread peer([&] {
        wirepeer::readFrame(pair.peer);
        wirepeer::writeAll(pair.peer, wirepeer::frame(body).left(4));
        QThread::msleep(2500);
        wirepeer::writeAll(pair.peer, body);
    });
    const QString error = errorOf([&] { mobiledevice_sync_finish(pair.client, kNotes); });
    peer.join();
    // No error means the reply's unexpected name was accepted.
    QCOMPARE(error, QString("no error"));
}

void TestMobileSyncClient::finishFailsWhenNoLengthArrives()
{
    // The finish waits the normal time for its length, not the long one.
    ScopedServiceTimeoutsForTest waits(200, 60000);
    wirepeer::Pair pair;
    QElapsedTimer timer;
    timer.start();
    const QString error = errorOf([&] { mobiledevice_sync_finish(pair.client, kNotes); });
    // The peer sends nothing; 30000 ms lies between the 200 ms normal wait and the 60000 ms long
    // one, so it tells which wait applied.
    QVERIFY(timer.elapsed() < 30000);
    // Zero bytes of length arrived; the finish request that went unanswered follows as XML.
    QCOMPARE(error, "mobiledevice_recmsg(msg-length) error, received length: 0.\n" +
                        xml(names({"SDMessageFinishSessionOnDevice", kNotes})));
}

QTEST_GUILESS_MAIN(TestMobileSyncClient)
#include "test_mobilesync_client.moc"
