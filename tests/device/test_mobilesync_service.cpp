/*
 * Runs the simulated device's sync service end to end through the client functions. initTestCase
 * starts a simulator holding one device named sync; before each slot, init deletes faults.plist,
 * journal.log and the wire captures and reruns syncrecords.py to restore the sample records. A
 * slot may write faults.plist to make the service misbehave, drives one session through
 * runSession, then checks the records files and the service's journal lines. syncJournal waits for
 * the service thread's end line, so a slot never reads a journal the service is still writing.
 */
#include "CFType.h"
#include "CFValues.h"
#include "DeviceNotifications.h"
#include "DeviceReceiver.h"
#include "MobileDeviceLibraries.h"
#include "MobileSync.h"
#include "ServiceSocket.h"
#include "ServiceTimeouts.h"
#include "SimulatorFixture.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

using namespace cfvalues;

namespace {

// Placeholder used as a record value to delete that record, and as an empty actions argument.
const QString kEmpty = QStringLiteral("___EmptyParameterString___");

} // namespace

// The simulated mobilesync service driven through the client, with python3 plistlib reading
// records.plist as the oracle.
class TestMobileSyncService : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void readingEachClassGivesTheStoredRecords_data();
    void readingEachClassGivesTheStoredRecords();
    void writeThenFinishStoresRemappedChanges();
    void closingBeforeFinishChangesNothing();
    void clearThenFinishEmptiesTheClass();
    void deletedContactTakesItsOwnItems();
    void pingIsJournalledOnlyWhenAsked_data();
    void pingIsJournalledOnlyWhenAsked();
    void setTetheredWritesTheDomainFile();
    void wrongNamesGiveEachStepsText_data();
    void wrongNamesGiveEachStepsText();
    void closeAndSilenceGiveFramingErrors_data();
    void closeAndSilenceGiveFramingErrors();
    void readyAtOnceSendsNoVersionReply();
    void unparsableRecordsRefuseTheClass();
    void unknownClassIsRefused();
    void cancelMidReadEndsTheServiceThread();
    void wireViolationsCloseTheConnection_data();
    void wireViolationsCloseTheConnection();
    void nonDictionaryBatchAddsNothing();
    void slowFinishStillSucceeds();

private:
    QString path(const QString& relative) const { return m_folder + "/" + relative; }
    // Each data class keeps its records in sync/<class>/records.plist under the device folder.
    QString records(const QString& dataClass) const { return path("sync/" + dataClass + "/records.plist"); }
    QStringList journal() const;
    // The journal lines of the sync service, after the service thread has ended.
    QStringList syncJournal() const;
    void setFaults(const CFType& mobilesync);
    QStringList plistlibKeys(const QString& file) const;
    void runSession(const QString& dataClass, bool ping, const std::function<void(int)>& body);

    SimulatorFixture m_devices;
    QString m_folder;
    void* m_device = nullptr;
};

QStringList TestMobileSyncService::journal() const
{
    QFile file(path("journal.log"));
    // No file, as right after init, gives no lines rather than an error.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
}

QStringList TestMobileSyncService::syncJournal() const
{
    QStringList lines;
    // The service thread ends after the client closed; its last line says so.
    if (!QTest::qWaitFor([&] { return journal().contains("com.apple.mobilesync: connection ended"); }, 5000))
        return {"no end line"};
    for (const QString& line : journal())
        if (line.startsWith("com.apple.mobilesync: "))
            lines.append(line.mid(22));
    return lines;
}

void TestMobileSyncService::setFaults(const CFType& mobilesync)
{
    CFType services = dict({{"com.apple.mobilesync", mobilesync}});
    // RecordWire goes into every fault file next to the per-service faults;
    // readyAtOnceSendsNoVersionReply reads the frames captured under wire/.
    const CFType root = dict({{"Services", services}, {"RecordWire", CFType::fromBool(true)}});
    QFile file(path("faults.plist"));
    // A failing QVERIFY here returns from this helper only; the slot is marked failed but keeps
    // running.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QVERIFY(file.write(root.toPlistBytes(100)) > 0);
}

