// Calls into a device through a backup, merge and restore, and into an iTunes backup, end to end
// against the device and backup tool stand-ins; the results read with the sqlite3 CLI and the
// backup generator's own Manifest.mbdb reader.
#include "../backup/dialogs/SimulatedDevices.h"
#include "BackupManifest.h"
#include "CallHistoryTransfer.h"
#include "DataFolders.h"
#include "IOSMobileBackupThread.h"
#include "ItemModelMain.h"
#include "ModalDriver.h"
#include "WorkerTestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

namespace {

// Runs a program to completion and returns its standard output, trimmed. Standard error is
// dropped. When ok is given, it is set true only on a normal exit with code zero.
QString run(const QString& program, const QStringList& args, bool* ok = nullptr)
{
    QProcess p;
    p.start(program, args);
    // The wait is capped at 120000 ms (two minutes). Its result is not checked, so a run that is
    // still going shows up only through ok and whatever output has arrived.
    p.waitForFinished(120000);
    if (ok)
        *ok = p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// Passes the SQL as a single argument, so sqlite3 runs it against db and prints the rows. A count
// query comes back as a bare number, and the callers' toInt() turns empty or failed output into 0.
QString sqlite(const QString& db, const QString& sql)
{
    return run(QStringLiteral("sqlite3"), {db, sql});
}

QString python(const QStringList& args, bool* ok = nullptr)
{
    return run(testenv::python(), args, ok);
}

// Builds three call records, which is why every successful transfer below expects exactly 3 more
// rows. For i = 1 the record has address +442079460011, date 1500000000 + 3600 seconds, duration
// 31 and flags 5. Only the first record gets flags 4.
QList<_CallRecord> newCalls()
{
    QList<_CallRecord> calls;
    for (int i = 0; i < 3; ++i) {
        _CallRecord call;
        call.address = QStringLiteral("+4420794600%1").arg(10 + i);
        call.date = QDateTime::fromSecsSinceEpoch(1500000000 + 3600 * i, Qt::UTC);
        call.duration = 30 + i;
        call.flags = i == 0 ? 4 : 5;
        calls << call;
    }
    return calls;
}

// A Manifest.mbdb record of the generator's reader, by domain and path.
QJsonObject mbdbRecord(const QString& backup, const QString& domain, const QString& path)
{
    // Each call runs the generator's read-mbdb command afresh, so a lookup made after an export
    // sees the rewritten Manifest.mbdb. The first record whose domain and path both match is
    // returned. An empty object comes back when nothing matches or the output doesn't parse as a
    // JSON array.
    const QString json = python({testenv::sourceDir() + QStringLiteral("/tools/backupgen/backupgen.py"),
                                 QStringLiteral("read-mbdb"), backup + QStringLiteral("/Manifest.mbdb")});
    for (const QJsonValue& v : QJsonDocument::fromJson(json.toUtf8()).array()) {
        const QJsonObject r = v.toObject();
        if (r.value(QStringLiteral("domain")).toString() == domain &&
            r.value(QStringLiteral("path")).toString() == path)
            return r;
    }
    return {};
}

QString sha1(const QString& file)
{
    // sha1sum prints the digest, then spaces and the file name. section keeps only the text before
    // the first space, which the export test compares with the record's dataHash.
    return run(QStringLiteral("sha1sum"), {file}).section(QLatin1Char(' '), 0, 0);
}

void chooseFirstBackup(QWidget* dialog)
{
    // Used as a dialog answer: it makes the first row of the listBackups tree the current one and
    // then presses btnLoad.
    auto* view = dialog->findChild<QTreeView*>(QStringLiteral("listBackups"));
    view->setCurrentIndex(view->model()->index(0, 0));
    QTest::mousePress(dialog->findChild<QPushButton*>(QStringLiteral("btnLoad")), Qt::LeftButton);
}

// Both paths are relative to a domain; the tests prefix them with WirelessDomain/ or HomeDomain/.
const char kCallDb[] = "Library/CallHistory/call_history.db";
const char kStore[] = "Library/CallHistoryDB/CallHistory.storedata";

} // namespace

class TestCallTransfer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void transferToDevice_data();
    void transferToDevice();
    void failedStepClearsTheStamps_data();
    void failedStepClearsTheStamps();
    void refusedTargetsStartNoTool_data();
    void refusedTargetsStartNoTool();
    void targetsLeaveOutTheSource();
    void exportToItunes();
    void exportToEncryptedItunesBackupChangesNothing();

private:
    QString generateBackup(const QString& name, const QString& password);

