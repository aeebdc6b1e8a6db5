// The device contact loader against a simulated device whose records (written by
// tools/sampledevice/syncrecords.py with plistlib) the mobilesync stand-in serves in batches: the
// store it leaves, read with the sqlite3 CLI; items sent before their contact; records to pass
// over; one progress report and one final report; failures before the store is deleted keep it
// byte for byte, failures after leave it empty.

#include "../device/SimulatorFixture.h"
#include "CFType.h"
#include "IOSContactCombineRule.h"
#include "IOSDevice.h"
#include "IOSLoadContactsThread.h"
#include "LocalContactsDb.h"
#include "RecordingProgressForm.h"
#include "ServiceTimeouts.h"
#include "SyncContactRecords.h"
#include "Translator.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <stdexcept>

namespace {

// Names the simulated device; the same id is used for its folder and as the device's
// uniqueDeviceId.
const QString kDevice = QStringLiteral("contacts1");
// The service whose replies the sync faults alter.
const QString kMobileSync = QStringLiteral("com.apple.mobilesync");

using Report = RecordingProgressForm::Report;

// Joins standard output and standard error and trims them, so a tool's error message becomes the
// compared text. A hang after 60 s returns a message instead of blocking the test.
QString run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000))
        return QStringLiteral("%1 timed out").arg(program);
    return QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError()).trimmed();
}

// -batch runs the SQL without prompts; with several statements, each result is printed on its own
// line, as in "0\n0".
QString sqlite(const QString& file, const QString& sql)
{
    return run(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), file, sql});
}

// Keeps only the digest field. If sha1sum fails, the result is not 40 characters long, which
// failuresBeforeTheDeletionKeepTheStore checks.
QString sha1(const QString& file)
{
    return run(QStringLiteral("sha1sum"), {file}).section(QLatin1Char(' '), 0, 0);
}

// Every stored row as "contact src_id|type|row src_id|data1|data2|data3", line breaks as \n.
const QString kRowsSql =
    QStringLiteral("select c.src_id, d.type, d.src_id, replace(d.data1, char(10), '\\n'), d.data2, d.data3 from data d "
                   "join contact c on c._id = d.contact_id order by c.src_id, d.type, d.src_id;");

} // namespace

// Each test loads contacts from the simulated device into the store at m_storePath and then
// inspects that file from outside with the sqlite3 CLI.
class TestLoadContacts : public QObject
{
    Q_OBJECT

private slots:
    // The English translator is installed so that the progress status can be compared with English
    // text. The store lives in the device's cache directory.
    void initTestCase()
    {
        QVERIFY(m_translator.loadEnglish());
        QCoreApplication::installTranslator(&m_translator);
        QVERIFY(m_devices.start({kDevice}));
        m_device.uniqueDeviceId = kDevice;
        m_device.device = m_devices.device(kDevice);
        QVERIFY(m_device.device);
        m_storePath = m_device.cacheDir().absoluteFilePath(QStringLiteral("contacts.db"));
    }

    // Every test starts with no stage hook, no faults and the regular record set, so the faults
    // and records of one test never reach the next.
    void init()
    {
        IOSLoadContactsThread::stageHookForTest = nullptr;
        QVERIFY(m_devices.setFaults(kDevice, {}));
        QVERIFY(writeRecords(false));
    }

    // The hook captures a finished test's locals by reference, so leaving it set would let a later
    // load call into dangling references.
    void cleanup() { IOSLoadContactsThread::stageHookForTest = nullptr; }

