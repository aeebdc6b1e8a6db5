#include "BackupChecks.h"
#include "BackupManifest.h"
#include "DataFolders.h"
#include "IOSMobileBackupThread.h"
#include "IOSMobileRestoreThread.h"
#include "ModalDriver.h"
#include "SimulatedDevices.h"
#include "WorkerTestSupport.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using workertest::RecordingProgressForm;
using workertest::Report;

namespace {

const char kPasswordText[] = "open sesame";

bool sameTree(const QString& a, const QString& b, QString* output)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start("diff", {"-r", "--no-dereference", a, b});
    p.waitForFinished(60000);
    *output = QString::fromUtf8(p.readAll());
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

bool sameFile(const QString& a, const QString& b)
{
    QProcess p;
    p.start("cmp", {a, b});
    p.waitForFinished(60000);
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

void enterPassword(QWidget* widget, const QString& password)
{
    widget->findChild<QLineEdit*>("txtPasscode")->setText(password);
    QTest::mousePress(widget->findChild<QPushButton*>("btnOK"), Qt::LeftButton);
}

} // namespace

class TestBackupWorkers : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void backupOpenRestore_data();
    void backupOpenRestore();
    void reuseCheck();
    void backupErrorIsEscapedAndRemovesTheFolder();
    void unsafeUdidDeletesNothing();
    void cancelKillsTheToolAndPostsSuccess();
    void restoreFindMyIphone();
    void restoreErrorText_data();
    void restoreErrorText();
    void tempFolderChoice_data();
    void tempFolderChoice();

private:
    Report runBackup(_IOSDevice& device, bool* accepted = nullptr);
    Report runRestore(_IOSDevice& device, const QDir& root);

    QTemporaryDir m_dir;
    SimulatedDevices* m_devices = nullptr;
};

void TestBackupWorkers::initTestCase()
{
    QVERIFY(m_dir.isValid());
    workertest::installEnglish();
    m_devices = new SimulatedDevices(m_dir.filePath("devices"));
    QCOMPARE(m_devices->make("plainbk", {"--seed", "1", "--backup-source", "sample", "--product-version", "7.1.2"}),
             QString());
    QCOMPARE(m_devices->make("encbk", {"--seed", "2", "--backup-source", "sample", "--will-encrypt", "true",
                                       "--backup-password", kPasswordText, "--backup-iterations", "100"}),
             QString());
    QCOMPARE(m_devices->make("slowbk", {"--seed", "5", "--backup-delay", "6"}), QString());
    QCOMPARE(m_devices->make("failbk", {"--seed", "3", "--backup-fault", "error"}), QString());
    QCOMPARE(
        m_devices->make("findmy", {"--seed", "4", "--backup-fault", "findmyiphone", "--backup-fault-op", "restore"}),
        QString());
    m_devices->start();
}

void TestBackupWorkers::init()
{
    // Every test chooses among folders of its own temp folder only.
    QFile::remove(dataDir().absoluteFilePath("__dorvanquill_iosbk_temp.path"));
    const QString volumes = m_dir.filePath("volume");
    QDir().mkpath(volumes);
    IOSMobileBackupThread::setCandidateSource([volumes] { return QList<TempFolderCandidate>{{volumes, 1000}}; });
}

void TestBackupWorkers::cleanup()
{
    IOSMobileBackupThread::setCandidateSource({});
    qunsetenv("HC_BACKUP_TOOL");
}

Report TestBackupWorkers::runBackup(_IOSDevice& device, bool* accepted)
{
    RecordingProgressForm dialog("backup");
    IOSMobileBackupThread worker(&device, &dialog);
    const bool ok = workertest::run(dialog, worker);
    if (accepted)
        *accepted = ok;
    const QList<Report> finals = dialog.finals();
    return finals.isEmpty() ? Report{Report::Progress, {}, 0, "(no final report)"} : finals.last();
}

Report TestBackupWorkers::runRestore(_IOSDevice& device, const QDir& root)
{
    RecordingProgressForm dialog("restore");
    IOSMobileRestoreThread worker(&device, root, &dialog);
    workertest::run(dialog, worker);
    const QList<Report> finals = dialog.finals();
    return finals.isEmpty() ? Report{Report::Progress, {}, 0, "(no final report)"} : finals.last();
}