    // m_dir holds every device, volume and generated backup for the run, so all of them go away
    // with the object.
    QTemporaryDir m_dir;
    SimulatedDevices* m_devices = nullptr;
    // m_page is the parent widget passed to every transfer call.
    QWidget m_page;
};

void TestCallTransfer::initTestCase()
{
    // Every make call must return an empty string, which the checks below treat as success. Each
    // device gets its own seed. The two fault devices fail at different steps: findmy in restore,
    // failbk in backup.
    QVERIFY(m_dir.isValid());
    workertest::installEnglish();
    m_devices = new SimulatedDevices(m_dir.filePath(QStringLiteral("devices")));
    QCOMPARE(m_devices->make(QStringLiteral("tgt7"),
                             {"--seed", "1", "--backup-source", "sample", "--product-version", "7.1.2"}),
             QString());
    QCOMPARE(m_devices->make(QStringLiteral("tgt8"),
                             {"--seed", "2", "--backup-source", "sample", "--product-version", "8.4"}),
             QString());
    QCOMPARE(m_devices->make(QStringLiteral("findmy"),
                             {"--seed", "3", "--backup-source", "sample", "--product-version", "7.1.2",
                              "--backup-fault", "findmyiphone", "--backup-fault-op", "restore"}),
             QString());
    QCOMPARE(
        m_devices->make(QStringLiteral("failbk"), {"--seed", "5", "--backup-source", "sample", "--product-version",
                                                   "7.1.2", "--backup-fault", "error", "--backup-fault-op", "backup"}),
        QString());
    // This device has a cloud backup turned on; refusedTargetsStartNoTool expects it to be refused
    // with a message mentioning iCloud.
    QCOMPARE(m_devices->make(QStringLiteral("icloud"), {"--seed", "4", "--cloud-backup", "true"}), QString());
    m_devices->start();
}

void TestCallTransfer::init()
{
    // Removes this file from the data folder before every test. The candidate source then offers
    // only this run's volume folder.
    QFile::remove(dataDir().absoluteFilePath(QStringLiteral("__dorvanquill_iosbk_temp.path")));
    const QString volumes = m_dir.filePath(QStringLiteral("volume"));
    QDir().mkpath(volumes);
    IOSMobileBackupThread::setCandidateSource([volumes] { return QList<TempFolderCandidate>{{volumes, 1000}}; });
}

void TestCallTransfer::cleanup()
{
    // Clears the candidate source after each test, so the lambda that captured this run's folder
    // is not used outside the test that set it.
    IOSMobileBackupThread::setCandidateSource({});
}

void TestCallTransfer::transferToDevice_data()
{
    // Two rows. tgt7 (version 7.1.2) carries call_history.db in WirelessDomain with table call.
    // tgt8 (version 8.4) carries CallHistory.storedata in HomeDomain with table ZCALLRECORD.
    QTest::addColumn<QString>("udid");
    QTest::addColumn<QString>("restored");
    QTest::addColumn<QString>("countSql");
    QTest::newRow("call_history.db") << "tgt7" << QString("WirelessDomain/") + kCallDb << "select count(*) from call";
    QTest::newRow("listed storedata") << "tgt8" << QString("HomeDomain/") + kStore
                                      << "select count(*) from ZCALLRECORD";
}

