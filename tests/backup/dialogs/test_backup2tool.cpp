/*
 * Tests backup2tool against simulated devices. The pure helpers (expected duration, progress
 * capping, free disk space) are checked through data tables. Real runs go through runTool, which
 * drives tool.run on a separate QThread while pumping the main event loop, so queued update
 * signals reach the test. initTestCase builds five devices whose flags pick normal, slow, failing,
 * silent and signal-killed tool behaviour. Tests then compare the device call log before and after
 * a run to tell whether the tool was launched, and cleanup clears HC_BACKUP_TOOL so a fake script
 * from one row cannot leak into later tests.
 */
#include "SimulatedDevices.h"
#include "backup2tool.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <stdexcept>

namespace {

// Bytes in a gibibyte; qint64 keeps products such as 64 * GiB from overflowing int.
const qint64 GiB = qint64(1) << 30;

// Runs the tool in a thread of its own, as a worker does; the error text, or "" on success.
QString runTool(backup2tool& tool, qint32 op, const std::function<void()>& whileRunning = {})
{
    // Starts as a non-empty marker so a thread that never ran is not mistaken for success; it is
    // cleared only once run returns normally.
    QString error = QStringLiteral("(not run)");
    // The lambda captures tool and error by reference, which works only because this function
    // waits for the thread before returning.
    QThread* thread = QThread::create([&] {
        try {
            tool.run(_Backup2ToolParams(op));
            error.clear();
        } catch (const std::exception& e) {
            // Only std::exception is caught; its what() text becomes the returned error.
            error = QString::fromUtf8(e.what());
        }
    });
    thread->start();
    // whileRunning runs on the calling thread while the tool runs, for example to wait for updates
    // and then cancel.
    if (whileRunning)
        whileRunning();
    // Polls in 10 ms slices instead of blocking, so queued signals from the tool's thread are
    // delivered to receivers on this thread.
    while (!thread->wait(10))
        QCoreApplication::processEvents();
    // One last pump flushes events posted just before the thread finished.
    QCoreApplication::processEvents();
    // Deleted only after wait returned true, since destroying a running QThread is an error.
    delete thread;
    return error;
}

// Writes body under a /bin/sh shebang and makes it owner-executable, giving a path that
// HC_BACKUP_TOOL can name in place of the tool.
QString writeScript(const QString& dir, const QString& name, const QByteArray& body)
{
    const QString path = QDir(dir).absoluteFilePath(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write("#!/bin/sh\n" + body);
    f.close();
    // Execute permission is set after close so the file can be started as a program.
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

} // namespace

class TestBackup2Tool : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void expectedSeconds_data();
    void expectedSeconds();
    void progressIsCapped_data();
    void progressIsCapped();
    void commandLinesAreExact();
    void unknownOperationStartsNothing();
    void cancelBeforeRunStartsNothing();
    void updatesEvery200msAndCancelKillsQuickly();
    void failures_data();
    void failures();
    void freeDiskSpace();

private:
    // Holds the devices folder and every backup root used by these tests.
    QTemporaryDir m_dir;
    SimulatedDevices* m_devices = nullptr;
};

void TestBackup2Tool::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_devices = new SimulatedDevices(m_dir.filePath("devices"));
    // make returns an empty string on success; each argument list picks a seed and a backup
    // behaviour for that device's tool.
    QCOMPARE(m_devices->make("plain", {"--seed", "3", "--backup-source", "sample"}), QString());
    // The 30 s delay means only a cancel can end this device's run within the 20 s bound checked
    // later.
    QCOMPARE(m_devices->make("slow", {"--seed", "4", "--backup-delay", "30"}), QString());
    QCOMPARE(m_devices->make("fails", {"--seed", "5", "--backup-fault", "error"}), QString());
    QCOMPARE(m_devices->make("silent", {"--seed", "6", "--backup-fault", "silent"}), QString());
    QCOMPARE(m_devices->make("killed", {"--seed", "7", "--backup-fault", "signal"}), QString());
    // Devices must all be made before start; later tests look them up by udid.
    m_devices->start();
}

void TestBackup2Tool::cleanup()
{
    // Runs after every test function, so an override set by a failures row cannot change the next
    // test's tool.
    qunsetenv("HC_BACKUP_TOOL");
}

void TestBackup2Tool::expectedSeconds_data()
{
    QTest::addColumn<bool>("haveValues");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<qint64>("available");
    QTest::addColumn<int>("seconds");
    // Only this row has a positive used amount of at least a megabyte; every other row falls back
    // to 60 seconds.
    QTest::newRow("64 GiB with 4 GiB free") << true << 64 * GiB << 4 * GiB << 1843;
    QTest::newRow("no values") << false << qint64(0) << qint64(0) << 60;
    QTest::newRow("nothing used") << true << 8 * GiB << 8 * GiB << 60;
    // Free space above total would make used space negative; the expected result treats it like
    // nothing used.
    QTest::newRow("more free than total") << true << GiB << 2 * GiB << 60;
    // 1048575 is one byte short of a mebibyte, just under the point where the estimate leaves its
    // 60 s floor.
    QTest::newRow("under a megabyte used") << true << qint64(1048575) << qint64(0) << 60;
}

