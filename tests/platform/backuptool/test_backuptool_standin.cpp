#include "FifoGate.h"
#include "TestEnvironment.h"
#include "TreeDigest.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// The backup tool stand-in on its own: command lines, device lookup, file names in its output,
// reuse of a folder, a backup after a restore, a backup whose folder goes while it is written, a
// damaged backup handed to restore and a restore stopped at each step.
class TestBackuptoolStandin : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void refusedCommandLines_data();
    void refusedCommandLines();
    void fileNamesNeverReachTheOutput();
    void reusedFolderEndsConsistent();
    void backupAfterRestoreHoldsWhatWasRestored();
    void folderGoneWhileBackingUp_data();
    void folderGoneWhileBackingUp();
    void restoreRefusesDamagedBackup_data();
    void restoreRefusesDamagedBackup();
    void restoreStoppedAtEachStep_data();
    void restoreStoppedAtEachStep();

private:
    // Runs the tool with a two-minute limit, with stdout and stderr merged. A non-empty killAt is
    // passed as HC_BACKUPTOOL_KILL_AT on top of the inherited environment. Returns -1 on timeout
    // or abnormal exit and leaves *output as it was; otherwise it stores the output and returns
    // the exit code.
    int runTool(const QStringList& args, QString* output, const QString& killAt = QString());
    // The simulated device's folder, as made by initTestCase.
    QString device() const { return m_dir.filePath("devices/dev"); }
    // Restores must not leave this folder behind; tests check that it is gone after each restore.
    QString staging() const { return m_dir.filePath("devices/.dev.restoring"); }
    // Where a backup of the given UDID lands under the shared root folder; several tests pass
    // their own --root instead.
    QString backupOf(const QString& udid) const { return m_dir.filePath("root/" + udid); }

    // Holds every folder the tests make and is removed together with the test object.
    QTemporaryDir m_dir;
};

int TestBackuptoolStandin::runTool(const QStringList& args, QString* output, const QString& killAt)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    if (!killAt.isEmpty()) {
        // Starting from the system environment keeps HC_SIMULATED_DEVICES, which initTestCase set
        // with qputenv, visible to the child.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HC_BACKUPTOOL_KILL_AT", killAt);
        p.setProcessEnvironment(env);
    }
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
    // Two kinds of file: a log whose name contains "error", which fileNamesNeverReachTheOutput
    // relies on, and a 4000-byte data file.
    QVERIFY(QDir().mkpath(source + "/HomeDomain/Library/Logs"));
    QFile log(source + "/HomeDomain/Library/Logs/error.log");
    QVERIFY(log.open(QIODevice::WriteOnly));
    log.write("ERROR lines of a device log\n");
    log.close();
    QFile data(source + "/HomeDomain/Library/data.bin");
    QVERIFY(data.open(QIODevice::WriteOnly));
    data.write(QByteArray(4000, 'd'));
    data.close();
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(testenv::python(), {testenv::sourceDir() + "/tools/sampledevice/sampledevice.py", devices, "--folder",
                                "dev", "--udid", "dev", "--seed", "1", "--backup-source", source});
    QVERIFY(p.waitForFinished(60000));
    QVERIFY2(p.exitCode() == 0, p.readAll().constData());
    // Set in this process so every QProcess started afterwards inherits it.
    qputenv("HC_SIMULATED_DEVICES", devices.toLocal8Bit());
}

void TestBackuptoolStandin::refusedCommandLines_data()
{
    QTest::addColumn<QStringList>("args");
    const QString root = m_dir.filePath("root");
    // Each row must be refused with exit code 1; the rows differ only in what makes the command
    // line wrong.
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
    // Only rows that never name dev are held to this check: for them no backup may exist at
    // root/dev.
    QVERIFY(!QFileInfo::exists(backupOf("dev") + "/Status.plist") || args.contains("dev"));
}