QStringList TestMobileSyncService::plistlibKeys(const QString& file) const
{
    QProcess p;
    // python prints the top-level keys as a JSON array in plistlib's order.
    p.start(testenv::python(), {"-c",
                                "import json,plistlib,sys;print(json.dumps(list(plistlib.load(open(sys.argv[1],"
                                "'rb')).keys())))",
                                file});
    p.waitForFinished(30000);
    QStringList keys;
    // A timeout or python error leaves no output and so an empty list, which then fails the key
    // comparisons.
    for (const QJsonValue& v : QJsonDocument::fromJson(p.readAllStandardOutput()).array())
        keys.append(v.toString());
    return keys;
}

void TestMobileSyncService::runSession(const QString& dataClass, bool ping, const std::function<void(int)>& body)
{
    // Leaving this function closes the guard's socket, which ends the session; closing without a
    // finish discards the changes, as closingBeforeFinishChangesNothing shows. A throwing start
    // skips body.
    SocketGuard guard;
    // "---" is the second anchor and the current local time the computer anchor.
    mobiledevice_sync_start(m_device, _MobileSyncAnchors(dataClass, "---", mobiledevice_sync_computer_anchor()),
                            guard.socket, ping);
    body(guard.socket);
}

void TestMobileSyncService::initTestCase()
{
    QVERIFY(m_devices.start({"sync"}, 3));
    m_folder = m_devices.folder("sync");
    m_device = m_devices.device("sync");
}

void TestMobileSyncService::init()
{
    // Each slot starts without the last one's faults, journal or wire captures.
    QFile::remove(path("faults.plist"));
    QFile::remove(path("journal.log"));
    QDir(path("wire")).removeRecursively();
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    // syncrecords.py rewrites the sample records, undoing any writes of the previous slot;
    // channels are merged so a failure shows python's output.
    p.start(testenv::python(), {testenv::sourceDir() + "/tools/sampledevice/syncrecords.py", m_folder});
    QVERIFY(p.waitForFinished(30000));
    QVERIFY2(p.exitCode() == 0, p.readAll().constData());
}

void TestMobileSyncService::readingEachClassGivesTheStoredRecords_data()
{
    QTest::addColumn<QString>("dataClass");
    for (const char* name : {"com.apple.Contacts", "com.apple.Calendars", "com.apple.Bookmarks", "com.apple.Notes"})
        QTest::newRow(name) << QString(name);
}

void TestMobileSyncService::readingEachClassGivesTheStoredRecords()
{
    QFETCH(QString, dataClass);
    // BatchSize 3 caps each batch at three records.
    setFaults(dict({{"BatchSize", CFType::fromInt(3)}}));
    const QStringList expected = plistlibKeys(records(dataClass));
    QVERIFY(expected.size() >= 2);
    const CFType stored = CFType::fromPlistFile(records(dataClass));
    QList<CFType> batches;
    runSession(dataClass, false, [&](int socket) { batches = mobiledevice_sync_get_all_records(socket, dataClass); });

    // Ceiling of the record count over three: 7 records give (7 + 2) / 3 = 3 batches of 3, 3 and
    // 1.
    QCOMPARE(batches.size(), int((expected.size() + 2) / 3));
    QStringList keys;
    for (const CFType& batch : batches) {
        QVERIFY(batch.dictionaryCount() <= 3);
        for (const CFType& key : batch.dictionaryKeys()) {
            keys.append(key.toString());
            // Each record must serialise byte for byte like the stored one.
            QCOMPARE(CFType::dictionaryValue(batch, key).toPlistBytes(100),
                     CFType::value(stored, key.toString()).toPlistBytes(100));
        }
    }
    // Concatenated batch keys must equal the file's key order, so batching neither drops nor
    // reorders records.
    QCOMPARE(keys, expected);
    int acknowledged = 0;
    // One " acknowledged" line per batch received.
    for (const QString& line : syncJournal())
        acknowledged += line.endsWith(" acknowledged") ? 1 : 0;
    QCOMPARE(acknowledged, batches.size());
}

