// The cache folder of one run: a name of its own for each run over a backup, a lock held while it
// lives, and the sweep that removes the folders of runs whose program ended, however it ended and
// whatever process id the sweeping program has.
#include "BackupCacheDb.h"
#include "BackupRunFolder.h"
#include "DataFolders.h"
#include "FileLock.h"
#include "KilledChild.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QThread>
#include <QtTest>

#include <cerrno>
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

// A lock file as an earlier program wrote it (process id, program, host), not held by anyone.
bool writeLeftLock(const QString& path, qint64 pid)
{
    QFile lock(path);
    return pid > 0 && lock.open(QIODevice::WriteOnly) &&
           lock.write(QStringLiteral("%1\nhandset-courier\nhost\n").arg(pid).toUtf8()) > 0;
}

// Another process holding the lock of PATH with the system's own flock(1) until it is killed.
bool holdElsewhere(QProcess& holder, const QString& path)
{
    holder.start(QStringLiteral("flock"),
                 {QStringLiteral("--exclusive"), path, QStringLiteral("sleep"), QStringLiteral("60")});
    if (!holder.waitForStarted())
        return false;
    for (int i = 0; i < 500; ++i) {
        FileLock probe(path);
        if (!probe.lock())
            return probe.error() == EWOULDBLOCK;
        probe.unlock();
        QThread::msleep(10);
    }
    return false;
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
        QTest::addColumn<QString>("lock"); // "", "ended", "this process", "held", "held elsewhere"
        QTest::addColumn<bool>("folder");
        QTest::addColumn<bool>("kept");
        const QString run = kKey + QStringLiteral(".run-00112233445566ff");
        QTest::newRow("folder of a program that ended") << run << "ended" << true << false;
        QTest::newRow("lock of a program that ended, no folder") << run << "ended" << false << false;
        QTest::newRow("folder without its lock") << run << "" << true << false;
        QTest::newRow("lock naming this process, as a start with the same id finds it")
            << run << "this process" << true << false;
        QTest::newRow("folder of a running run") << run << "held" << true << true;
        QTest::newRow("folder of a run of another program") << run << "held elsewhere" << true << true;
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
        FileLock held(lockPath);
        QProcess holder;
        const auto stopHolder = qScopeGuard([&holder] {
            holder.kill();
            holder.waitForFinished();
        });
        if (lock == QLatin1String("held"))
            QVERIFY(held.lock());
        else if (lock == QLatin1String("held elsewhere"))
            QVERIFY(holdElsewhere(holder, lockPath));
        else if (lock == QLatin1String("ended"))
            QVERIFY(writeLeftLock(lockPath, endedProcess()));
        else if (lock == QLatin1String("this process"))
            QVERIFY(writeLeftLock(lockPath, QCoreApplication::applicationPid()));

        BackupRunFolder::removeAbandoned();
        QCOMPARE(present(path), folder && kept);
        if (folder && kept)
            QVERIFY(QFile::exists(path + QStringLiteral("/copy.db")));
        QCOMPARE(present(lockPath), !lock.isEmpty() && kept);
    }

    // Where the file system keeps no locks, a lock file that is there may be a running run's: the
    // sweep keeps its folder. Only a folder without its lock file (a run makes it first and removes
    // it last) is abandoned for sure. A running run still holds its own and removes both.
    void sweepWithoutLocksKeepsWhatMayBeInUse_data()
    {
        QTest::addColumn<QString>("lock"); // "running", "ended", ""
        QTest::addColumn<bool>("kept");
        QTest::newRow("folder of a running run") << "running" << true;
        QTest::newRow("folder of a program that ended") << "ended" << true;
        QTest::newRow("folder without its lock") << "" << false;
    }

    void sweepWithoutLocksKeepsWhatMayBeInUse()
    {
        QFETCH(QString, lock);
        QFETCH(bool, kept);
        FileLock::setLocksUnsupportedForTests(true);
        const auto locks = qScopeGuard([] { FileLock::setLocksUnsupportedForTests(false); });
        std::unique_ptr<BackupRunFolder> running;
        QString path = backupCacheRootDir().absoluteFilePath(kKey + QStringLiteral(".run-00112233445566ff"));
        if (lock == QLatin1String("running")) {
            running = std::make_unique<BackupRunFolder>(kKey);
            QCOMPARE(running->error(), QString());
            path = running->dir().absolutePath();
        }
        QVERIFY(makeFolderWithCopy(path));
        if (lock == QLatin1String("ended"))
            QVERIFY(writeLeftLock(path + QStringLiteral(".lock"), endedProcess()));

        BackupRunFolder::removeAbandoned();
        QCOMPARE(QFile::exists(path + QStringLiteral("/copy.db")), kept);
        QCOMPARE(present(path + QStringLiteral(".lock")), !lock.isEmpty());
        running.reset();
        if (lock == QLatin1String("running"))
            QVERIFY(!present(path) && !present(path + QStringLiteral(".lock")));
    }

    // A program killed while its run holds a folder leaves the folder and a lock file that names
    // it; a later start with the same process id (each start in a PID namespace of its own)
    // finds its own id there. The next import's sweep takes the lock over and removes both.
    void killedRunIsSwept()
    {
        QString why;
        QVERIFY2(killedchild::run({QStringLiteral("run")}, &why), qPrintable(why));
        const QStringList left =
            backupCacheRootDir().entryList({kKey + QStringLiteral(".run-*")}, QDir::AllEntries | QDir::Hidden);
        QCOMPARE(left.size(), 2);
        const QString lockPath = backupCacheRootDir().absoluteFilePath(left.filter(QStringLiteral(".lock")).value(0));
        QVERIFY(QFile::exists(lockPath.chopped(5) + QStringLiteral("/copy.db")));
        QVERIFY(writeLeftLock(lockPath, QCoreApplication::applicationPid()));

        BackupRunFolder::removeAbandoned();
        QCOMPARE(backupCacheRootDir().entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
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

// The child: a run that has made its folder and a copy in it, killed before it ends.
int runThenDie()
{
    BackupRunFolder run(kKey);
    if (!run.error().isEmpty() || !makeFolderWithCopy(run.dir().absolutePath()))
        return 1;
    killedchild::die();
}

int main(int argc, char* argv[])
{
    return killedchild::testMain<QCoreApplication, TestBackupRunFolder>(argc, argv,
                                                                         [](const QStringList&) { return runThenDie(); });
}
#include "test_backup_run_folder.moc"
