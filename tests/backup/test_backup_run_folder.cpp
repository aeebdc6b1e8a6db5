// The cache folder of one run: a name of its own for each run over a backup, a lock held while it
// lives, and the sweep that removes the folders of runs whose program ended.
#include "BackupCacheDb.h"
#include "BackupRunFolder.h"
#include "DataFolders.h"

#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSysInfo>
#include <QtTest>

#include <memory>

namespace {

const QString kKey = QStringLiteral("0123456789abcdef0123456789abcdef");

bool present(const QString& path)
{
    return QFileInfo::exists(path) || QFileInfo(path).isSymLink();
}

bool makeFolderWithCopy(const QString& path)
{
    QFile copy(path + QStringLiteral("/copy.db"));
    return QDir().mkpath(path) && copy.open(QIODevice::WriteOnly) && copy.write("x") == 1;
}

// The process id of a program that has ended.
qint64 endedProcess()
{
    QProcess sleeper;
    sleeper.start(QStringLiteral("sleep"), {QStringLiteral("60")});
    if (!sleeper.waitForStarted())
        return 0;
    const qint64 pid = sleeper.processId();
    sleeper.kill();
    sleeper.waitForFinished();
    return pid;
}

// A lock file as QLockFile writes it (process id, program, host), left by a program that ended.
bool writeLeftLock(const QString& path, const QString& host)
{
    const qint64 pid = endedProcess();
    QFile lock(path);
    return pid > 0 && lock.open(QIODevice::WriteOnly) &&
           lock.write(QStringLiteral("%1\nsleep\n%2\n").arg(pid).arg(host).toUtf8()) > 0;
}

} // namespace

class TestBackupRunFolder : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { QVERIFY(removeDirRecursive(backupCacheRootDir().absolutePath())); }

    // Each run over one backup has a folder of its own beside the backup's cache folder, locked
    // while the run lives; both go with the run, copies and all.
    void runsOfOneBackupDoNotShare()
    {
        const QRegularExpression form(QStringLiteral("^%1\\.run-[0-9a-f]{16}$").arg(kKey));
        QString first;
        QString second;
        {
            BackupRunFolder one(kKey);
            BackupRunFolder two(kKey);
            QCOMPARE(one.error(), QString());
            QCOMPARE(two.error(), QString());
            first = one.dir().absolutePath();
            second = two.dir().absolutePath();
            QVERIFY(first != second);
            QCOMPARE(one.dir().absolutePath(), backupCacheRootDir().absoluteFilePath(one.dir().dirName()));
            QVERIFY2(form.match(one.dir().dirName()).hasMatch(), qPrintable(first));
            QVERIFY2(form.match(two.dir().dirName()).hasMatch(), qPrintable(second));
            QVERIFY(!present(first));
            QVERIFY(QFile::exists(first + QStringLiteral(".lock")));
            QVERIFY(makeFolderWithCopy(first));
            QVERIFY(makeFolderWithCopy(second));
            // Another run's sweep leaves both alone.
            BackupRunFolder::removeAbandoned();
            QVERIFY(QFile::exists(first + QStringLiteral("/copy.db")));
            QVERIFY(QFile::exists(second + QStringLiteral("/copy.db")));
        }
        QVERIFY(!present(first) && !present(first + QStringLiteral(".lock")));
        QVERIFY(!present(second) && !present(second + QStringLiteral(".lock")));
        QCOMPARE(backupCacheRootDir().entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList());
    }

    void sweepRemovesOnlyAbandonedRuns_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("lock"); // "", "ended", "other host", "held"
        QTest::addColumn<bool>("folder");
        QTest::addColumn<bool>("kept");
        const QString run = kKey + QStringLiteral(".run-00112233445566ff");
        QTest::newRow("folder of a program that ended") << run << "ended" << true << false;
        QTest::newRow("lock of a program that ended, no folder") << run << "ended" << false << false;
        QTest::newRow("folder without its lock") << run << "" << true << false;
        QTest::newRow("folder of a running run") << run << "held" << true << true;
        QTest::newRow("lock from another host") << run << "other host" << true << true;
        QTest::newRow("the backup's own cache folder") << kKey << "" << true << true;
        QTest::newRow("another name") << kKey + QStringLiteral(".run-x") << "" << true << true;
    }

    void sweepRemovesOnlyAbandonedRuns()
    {
        QFETCH(QString, name);
        QFETCH(QString, lock);
        QFETCH(bool, folder);
        QFETCH(bool, kept);
        const QString path = backupCacheRootDir().absoluteFilePath(name);
        const QString lockPath = path + QStringLiteral(".lock");
        QVERIFY(QDir().mkpath(backupCacheRootDir().absolutePath()));
        if (folder)
            QVERIFY(makeFolderWithCopy(path));
        std::unique_ptr<QLockFile> held;
        if (lock == QLatin1String("held")) {
            held = std::make_unique<QLockFile>(lockPath);
            QVERIFY(held->tryLock(0));
        } else if (lock == QLatin1String("ended")) {
            QVERIFY(writeLeftLock(lockPath, QSysInfo::machineHostName()));
        } else if (lock == QLatin1String("other host")) {
            QVERIFY(writeLeftLock(lockPath, QStringLiteral("elsewhere.invalid")));
        }

        BackupRunFolder::removeAbandoned();
        QCOMPARE(present(path), folder && kept);
        if (folder && kept)
            QVERIFY(QFile::exists(path + QStringLiteral("/copy.db")));
        QCOMPARE(present(lockPath), !lock.isEmpty() && kept);
    }

    // Without the lock a run must not start: the error says why.
    void noLockWithoutTheCacheFolder()
    {
        const QString root = backupCacheRootDir().absolutePath();
        QVERIFY(QDir().mkpath(QFileInfo(root).absolutePath()));
        QFile blocker(root);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        {
            BackupRunFolder run(kKey);
            QVERIFY2(run.error().startsWith(QStringLiteral("Cannot make the cache folder %1").arg(root)),
                     qPrintable(run.error()));
        }
        QVERIFY(QFile::remove(root));
    }
};

QTEST_GUILESS_MAIN(TestBackupRunFolder)
#include "test_backup_run_folder.moc"
