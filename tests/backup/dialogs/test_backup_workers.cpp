#include "BackupChecks.h"
#include "BackupFilePlacer.h"
#include "BackupManifest.h"
#include "DataFolders.h"
#include "FileLock.h"
#include "IOSMobileBackupThread.h"
#include "IOSMobileRestoreThread.h"
#include "KilledChild.h"
#include "ModalDriver.h"
#include "ProgramKey.h"
#include "SimulatedDevices.h"
#include "SmallDisk.h"
#include "TreeDigest.h"
#include "WorkerTestSupport.h"

#include <QDeadlineTimer>
#include <QDirIterator>
#include <QLineEdit>
#include <QPushButton>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <cerrno>
#include <memory>
#include <sys/stat.h>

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
    void fullDiskErrorGivesTheReason();
    void unsafeUdidDeletesNothing();
    void cancelAtEachStep_data();
    void cancelAtEachStep();
    void restoreRefusesDamagedBackup_data();
    void restoreRefusesDamagedBackup();
    void restoreFindMyIphone();
    void restoreErrorText_data();
    void restoreErrorText();
    void tempFolderChoice_data();
    void tempFolderChoice();
    void tempFolderChoiceWithMovingFreeSpace_data();
    void tempFolderChoiceWithMovingFreeSpace();
    void twoCopiesNeverShareADeviceFolder();
    void lockOfAKilledCopyIsTakenOver();

private:
    Report runBackup(_IOSDevice& device, bool* accepted = nullptr);
    Report runRestore(_IOSDevice& device, const QDir& root);

    QTemporaryDir m_dir;
    SimulatedDevices* m_devices = nullptr;
};

void TestBackupWorkers::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Before the device stand-in's threads: a full disk of the test's own, when allowed.
    privateMounts();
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
    IOSMobileBackupThread::setFreeSpaceReader({});
    qputenv("HC_BACKUP_TEMP_VOLUMES", "");
    setWorkerStepHook({});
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

    // A write into it cut off after its first file took its name, that cannot be finished here (its
    // list sealed with a key this user's program no longer has): made anew, and whole, both when
    // the sms.db it put in place leaves the backup not whole and when only a file it added is in
    // place (a reader reads the backup, but the next write into it would be refused).
    for (const bool replaced : {true, false}) {
        QVERIFY(writeMarker());
        int applied = 0;
        BackupFilePlacer::beforeStep = [&applied](BackupFilePlacer::Step step, const QString&) {
            if (step == BackupFilePlacer::Step::Apply && ++applied == 2)
                throw std::runtime_error("cut off");
        };
        {
            BackupFilePlacer placer{QDir(folder)};
            if (replaced)
                placer.replaceFile(marker, "HomeDomain", "Library/SMS/sms.db");
            else
                placer.addFile(marker, "MediaDomain", "Library/cut/a");
            placer.addFile(marker, "MediaDomain", "Library/cut/b");
            QVERIFY_THROWS_EXCEPTION(std::runtime_error, placer.commit());
        }
        BackupFilePlacer::beforeStep = nullptr;
        QVERIFY(QFile::remove(programkey::keyPath()));
        QString error;
        QVERIFY2(!programkey::key(true, &error).isEmpty(), qPrintable(error));
        if (replaced)
            QVERIFY_THROWS_EXCEPTION(std::runtime_error, BackupManifest(folder).loadMbdb());
        else
            BackupManifest(folder).loadMbdb();
        QCOMPARE(runBackup(device).kind, Report::Succeed);
        QVERIFY2(!QFileInfo::exists(marker), "a backup left part written is made anew");
        BackupManifest made(folder);
        made.loadMbdb();
        QVERIFY(made.smsDb);
    }
}