void TestBackup2Tool::expectedSeconds()
{
    QFETCH(bool, haveValues);
    QFETCH(qint64, total);
    QFETCH(qint64, available);
    QFETCH(int, seconds);
    QCOMPARE(backup2tool::expectedSeconds(haveValues, total, available), seconds);
}

void TestBackup2Tool::progressIsCapped_data()
{
    QTest::addColumn<qint64>("elapsed");
    QTest::addColumn<int>("expected");
    QTest::addColumn<double>("progress");
    // The rows fit 99 × elapsed ÷ expected capped at 99: 30 of 60 s gives 49.5, 600 of 60 s is
    // held at 99, and an expected time of 0 also gives 99 rather than dividing by zero.
    QTest::newRow("half way") << qint64(30) << 60 << 49.5;
    QTest::newRow("start") << qint64(0) << 60 << 0.0;
    QTest::newRow("over time") << qint64(600) << 60 << 99.0;
    QTest::newRow("no expected time") << qint64(0) << 0 << 99.0;
}

void TestBackup2Tool::progressIsCapped()
{
    QFETCH(qint64, elapsed);
    QFETCH(int, expected);
    QFETCH(double, progress);
    QCOMPARE(backup2tool::progressAt(elapsed, expected), progress);
}

void TestBackup2Tool::commandLinesAreExact()
{
    const QDir root(m_dir.filePath("root"));
    _IOSDevice device = m_devices->device("plain");
    QVERIFY(device.device);
    // The udid is passed separately from the device handle and appears as both -u and --target in
    // the command line.
    backup2tool tool(device.device, "plain", root);
    // Only calls made after this count are checked, since other tests share the device's call log.
    const int before = m_devices->calls().size();
    QCOMPARE(runTool(tool, BACKUP2TOOL_BACKUP), QString());
    QCOMPARE(runTool(tool, BACKUP2TOOL_RESTORE), QString());
    // Each call is recorded as a JSON array of the arguments the tool received.
    const QStringList calls = m_devices->calls().mid(before);
    QCOMPARE(calls.size(), 2);
    const QString rootPath = root.absolutePath();
    QCOMPARE(QJsonDocument::fromJson(calls.at(0).toUtf8()).array().toVariantList(),
             QVariantList({"-u", "plain", "--backup", "--target", "plain", "--root", rootPath}));
    QCOMPARE(QJsonDocument::fromJson(calls.at(1).toUtf8()).array().toVariantList(),
             QVariantList({"-u", "plain", "--restore", "--target", "plain", "--root", rootPath, "--source", "plain"}));
    // The simulated tool leaves Status.plist in root/udid once a backup finishes.
    QVERIFY(QFileInfo(root.filePath("plain/Status.plist")).isFile());
}

void TestBackup2Tool::unknownOperationStartsNothing()
{
    _IOSDevice device = m_devices->device("plain");
    backup2tool tool(device.device, "plain", QDir(m_dir.filePath("root")));
    const int before = m_devices->calls().size();
    // Operation 2 is neither backup nor restore; run throws before launching anything, so the call
    // count is unchanged.
    QCOMPARE(runTool(tool, 2), QString("unknown backup2tool_op."));
    QCOMPARE(m_devices->calls().size(), before);
}

void TestBackup2Tool::cancelBeforeRunStartsNothing()
{
    _IOSDevice device = m_devices->device("plain");
    backup2tool tool(device.device, "plain", QDir(m_dir.filePath("cancelroot")));
    const int before = m_devices->calls().size();
    // Cancelling before run sets the stop flag; run then returns with no error and creates no
    // device folder.
    tool.cancel();
    QVERIFY(tool.stopRequested());
    QCOMPARE(runTool(tool, BACKUP2TOOL_BACKUP), QString());
    QCOMPARE(m_devices->calls().size(), before);
    QVERIFY(!QFileInfo::exists(m_dir.filePath("cancelroot/plain")));
}