void TestMobileSyncService::writeThenFinishStoresRemappedChanges()
{
    const QString notes = "com.apple.Notes";
    const CFType changed = dict({{"com.apple.syncservices.RecordEntityName", str("com.apple.notes.Note")},
                                 {"subject", str("Shopping, changed")},
                                 {"content", str("<div>Eggs</div>")},
                                 {"contentType", str("text/html")}});
    const CFType added = dict({{"com.apple.syncservices.RecordEntityName", str("com.apple.notes.Note")},
                               {"subject", str("Added")},
                               {"content", str("<div>New</div>")},
                               {"contentType", str("text/html")}});
    // Note/1 is replaced, Note/2 deleted through the placeholder, and Note/-1 added; the device
    // gives the negative id a fresh one, returned in the remap.
    const CFType changes = dict({{"Note/1", changed}, {"Note/2", str(kEmpty)}, {"Note/-1", added}});
    CFType remap;
    runSession(notes, true, [&](int socket) {
        remap = mobiledevice_sync_process_changes(socket, changes, notes, str(kEmpty));
        mobiledevice_sync_finish(socket, notes);
    });
    QCOMPARE(remap.dictionaryCount(), 1);
    const QString fresh = CFType::value(remap, "Note/-1").toString();
    QVERIFY2(QRegularExpression("^Note/[1-9][0-9]*$").match(fresh).hasMatch(), qPrintable(fresh));
    // The fresh id must not reuse a surviving record's id.
    QVERIFY(fresh != "Note/1");

    // Note/2 is gone and the added record comes after Note/1.
    QCOMPARE(plistlibKeys(records(notes)), QStringList({"Note/1", fresh}));
    QCOMPARE(sampledevice::plistlibValue(records(notes), "Note/1.subject"), QByteArray("\"Shopping, changed\""));
    QCOMPARE(sampledevice::plistlibValue(records(notes), fresh + ".subject"), QByteArray("\"Added\""));
    // Two records remain after the delete: Note/1 and the added one.
    QVERIFY(syncJournal().contains("com.apple.Notes committed 2 records"));
}

void TestMobileSyncService::closingBeforeFinishChangesNothing()
{
    const QString bookmarks = "com.apple.Bookmarks";
    // The file is saved as bytes so the check after the session is exact.
    QFile before(records(bookmarks));
    QVERIFY(before.open(QIODevice::ReadOnly));
    const QByteArray bytes = before.readAll();
    runSession(bookmarks, true, [&](int socket) {
        // Deletes record 8 with no finish; the session ends when the socket closes.
        mobiledevice_sync_process_changes(socket, dict({{"8", str(kEmpty)}}), bookmarks, str(kEmpty));
    });
    const QStringList lines = syncJournal();
    QVERIFY(lines.contains("closed before finish: changes to com.apple.Bookmarks discarded"));
    QFile after(records(bookmarks));
    QVERIFY(after.open(QIODevice::ReadOnly));
    QCOMPARE(after.readAll(), bytes);
}

void TestMobileSyncService::clearThenFinishEmptiesTheClass()
{
    const QString contacts = "com.apple.Contacts";
    runSession(contacts, true, [&](int socket) {
        // The clear is only staged; the finish commits it as an empty class.
        mobiledevice_sync_clear_all_records(socket, contacts);
        mobiledevice_sync_finish(socket, contacts);
    });
    QCOMPARE(plistlibKeys(records(contacts)), QStringList());
    QVERIFY(syncJournal().contains("com.apple.Contacts committed 0 records"));
}

void TestMobileSyncService::deletedContactTakesItsOwnItems()
{
    const QString contacts = "com.apple.Contacts";
    runSession(contacts, true, [&](int socket) {
        mobiledevice_sync_process_changes(socket, dict({{"2", str(kEmpty)}}), contacts, str(kEmpty));
        mobiledevice_sync_finish(socket, contacts);
    });
    // Contact 2's phone and date go with it; the e-mail that also names contact 1 stays.
    QCOMPARE(plistlibKeys(records(contacts)), QStringList({"3/1/4", "1", "4/1/7", "5/1/9", "g1", "4/1/12"}));
    // Nothing is added or replaced: the three deletions are contact 2 and the two items naming
    // only it.
    QVERIFY(syncJournal().contains("com.apple.Contacts changes: 0 added, 0 replaced, 3 deleted"));
}

void TestMobileSyncService::pingIsJournalledOnlyWhenAsked_data()
{
    QTest::addColumn<bool>("ping");
    QTest::newRow("with ping") << true;
    QTest::newRow("without ping") << false;
}

void TestMobileSyncService::pingIsJournalledOnlyWhenAsked()
{
    QFETCH(bool, ping);
    runSession("com.apple.Notes", ping,
               [](int socket) { mobiledevice_sync_get_all_records(socket, "com.apple.Notes"); });
    // count() matches whole lines, so the ping must be journalled as a line of its own.
    QCOMPARE(syncJournal().count("DLMessagePing"), ping ? 1 : 0);
}