void TestCallTransfer::transferToDevice()
{
    QFETCH(QString, udid);
    QFETCH(QString, restored);
    QFETCH(QString, countSql);
    _IOSDevice device = m_devices->device(udid);
    QVERIFY(device.device);
    const QString source = m_devices->folder(udid) + QStringLiteral("/backup/") + restored;
    // The row count must start above zero, so the later before + 3 check can tell a merge apart
    // from a file replaced by the three new calls alone.
    const int before = sqlite(source, countSql).toInt();
    QVERIFY(before > 0);
    const QString schema = QStringLiteral("select type, name, tbl_name, sql from sqlite_master order by name");
    // The target's pages had made and opened its backup.
    const QDateTime stamp = QDateTime::currentDateTime().addDays(-1);
    // The day-old stamps and the backup pointing at an "opened" folder stand for state the pages
    // already held. The checks after the transfer require all three to be cleared.
    device.loadedAt[_IOSDevice::FullBackupMade] = stamp;
    device.loadedAt[_IOSDevice::BackupOpened] = stamp;
    device.backup.reset(new BackupManifest(m_dir.filePath(QStringLiteral("opened"))));

    // The driver waits up to 60000 ms, lets the progress form pass and answers two message boxes.
    // The first box seen must mention Find My iPhone, and the last must report the 3 restored
    // calls.
    ModalDriver driver(60000);
    driver.passOver(QStringLiteral("ProgressForm"));
    driver.answer(QMessageBox::Ok); // the passcode note
    driver.answer(QMessageBox::Ok);
    callstransfer::transferToDevice(&m_page, device, newCalls());
    QVERIFY(driver.waitAnswered(60000));
    QVERIFY2(driver.failures().isEmpty(), qPrintable(driver.failures().join("; ")));
    QVERIFY(driver.seen().first().text.contains(QStringLiteral("Find My iPhone")));
    QCOMPARE(driver.seen().last().text, QStringLiteral("Successfully restored 3 call history to iPhone."));

    // The device now holds the merged database; its pages forget the backup they had opened, so
    // their next visit backs the device up again and shows it.
    const QString target = m_devices->folder(udid) + QStringLiteral("/restored/tree/") + restored;
    // If the source held 10 rows, the restored file must hold 13.
    QCOMPARE(sqlite(target, countSql).toInt(), before + 3);
    // Nothing the merge needed stays in the device's file: it has the schema the device gave it.
    QCOMPARE(sqlite(target, schema), sqlite(source, schema));
    QVERIFY(!device.loadedAt[_IOSDevice::FullBackupMade].isValid());
    QVERIFY(!device.loadedAt[_IOSDevice::BackupOpened].isValid());
    QVERIFY(device.backup.isNull());
    // The copies went into the private cache, none into the shared temp folder.
    BackupManifest backup(IOSMobileBackupThread::backupTempDir().absoluteFilePath(udid));
    QVERIFY(QDir(callstransfer::cacheFolder(backup)).exists());
    QVERIFY(callstransfer::cacheFolder(backup).startsWith(privateCacheDir()));
    QVERIFY(!QDir(QDir::tempPath()).exists(backup.cacheKey()));
}

void TestCallTransfer::failedStepClearsTheStamps_data()
{
    QTest::addColumn<QString>("udid");
    QTest::addColumn<QString>("error");
    // The failed backup removed the folder the stamps stand for.
    QTest::newRow("backup fails") << "failbk"
                                  << "error: injected failure";
    QTest::newRow("restore fails") << "findmy"
                                   << "Find my iPhone";
}

void TestCallTransfer::failedStepClearsTheStamps()
{
    QFETCH(QString, udid);
    QFETCH(QString, error);
    _IOSDevice device = m_devices->device(udid);
    QVERIFY(device.device);
    // Fresh stamps and a stale backup are set first, so the checks below show that a failing step
    // clears them rather than just finding them unset.
    device.loadedAt[_IOSDevice::FullBackupMade] = QDateTime::currentDateTime();
    device.loadedAt[_IOSDevice::BackupOpened] = QDateTime::currentDateTime();
    device.backup.reset(new BackupManifest(m_dir.filePath(QStringLiteral("stale"))));

    ModalDriver driver(60000);
    driver.passOver(QStringLiteral("ProgressForm"));
    driver.answer(QMessageBox::Ok);
    driver.answer(QMessageBox::Ok); // the worker's error
    callstransfer::transferToDevice(&m_page, device, newCalls());
    QVERIFY(driver.waitAnswered(60000));
    QVERIFY2(driver.failures().isEmpty(), qPrintable(driver.failures().join("; ")));
    QVERIFY2(driver.seen().last().text.contains(error), qPrintable(driver.seen().last().text));
    // No box may report success, so a failure cannot be followed or preceded by a success message.
    for (const auto& seen : driver.seen())
        QVERIFY(!seen.text.contains(QStringLiteral("Successfully")));
    QVERIFY(!device.loadedAt[_IOSDevice::FullBackupMade].isValid());
    QVERIFY(!device.loadedAt[_IOSDevice::BackupOpened].isValid());
    QVERIFY(device.backup.isNull());
}