void TestBackuptoolStandin::fileNamesNeverReachTheOutput()
{
    QString output;
    QCOMPARE(runTool({"-u", "dev", "--backup", "--target", "dev", "--root", m_dir.filePath("root")}, &output), 0);
    // The source holds error.log, so a file name printed in the output would make this
    // case-insensitive check fail.
    QVERIFY2(!output.contains("error", Qt::CaseInsensitive), qPrintable(output));
    QVERIFY(QFileInfo(backupOf("dev") + "/Status.plist").isFile());
    QCOMPARE(runTool({"-u", "dev", "--restore", "--target", "dev", "--root", m_dir.filePath("root"), "--source", "dev"},
                     &output),
             0);
    QVERIFY2(!output.contains("error", Qt::CaseInsensitive), qPrintable(output));
    // A restore lands under restored/tree in the device folder.
    QVERIFY(QFileInfo(m_dir.filePath("devices/dev/restored/tree/HomeDomain/Library/Logs/error.log")).isFile());
}

void TestBackuptoolStandin::reusedFolderEndsConsistent()
{
    const QString folder = backupOf("dev");
    QString output;
    QCOMPARE(runTool({"-u", "dev", "--backup", "--target", "dev", "--root", m_dir.filePath("root")}, &output), 0);
    // A 40-character name shaped like the stored files' names, which the next backup into the same
    // folder must remove.
    const QString stale = folder + "/" + QString(40, 'a');
    QFile f(stale);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    QCOMPARE(runTool({"-u", "dev", "--backup", "--target", "dev", "--root", m_dir.filePath("root")}, &output), 0);
    QVERIFY(!QFileInfo::exists(stale));
    // Status.plist is the newest file: nothing was written after it.
    const QDateTime status = QFileInfo(folder + "/Status.plist").lastModified();
    // The comparison is <= because files written within the same clock tick share a timestamp.
    for (const QFileInfo& info : QDir(folder).entryInfoList(QDir::Files))
        QVERIFY(info.lastModified() <= status);
}

// A backup made after a restore holds what was restored, not what the device was made with.
void TestBackuptoolStandin::backupAfterRestoreHoldsWhatWasRestored()
{
    const QString gen = testenv::sourceDir() + "/tools/backupgen/backupgen.py";
    const QString source = m_dir.filePath("other-source");
    QVERIFY(QDir().mkpath(source + "/HomeDomain/Library/Notes"));
    QFile note(source + "/HomeDomain/Library/Notes/restored.txt");
    QVERIFY(note.open(QIODevice::WriteOnly));
    note.write("put there by a restore\n");
    note.close();
    const QString restoreRoot = m_dir.filePath("restore-root");
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    // backupgen.py writes a backup of the note tree at restore-root/dev, and that backup is then
    // restored onto the device.
    p.start(testenv::python(), {gen, "backup", source, restoreRoot + "/dev"});
    QVERIFY(p.waitForFinished(60000));
    QVERIFY2(p.exitCode() == 0, p.readAll().constData());
    QString output;
    QCOMPARE(runTool({"-u", "dev", "--restore", "--target", "dev", "--root", restoreRoot, "--source", "dev"}, &output),
             0);

    const QString root = m_dir.filePath("after-restore");
    QCOMPARE(runTool({"-u", "dev", "--backup", "--target", "dev", "--root", root}, &output), 0);
    // p is reused, which works because the earlier run has finished. read-mbdb prints the manifest
    // records as a JSON array on stdout.
    p.start(testenv::python(), {gen, "read-mbdb", root + "/dev/Manifest.mbdb"});
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitCode(), 0);
    QStringList files;
    QString noteId;
    for (const QJsonValue& v : QJsonDocument::fromJson(p.readAllStandardOutput()).array()) {
        const QJsonObject r = v.toObject();
        // Keeps regular files only. Mode 0100644 is 0x81A4 and masks to 0x8000, while a
        // directory's 040755 is 0x41ED and masks to 0x4000.
        if ((r.value("mode").toInt() & 0xF000) != 0x8000)
            continue;
        files << r.value("domain").toString() + "/" + r.value("path").toString();
        if (files.last() == "HomeDomain/Library/Notes/restored.txt")
            noteId = r.value("fileId").toString();
    }
    // Exactly one file, so neither error.log nor data.bin from the device's first source may
    // appear.
    QCOMPARE(files, QStringList{"HomeDomain/Library/Notes/restored.txt"});
    // Stored files are named by their fileId inside the backup folder.
    QFile stored(root + "/dev/" + noteId);
    QVERIFY(stored.open(QIODevice::ReadOnly));
    QCOMPARE(stored.readAll(), QByteArray("put there by a restore\n"));

    // The device as it was made again, for the tests that follow.
    QVERIFY(QDir(device() + "/restored").removeRecursively());
}