void TestMobileSyncService::setTetheredWritesTheDomainFile()
{
    // Both calls return 0; each data class becomes a key of the tethered_sync domain file under
    // lockdown/.
    QCOMPARE(mobiledevice_sync_set_tethered(m_device, "Notes", false), 0);
    QCOMPARE(mobiledevice_sync_set_tethered(m_device, "Contacts", true), 0);
    const QString file = path("lockdown/com.apple.mobile.tethered_sync.plist");
    QCOMPARE(sampledevice::plistlibValue(file, "Notes"), QByteArray("{\"DisableTethered\": false}"));
    QCOMPARE(sampledevice::plistlibValue(file, "Contacts"), QByteArray("{\"DisableTethered\": true}"));
}

void TestMobileSyncService::wrongNamesGiveEachStepsText_data()
{
    // Each row names the step where the service answers SDMessageOther and the request its error
    // must quote; "end" is the reply closing the read, so it still counts against the get-all
    // request.
    QTest::addColumn<QString>("step");
    QTest::addColumn<QString>("request");
    QTest::newRow("start") << "start"
                           << "SDMessageSyncDataClassWithDevice";
    QTest::newRow("first batch") << "batch 1"
                                 << "SDMessageGetAllRecordsFromDevice";
    QTest::newRow("second batch") << "batch 2"
                                  << "SDMessageGetAllRecordsFromDevice";
    QTest::newRow("end") << "end"
                         << "SDMessageGetAllRecordsFromDevice";
    QTest::newRow("remap") << "remap"
                           << "SDMessageProcessChanges";
    QTest::newRow("clear") << "clear"
                           << "SDMessageClearAllRecordsOnDevice";
    // The finish reply's name is never checked, so this row expects no error.
    QTest::newRow("finish reply is ignored") << "finish" << QString();
}

void TestMobileSyncService::wrongNamesGiveEachStepsText()
{
    QFETCH(QString, step);
    QFETCH(QString, request);
    // BatchSize 1 splits the notes into at least two batches, so "batch 2" is reached.
    setFaults(dict({{"BatchSize", CFType::fromInt(1)}, {"WrongName", dict({{step, str("SDMessageOther")}})}}));
    const QString notes = "com.apple.Notes";
    const QString error = errorOf([&] {
        // The body walks read, write, clear and finish; the first wrong reply throws and skips the
        // steps after it.
        runSession(notes, false, [&](int socket) {
            mobiledevice_sync_get_all_records(socket, notes);
            mobiledevice_sync_process_changes(socket, CFType::newDictionary(), notes, str(kEmpty));
            mobiledevice_sync_clear_all_records(socket, notes);
            mobiledevice_sync_finish(socket, notes);
        });
    });
    if (request.isEmpty()) {
        QCOMPARE(error, QString("no error"));
        return;
    }
    // The error quotes the request, then the wrong reply as XML.
    QVERIFY2(error.startsWith("invalid feedback after send " + request + ".\n<?xml"), qPrintable(error));
    QVERIFY(error.contains("<string>SDMessageOther</string>"));
}

void TestMobileSyncService::closeAndSilenceGiveFramingErrors_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("step");
    // Twelve rows: both faults at each of six steps.
    for (const char* fault : {"Close", "Silent"})
        for (const char* step : {"start", "batch 1", "end", "remap", "clear", "finish"})
            QTest::addRow("%s at %s", fault, step) << QString(fault) << QString(step);
}