    // The regular set serves 9 records, so the expected batch count is 9 divided by the batch
    // size, rounded up: 9/1 = 9, 4 + 4 + 1 = 3 batches, and 50 fits all 9 in 1.
    void batchesFillTheStore_data()
    {
        QTest::addColumn<int>("batchSize");
        QTest::addColumn<int>("batches");
        QTest::newRow("one record a batch") << 1 << 9;
        QTest::newRow("four a batch") << 4 << 3;
        QTest::newRow("one batch") << 50 << 1;
    }
    void batchesFillTheStore()
    {
        QFETCH(int, batchSize);
        QFETCH(int, batches);
        QVERIFY(setSyncFaults(QStringLiteral("<key>BatchSize</key><integer>%1</integer>").arg(batchSize)));
        // The journal is removed so that acknowledgedBatches counts only this load's batches.
        QFile::remove(m_devices.folder(kDevice) + QStringLiteral("/journal.log"));
        RecordingProgressForm dialog;
        QVERIFY(load(dialog));

        QCOMPARE(dialog.errorTexts(), QStringList());
        // A successful load gives exactly one Succeed report with empty text, and exactly one
        // progress report, at 99 percent.
        QCOMPARE(dialog.texts(Report::Succeed), QStringList{QString()});
        QCOMPARE(dialog.progress().size(), 1);
        QCOMPARE(dialog.progress().first().status, QStringLiteral("Loading Contacts from iPhone..."));
        QCOMPARE(dialog.progress().first().percent, 99);
        QCOMPARE(dialog.progress().first().text, QString());
        QCOMPARE(acknowledgedBatches(), batches);

        // Of the 9 records, only two are contacts.
        QCOMPARE(sqlite(m_storePath, QStringLiteral("select src_id, full_name from contact order by src_id;")),
                 QStringLiteral("1|Ingrid Berg\n2|Tomás Ruiz"));
        // The phone 3/1/4 comes before its contact; the e-mail 4/1/12 names both contacts; the
        // group is passed over.
        const QStringList expected{
            "1|1|1|Ingrid Berg|Ingrid|Berg",
            "1|2|1|||",
            "1|3|3/1/4|+47 912 34 567|2|",
            "1|4|4/1/12|family@example.org|0|shared",
            "1|4|4/1/7|ingrid@nordlys.example|2|",
            "1|6|1|1931-05-17T12:00:00|3|",
            "1|9|1|Met in Bergen||",
            "1|10|1|Nordlys AS|1|",
            "1|12|5/1/9|Strandgaten 5\\nBergen, 5013\\nNorway|1|",
            "2|1|2|Tomás Ruiz|Tomás|Ruiz",
            "2|3|3/2/11|(555) 010-2233|1|",
            "2|4|4/1/12|family@example.org|0|shared",
            "2|5|2|Tom|1|",
            "2|6|12/2/13|2009-09-01T00:00:00|1|",
        };
        QCOMPARE(sqlite(m_storePath, kRowsSql).split('\n'), expected);
        // The photo row's first 8 bytes are the PNG file signature, and data4 is set.
        QCOMPARE(sqlite(m_storePath, QStringLiteral("select hex(substr(data15, 1, 8)), data4 != '' from data "
                                                    "where type = 2;")),
                 QStringLiteral("89504E470D0A1A0A|1"));
    }

    // With --odd-contacts, records lacking values still become rows with empty columns. A phone
    // with only the label "car" is kept, and an unnamed contact still gets its name row.
    void oddRecordsArePassedOver()
    {
        QVERIFY(writeRecords(true));
        RecordingProgressForm dialog;
        QVERIFY(load(dialog));
        QCOMPARE(dialog.errorTexts(), QStringList());
        QCOMPARE(sqlite(m_storePath, QStringLiteral("select src_id, full_name from contact order by src_id;")),
                 QStringLiteral("1|Lund\n2|"));
        const QStringList expected{
            "1|1|1|Lund||Lund", "1|2|1|||",           "1|3|3/1/5|||car", "1|5|1||1|", "1|6|1||3|",
            "1|6|12/1/6||1|",   "1|8|13/1/7|lund|1|", "1|10|1||1|",      "2|1|2|||",  "2|3|3/1/5|||car",
        };
        QCOMPARE(sqlite(m_storePath, kRowsSql).split('\n'), expected);
        // Ordered by type: the IM row has empty data4 and data5, and the organization row has only
        // the job title "Pilot".
        QCOMPARE(sqlite(m_storePath, QStringLiteral("select data4, data5 from data where type = 8 or type = 10 "
                                                    "order by type;")),
                 QStringLiteral("|\nPilot|"));
    }