void TestBackuptoolStandin::folderGoneWhileBackingUp_data()
{
    QTest::addColumn<QString>("removed"); // relative to the test folder
    QTest::newRow("the backup's folder") << "gone-root/dev";
    QTest::newRow("the root folder") << "gone-root";
}

// The folder is removed while the tool waits in its settings file (a gate), after it made the
// folder and before it wrote the backup: it fails with a clear error and writes no Status.plist
// (the folder it made again holds no backup anyone takes for finished).
void TestBackuptoolStandin::folderGoneWhileBackingUp()
{
    QFETCH(QString, removed);
    const QString root = m_dir.filePath("gone-root");
    // The tool is run with a backuptool.plist in the device folder, and an empty dict is written
    // into it first.
    const QString settings = device() + "/backuptool.plist";
    {
        QFile f(settings);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict/></plist>\n");
    }
    bool madeFirst = false;
    {
        FifoGate gate(settings);
        QVERIFY(gate.isValid());
        const QString path = m_dir.filePath(removed);
        gate.feed([&] {
            // Captured by reference; it records whether root/dev already existed when the callback
            // ran and is checked after the block.
            madeFirst = QFileInfo(root + "/dev").isDir();
            QDir(path).removeRecursively();
        });
        QString output;
        QCOMPARE(runTool({"-u", "dev", "--backup", "--target", "dev", "--root", root}, &output), 1);
        gate.finish();
        QVERIFY(gate.readerCame());
        QVERIFY2(output.contains("error: the backup folder was removed while the backup was made"), qPrintable(output));
    }
    QVERIFY(madeFirst);
    QVERIFY(!QFileInfo::exists(root + "/dev/Status.plist"));
    // Removing the settings file and the root means the next row and later tests see neither the
    // gate file nor a half-made folder.
    QVERIFY(QFile::remove(settings));
    QVERIFY(QDir(root).removeRecursively());
}

void TestBackuptoolStandin::restoreRefusesDamagedBackup_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<bool>("namesTheFile");
    // namesTheFile is false only for the manifest row, because that damage lies in no single
    // stored file.
    QTest::newRow("truncated Manifest.mbdb") << "mbdb" << false;
    QTest::newRow("missing stored file") << "stored" << true;
    QTest::newRow("changed stored file") << "changed" << true;
    QTest::newRow("stored file cut by 100 bytes") << "cut" << true;
    QTest::newRow("folder in place of a stored file") << "folder" << true;
}