void TestBackupWorkers::backupOpenRestore_data()
{
    QTest::addColumn<QString>("udid");
    QTest::addColumn<bool>("encrypted");
    QTest::newRow("plain") << "plainbk" << false;
    QTest::newRow("encrypted") << "encbk" << true;
}

void TestBackupWorkers::backupOpenRestore()
{
    QFETCH(QString, udid);
    QFETCH(bool, encrypted);
    _IOSDevice device = m_devices->device(udid);
    QVERIFY(device.device);
    bool accepted = false;
    const Report report = runBackup(device, &accepted);
    QCOMPARE(report.kind, Report::Succeed);
    QCOMPARE(report.text, QString());
    QVERIFY(accepted);

    const QDir root = IOSMobileBackupThread::backupTempDir();
    QCOMPARE(root.absolutePath(), m_dir.filePath("volume/__dorvanquill_iosbk_temp"));
    const QString folder = root.absoluteFilePath(udid);
    {
        ModalDriver driver;
        if (encrypted)
            driver.answerWith([](QWidget* w) { enterPassword(w, kPasswordText); });
        QVERIFY(openBackup(device, folder));
        QVERIFY(driver.waitAnswered());
        QVERIFY(driver.failures().isEmpty());
    }
    QCOMPARE(device.backup->info.isEncrypted, encrypted);

    // Every file of the device's source comes out of the backup unchanged.
    const QString source = m_devices->folder(udid) + "/backup";
    QList<_ManifestNode*> pending{&device.backup->root};
    int files = 0;
    while (!pending.isEmpty()) {
        _ManifestNode* node = pending.takeLast();
        pending += node->children;
        const _MbdbRecord& r = node->record;
        if ((r.mode & 0xF000) != 0x8000)
            continue;
        const QString out = m_dir.filePath("out/" + r.fileId());
        QDir().mkpath(m_dir.filePath("out"));
        device.backup->decryptFile(node, out);
        const QString original = source + "/" + r.domain.toString() + "/" + r.path.toString();
        QVERIFY2(sameFile(out, original), qPrintable(original));
        ++files;
    }
    QVERIFY(files >= 30);

    // Restore: the device's restored tree equals what was backed up.
    const Report restored = runRestore(device, root);
    QCOMPARE(restored.kind, Report::Succeed);
    QString diff;
    QVERIFY2(sameTree(source, m_devices->folder(udid) + "/restored/tree", &diff), qPrintable(diff));
}

void TestBackupWorkers::reuseCheck()
{
    _IOSDevice device = m_devices->device("plainbk");
    QCOMPARE(runBackup(device).kind, Report::Succeed);
    const QString folder = IOSMobileBackupThread::backupTempDir().absoluteFilePath("plainbk");
    const QString marker = folder + "/marker.txt";
    auto writeMarker = [&] {
        QFile f(marker);
        return f.open(QIODevice::WriteOnly) && f.write("kept") == 4;
    };

    QVERIFY(writeMarker());
    QCOMPARE(runBackup(device).kind, Report::Succeed);
    QVERIFY2(QFileInfo::exists(marker), "a finished backup of the same version is reused");

    QVERIFY(QFile::remove(folder + "/Status.plist"));
    QCOMPARE(runBackup(device).kind, Report::Succeed);
    QVERIFY2(!QFileInfo::exists(marker), "a backup without Status.plist is discarded");

    QVERIFY(writeMarker());
    device.productVersion = "8.1";
    QCOMPARE(runBackup(device).kind, Report::Succeed);
    QVERIFY2(!QFileInfo::exists(marker), "a backup of another version is discarded");

    // Garbage in Status.plist: not reusable either.
    QVERIFY(writeMarker());
    QFile status(folder + "/Status.plist");
    QVERIFY(status.open(QIODevice::WriteOnly | QIODevice::Truncate));
    status.write("<plist><dict><key>SnapshotState");
    status.close();
    device.productVersion = "7.1.2";
    QVERIFY(!IOSMobileBackupThread::isReusable(folder, "7.1.2"));
    QCOMPARE(runBackup(device).kind, Report::Succeed);
    QVERIFY(!QFileInfo::exists(marker));
    QVERIFY(IOSMobileBackupThread::isReusable(folder, "7.1.2"));
}