void TestCallTransfer::refusedTargetsStartNoTool_data()
{
    QTest::addColumn<QString>("udid");
    QTest::addColumn<QString>("text");
    QTest::newRow("virtual target") << ""
                                    << "No device connection.";
    QTest::newRow("iCloud backup on") << "icloud"
                                      << "iCloud";
}

void TestCallTransfer::refusedTargetsStartNoTool()
{
    QFETCH(QString, udid);
    QFETCH(QString, text);
    _IOSDevice device;
    // An empty udid builds a device by hand with only an id and a folder, so it has no connection.
    // The other row takes the device with a cloud backup on.
    if (udid.isEmpty()) {
        device.uniqueDeviceId = QStringLiteral("virtual-1");
        device.deviceFolder = m_dir.filePath(QStringLiteral("virtual"));
    } else {
        device = m_devices->device(udid);
    }
    // Records how many tool runs the simulated devices have logged so far. A refused target must
    // add none, and it must show exactly one box.
    const int toolRuns = m_devices->calls().size();
    ModalDriver driver;
    driver.passOver(QStringLiteral("ProgressForm"));
    driver.answer(QMessageBox::Ok);
    callstransfer::transferToDevice(&m_page, device, newCalls());
    QVERIFY(driver.waitAnswered());
    QVERIFY2(driver.failures().isEmpty(), qPrintable(driver.failures().join("; ")));
    QCOMPARE(driver.seen().size(), 1);
    QVERIFY2(driver.seen().first().text.contains(text), qPrintable(driver.seen().first().text));
    QCOMPARE(m_devices->calls().size(), toolRuns);
}

void TestCallTransfer::targetsLeaveOutTheSource()
{
    ItemModelMain model;
    _IOSDevice a;
    a.uniqueDeviceId = QStringLiteral("aaa");
    _IOSDevice b;
    b.uniqueDeviceId = QStringLiteral("bbb");
    model.addDevice(a);
    model.addDevice(b);
    auto* root = model.rootDevice();
    // An empty source id leaves both devices as targets. Passing "aaa" leaves only "bbb". The cast
    // relies on targets returning device item nodes.
    QCOMPARE(callstransfer::targets(root, QString()).size(), 2);
    const auto others = callstransfer::targets(root, QStringLiteral("aaa"));
    QCOMPARE(others.size(), 1);
    QCOMPARE(static_cast<_IOSDeviceItemNode*>(others.first())->device.uniqueDeviceId, QStringLiteral("bbb"));
}

QString TestCallTransfer::generateBackup(const QString& name, const QString& password)
{
    // For name "plain" the backup lands in m_dir/itunes-plain/plain. A sample source for version
    // 7.1.2 is generated first. When a password is given, it is backed up with that password and
    // an iteration count of 50.
    const QString root = m_dir.filePath(QStringLiteral("itunes-") + name);
    const QString source = m_dir.filePath(QStringLiteral("source-") + name);
    const QString gen = testenv::sourceDir() + QStringLiteral("/tools/backupgen/backupgen.py");
    bool ok = false;
    python({gen, QStringLiteral("sample-source"), source, QStringLiteral("--version"), QStringLiteral("7.1.2")}, &ok);
    if (!ok)
        return QString();
    QStringList args{gen, QStringLiteral("backup"), source, root + QStringLiteral("/") + name};
    if (!password.isEmpty())
        args << QStringLiteral("--password") << password << QStringLiteral("--iter") << QStringLiteral("50");
    python(args, &ok);
    // The root is put in HC_BACKUP_ROOT before the result is checked, so it is set even when the
    // backup step failed. An empty return value marks either failure.
    qputenv("HC_BACKUP_ROOT", root.toUtf8());
    return ok ? root + QStringLiteral("/") + name : QString();
}