    // Loaded through the simulated service, then converted back with the record functions, the
    // contacts give the device's records again, compared by python3 plistlib: no value, label,
    // card kind or contact link lost or changed (an item's contacts compared as a set). The binary
    // runs this again under Pacific/Auckland and America/Los_Angeles.
    void roundTripThroughTheDevice()
    {
        // Loads a set of 7 contacts that the comparison below expects to come back unchanged.
        QVERIFY(writeRecords(false, QStringLiteral("--round-trip-contacts")));
        RecordingProgressForm dialog;
        QVERIFY(load(dialog));
        QCOMPARE(dialog.errorTexts(), QStringList());

        // Nickname rows hold the Default code, never a label; company cards are named by their company.
        QCOMPARE(sqlite(m_storePath, QStringLiteral("select c.src_id, d.data1, d.data2, d.data3 = '' from data d join "
                                                    "contact c on c._id = d.contact_id where d.type = 5 order by "
                                                    "c.src_id;")),
                 QStringLiteral("1|Inga|1|1\n3|Zo|1|1\n5|Bygg-Per|1|1\n6|Bee|1|1"));
        // Cards 2 and 5 are company cards, so full_name holds the company.
        QCOMPARE(sqlite(m_storePath, QStringLiteral("select src_id, full_name from contact where src_id in ('2', '5') "
                                                    "order by src_id;")),
                 QStringLiteral("2|Fjord Ferjer AS\n5|Lie Bygg"));

        // The store is read back through the same combine rule and closed before the records are
        // rebuilt from the list.
        LocalContactsDb store(m_storePath, QSharedPointer<AbsContactCombineRule>(new IOSContactCombineRule));
        const QList<pim::_Contact> contacts = store.getContacts();
        store.close();
        QCOMPARE(contacts.size(), 7);
        // Each contact adds its own record to one dictionary, and then each of its rows adds item
        // records under the contact's srcId.
        CFType set = CFType::newDictionary();
        for (const pim::_Contact& contact : contacts) {
            pim::contactToSyncRecord(set, contact);
            for (auto it = contact.entities.cbegin(); it != contact.entities.cend(); ++it)
                for (const pim::_Entity& row : it.value())
                    pim::contactItemsToSyncRecords(set, contact.srcId, it.key(), -row.id, row);
        }
        QTemporaryDir dir;
        const QString sent = dir.filePath(QStringLiteral("sent.plist"));
        QFile out(sent);
        const QByteArray xml = set.toPlistBytes(100);
        QVERIFY(out.open(QIODevice::WriteOnly));
        QCOMPARE(out.write(xml), xml.size());
        out.close();

        // The script sorts each record's contact list, so link order does not count. It prints
        // every key that differs between the device and the sent records, then both record counts.
        // The expected "56 56" therefore means no difference line and 56 records on each side.
        const QString script =
            QStringLiteral("import plistlib,sys\n"
                           "def load(path):\n"
                           "  records=plistlib.load(open(path,'rb'))\n"
                           "  for r in records.values():\n"
                           "    if 'contact' in r: r['contact']=sorted(r['contact'])\n"
                           "  return records\n"
                           "a,b=load(sys.argv[1]),load(sys.argv[2])\n"
                           "for k in sorted(set(a)|set(b)):\n"
                           "  if a.get(k)!=b.get(k): print(k, 'device', a.get(k), 'sent', b.get(k))\n"
                           "print(len(a), len(b))\n");
        const QString device = m_devices.folder(kDevice) + QStringLiteral("/sync/com.apple.Contacts/records.plist");
        QCOMPARE(run(testenv::python(), {QStringLiteral("-c"), script, device, sent}), QStringLiteral("56 56"));
    }

