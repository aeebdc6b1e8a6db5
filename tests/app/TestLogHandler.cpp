/*
 * Tests installLogHandler by swapping in a fixed clock through logging::setClockForTests and
 * tearing the handler down with logging::resetForTests between runs. The cases cover: file names
 * taken from the day of the first message, the line format for each message type, appending on a
 * second run, keeping only the newest ten files, retrying after the folder could not be made,
 * whole lines from many threads, and what a real process does on debug output and on qFatal. main
 * serves two roles: given a child mode and a folder it logs as a separate run; otherwise it runs
 * the tests. cleanup resets both the handler and the clock after every test, so each test installs
 * afresh.
 */
#include "LogHandler.h"
#include "TestEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <sys/resource.h>
#include <thread>
#include <vector>

namespace {

// With this clock the file is named log-20130305.txt and every line is stamped 14:03:09.
const QDateTime kMarch5 = QDateTime(QDate(2013, 3, 5), QTime(14, 3, 9));

// Returns "<missing>" instead of empty bytes, so a comparison failure can tell an absent log apart
// from an empty one.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Creates an empty file, or truncates an existing one; only success matters here.
bool touch(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly);
}

// Child modes, run as this same binary: they log into the folder given and end as a run would.
int runChildMode(const QByteArray& mode, const QString& folder)
{
    installLogHandler(folder, 10);
    // The warning comes before the abort, so the parent can check that both an earlier line and
    // the fatal line reached the file, and in that order.
    if (mode == "--fatal-child") {
        rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore); // an abort is expected: no core file
        qWarning("before the end");
        // qFatal aborts, so this mode never reaches the return below and the parent sees a crash
        // exit.
        qFatal("fatal %s", "end");
    }
    // The parent expects this one message both on standard output and in the day's file.
    if (mode == "--debug-child")
        qDebug("x");
    return 0;
}

} // namespace

class TestLogHandler : public QObject
{
    Q_OBJECT

private slots:
    // QtTest runs this after every test function, so a handler or clock left by one test cannot
    // leak into the next.
    void cleanup();

    void namesAndLinesFromTheClock();
    void secondRunAppends();
    void retention_data();
    void retention();
    void unusableFolderLeavesNoLogAndRetries();
    void threadsWriteWholeLines();
    void debugGoesToStandardOutput();
    void fatalLineOnDiskBeforeAbort();

private:
    // Relaunches this same test binary with a mode and a folder; main sends it to runChildMode.
    // The child is parented to the test object and is not waited for here.
    QProcess* startChild(const QByteArray& mode, const QString& folder);
};

void TestLogHandler::cleanup()
{
    logging::resetForTests();
    logging::setClockForTests({});
}

void TestLogHandler::namesAndLinesFromTheClock()
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("data/qlogs")); // made by the first message
    QDateTime clock = kMarch5;
    // The clock is captured by reference, so changing clock later changes the stamps of the
    // messages that follow.
    logging::setClockForTests([&clock] { return clock; });
    installLogHandler(folder, 10);
    // Installing alone makes no folder.
    QVERIFY(!QFileInfo::exists(folder));

    qDebug("x");
    qWarning("w %d", 1);
    qCritical("c");
    // Info lines carry only the time, with no letter; the UTF-8 text must come through unchanged.
    qInfo("%s", "Grüße");
    clock = QDateTime(QDate(2013, 3, 6), QTime(0, 0, 1)); // past midnight: same file
    qDebug("late");

    QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{QStringLiteral("log-20130305.txt")});
    QCOMPARE(readAll(folder + QStringLiteral("/log-20130305.txt")), QByteArray("(D 14:03:09) x\n"
                                                                               "(W 14:03:09) w 1\n"
                                                                               "(C 14:03:09) c\n"
                                                                               "(14:03:09) Grüße\n"
                                                                               "(D 00:00:01) late\n"));
}