void TestBackupWorkers::backupErrorIsEscapedAndRemovesTheFolder()
{
    const QString script = m_dir.filePath("lt.sh");
    {
        QFile f(script);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\necho 'progress: 0%'\necho 'error <b>x</b>'\necho 'progress: 50%'\nexit 1\n");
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
    // The error line alone: progress lines stay in the log.
    QCOMPARE(report.text,
             QString("error &lt;b&gt;x&lt;/b&gt;<br/><br/>Note: You can restart your device to try again."));
    QVERIFY(!accepted);
    QVERIFY(!QFileInfo::exists(folder));

    // The stand-in's own failure, through the same path.
    qunsetenv("HC_BACKUP_TOOL");
    const Report injected = runBackup(device);
    QCOMPARE(injected.kind, Report::Error);
    QCOMPARE(injected.text, "error: injected failure" + restartNote());
}

void TestBackupWorkers::fullDiskErrorGivesTheReason()
{
    SmallDisk disk(m_dir.filePath("small"));
    if (!disk.mounted)
        QSKIP("a small tmpfs needs root");
    const QString volume = m_dir.filePath("small");
    IOSMobileBackupThread::setCandidateSource([volume] { return QList<TempFolderCandidate>{{volume, 1000}}; });
    disk.fill();
    _IOSDevice device = m_devices->device("plainbk");
    const Report report = runBackup(device);
    QCOMPARE(report.kind, Report::Error);
    QCOMPARE(report.text, "error: backup failed: No space left on device" + restartNote());
    QVERIFY(!QFileInfo::exists(volume + "/__dorvanquill_iosbk_temp/plainbk"));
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

void TestBackupWorkers::cancelAtEachStep_data()
{
    QTest::addColumn<bool>("restore");
    QTest::addColumn<QString>("udid");
    QTest::addColumn<QString>("step"); // the worker's step at which Cancel comes; empty: while the tool runs
    QTest::newRow("backup, first step") << false << "plainbk"
                                        << "reuse check";
    QTest::newRow("backup, while the earlier backup is removed") << false << "plainbk"
                                                                 << "remove earlier backup";
    QTest::newRow("backup, before the tool starts") << false << "plainbk"
                                                    << "run tool";
    QTest::newRow("backup, while the tool runs") << false << "slowbk"
                                                 << "";
    QTest::newRow("restore, before the tool starts") << true << "plainbk"
                                                     << "run tool";
    QTest::newRow("restore, while the tool runs") << true << "slowbk"
                                                  << "";
}

void TestBackupWorkers::cancelAtEachStep()
{
    QFETCH(bool, restore);
    QFETCH(QString, udid);
    QFETCH(QString, step);
    _IOSDevice device = m_devices->device(udid);
    const QDir root = IOSMobileBackupThread::backupTempDir();
    const QString folder = root.absoluteFilePath(udid);
    const QString aside = root.absoluteFilePath("." + udid + ".removing");
    QVERIFY(removeDirRecursive(folder));
    if (step == "remove earlier backup") {
        // An earlier backup that can not be reused (no Status.plist), of many files.
        QVERIFY(QDir().mkpath(folder));
        for (int i = 0; i < 3000; ++i) {
            QFile f(folder + QStringLiteral("/%1").arg(i, 40, 10, QChar('0')));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
    }
    const QString deviceBefore = treeDigest(m_devices->folder(udid), "journal.log");
    const int calls = m_devices->calls().size();

    RecordingProgressForm dialog(restore ? "restore" : "backup");
    // The window's own timer: it must go on firing while the worker ends its step after Cancel.
    std::atomic<int> ticks{0};
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, this, [&] { ++ticks; });
    ticker.start(5);
    std::atomic<bool> cancelled{false};
    std::atomic<bool> tickedAfterCancel{false};
    setWorkerStepHook([&](const QString& reached) {
        if (reached != step)
            return;
        workertest::cancelFrom(&dialog);
        cancelled = true;
        // The dialog's loop may fire the timer once more as it ends: the second shot comes from
        // the loop that waits for this worker.
        const int seen = ticks;
        const QDeadlineTimer giveUp(60000);
        while (ticks < seen + 2 && !giveUp.hasExpired())
            QThread::msleep(2);
        tickedAfterCancel = ticks >= seen + 2;
    });
    // While the tool runs: Cancel as the button does, once the tool has reported a few times.
    QTimer poll;
    connect(&poll, &QTimer::timeout, &dialog, [&] {
        if (step.isEmpty() && !cancelled && dialog.progress().size() >= 4) {
            cancelled = true;
            dialog.cancel();
        }
    });
    poll.start(20);

    std::unique_ptr<QThread> worker;
    if (restore)
        worker = std::make_unique<IOSMobileRestoreThread>(&device, root, &dialog);
    else
        worker = std::make_unique<IOSMobileBackupThread>(&device, &dialog);
    const bool accepted = workertest::run(dialog, *worker);
    QVERIFY(cancelled);
    QVERIFY(!accepted);
    if (!step.isEmpty())
        QVERIFY2(tickedAfterCancel, "the window served no event while the worker stopped");
    // A cancel posts an empty success to the closed dialog; the caller counts nothing as done.
    const QList<Report> finals = dialog.finals();
    QCOMPARE(finals.size(), 1);
    QCOMPARE(finals.first().kind, Report::Succeed);
    QCOMPARE(finals.first().text, QString());
    QCOMPARE(dialog.progress().first().status,
             restore ? QString("Transferring data to Device...") : QString("Loading data from Device..."));
    // Cancelled before the tool: it never started. While it ran (its updates came only once it
    // had started; it may be killed before it noted its command line): stopped before its work.
    if (step.isEmpty())
        QCOMPARE(dialog.progress().at(1).status, QString());
    else
        QCOMPARE(m_devices->calls().size(), calls);
    if (restore) {
        QCOMPARE(treeDigest(m_devices->folder(udid), "journal.log"), deviceBefore);
        return;
    }
    QVERIFY(!QFileInfo::exists(folder + "/Status.plist"));
    QVERIFY(!IOSMobileBackupThread::isReusable(folder, device.productVersion));
    if (step == "remove earlier backup") {
        // The deletion stopped; nothing of it is left under the device's name, and the next
        // run deletes the rest.
        QVERIFY(!QFileInfo::exists(folder));
        QVERIFY(!QDir(aside).isEmpty());
        setWorkerStepHook({});
        QCOMPARE(runBackup(device).kind, Report::Succeed);
        QVERIFY(!QFileInfo::exists(aside));
        QVERIFY(IOSMobileBackupThread::isReusable(folder, device.productVersion));
    }
}

void TestBackupWorkers::restoreRefusesDamagedBackup_data()
{
    QTest::addColumn<QString>("damage");
    QTest::newRow("changed stored file") << "changed";
    QTest::newRow("stored file cut by 100 bytes") << "cut";
}

void TestBackupWorkers::restoreRefusesDamagedBackup()
{
    QFETCH(QString, damage);
    _IOSDevice device = m_devices->device("plainbk");
    QCOMPARE(runBackup(device).kind, Report::Succeed);
    const QDir root = IOSMobileBackupThread::backupTempDir();
    QCOMPARE(runRestore(device, root).kind, Report::Succeed);
    // The largest stored file.
    const QFileInfoList stored =
        QDir(root.absoluteFilePath("plainbk")).entryInfoList({QString(40, '?')}, QDir::Files, QDir::Size);
    QVERIFY(!stored.isEmpty() && stored.first().size() > 100);
    QFile f(stored.first().absoluteFilePath());
    if (damage == "cut") {
        QVERIFY(f.resize(f.size() - 100));
    } else {
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.seek(f.size() / 2));
        char byte = 0;
        QVERIFY(f.getChar(&byte));
        QVERIFY(f.seek(f.size() / 2));
        QVERIFY(f.putChar(char(~byte)));
        f.close();
    }
    const QString before = treeDigest(m_devices->folder("plainbk"), "journal.log");
    const Report report = runRestore(device, root);
    QCOMPARE(report.kind, Report::Error);
    QVERIFY2(report.text.contains(stored.first().fileName()), qPrintable(report.text));
    QVERIFY2(!report.text.contains("progress"), qPrintable(report.text));
    QCOMPARE(treeDigest(m_devices->folder("plainbk"), "journal.log"), before);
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

void TestBackupWorkers::tempFolderChoiceWithMovingFreeSpace_data()
{
    QTest::addColumn<QString>("volume"); // a folder standing for another volume
    QTest::addColumn<bool>("chosen");    // true: that volume holds the folder, else the data folder
    QTest::newRow("a folder on the data folder's file system") << "same" << false;
    QTest::newRow("another file system") << "small" << true;
}

// The system's own choice, over the data folder and one more volume, made twice while free space
// grows between any two readings (another program freeing space): both choices give one folder,
// and a volume on the data folder's file system is never read as another one.
void TestBackupWorkers::tempFolderChoiceWithMovingFreeSpace()
{
    QFETCH(QString, volume);
    QFETCH(bool, chosen);
    const QString folder = m_dir.filePath("moving-" + volume);
    std::unique_ptr<SmallDisk> disk;
    if (volume == "small") {
        disk = std::make_unique<SmallDisk>(folder);
        if (!disk->mounted)
            QSKIP("a file system of the test's own needs root");
    } else {
        QVERIFY(QDir().mkpath(folder));
        struct stat a, b;
        QVERIFY(::stat(QFile::encodeName(folder).constData(), &a) == 0);
        QVERIFY(::stat(QFile::encodeName(dataDir().absolutePath()).constData(), &b) == 0);
        if (a.st_dev != b.st_dev)
            QSKIP("the test folder and the data folder lie on two file systems here");
    }
    IOSMobileBackupThread::setCandidateSource({});
    qputenv("HC_BACKUP_TEMP_VOLUMES", folder.toLocal8Bit());
    quint64 next = 1000;
    QStringList read;
    IOSMobileBackupThread::setFreeSpaceReader([&](const QDir& dir) {
        read << dir.absolutePath();
        return next += 1000;
    });
    const QString expected = (chosen ? folder : dataDir().absolutePath()) + "/__dorvanquill_iosbk_temp";
    const QString pathFile = dataDir().absoluteFilePath("__dorvanquill_iosbk_temp.path");
    for (int choice = 0; choice < 2; ++choice) {
        QFile::remove(pathFile);
        read.clear();
        QCOMPARE(IOSMobileBackupThread::backupTempDir().absolutePath(), expected);
        // One reading per file system.
        QCOMPARE(read.size(), chosen ? 2 : 1);
        QCOMPARE(read.first(), dataDir().absolutePath());
    }
    // The worker backs up into the chosen folder.
    _IOSDevice device = m_devices->device("plainbk");
    QCOMPARE(runBackup(device).kind, Report::Succeed);
    QVERIFY(IOSMobileBackupThread::isReusable(expected + "/plainbk", device.productVersion));
    QVERIFY(removeDirRecursive(expected));
}

// Another running copy of the program holds the device's folder (its lock, "<UDID>.lock"): a
// backup is refused with a box that says so, touches nothing of that copy's and starts no tool.
// Once that copy has let go, the backup runs, and from then on the other copy is the refused one.
void TestBackupWorkers::twoCopiesNeverShareADeviceFolder()
{
    // A temporary backup folder this program has not used yet.
    const QString volume = m_dir.filePath("copies");
    QVERIFY(QDir().mkpath(volume));
    IOSMobileBackupThread::setCandidateSource([volume] { return QList<TempFolderCandidate>{{volume, 1000}}; });
    _IOSDevice device = m_devices->device("plainbk");
    const QDir root = IOSMobileBackupThread::backupTempDir();
    const QString folder = root.absoluteFilePath("plainbk");
    QVERIFY(removeDirRecursive(folder));
    QVERIFY(QDir().mkpath(folder));
    QFile theirs(folder + "/Status.plist");
    QVERIFY(theirs.open(QIODevice::WriteOnly));
    theirs.write("the other copy's backup, half written");
    theirs.close();
    auto other = std::make_unique<FileLock>(folder + ".lock");
    QVERIFY(other->lock());
    const int calls = m_devices->calls().size();

    bool accepted = true;
    const Report refused = runBackup(device, &accepted);
    QCOMPARE(refused.kind, Report::Error);
    QVERIFY(!accepted);
    QCOMPARE(refused.text, QString("The backup of this device is in use by another running copy of this program. "
                                   "Close that copy, then try again."));
    QCOMPARE(m_devices->calls().size(), calls);
    QVERIFY(theirs.open(QIODevice::ReadOnly));
    QCOMPARE(theirs.readAll(), QByteArray("the other copy's backup, half written"));
    theirs.close();

    other.reset();
    QCOMPARE(runBackup(device).kind, Report::Succeed);
    QVERIFY(IOSMobileBackupThread::isReusable(folder, device.productVersion));
    FileLock late(folder + ".lock");
    QVERIFY(!late.lock());
    QCOMPARE(late.error(), EWOULDBLOCK);
    // A second backup of this copy goes on under the lock it holds.
    QCOMPARE(runBackup(device).kind, Report::Succeed);
}

// A copy of the program killed in the middle of a device's backup leaves the folder's lock file,
// naming its process id; a later start in a PID namespace of its own has that same id, so the
// file names the very process that reads it. The lock is the kernel's, gone with the killed copy:
// the backup runs.
void TestBackupWorkers::lockOfAKilledCopyIsTakenOver()
{
    const QString volume = m_dir.filePath("killed");
    QVERIFY(QDir().mkpath(volume));
    IOSMobileBackupThread::setCandidateSource([volume] { return QList<TempFolderCandidate>{{volume, 1000}}; });
    _IOSDevice device = m_devices->device("plainbk");
    const QString folder = IOSMobileBackupThread::backupTempDir().absoluteFilePath("plainbk");
    QVERIFY(removeDirRecursive(folder));
    QString why;
    QVERIFY2(killedchild::run({"hold", folder}, &why), qPrintable(why));
    QFile left(folder + ".lock");
    QVERIFY(left.open(QIODevice::WriteOnly));
    QVERIFY(left.write(QString("%1\nhandset-courier\n%2\n")
                           .arg(QCoreApplication::applicationPid())
                           .arg(QSysInfo::machineHostName())
                           .toUtf8()) > 0);
    left.close();

    QCOMPARE(runBackup(device).kind, Report::Succeed);
    QVERIFY(IOSMobileBackupThread::isReusable(folder, device.productVersion));
    FileLock late(folder + ".lock");
    QVERIFY(!late.lock());
    QCOMPARE(late.error(), EWOULDBLOCK);
}

int main(int argc, char* argv[])
{
    // The child ("hold FOLDER"): takes the device folder's lock as a backup does, then is killed.
    return killedchild::testMain<QApplication, TestBackupWorkers>(argc, argv, [](const QStringList& args) {
        QString error;
        if (args.size() != 2 || !QDir().mkpath(QFileInfo(args.at(1)).absolutePath()) ||
            !IOSMobileBackupThread::lockDeviceFolder(args.at(1), &error))
            return 1;
        killedchild::die();
    });
}
#include "test_backup_workers.moc"