void TestMobileSyncService::closeAndSilenceGiveFramingErrors()
{
    QFETCH(QString, fault);
    QFETCH(QString, step);
    // Waits wide enough that a busy machine's slow replies before the fault are not taken for it.
    ScopedServiceTimeoutsForTest waits(2000, 2000);
    // Close and Silent are journalled as "closed at" and "silent at" the step.
    setFaults(dict({{fault, dict({{step, CFType::fromBool(true)}})}}));
    const QString notes = "com.apple.Notes";
    QElapsedTimer timer;
    timer.start();
    const QString error = errorOf([&] {
        runSession(notes, false, [&](int socket) {
            mobiledevice_sync_get_all_records(socket, notes);
            mobiledevice_sync_process_changes(socket, CFType::newDictionary(), notes, str(kEmpty));
            mobiledevice_sync_clear_all_records(socket, notes);
            mobiledevice_sync_finish(socket, notes);
        });
    });
    // Each fault must surface within the 2000 ms waits rather than as a hang.
    QVERIFY(timer.elapsed() < 30000);
    // Either way the client reads no length and reports zero, then the XML of the request that
    // went unanswered.
    QVERIFY2(error.startsWith("mobiledevice_recmsg(msg-length) error, received length: 0.\n<?xml"), qPrintable(error));
    // Only the journal tells the two faults apart; the client's error is the same.
    QVERIFY(syncJournal().contains((fault == "Close" ? "closed at " : "silent at ") + step));
}

void TestMobileSyncService::readyAtOnceSendsNoVersionReply()
{
    // ReadyAtOnce has the service skip the version exchange; the empty body just starts and ends a
    // session.
    setFaults(dict({{"ReadyAtOnce", CFType::fromBool(true)}}));
    runSession("com.apple.Notes", false, [](int) {});
    // Called only for its wait, so all wire captures exist before they are listed.
    syncJournal();
    // Incoming frames sorted by name: the first must be the client's start request, and none may
    // carry a version reply.
    const QStringList incoming = QDir(path("wire")).entryList({"com.apple.mobilesync-*-in.*"}, QDir::Files, QDir::Name);
    QVERIFY(!incoming.isEmpty());
    QFile first(path("wire/" + incoming.first()));
    QVERIFY(first.open(QIODevice::ReadOnly));
    const QByteArray body = first.readAll();
    QVERIFY2(body.contains("SDMessageSyncDataClassWithDevice"), body.constData());
    for (const QString& name : incoming) {
        QFile file(path("wire/" + name));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(!file.readAll().contains("DLVersionsOk"));
    }
}

void TestMobileSyncService::unparsableRecordsRefuseTheClass()
{
    QFile file(records("com.apple.Calendars"));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // A plist cut off mid-key, which the service cannot parse.
    QVERIFY(file.write("<?xml version=\"1.0\"?><plist><dict><key>broken") > 0);
    file.close();
    const QString error = errorOf([&] { runSession("com.apple.Calendars", false, [](int) {}); });
    // The service refuses the class at start, so the client's start request fails quoting the
    // refusal.
    QVERIFY2(error.startsWith("invalid feedback after send SDMessageSyncDataClassWithDevice.\n"), qPrintable(error));
    QVERIFY(error.contains("SDMessageRefuseToSyncDataClassWithComputer"));
    QVERIFY(syncJournal().contains("sync/com.apple.Calendars/records.plist unreadable: class refused"));
}

void TestMobileSyncService::unknownClassIsRefused()
{
    const QString error = errorOf([&] { runSession("com.apple.Mail", false, [](int) {}); });
    QVERIFY(error.contains("SDMessageRefuseToSyncDataClassWithComputer"));
    QVERIFY(error.contains("com.apple.Mail"));
}

void TestMobileSyncService::cancelMidReadEndsTheServiceThread()
{
    // BatchSize 1 leaves more batches after the first, so the read is still unfinished when the
    // socket closes.
    setFaults(dict({{"BatchSize", CFType::fromInt(1)}}));
    const QString contacts = "com.apple.Contacts";
    QFile before(records(contacts));
    QVERIFY(before.open(QIODevice::ReadOnly));
    const QByteArray bytes = before.readAll();
    runSession(contacts, false, [&](int socket) {
        // What a cancelled loader does: the request went out, then the socket is closed.
        CFType request = CFType::newArray();
        request.append(str("SDMessageGetAllRecordsFromDevice")).append(str(contacts));
        // Sends the raw request and reads one batch without acknowledging it; leaving the body
        // then closes the socket mid-read.
        mobiledevice_sendmsg(socket, request, false, 1000);
        mobiledevice_recmsg(socket, request, 1000);
    });
    const QStringList lines = syncJournal();
    // The end line comes last, nothing was acknowledged, and the records file is unchanged.
    QCOMPARE(lines.last(), QString("connection ended"));
    QVERIFY(!lines.join('\n').contains("acknowledged"));
    QFile after(records(contacts));
    QVERIFY(after.open(QIODevice::ReadOnly));
    QCOMPARE(after.readAll(), bytes);
}

