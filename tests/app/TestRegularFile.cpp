// The one reader of files the program did not write (RegularFile, and SQLite's opens through
// openDatabaseFile) and the one writer's refusal of a link: each made-up entry is read or refused
// without blocking, and what a link points at is never read, written or changed. The sqlite3
// shell makes the databases.

#include "RegularFile.h"
#include "WholeFile.h"

#include <sqlite_qt.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <stdexcept>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The canary's contents; unchanged compares against these exact bytes.
const QByteArray kCanary("canary: outside every input");

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    // The flush is part of the success check, so an unwritten buffer counts as failure here.
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() && f.flush();
}

// Empty on failure, so a missing canary never equals kCanary.
QByteArray readBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool link(const QString& target, const QString& path)
{
    // A raw symlink whose target need not exist, so dangling links can be made too.
    return ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(path).constData()) == 0;
}

// A file outside the folder under test, with a time of its own so a change shows.
struct Canary
{
    QTemporaryDir dir;
    // Declared after dir and initialised from it; the member order is what makes dir ready first.
    QString path = dir.filePath(QStringLiteral("canary.txt"));
    bool make() const
    {
        // Access and modification times are both set to one fixed second count, so a write shows
        // as a changed modification time.
        const struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
        return writeFile(path, kCanary) && ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
    }
    bool unchanged() const
    {
        // Three checks: the bytes, the time, and that the canary folder holds nothing but
        // canary.txt. The last catches a file created through a dangling link that points into it.
        return readBytes(path) == kCanary && QFileInfo(path).lastModified().toSecsSinceEpoch() == 1000000000 &&
               QDir(dir.path()).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot) ==
                   QStringList{QStringLiteral("canary.txt")};
    }
};

// Puts an entry of KIND at PATH: "file", "link", "dangling link", "pipe", "zero link", "folder".
bool makeEntry(const QString& kind, const QString& path, const Canary& canary)
{
    if (kind == QLatin1String("file"))
        return writeFile(path, "stored bytes");
    if (kind == QLatin1String("link"))
        return link(canary.path, path);
    if (kind == QLatin1String("dangling link"))
        return link(canary.dir.filePath(QStringLiteral("missing")), path);
    if (kind == QLatin1String("pipe"))
        return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
    if (kind == QLatin1String("zero link"))
        return link(QStringLiteral("/dev/zero"), path);
    if (kind == QLatin1String("folder"))
        return QDir().mkpath(path);
    // An unknown kind fails, which the callers' QVERIFY turns into a test failure.
    return false;
}

QString sqliteShell(const QString& db, const QString& sql)
{
    QProcess p;
    p.start(QStringLiteral("sqlite3"), {db, sql});
    p.waitForFinished(30000);
    // A shell that fails to start or times out yields an empty string, which the callers'
    // comparison with "1" rejects.
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

} // namespace