void TestLogHandler::secondRunAppends()
{
    QTemporaryDir dir;
    logging::setClockForTests([] { return kMarch5; });
    installLogHandler(dir.path(), 10);
    qWarning("first run");
    // Ends the first run as if the program had exited. The second install must append to the same
    // day's file, not truncate it.
    logging::resetForTests();

    installLogHandler(dir.path(), 10);
    qWarning("second run");
    QCOMPARE(readAll(dir.filePath(QStringLiteral("log-20130305.txt"))),
             QByteArray("(W 14:03:09) first run\n(W 14:03:09) second run\n"));
}

void TestLogHandler::retention_data()
{
    // Each row gives the entries present before install and those that install is expected to
    // delete.
    QTest::addColumn<QStringList>("present"); // a trailing "/" makes a folder
    QTest::addColumn<QStringList>("removed");

    QStringList twelveDays;
    // Days are zero-padded to two digits, so string order matches date order: log-20130301.txt up
    // to log-20130312.txt.
    for (int day = 1; day <= 12; ++day)
        twelveDays << QStringLiteral("log-201303%1.txt").arg(day, 2, 10, QLatin1Char('0'));

    QTest::newRow("twelve days keep the last ten") << twelveDays << twelveDays.mid(0, 2);
    // a.txt plus days 02 to 12 make twelve entries, so the two first in sort order go, a foreign
    // name included.
    QTest::newRow("foreign file sorts first")
        << (QStringList{"a.txt"} + twelveDays.mid(1)) << QStringList{"a.txt", twelveDays.at(1)};
    // Z.txt plus days 03 to 12 make eleven; 'Z' sorts before 'l', so only Z.txt goes.
    QTest::newRow("upper case sorts before lower")
        << (QStringList{"Z.txt"} + twelveDays.mid(2)) << QStringList{"Z.txt"};
    QTest::newRow("fewer than kept") << twelveDays.mid(0, 3) << QStringList();
    QTest::newRow("folders and hidden files not counted")
        << (QStringList{"0folder/", ".hidden"} + twelveDays.mid(2)) << QStringList();
}

void TestLogHandler::retention()
{
    QFETCH(QStringList, present);
    QFETCH(QStringList, removed);

    QTemporaryDir dir;
    for (const QString& name : present) {
        if (name.endsWith(QLatin1Char('/')))
            QVERIFY(QDir(dir.path()).mkdir(name.chopped(1)));
        else
            QVERIFY(touch(dir.filePath(name)));
    }
    // No message is logged; installing alone does the pruning.
    installLogHandler(dir.path(), 10);

    QStringList expected;
    for (const QString& name : present) {
        if (!removed.contains(name))
            expected << (name.endsWith(QLatin1Char('/')) ? name.chopped(1) : name);
    }
    expected.sort();
    // Hidden entries and folders are listed as well, so deleting them would also fail the
    // comparison.
    QStringList remaining = QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    remaining.sort();
    QCOMPARE(remaining, expected);
}

void TestLogHandler::unusableFolderLeavesNoLogAndRetries()
{
    QTemporaryDir dir;
    const QString blocker = dir.filePath(QStringLiteral("blocker"));
    // A regular file at blocker makes creating blocker/qlogs fail.
    QVERIFY(touch(blocker)); // a file where the folder's parent should be
    const QString folder = blocker + QStringLiteral("/qlogs");
    logging::setClockForTests([] { return kMarch5; });
    installLogHandler(folder, 10);

    qWarning("lost");
    QVERIFY(!QFileInfo::exists(folder));

    // The next message tries again.
    QVERIFY(QFile::remove(blocker));
    qWarning("kept");
    // The dropped message leaves no trace, and the retry on the next message makes the whole path.
    QCOMPARE(readAll(folder + QStringLiteral("/log-20130305.txt")), QByteArray("(W 14:03:09) kept\n"));
}