void TestBackup2Tool::updatesEvery200msAndCancelKillsQuickly()
{
    _IOSDevice device = m_devices->device("slow");
    backup2tool tool(device.device, "slow", QDir(m_dir.filePath("slowroot")));
    QList<qint64> times;
    QStringList texts;
    QElapsedTimer clock;
    clock.start();
    // This slot is queued across threads and runs on the test thread while runTool pumps events;
    // pg must stay within 0 to 99 and status1 empty.
    connect(&tool, &backup2tool::update, this, [&](double pg, QString status1, QString status2) {
        QVERIFY(pg >= 0 && pg <= 99);
        QVERIFY(status1.isEmpty());
        times.append(clock.elapsed());
        texts.append(status2);
    });
    qint64 cancelledAt = 0;
    const QString error = runTool(tool, BACKUP2TOOL_BACKUP, [&] {
        // Waits, still pumping events, until five updates have arrived, then cancels from the main
        // thread while the tool is still in its delay.
        QTRY_VERIFY_WITH_TIMEOUT(times.size() >= 5, 10000);
        cancelledAt = clock.elapsed();
        tool.cancel();
    });
    const qint64 returnedAt = clock.elapsed();
    QCOMPARE(error, QString());
    // The tool waits 30 s before it works: a run that returned well before that was stopped, not
    // waited for. No tighter bound: a busy machine may be slow to come round, never early.
    QVERIFY2(returnedAt < 20000,
             qPrintable(QStringLiteral("cancelled at %1 ms, returned at %2 ms").arg(cancelledAt).arg(returnedAt)));
    // The average of the four gaps between the first five updates; a bound above 150 ms supports a
    // 200 ms period without an upper limit that machine load could break.
    const double interval = double(times.at(4) - times.at(0)) / 4;
    QVERIFY2(interval > 150, qPrintable(QString::number(interval)));
    // Whole clock seconds since the tool's start: the first report, late on a loaded machine or
    // just after a second's turn, counts at most one more than the whole seconds that had passed.
    static const QRegularExpression secondsText(QStringLiteral("^(\\d+) seconds passed$"));
    const QRegularExpressionMatch first = secondsText.match(texts.first());
    QVERIFY2(first.hasMatch(), qPrintable(texts.first()));
    // For example, a first report at 1300 ms may say at most 2 seconds passed.
    QVERIFY2(first.captured(1).toLongLong() <= times.first() / 1000 + 1, qPrintable(texts.first()));
    // Killed before it finished: no finished backup was left.
    QVERIFY(!QFileInfo::exists(m_dir.filePath("slowroot/slow/Status.plist")));
}

void TestBackup2Tool::failures_data()
{
    QTest::addColumn<QString>("udid");
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("exact");
    // Rows marked exact compare the whole error text, while the others only check containment.
    // Here, an error word plus a non-zero exit yields the tool's whole output, progress line
    // included.
    QTest::newRow("error word, non-zero exit") << "fails" << QByteArray() << "progress: 0%\nerror: injected failure\n\n"
                                               << true;
    QTest::newRow("silent non-zero exit") << "silent" << QByteArray() << "exit code 3" << false;
    QTest::newRow("killed by a signal") << "killed" << QByteArray() << "stopped abnormally" << false;
    // Points HC_BACKUP_TOOL at a path that does not exist, so the process cannot start.
    QTest::newRow("missing tool") << "plain" << QByteArray("missing") << "can not start AppleMobileBackup process."
                                  << true;
    // An upper-case ERROR line counts as failure even with exit 0, and the text stops at the NUL
    // byte, dropping tail.
    QTest::newRow("upper-case ERROR, exit 0, cut at NUL")
        << "plain" << QByteArray("printf 'ERROR <x>\\000tail'\n") << "ERROR <x>" << true;
    // The error word matches in any case, and both stdout and stderr appear in the message.
    QTest::newRow("whole output, both streams")
        << "plain" << QByteArray("echo out Error\necho err >&2\n") << "out Error\n\nerr\n"
        << true;
}

void TestBackup2Tool::failures()
{
    QFETCH(QString, udid);
    QFETCH(QByteArray, script);
    QFETCH(QString, expected);
    QFETCH(bool, exact);
    // An empty script keeps the simulated tool; otherwise HC_BACKUP_TOOL overrides the program
    // run, and cleanup resets it.
    if (script == "missing")
        qputenv("HC_BACKUP_TOOL", m_dir.filePath("no-such-tool").toLocal8Bit());
    else if (!script.isEmpty())
        qputenv("HC_BACKUP_TOOL", writeScript(m_dir.path(), "fake.sh", script).toLocal8Bit());
    _IOSDevice device = m_devices->device(udid);
    backup2tool tool(device.device, udid, QDir(m_dir.filePath("failroot")));
    const QString error = runTool(tool, BACKUP2TOOL_BACKUP);
    if (exact)
        QCOMPARE(error, expected);
    else
        QVERIFY2(error.contains(expected), qPrintable(error));
}

void TestBackup2Tool::freeDiskSpace()
{
    // Only a range check, since real free space varies: it must be positive and below the all-ones
    // value.
    QVERIFY(backup2tool::freeDiskSpace(QDir(m_dir.path())) > 0);
    QVERIFY(backup2tool::freeDiskSpace(QDir(m_dir.path())) < std::numeric_limits<quint64>::max());
}

QTEST_GUILESS_MAIN(TestBackup2Tool)
#include "test_backup2tool.moc"