    // The first load fills the store. With the records file gone, the device serves nothing, and
    // the second load must still succeed and leave both tables empty instead of keeping the old
    // rows.
    void noRecordsGiveAnEmptyStore()
    {
        RecordingProgressForm first;
        QVERIFY(load(first));
        QVERIFY(QFile::remove(m_devices.folder(kDevice) + QStringLiteral("/sync/com.apple.Contacts/records.plist")));
        RecordingProgressForm dialog;
        QVERIFY(load(dialog));
        QCOMPARE(dialog.texts(Report::Succeed), QStringList{QString()});
        QCOMPARE(sqlite(m_storePath, QStringLiteral("select count(*) from contact; select count(*) from data;")),
                 QStringLiteral("0\n0"));
    }

    void failuresBeforeTheDeletionKeepTheStore_data()
    {
        QTest::addColumn<QByteArray>("faults");
        QTest::addColumn<QString>("error");
        // Every sync fault also uses batches of two, so failures keyed to batch 2 or 3 strike
        // partway through the records.
        const auto sync = [](const QString& inner) {
            return SimulatorFixture::serviceFaults(kMobileSync,
                                                   QStringLiteral("<key>BatchSize</key><integer>2</integer>") + inner);
        };
        QTest::newRow("sync start refused")
            << sync("<key>WrongName</key><dict><key>start</key>"
                    "<string>SDMessageRefuseToSyncDataClassWithComputer</string></dict>")
            << "invalid feedback after send SDMessageSyncDataClassWithDevice.";
        // This fault replaces the sync faults entirely, so the service never starts.
        QTest::newRow("service not started")
            << QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                          "<key>StartServiceError</key><dict><key>com.apple.mobilesync</key>"
                          "<integer>3892314118</integer></dict></dict></plist>\n")
            << "AMDeviceStartService(com.apple.mobilesync)";
        QTest::newRow("wrong reply to a batch")
            << sync("<key>WrongName</key><dict><key>batch 2</key><string>SDMessageBogus</string></dict>")
            << "invalid feedback after send SDMessageGetAllRecordsFromDevice.";
        // For a closed or stalled service the message is not fixed. The empty substring matches
        // any text, and the test separately requires that text to be non-empty.
        QTest::newRow("closed after a batch") << sync("<key>Close</key><dict><key>batch 3</key><true/></dict>") << "";
        QTest::newRow("stalled after a batch") << sync("<key>Silent</key><dict><key>batch 2</key><true/></dict>") << "";
    }
    void failuresBeforeTheDeletionKeepTheStore()
    {
        QFETCH(QByteArray, faults);
        QFETCH(QString, error);
        // A first successful load produces the store to protect; a 40-character digest shows the
        // file exists and that sha1sum ran.
        RecordingProgressForm first;
        QVERIFY(load(first));
        const QString before = sha1(m_storePath);
        QCOMPARE(before.size(), 40);

        QVERIFY(m_devices.setFaults(kDevice, faults));
        // The stall must end on the shortened wait, not on the minute the program waits.
        const ScopedServiceTimeoutsForTest shortWaits(1500, 1500);
        QElapsedTimer clock;
        clock.start();
        RecordingProgressForm dialog;
        QVERIFY(!load(dialog));
        // The 30 s bound fails the test if a stall waits out the program's normal timeout.
        QVERIFY2(clock.elapsed() < 30000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(dialog.texts(Report::Succeed), QStringList());
        QCOMPARE(dialog.errorTexts().size(), 1);
        QVERIFY(!dialog.errorTexts().first().isEmpty());
        QVERIFY2(dialog.errorTexts().first().contains(error), qPrintable(dialog.errorTexts().first()));
        // The store's bytes are identical, because each failure comes before the old store is
        // deleted.
        QCOMPARE(sha1(m_storePath), before);
    }

    // A failure once the old store is gone leaves an empty one; just before the commit every row
    // is in the open transaction and none is visible to another connection: one transaction.
    void failuresAfterTheDeletionLeaveAnEmptyStore_data()
    {
        QTest::addColumn<int>("stage");
        QTest::newRow("right after the deletion") << int(IOSLoadContactsThread::Stage::StoreCleared);
        QTest::newRow("just before the commit") << int(IOSLoadContactsThread::Stage::BeforeCommit);
    }
    void failuresAfterTheDeletionLeaveAnEmptyStore()
    {
        QFETCH(int, stage);
        // Batches of two make the load span several replies before either stage is reached.
        QVERIFY(setSyncFaults(QStringLiteral("<key>BatchSize</key><integer>2</integer>")));
        // The test opens the store itself and passes it to load, so the hook counts through the
        // worker's own connection. ownCount sees the open transaction, while the sqlite3 CLI sees
        // only committed rows.
        LocalContactsDb store(m_storePath, QSharedPointer<AbsContactCombineRule>(new IOSContactCombineRule));
        RecordingProgressForm first;
        QVERIFY(load(first, &store));
        store.close();

        qint64 ownCount = -1;
        QString otherCount;
        // The hook acts only at the stage under test; the exception it throws ends the load and
        // becomes its single error text.
        IOSLoadContactsThread::stageHookForTest = [&](IOSLoadContactsThread::Stage at) {
            if (int(at) != stage)
                return;
            ownCount = store.count();
            otherCount = sqlite(m_storePath, QStringLiteral("select count(*) from contact;"));
            throw std::runtime_error("injected failure");
        };
        RecordingProgressForm dialog;
        QVERIFY(!load(dialog, &store));
        QCOMPARE(dialog.errorTexts(), QStringList{QStringLiteral("injected failure")});
        QCOMPARE(otherCount, QStringLiteral("0"));
        // Just before the commit, the worker's connection sees both contacts while another
        // connection sees none; right after the deletion, both see zero.
        QCOMPARE(ownCount, stage == int(IOSLoadContactsThread::Stage::BeforeCommit) ? qint64(2) : qint64(0));
        // After the failure, both tables are empty: neither old nor partial rows remain.
        QCOMPARE(sqlite(m_storePath, QStringLiteral("select count(*) from contact; select count(*) from data;")),
                 QStringLiteral("0\n0"));
    }

private:
    // Runs the record generator into the device folder for the Contacts class. odd adds
    // --odd-contacts and set adds one more flag. Success means exit code 0.
    bool writeRecords(bool odd, const QString& set = QString())
    {
        QStringList args{testenv::sourceDir() + QStringLiteral("/tools/sampledevice/syncrecords.py"),
                         m_devices.folder(kDevice), QStringLiteral("--class"), QStringLiteral("com.apple.Contacts")};
        if (odd)
            args << QStringLiteral("--odd-contacts");
        if (!set.isEmpty())
            args << set;
        return QProcess::execute(testenv::python(), args) == 0;
    }

    // Replaces all of the device's faults with faults for the sync service alone.
    bool setSyncFaults(const QString& inner)
    {
        return m_devices.setFaults(kDevice, SimulatorFixture::serviceFaults(kMobileSync, inner));
    }

    // A store of its own is always opened on m_storePath; the worker writes into the caller's
    // store when one is given, otherwise into that one, which is closed afterwards. The result is
    // runRecorded's.
    bool load(RecordingProgressForm& dialog, LocalContactsDb* store = nullptr)
    {
        LocalContactsDb own(m_storePath, QSharedPointer<AbsContactCombineRule>(new IOSContactCombineRule));
        IOSLoadContactsThread worker(&m_device, store ? store : &own, &dialog);
        const bool done = runRecorded(dialog, worker);
        own.close();
        return done;
    }

    // Counts the Contacts batch lines in the journal. A missing journal gives -1, which fails any
    // expected count.
    int acknowledgedBatches() const
    {
        QFile file(m_devices.folder(kDevice) + QStringLiteral("/journal.log"));
        if (!file.open(QIODevice::ReadOnly))
            return -1;
        return QString::fromUtf8(file.readAll()).count(QStringLiteral("com.apple.Contacts batch "));
    }

    // Kept as a member so the installed translator lives as long as the test object.
    Translator m_translator;
    SimulatorFixture m_devices;
    _IOSDevice m_device;
    QString m_storePath;
};

QTEST_MAIN(TestLoadContacts)
#include "tst_loadcontacts.moc"