void TestBackuptoolStandin::restoreRefusesDamagedBackup()
{
    QFETCH(QString, damage);
    QFETCH(bool, namesTheFile);
    // Each row gets its own root, so damage from one row never reaches another.
    const QString root = m_dir.filePath("damaged-" + damage);
    const QString folder = root + "/dev";
    const QStringList restore{"-u", "dev", "--restore", "--target", "dev", "--root", root, "--source", "dev"};
    QString output;
    QCOMPARE(runTool({"-u", "dev", "--backup", "--target", "dev", "--root", root}, &output), 0);
    // The device holds a restore of this backup before it is damaged.
    QCOMPARE(runTool(restore, &output), 0);
    // The largest stored file: more than 100 bytes.
    const QFileInfoList stored = QDir(folder).entryInfoList({QString(40, '?')}, QDir::Files, QDir::Size);
    // QDir::Size sorts the largest file first. Needing more than 100 bytes lets the cut row still
    // leave a shorter file behind.
    QVERIFY(!stored.isEmpty() && stored.first().size() > 100);
    const QString victim = stored.first().absoluteFilePath();
    if (damage == "mbdb") {
        QFile mbdb(folder + "/Manifest.mbdb");
        QVERIFY(mbdb.resize(mbdb.size() - 7));
    } else if (damage == "stored") {
        QVERIFY(QFile::remove(victim));
    } else if (damage == "changed") {
        QFile f(victim);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QByteArray bytes = f.readAll();
        // Bitwise NOT always changes the byte. For example, in a 4000-byte file, byte 2000 holding
        // 0x64 becomes 0x9B.
        bytes[bytes.size() / 2] = char(~bytes.at(bytes.size() / 2));
        // The seek is needed because readAll left the position at the end; the write has the same
        // length, so the file size stays as it was.
        QVERIFY(f.seek(0));
        QCOMPARE(f.write(bytes), bytes.size());
    } else if (damage == "cut") {
        QFile f(victim);
        QVERIFY(f.resize(f.size() - 100));
    } else {
        // A directory now stands where the stored file was, under the same name.
        QVERIFY(QFile::remove(victim));
        QVERIFY(QDir().mkpath(victim));
    }
    // The digest is taken after the damage, so a refused restore must leave the device exactly as
    // the earlier restore left it.
    const QString before = treeDigest(device());
    QCOMPARE(runTool(restore, &output), 1);
    QVERIFY2(output.contains("error"), qPrintable(output));
    if (namesTheFile)
        QVERIFY2(output.contains(stored.first().fileName()), qPrintable(output));
    QCOMPARE(treeDigest(device()), before);
    QVERIFY(!QFileInfo::exists(staging()));
}

void TestBackuptoolStandin::restoreStoppedAtEachStep_data()
{
    QTest::addColumn<QString>("step");
    QTest::addColumn<bool>("newContent");
    // step is the kill point given to the tool. newContent says whether the device already shows
    // the new restore when the tool dies, which holds only for the run killed after the swap.
    QTest::newRow("records read") << "verify" << false;
    QTest::newRow("files checked") << "stage" << false;
    QTest::newRow("half staged") << "staged" << false;
    QTest::newRow("all staged") << "swap" << false;
    QTest::newRow("swapped, old content not removed") << "clean" << true;
}

void TestBackuptoolStandin::restoreStoppedAtEachStep()
{
    QFETCH(QString, step);
    QFETCH(bool, newContent);
    const QString root = m_dir.filePath("stopped-" + step);
    const QStringList backup{"-u", "dev", "--backup", "--target", "dev", "--root", root};
    const QStringList restore{"-u", "dev", "--restore", "--target", "dev", "--root", root, "--source", "dev"};
    QString output;
    QCOMPARE(runTool(backup, &output), 0);
    QCOMPARE(runTool(restore, &output), 0);
    // The next backup holds one more file (the device now holds what was restored), so the old
    // and the new restore differ.
    const QString added = device() + "/restored/tree/HomeDomain/Library/added-" + step + ".txt";
    QFile f(added);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write("added"), qint64(5));
    f.close();
    // This backup includes the added file, so restoring it yields a tree that differs from old.
    QCOMPARE(runTool(backup, &output), 0);
    const QString old = treeDigest(device());

    // The killed run comes back as -1 from runTool, as any abnormal exit does.
    QCOMPARE(runTool(restore, &output, step), -1); // killed
    const QString stopped = treeDigest(device());
    // A full restore run after the stopped one must succeed and leave no staging folder.
    QCOMPARE(runTool(restore, &output), 0);
    QVERIFY(!QFileInfo::exists(staging()));
    const QString fresh = treeDigest(device());
    QVERIFY(fresh != old);
    QVERIFY(QFileInfo(device() + "/restored/tree/HomeDomain/Library/added-" + step + ".txt").isFile());
    // A run killed before the swap must leave the device equal to old; one killed after it must
    // already equal the fresh restore.
    QCOMPARE(stopped, newContent ? fresh : old);
    // Removing the added file keeps it out of the next row's backups, so each row adds only its
    // own file.
    QVERIFY(QFile::remove(added));
}

// Runs without a GUI; the moc include below is needed because the Q_OBJECT class is defined in
// this file.
QTEST_GUILESS_MAIN(TestBackuptoolStandin)
#include "test_backuptool_standin.moc"