void TestMobileSyncService::wireViolationsCloseTheConnection_data()
{
    QTest::addColumn<QStringList>("message");
    QTest::addColumn<bool>("binary");
    QTest::addColumn<QString>("line");
    // Each row is a message that breaks the protocol and the reason the service journals for it.
    QTest::newRow("get-all with three items") << QStringList{"SDMessageGetAllRecordsFromDevice", "com.apple.Notes", "x"}
                                              << false << "protocol violation: get-all request with 3 items";
    QTest::newRow("binary message") << QStringList{"SDMessageGetAllRecordsFromDevice", "com.apple.Notes"} << true
                                    << "protocol violation: binary message where XML is expected";
    QTest::newRow("acknowledgement naming another class")
        << QStringList{"SDMessageAcknowledgeChangesFromDevice", "com.apple.Contacts"} << false
        << "protocol violation: acknowledgement for another data class";
    QTest::newRow("unknown message") << QStringList{"SDMessageBogus", "com.apple.Notes"} << false
                                     << "protocol violation: unexpected message SDMessageBogus";
}

void TestMobileSyncService::wireViolationsCloseTheConnection()
{
    QFETCH(QStringList, message);
    QFETCH(bool, binary);
    QFETCH(QString, line);
    // An acknowledgement follows a batch, so one get-all batch is fetched first and the
    // acknowledgement then names another class.
    const bool acknowledgement = message.first() == "SDMessageAcknowledgeChangesFromDevice";
    runSession("com.apple.Notes", false, [&](int socket) {
        CFType request = CFType::newArray();
        if (acknowledgement) {
            request.append(str("SDMessageGetAllRecordsFromDevice")).append(str("com.apple.Notes"));
            mobiledevice_sendmsg(socket, request, false, 1000);
            mobiledevice_recmsg(socket, request, 1000);
            request = CFType::newArray();
        }
        for (const QString& item : message)
            request.append(str(item));
        // The binary column sends a binary plist, where the service expects XML.
        mobiledevice_sendmsg(socket, request, binary, 1000);
        // The service answers nothing more and closes.
        QCOMPARE(errorOf([&] { mobiledevice_recmsg(socket, CFType(), 2000); }),
                 QString("mobiledevice_recmsg(msg-length) error, received length: 0."));
    });
    const QStringList lines = syncJournal();
    // Each violation is journalled as its reason followed by ": connection closed".
    QVERIFY2(lines.contains(line + ": connection closed"), qPrintable(lines.join('\n')));
}

void TestMobileSyncService::nonDictionaryBatchAddsNothing()
{
    // With BatchSize 1, NonDictBatch 2 makes the second batch carry something other than a
    // dictionary.
    setFaults(dict({{"BatchSize", CFType::fromInt(1)}, {"NonDictBatch", CFType::fromInt(2)}}));
    QList<CFType> batches;
    runSession("com.apple.Notes", false,
               [&](int socket) { batches = mobiledevice_sync_get_all_records(socket, "com.apple.Notes"); });
    // That batch is still acknowledged, giving two acknowledged lines, but only the first, holding
    // Note/1, is returned.
    QCOMPARE(batches.size(), 1);
    QCOMPARE(batches.first().dictionaryKeys().first().toString(), QString("Note/1"));
    QCOMPARE(syncJournal().filter(" acknowledged").size(), 2);
}

void TestMobileSyncService::slowFinishStillSucceeds()
{
    ScopedServiceTimeoutsForTest waits(2000, 5000);
    // The finish reply is delayed 300 ms, inside both the 2000 ms and 5000 ms waits, so the call
    // succeeds and takes at least that long.
    setFaults(dict({{"FinishDelayMs", CFType::fromInt(300)}}));
    QElapsedTimer timer;
    timer.start();
    runSession("com.apple.Notes", false, [&](int socket) { mobiledevice_sync_finish(socket, "com.apple.Notes"); });
    QVERIFY(timer.elapsed() >= 300);
    // A finish with nothing staged writes no commit line, whereas a cleared class commits 0
    // records.
    QVERIFY(!syncJournal().join('\n').contains("committed"));
}

QTEST_GUILESS_MAIN(TestMobileSyncService)
#include "test_mobilesync_service.moc"
