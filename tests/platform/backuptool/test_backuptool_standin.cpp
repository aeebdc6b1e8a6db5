#include "TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// The backup tool stand-in on its own: command lines, device lookup, file names in its output,
// reuse of a folder and a damaged backup handed to restore.
class TestBackuptoolStandin : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void refusedCommandLines_data();
    void refusedCommandLines();
    void fileNamesNeverReachTheOutput();
    void reusedFolderEndsConsistent();
    void restoreRefusesDamagedBackup_data();
    void restoreRefusesDamagedBackup();

private:
    int runTool(const QStringList& args, QString* output);
    QString backupOf(const QString& udid) const { return m_dir.filePath("root/" + udid); }

    QTemporaryDir m_dir;
};

int TestBackuptoolStandin::runTool(const QStringList& args, QString* output)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(testenv::binDir() + "/AppleMobileBackup", args);
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit)
        return -1;
    *output = QString::fromUtf8(p.readAll());
    return p.exitCode();
}

void TestBackuptoolStandin::initTestCase()
{
    QVERIFY(m_dir.isValid());
    const QString devices = m_dir.filePath("devices");
    const QString source = m_dir.filePath("source");
    QVERIFY(QDir().mkpath(source + "/HomeDomain/Library/Logs"));
    QFile log(source + "/HomeDomain/Library/Logs/error.log");
    QVERIFY(log.open(QIODevice::WriteOnly));
    log.write("ERROR lines of a device log\n");
    log.close();
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(testenv::python(), {testenv::sourceDir() + "/tools/sampledevice/sampledevice.py", devices, "--folder",
                                "dev", "--udid", "dev", "--seed", "1", "--backup-source", source});
    QVERIFY(p.waitForFinished(60000));
    QVERIFY2(p.exitCode() == 0, p.readAll().constData());
    qputenv("HC_SIMULATED_DEVICES", devices.toLocal8Bit());
}

void TestBackuptoolStandin::refusedCommandLines_data()
{
    QTest::addColumn<QStringList>("args");
    const QString root = m_dir.filePath("root");
    QTest::newRow("nothing") << QStringList{};
    QTest::newRow("unknown operation") << QStringList{"-u", "dev", "--erase", "--target", "dev", "--root", root};
    QTest::newRow("target differs") << QStringList{"-u", "dev", "--backup", "--target", "other", "--root", root};
    QTest::newRow("extra argument") << QStringList{"-u", "dev", "--backup", "--target", "dev", "--root", root, "-v"};
    QTest::newRow("restore without source") << QStringList{"-u", "dev", "--restore", "--target", "dev", "--root", root};
    QTest::newRow("unknown device") << QStringList{"-u", "nobody", "--backup", "--target", "nobody", "--root", root};
}

void TestBackuptoolStandin::refusedCommandLines()
{
    QFETCH(QStringList, args);
    QString output;
    QCOMPARE(runTool(args, &output), 1);
    QVERIFY2(output.contains("error"), qPrintable(output));
    QVERIFY(!QFileInfo::exists(backupOf("dev") + "/Status.plist") || args.contains("dev"));
}

void TestBackuptoolStandin::fileNamesNeverReachTheOutput()
{
    QString output;
    QCOMPARE(runTool({"-u", "dev", "--backup", "--target", "dev", "--root", m_dir.filePath("root")}, &output), 0);
    QVERIFY2(!output.contains("error", Qt::CaseInsensitive), qPrintable(output));
    QVERIFY(QFileInfo(backupOf("dev") + "/Status.plist").isFile());
    QCOMPARE(runTool({"-u", "dev", "--restore", "--target", "dev", "--root", m_dir.filePath("root"), "--source", "dev"},
                     &output),
             0);
    QVERIFY2(!output.contains("error", Qt::CaseInsensitive), qPrintable(output));
    QVERIFY(QFileInfo(m_dir.filePath("devices/dev/restored/tree/HomeDomain/Library/Logs/error.log")).isFile());
}

void TestBackuptoolStandin::reusedFolderEndsConsistent()
{
    const QString folder = backupOf("dev");
    QString output;
    QCOMPARE(runTool({"-u", "dev", "--backup", "--target", "dev", "--root", m_dir.filePath("root")}, &output), 0);
    const QString stale = folder + "/" + QString(40, 'a');
    QFile f(stale);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    QCOMPARE(runTool({"-u", "dev", "--backup", "--target", "dev", "--root", m_dir.filePath("root")}, &output), 0);
    QVERIFY(!QFileInfo::exists(stale));
    // Status.plist is the newest file: nothing was written after it.
    const QDateTime status = QFileInfo(folder + "/Status.plist").lastModified();
    for (const QFileInfo& info : QDir(folder).entryInfoList(QDir::Files))
        QVERIFY(info.lastModified() <= status);
}

void TestBackuptoolStandin::restoreRefusesDamagedBackup_data()
{
    QTest::addColumn<QString>("damage");
    QTest::newRow("truncated Manifest.mbdb") << "mbdb";
    QTest::newRow("missing stored file") << "stored";
}

void TestBackuptoolStandin::restoreRefusesDamagedBackup()
{
    QFETCH(QString, damage);
    const QString root = m_dir.filePath("damaged-" + damage);
    const QString folder = root + "/dev";
    QString output;
    QCOMPARE(runTool({"-u", "dev", "--backup", "--target", "dev", "--root", root}, &output), 0);
    if (damage == "mbdb") {
        QFile mbdb(folder + "/Manifest.mbdb");
        QVERIFY(mbdb.resize(mbdb.size() - 7));
    } else {
        const QStringList stored = QDir(folder).entryList({QString(40, '?')}, QDir::Files);
        QVERIFY(!stored.isEmpty());
        QVERIFY(QFile::remove(folder + "/" + stored.first()));
    }
    QCOMPARE(runTool({"-u", "dev", "--restore", "--target", "dev", "--root", root, "--source", "dev"}, &output), 1);
    QVERIFY2(output.contains("error"), qPrintable(output));
}

QTEST_GUILESS_MAIN(TestBackuptoolStandin)
#include "test_backuptool_standin.moc"