void TestBackupWorkers::backupErrorIsEscapedAndRemovesTheFolder()
{
    const QString script = m_dir.filePath("lt.sh");
    {
        QFile f(script);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\necho 'error <b>x</b>'\nexit 1\n");
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    qputenv("HC_BACKUP_TOOL", script.toLocal8Bit());
    _IOSDevice device = m_devices->device("failbk");
    const QString folder = IOSMobileBackupThread::backupTempDir().absoluteFilePath("failbk");
    QVERIFY(QDir().mkpath(folder));
    bool accepted = true;
    const Report report = runBackup(device, &accepted);
    QCOMPARE(report.kind, Report::Error);
    QCOMPARE(report.text,
             QString("error &lt;b&gt;x&lt;/b&gt;\n\n<br/><br/>Note: You can restart your device to try again."));
    QVERIFY(!accepted);
    QVERIFY(!QFileInfo::exists(folder));

    // The stand-in's own failure, through the same path.
    qunsetenv("HC_BACKUP_TOOL");
    const Report injected = runBackup(device);
    QCOMPARE(injected.kind, Report::Error);
    QVERIFY(injected.text.contains("error: injected failure"));
}

void TestBackupWorkers::unsafeUdidDeletesNothing()
{
    _IOSDevice device = m_devices->device("plainbk");
    device.uniqueDeviceId = "../volume";
    const QString sibling = m_dir.filePath("volume/keep.txt");
    QFile f(sibling);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    const int calls = m_devices->calls().size();
    const Report report = runBackup(device);
    QCOMPARE(report.kind, Report::Error);
    QVERIFY(report.text.contains("can not name a backup folder"));
    QVERIFY(QFileInfo::exists(sibling));
    QCOMPARE(m_devices->calls().size(), calls);
}

void TestBackupWorkers::cancelKillsTheToolAndPostsSuccess()
{
    _IOSDevice device = m_devices->device("slowbk");
    RecordingProgressForm dialog("backup");
    IOSMobileBackupThread worker(&device, &dialog);
    QElapsedTimer clock;
    qint64 cancelledAt = -1;
    // Cancel as the button does, once the tool has reported a few times.
    QTimer poll;
    connect(&poll, &QTimer::timeout, &dialog, [&] {
        if (cancelledAt < 0 && dialog.progress().size() >= 4) {
            cancelledAt = clock.elapsed();
            dialog.cancel();
        }
    });
    poll.start(20);
    clock.start();
    const bool accepted = workertest::run(dialog, worker);
    const qint64 endedAt = clock.elapsed();
    QVERIFY(cancelledAt > 0);
    QVERIFY(!accepted);
    QVERIFY2(endedAt - cancelledAt < 1500, qPrintable(QString::number(endedAt - cancelledAt)));
    const QList<Report> finals = dialog.finals();
    QCOMPARE(finals.size(), 1);
    QCOMPARE(finals.first().kind, Report::Succeed);
    QCOMPARE(finals.first().text, QString());
    // The first report keeps the worker's title; the tool's updates keep it and give a percentage.
    QCOMPARE(dialog.progress().first().status, QString("Loading data from Device..."));
    QCOMPARE(dialog.progress().at(1).status, QString());
    const QString folder = IOSMobileBackupThread::backupTempDir().absoluteFilePath("slowbk");
    QVERIFY(!QFileInfo::exists(folder + "/Status.plist"));
    QVERIFY(!IOSMobileBackupThread::isReusable(folder, device.productVersion));
}

void TestBackupWorkers::restoreFindMyIphone()
{
    _IOSDevice device = m_devices->device("findmy");
    const Report report = runRestore(device, IOSMobileBackupThread::backupTempDir());
    QCOMPARE(report.kind, Report::Error);
    QVERIFY(report.text.startsWith("Please follow <a href=\""));
    QVERIFY(!report.text.contains("Note:"));
}

void TestBackupWorkers::restoreErrorText_data()
{
    QTest::addColumn<QString>("tool");
    QTest::addColumn<QString>("shown");
    const QString note = "<br/><br/>Note: You can restart your device to try again.";
    const QString space = " GB free disk space on your device is required restore data.  Please remove some camera "
                          "roll videos from your device to computer to free up disk space first and then try again.";
    QTest::newRow("find my iphone, any case")
        << "error: FIND MY IPHONE must be disabled"
        << "Please follow <a href=\"https://support.apple.com/en-us/HT201441\"> this tutorial</a> to disable \"Find "
           "my iPhone\" first and then restart your iPhone to try again.<br/><br/>";
    QTest::newRow("3 GB") << "error: Insufficient free disk space on device to restore (1 of 3221225472)"
                          << "3" + space;
    QTest::newRow("12 GiB in exponent form")
        << "error Insufficient free disk space on device to restore (1 of 12884901888)"
        << "1e+01" + space;
    QTest::newRow("one number only") << "error: Insufficient free disk space on device to restore (3221225472)"
                                     << "error: Insufficient free disk space on device to restore (3221225472)" + note;
    QTest::newRow("plain error, escaped") << "error <x>"
                                          << "error &lt;x&gt;" + note;
}

void TestBackupWorkers::restoreErrorText()
{
    QFETCH(QString, tool);
    QFETCH(QString, shown);
    QCOMPARE(IOSMobileRestoreThread::errorText(tool), shown);
}

void TestBackupWorkers::tempFolderChoice_data()
{
    QTest::addColumn<QString>("remembered"); // "-" for no file
    QTest::addColumn<QStringList>("roots");  // "name=free"; "file/x" can not be written
    QTest::addColumn<QString>("chosen");     // relative to the test folder; "@data" the data folder
    QTest::newRow("most free wins") << "-" << QStringList{"a=10", "b=30", "c=20"} << "b";
    QTest::newRow("tie keeps the earlier") << "-" << QStringList{"a=30", "b=30"} << "a";
    QTest::newRow("unwritable never chosen") << "-" << QStringList{"file/x=99", "b=1"} << "b";
    QTest::newRow("none usable") << "-" << QStringList{"file/x=99"} << "@data";
    QTest::newRow("remembered path kept") << "@gone" << QStringList{"a=10"} << "gone";
    QTest::newRow("text that is no path") << "E:/" << QStringList{"a=10"} << "a";
}

void TestBackupWorkers::tempFolderChoice()
{
    QFETCH(QString, remembered);
    QFETCH(QStringList, roots);
    QFETCH(QString, chosen);
    const QString base = m_dir.filePath("choice");
    removeDirRecursive(base);
    QDir().mkpath(base);
    QFile plain(base + "/file");
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();
    QList<TempFolderCandidate> candidates;
    for (const QString& entry : roots) {
        const QString name = entry.section('=', 0, 0);
        if (name != "file/x")
            QDir().mkpath(base + "/" + name);
        candidates.append({base + "/" + name, entry.section('=', 1).toULongLong()});
    }
    IOSMobileBackupThread::setCandidateSource([candidates] { return candidates; });
    const QString pathFile = dataDir().absoluteFilePath("__dorvanquill_iosbk_temp.path");
    if (remembered != "-") {
        QFile f(pathFile);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write((remembered == "@gone" ? base + "/gone" : remembered).toUtf8());
    }
    const QString root = chosen == "@data" ? dataDir().absolutePath() : base + "/" + chosen;
    QCOMPARE(IOSMobileBackupThread::backupTempDir().absolutePath(), root + "/__dorvanquill_iosbk_temp");
    QFile f(pathFile);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(f.readAll()), root);
    // No probe folder is left behind.
    QCOMPARE(QDir(base).entryList({"__test*"}, QDir::Dirs).size(), 0);
}

QTEST_MAIN(TestBackupWorkers)
#include "test_backup_workers.moc"