class TestRegularFile : public QObject
{
    Q_OBJECT

private slots:
    void opensOnlyRegularFiles_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("opens");
        QTest::newRow("regular file") << "file" << true;
        QTest::newRow("link to a file") << "link" << false;
        QTest::newRow("dangling link") << "dangling link" << false;
        QTest::newRow("named pipe without a writer") << "pipe" << false;
        QTest::newRow("link to /dev/zero") << "zero link" << false;
        QTest::newRow("folder") << "folder" << false;
    }
    // Only the regular file opens. Every other kind, even a link to a regular file, is refused the
    // same way by open, checkName and readRegularFile, and the canary stays untouched.
    void opensOnlyRegularFiles()
    {
        QFETCH(QString, kind);
        QFETCH(bool, opens);
        Canary canary;
        QVERIFY(canary.make());
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Manifest.mbdb"));
        QVERIFY(makeEntry(kind, path, canary));

        RegularFile file;
        QCOMPARE(file.open(path), opens);
        // An empty string from checkName means the name is acceptable; it must agree with open in
        // every row.
        QCOMPARE(RegularFile::checkName(path).isEmpty(), opens);
        if (opens) {
            QByteArray bytes;
            QVERIFY(file.readAll(&bytes));
            QCOMPARE(bytes, QByteArray("stored bytes"));
        } else {
            // ELOOP is reported for every refused kind, the pipe and the folder included, not only
            // for links.
            QCOMPARE(file.error(), ELOOP);
            QCOMPARE(file.errorString(), path + QStringLiteral(" is not a regular file."));
            QVERIFY_THROWS_EXCEPTION(std::runtime_error, readRegularFile(path));
        }
        QVERIFY(canary.unchanged());
    }

    void confinedBelowARoot_data()
    {
        // "" makes the temporary folder the root, "-" gives no root at all, and any other value
        // names an entry under the folder.
        QTest::addColumn<QString>("root");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("opens");
        // In the folder: "real/a.jpg" a file, "linked" a link to a folder outside holding "a.jpg",
        // and "above" a link to the folder itself.
        QTest::newRow("file below the root") << ""
                                             << "real/a.jpg" << true;
        QTest::newRow("link to a folder below the root") << ""
                                                         << "linked/a.jpg" << false;
        QTest::newRow("link to a folder, no root given") << "-"
                                                         << "linked/a.jpg" << true;
        // The root may itself be a link: a path through "above" opens, because only links below
        // the root are refused.
        QTest::newRow("the root reached through a link") << "above"
                                                         << "above/real/a.jpg" << true;
        // The path leaves "real" through "..", so it is refused even though every step is a
        // folder.
        QTest::newRow("a path out of the root") << "real"
                                                << "real/../linked/a.jpg" << false;
        // The root itself is a folder, not a regular file, so it does not open.
        QTest::newRow("the root itself") << ""
                                         << "" << false;
    }
    void confinedBelowARoot()
    {
        QFETCH(QString, root);
        QFETCH(QString, path);
        QFETCH(bool, opens);
        Canary canary;
        QVERIFY(canary.make());
        QVERIFY(writeFile(canary.dir.filePath(QStringLiteral("a.jpg")), kCanary));
        QTemporaryDir dir;
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("real"))));
        QVERIFY(writeFile(dir.filePath(QStringLiteral("real/a.jpg")), "picture"));
        QVERIFY(link(canary.dir.path(), dir.filePath(QStringLiteral("linked"))));
        QVERIFY(link(dir.path(), dir.filePath(QStringLiteral("above"))));

        RegularFile file;
        const QString full = path.isEmpty() ? dir.path() : dir.filePath(path);
        const QString base = root == QLatin1String("-") ? QString() : dir.filePath(root);
        QCOMPARE(file.open(full, base), opens);
        if (!opens)
            QCOMPARE(file.errorString(), full + QStringLiteral(" is not a regular file."));
        else if (root != QLatin1String("-"))
            QCOMPARE(RegularFile::checkName(full, base), QString());
    }

    // The size is fixed at open: 10 bytes then, 20 appended afterwards, and reads return 4, then
    // 6, then 0 bytes.
    void readsNoFurtherThanTheSize()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("growing"));
        QVERIFY(writeFile(path, "0123456789"));
        RegularFile file;
        QVERIFY(file.open(path));
        QFile more(path);
        QVERIFY(more.open(QIODevice::Append) && more.write("grown after the open") > 0 && more.flush());
        char four[4];
        QCOMPARE(file.read(four, 4), qint64(4));
        QCOMPARE(QByteArray(four, 4), QByteArray("0123"));
        QByteArray rest;
        QVERIFY(file.readAll(&rest));
        QCOMPARE(rest, QByteArray("456789"));
        QCOMPARE(file.read(four, 4), qint64(0));
        // By now the file holds 30 bytes; the second argument caps the read at 3, giving "012".
        QCOMPARE(readRegularFile(path, 3), QByteArray("012"));
        // A missing file: the system's reason, naming it; nothing there to check.
        QVERIFY(!file.open(dir.filePath(QStringLiteral("missing"))));
        QCOMPARE(file.error(), ENOENT);
        QVERIFY(file.errorString().startsWith(dir.filePath(QStringLiteral("missing")) + QStringLiteral(": ")));
        QCOMPARE(RegularFile::checkName(dir.filePath(QStringLiteral("missing"))), QString());
    }

    void databasesOpenOnlyAmongRegularFiles_data()
    {
        // The suffix picks which companion of calls.db is replaced (none, -journal, -wal or -shm),
        // and kind says what replaces it.
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QString>("kind");
        QTest::newRow("all regular") << ""
                                     << "file";
        QTest::newRow("database a link") << ""
                                         << "link";
        QTest::newRow("database a dangling link") << ""
                                                  << "dangling link";
        QTest::newRow("journal a named pipe") << "-journal"
                                              << "pipe";
        QTest::newRow("write-ahead log a link") << "-wal"
                                                << "link";
        QTest::newRow("shared memory a folder") << "-shm"
                                                << "folder";
    }
    void databasesOpenOnlyAmongRegularFiles()
    {
        QFETCH(QString, suffix);
        QFETCH(QString, kind);
        Canary canary;
        QVERIFY(canary.make());
        QTemporaryDir dir;
        const QString db = dir.filePath(QStringLiteral("calls.db"));
        // A real database is made first unless the database name itself is to be the odd entry, so
        // only the entry under test is unusual.
        if (kind == QLatin1String("file") || !suffix.isEmpty())
            QCOMPARE(sqliteShell(db, QStringLiteral("create table call(x); insert into call values(1); select 1;")),
                     QStringLiteral("1"));
        if (kind != QLatin1String("file"))
            QVERIFY(makeEntry(kind, db + suffix, canary));

        Sqlite3DB connection;
        if (kind == QLatin1String("file")) {
            openDatabaseFile(connection, db, 2);
            QVERIFY(connection.isOpen());
            // The regular case only has to open; the refusal checks below do not apply to it.
            return;
        }
        try {
            // Read-write and created when missing: SQLite would write through what it met.
            openDatabaseFile(connection, db, 6);
            QFAIL("opened");
        } catch (const std::runtime_error& e) {
            // The message names the exact odd path, e.g. calls.db-wal in the write-ahead row, not
            // only the database.
            QCOMPARE(QString::fromUtf8(e.what()), db + suffix + QStringLiteral(" is not a regular file."));
        }
        // After the refusal the connection is left closed, not half open.
        QVERIFY(!connection.isOpen());
        QVERIFY(canary.unchanged());
    }

    void writersRefuseALink_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("link to a file outside") << "link";
        QTest::newRow("dangling link into another folder") << "dangling link";
    }
    // WholeFileWriter::open and writeWholeFile both refuse a link at the target with "it is a
    // symbolic link". copyWholeFile throws that reason after "can not write" and the target.
    void writersRefuseALink()
    {
        QFETCH(QString, kind);
        Canary canary;
        QVERIFY(canary.make());
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("IMG_0001.thm"));
        QVERIFY(makeEntry(kind, target, canary));
        const QString source = dir.filePath(QStringLiteral("source"));
        QVERIFY(writeFile(source, "new bytes"));
        // Taken before any attempt, so afterwards it shows that the link still points where it
        // did.
        const QString pointsAt = QFileInfo(target).symLinkTarget();

        WholeFileWriter writer(target);
        QVERIFY(!writer.open());
        QCOMPARE(writer.errorString(), QStringLiteral("it is a symbolic link"));
        QString error;
        QVERIFY(!writeWholeFile(target, "new bytes", &error));
        QCOMPARE(error, QStringLiteral("it is a symbolic link"));
        try {
            copyWholeFile(source, target);
            QFAIL("copied");
        } catch (const std::runtime_error& e) {
            QCOMPARE(QString::fromUtf8(e.what()),
                     QStringLiteral("can not write %1: it is a symbolic link").arg(target));
        }
        // The link stays as it was, pointing where it did; nothing new anywhere.
        QCOMPARE(QFileInfo(target).symLinkTarget(), pointsAt);
        // Only the two entries the test made remain, so no temporary or replacement file was left
        // beside the link.
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot),
                 (QStringList{QStringLiteral("IMG_0001.thm"), QStringLiteral("source")}));
        QVERIFY(canary.unchanged());
    }

    void copiesReadOnlyRegularFiles()
    {
        Canary canary;
        QVERIFY(canary.make());
        QTemporaryDir dir;
        // Every source here is refused before any copy exists. The same "copy" name is checked
        // after each kind, so no attempt left it behind.
        for (const QString& kind : {QStringLiteral("pipe"), QStringLiteral("zero link"), QStringLiteral("link")}) {
            const QString source = dir.filePath(kind);
            QVERIFY(makeEntry(kind, source, canary));
            QVERIFY_THROWS_EXCEPTION(std::runtime_error, copyWholeFile(source, dir.filePath(QStringLiteral("copy"))));
            QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("copy"))));
        }
        QVERIFY(canary.unchanged());
    }
};

QTEST_GUILESS_MAIN(TestRegularFile)
#include "TestRegularFile.moc"