void TestCallTransfer::exportToItunes()
{
    const QString backup = generateBackup(QStringLiteral("plain"), QString());
    QVERIFY(!backup.isEmpty());
    // The old record's fileId and dataHash are kept, so the merged file can be compared with the
    // one the backup started with.
    const QJsonObject old = mbdbRecord(backup, QStringLiteral("WirelessDomain"), kCallDb);
    QVERIFY(!old.isEmpty());
    // fileId is the file's name inside the backup folder.
    const QString oldFile = backup + QStringLiteral("/") + old.value(QStringLiteral("fileId")).toString();
    const int before = sqlite(oldFile, QStringLiteral("select count(*) from call")).toInt();

    ModalDriver driver(60000);
    driver.passOver(QStringLiteral("ProgressForm"));
    driver.answerWith(chooseFirstBackup);
    driver.answer(QMessageBox::Ok);
    callstransfer::exportCallsToItunes(&m_page, newCalls());
    QVERIFY(driver.waitAnswered(60000));
    QVERIFY2(driver.failures().isEmpty(), qPrintable(driver.failures().join("; ")));
    QCOMPARE(driver.seen().last().text, QStringLiteral("Successfully exported 3 Call history."));

    // The index names the merged database by its new digest and size.
    const QJsonObject now = mbdbRecord(backup, QStringLiteral("WirelessDomain"), kCallDb);
    const QString file = backup + QStringLiteral("/") + now.value(QStringLiteral("fileId")).toString();
    QCOMPARE(sqlite(file, QStringLiteral("select count(*) from call")).toInt(), before + 3);
    // The record must carry the SHA-1 of the merged file, and it must differ from the old digest,
    // so an index left unchanged fails here.
    QCOMPARE(now.value(QStringLiteral("dataHash")).toString(), sha1(file));
    QVERIFY(now.value(QStringLiteral("dataHash")) != old.value(QStringLiteral("dataHash")));
    // The reader emits size as a JSON number, which arrives as a double and is converted to qint64
    // before comparing with the file's size on disk.
    QCOMPARE(qint64(now.value(QStringLiteral("size")).toDouble()), QFileInfo(file).size());
    BackupManifest manifest(backup);
    QVERIFY(!QDir(QDir::tempPath()).exists(manifest.cacheKey()));
}

void TestCallTransfer::exportToEncryptedItunesBackupChangesNothing()
{
    const QString backup = generateBackup(QStringLiteral("encrypted"), QStringLiteral("secret"));
    QVERIFY(!backup.isEmpty());
    // An archive copy taken before the export is the reference. diff -r exits with zero only if no
    // file in the backup differs from it, so any write by the refused export fails the last check.
    const QString copy = m_dir.filePath(QStringLiteral("encrypted-before"));
    bool ok = false;
    run(QStringLiteral("cp"), {QStringLiteral("-a"), backup, copy}, &ok);
    QVERIFY(ok);

    ModalDriver driver;
    driver.passOver(QStringLiteral("ProgressForm"));
    driver.answerWith(chooseFirstBackup);
    driver.answer(QMessageBox::Ok);
    callstransfer::exportCallsToItunes(&m_page, newCalls());
    QVERIFY(driver.waitAnswered());
    QVERIFY2(driver.failures().isEmpty(), qPrintable(driver.failures().join("; ")));
    // The last box must be a warning that mentions encryption.
    QCOMPARE(driver.seen().last().icon, QMessageBox::Warning);
    QVERIFY(driver.seen().last().text.contains(QStringLiteral("encrypted")));
    run(QStringLiteral("diff"), {QStringLiteral("-r"), backup, copy}, &ok);
    QVERIFY(ok);
}

QTEST_MAIN(TestCallTransfer)
#include "tst_calltransfer.moc"
