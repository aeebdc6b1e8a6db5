// FileLock and the sweep of killed writers' temporaries over files a folder may bring that the
// program did not make: links, second names of other files, pipes, other users' files. Neither
// ever empties, writes or removes them. And a file system that keeps no locks.

#include "FileLock.h"
#include "WholeFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QByteArray kUserBytes = "the user's own file\n";

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Puts at NAME what the case says, with the user's file at OUTSIDE; false when it cannot be made
// here (a skip, with *WHY).
bool plant(const QString& kind, const QString& name, const QString& outside, QString* why)
{
    const QByteArray target = QFile::encodeName(name);
    if (kind == QLatin1String("second name of a file outside"))
        return ::link(QFile::encodeName(outside).constData(), target.constData()) == 0;
    if (kind == QLatin1String("link to a file outside"))
        return QFile::link(outside, name);
    if (kind == QLatin1String("named pipe"))
        return ::mkfifo(target.constData(), 0600) == 0;
    if (kind == QLatin1String("folder"))
        return QDir().mkdir(name);
    if (kind == QLatin1String("another user's file")) {
        if (::geteuid() != 0) {
            *why = QStringLiteral("only root can give a file to another user");
            return false;
        }
        return writeFile(name, kUserBytes) && ::chown(target.constData(), 65534, 65534) == 0;
    }
    *why = QStringLiteral("no such case");
    return false;
}

} // namespace

class TestFileLock : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { FileLock::setLocksUnsupportedForTests(false); }

    void foreignFilesAreRefused_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("said"); // what the refusal says the file is
        QTest::newRow("second name of a file outside") << "second name of a file outside"
                                                       << "this program does not use it: it has a second name";
        QTest::newRow("link to a file outside") << "link to a file outside" << "it is a symbolic link";
        QTest::newRow("named pipe") << "named pipe" << "it is not a regular file";
        QTest::newRow("folder") << "folder" << "it is not a regular file";
        QTest::newRow("another user's file") << "another user's file" << "it belongs to another user (uid 65534";
    }
    void foreignFilesAreRefused()
    {
        QFETCH(QString, kind);
        QFETCH(QString, said);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString outside = dir.filePath(QStringLiteral("outside.txt"));
        QVERIFY(writeFile(outside, kUserBytes));
        const QString lockPath = dir.filePath(QStringLiteral("Manifest.mbdb.lock"));
        QString why;
        if (!plant(kind, lockPath, outside, &why)) {
            if (!why.isEmpty())
                QSKIP(qPrintable(why));
            QFAIL("the case could not be planted");
        }

        FileLock lock(lockPath);
        QVERIFY(!lock.lock());
        QVERIFY(!lock.isLocked());
        QVERIFY(lock.error() == EPERM || lock.error() == ELOOP);
        QVERIFY2(lock.errorString().contains(said) || lock.error() == ELOOP, qPrintable(lock.errorString()));
        // What was there already is no sign that the folder cannot hold locks.
        QVERIFY(!lock.refusedMadeFile());
        QVERIFY(!lock.clear());
        QVERIFY(!lock.append("aside x\n"));
        lock.removeAndUnlock();
        QCOMPARE(readFile(outside), kUserBytes);
        QVERIFY(QFileInfo::exists(lockPath) || QFileInfo(lockPath).isSymLink());

        // Under a temporary's name, the sweep of killed writers' temporaries leaves it too.
        const QString temporary = dir.filePath(QStringLiteral(".part-abc123"));
        QVERIFY(plant(kind, temporary, outside, &why));
        removeAbandonedTemporaries(dir.path());
        QVERIFY(QFileInfo::exists(temporary) || QFileInfo(temporary).isSymLink());
        QCOMPARE(readFile(outside), kUserBytes);
    }

    // A file system that shows new files as another user's (a stick or a share mounted for another
    // user): the lock file a refused lock made there is not left behind, and the refusal says that
    // the folder cannot hold locks, not that a file in it is in the way. Files made under another
    // user's file-system uid stand in for such a mount.
    void refusedFileItMadeGoes()
    {
        if (::geteuid() != 0)
            QSKIP("only root can make files as another user");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(::chmod(QFile::encodeName(dir.path()).constData(), 0777) == 0);
        const QString path = dir.filePath(QStringLiteral("Manifest.mbdb.lock"));
        FileLock lock(path);
        const int previous = ::setfsuid(65534);
        const bool locked = lock.lock();
        ::setfsuid(previous);
        QVERIFY(!locked);
        QCOMPARE(lock.error(), EPERM);
        QVERIFY(lock.refusedMadeFile());
        for (const QString& part : {QStringLiteral("it belongs to another user"), QDir::toNativeSeparators(dir.path()),
                                    QStringLiteral("So that folder cannot hold this program's locks"),
                                    QStringLiteral("the file was removed again")})
            QVERIFY2(lock.errorString().contains(part), qPrintable(lock.errorString()));
        QVERIFY(!QFileInfo::exists(path));

        // Taken once the folder holds the user's files again.
        QVERIFY(lock.lock());
        QVERIFY(!lock.refusedMadeFile());
        lock.removeAndUnlock();
    }

    // Without locks a file is held by the run that made it alone: one found there may belong to a
    // running program, and is refused rather than taken for abandoned.
    void fileSystemWithoutLocks()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        FileLock::setLocksUnsupportedForTests(true);
        const QString path = dir.filePath(QStringLiteral("run.lock"));
        FileLock first(path);
        QVERIFY(first.lock());
        QVERIFY(first.append("noted\n"));

        FileLock second(path);
        QVERIFY(!second.lock());
        QCOMPARE(second.error(), ENOLCK);
        QVERIFY(second.errorString().contains(QLatin1String("keeps no locks")));
        QCOMPARE(first.content(), QByteArray("noted\n"));

        // Left by a run that ended: still refused, never emptied.
        first.unlock();
        FileLock later(path);
        QVERIFY(!later.lock());
        QCOMPARE(readFile(path), QByteArray("noted\n"));

        FileLock fresh(dir.filePath(QStringLiteral("other.lock")));
        QVERIFY(fresh.lock());
        fresh.removeAndUnlock();
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("other.lock"))));
    }
};

QTEST_GUILESS_MAIN(TestFileLock)
#include "TestFileLock.moc"