void TestLogHandler::threadsWriteWholeLines()
{
    QTemporaryDir dir;
    installLogHandler(dir.path(), 10);
    // 8 threads of 400 lines give 3200 lines. One digit in the pattern's thread capture is enough,
    // since t stays below 8.
    constexpr int kThreads = 8;
    constexpr int kLines = 400;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i)
                qWarning("thread %d line %d %s", t, i, "padding padding padding padding padding padding");
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    // Tears the handler down before the file is read.
    logging::resetForTests();

    const QStringList files = QDir(dir.path()).entryList(QDir::Files);
    QCOMPARE(files.size(), 1);
    const QByteArray content = readAll(dir.filePath(files.first()));
    QVERIFY(content.endsWith('\n'));
    // Drops the final line feed so split gives no empty last piece.
    const QList<QByteArray> lines = content.chopped(1).split('\n');
    QCOMPARE(lines.size(), kThreads * kLines);
    const QRegularExpression pattern(
        QStringLiteral(R"(^\(W \d\d:\d\d:\d\d\) thread (\d) line (\d+) padding( padding){5}$)"));
    QSet<QString> seen;
    for (const QByteArray& line : lines) {
        const QRegularExpressionMatch match = pattern.match(QString::fromUtf8(line));
        QVERIFY2(match.hasMatch(), line.constData());
        seen.insert(match.captured(1) + QLatin1Char('/') + match.captured(2));
    }
    // Every thread and line pair appears exactly once and every line matches in full, so no line
    // was split, merged or lost.
    QCOMPARE(seen.size(), kThreads * kLines);
}

QProcess* TestLogHandler::startChild(const QByteArray& mode, const QString& folder)
{
    auto* child = new QProcess(this);
    child->setProgram(QCoreApplication::applicationFilePath());
    child->setArguments({QString::fromLatin1(mode), folder});
    child->start();
    return child;
}

void TestLogHandler::debugGoesToStandardOutput()
{
    QTemporaryDir dir;
    QProcess* child = startChild("--debug-child", dir.path());
    // Waits up to 30 seconds for the child.
    QVERIFY(child->waitForFinished(30000));
    QCOMPARE(child->exitStatus(), QProcess::NormalExit);
    // The debug text reaches standard output bare, with no stamp, while the file gets the stamped
    // line.
    QCOMPARE(child->readAllStandardOutput(), QByteArray("x\n"));
    const QStringList files = QDir(dir.path()).entryList(QDir::Files);
    QCOMPARE(files.size(), 1);
    // The child uses the real clock, so the name is checked only by its form.
    QVERIFY(QRegularExpression(QStringLiteral(R"(^log-\d{8}\.txt$)")).match(files.first()).hasMatch());
    const QByteArray line = readAll(dir.filePath(files.first()));
    QVERIFY2(
        QRegularExpression(QStringLiteral(R"(^\(D \d\d:\d\d:\d\d\) x\n$)")).match(QString::fromUtf8(line)).hasMatch(),
        line.constData());
}

void TestLogHandler::fatalLineOnDiskBeforeAbort()
{
    QTemporaryDir dir;
    QProcess* child = startChild("--fatal-child", dir.path());
    QVERIFY(child->waitForFinished(30000));
    // The file holding both lines after a crash exit shows that the fatal line was on disk before
    // the abort.
    QCOMPARE(child->exitStatus(), QProcess::CrashExit);
    const QStringList files = QDir(dir.path()).entryList(QDir::Files);
    QCOMPARE(files.size(), 1);
    const QList<QByteArray> lines = readAll(dir.filePath(files.first())).split('\n');
    QCOMPARE(lines.size(), 3); // two lines and the empty rest after the last line feed
    QVERIFY(lines.at(0).startsWith("(W ") && lines.at(0).endsWith(") before the end"));
    QVERIFY2(lines.at(1).startsWith("(F ") && lines.at(1).endsWith(") fatal end"), lines.at(1).constData());
}

int main(int argc, char* argv[])
{
    // Checked before any QCoreApplication exists, so the child modes log without one. Exactly
    // three arguments are needed: program, mode and folder.
    if (argc == 3 && (qstrcmp(argv[1], "--fatal-child") == 0 || qstrcmp(argv[1], "--debug-child") == 0))
        return runChildMode(argv[1], QString::fromLocal8Bit(argv[2]));
    QCoreApplication app(argc, argv);
    TestLogHandler test;
    return QTest::qExec(&test, argc, argv);
}

#include "TestLogHandler.moc"
