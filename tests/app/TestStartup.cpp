#include "DataFolders.h"
#include "HeapTuning.h"
#include "TestEnvironment.h"
#include "VersionCheck.h"
#include "ZoneTuning.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

class TestStartup : public QObject
{
    Q_OBJECT

private slots:
    void versionCheck_data();
    void versionCheck();
    void programStartMakesDataFolderAndLog();
    void runScriptKeepsRunning();
    void webPagesAsRootWithoutSandbox();
};

namespace {

// The log of the day (or of yesterday, for a run over midnight) in the data folder.
QByteArray logOfTheDay(const QString& dataFolder)
{
    for (const QDate& day : {QDate::currentDate(), QDate::currentDate().addDays(-1)}) {
        QFile file(dataFolder + QStringLiteral("/qlogs/log-%1.txt").arg(day.toString(QStringLiteral("yyyyMMdd"))));
        if (file.open(QIODevice::ReadOnly))
            return file.readAll();
    }
    return QByteArray();
}

// The environment a running process was started with.
QHash<QString, QString> environmentOf(qint64 pid)
{
    QHash<QString, QString> values;
    QFile file(QStringLiteral("/proc/%1/environ").arg(pid));
    if (file.open(QIODevice::ReadOnly)) {
        for (const QByteArray& entry : file.readAll().split('\0')) {
            const int equals = entry.indexOf('=');
            if (equals > 0)
                values.insert(QString::fromLocal8Bit(entry.left(equals)),
                              QString::fromLocal8Bit(entry.mid(equals + 1)));
        }
    }
    return values;
}

} // namespace

void TestStartup::versionCheck_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<int>("exitCode");

    QTest::newRow("older wrapper") << 5 << 1;
    QTest::newRow("expected wrapper") << 6 << 0;
    QTest::newRow("newer wrapper") << 7 << 1;
}

void TestStartup::versionCheck()
{
    QFETCH(int, version);
    QFETCH(int, exitCode);

    QStringList shown;
    QCOMPARE(checkSqliteVersion(version, [&shown](const QString& text) { shown << text; }), exitCode);
    QCOMPARE(sqliteVersionOk(version), exitCode == 0);
    QCOMPARE(shown, exitCode ? QStringList{QStringLiteral("invalid libsqlite_qt.")} : QStringList());
    QVERIFY(!QFileInfo::exists(appDataDir()));
}

void TestStartup::programStartMakesDataFolderAndLog()
{
    QTemporaryDir home; // the program gets a HOME of its own
    QVERIFY(home.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.remove(QStringLiteral("XDG_DATA_HOME")); // the default place under HOME
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral(".config")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral(".cache")));
    env.remove(QStringLiteral("TZ")); // the program names the computer's zone file itself

    QProcess program;
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.setChildProcessModifier([] { ::umask(022); });
    program.start(testenv::binDir() + QStringLiteral("/handset-courier"), {});
    QVERIFY(program.waitForStarted(10000));

    const QString data =
        home.filePath(QStringLiteral(".local/share/DorvanQuill/")) + QLatin1String(datafolders::kProductId);
    QTRY_VERIFY_WITH_TIMEOUT(logOfTheDay(data).contains(") Dorvanquill Handset Courier 3.1.17 started\n"), 20000);
    QVERIFY(QFileInfo(data).isDir());
    // The user's alone, though the program was started with umask 022.
    const auto modeOf = [](const QString& path) {
        struct stat info = {};
        return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
    };
    QCOMPARE(modeOf(data), mode_t(0700));
    QCOMPARE(modeOf(data + QStringLiteral("/qlogs")), mode_t(0700));
    QCOMPARE(program.state(), QProcess::Running);
    // The program restarted itself in place with its heap setting, once.
    QCOMPARE(environmentOf(program.processId()).value(QStringLiteral("GLIBC_TUNABLES")),
             QString::fromLatin1(heaptuning::kTunables));
    QCOMPARE(environmentOf(program.processId()).value(QStringLiteral("TZ")),
             QString::fromLatin1(zonetuning::kLocalZoneFile));

    program.terminate();
    if (!program.waitForFinished(10000)) {
        program.kill();
        program.waitForFinished(10000);
    }
}

// The README's run command, told to start what this build holds: it writes the sample device into
// an empty simulated-devices folder and starts the program, which keeps running offscreen (at
// the sample's arrival box) until it is ended by its process id.
void TestStartup::runScriptKeepsRunning()
{
    QTemporaryDir home;
    QTemporaryDir build; // a build folder whose programs are this build's
    QVERIFY(home.isValid() && build.isValid());
    QVERIFY(QFile::link(testenv::binDir(), build.filePath(QStringLiteral("bin"))));
    const auto unlink = qScopeGuard([&build] { QFile::remove(build.filePath(QStringLiteral("bin"))); });
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.remove(QStringLiteral("XDG_DATA_HOME"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral(".config")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral(".cache")));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("HC_BUILD_DIR"), build.path());
    env.insert(QStringLiteral("HC_NO_BUILD"), QStringLiteral("1"));
    env.remove(QStringLiteral("HC_SIMULATED_DEVICES"));

    QProcess program;
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(QStringLiteral("/bin/bash"), {testenv::sourceDir() + QStringLiteral("/scripts/run.sh")});
    QVERIFY(program.waitForStarted(10000));
    // The script replaces itself with the program: its process id is the program's.
    const pid_t pid = pid_t(program.processId());
    QVERIFY(pid > 0);
    const auto end = qScopeGuard([&program, pid] {
        if (program.state() == QProcess::NotRunning)
            return;
        ::kill(pid, SIGTERM);
        if (!program.waitForFinished(10000)) {
            program.kill();
            program.waitForFinished(10000);
        }
    });

    const QString data =
        home.filePath(QStringLiteral(".local/share/DorvanQuill/")) + QLatin1String(datafolders::kProductId);
    QTRY_VERIFY_WITH_TIMEOUT(logOfTheDay(data).contains(" Handset Courier 3.1.17 started\n"), 30000);
    QVERIFY(QFileInfo(build.filePath(QStringLiteral("simulated-devices/sample"))).isDir());
    QTest::qWait(1000);
    QCOMPARE(program.state(), QProcess::Running);
    QVERIFY(::kill(pid, SIGTERM) == 0);
    QVERIFY(program.waitForFinished(10000));
    QCOMPARE(program.exitStatus(), QProcess::CrashExit); // ended by the signal, not by itself
}

// Started as root without the web engine's sandbox setting (a root shell, a container), the program
// opens a local database's messages, whose conversation view is a web view, and keeps running: the
// engine would otherwise end it at its first use. The program is walked by the test's driver
// plugin, loaded into it.
void TestStartup::webPagesAsRootWithoutSandbox()
{
    if (::geteuid() != 0)
        QSKIP("only root is refused the web engine's sandbox; this test must run as root");
    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QString data =
        home.filePath(QStringLiteral(".local/share/DorvanQuill/")) + QLatin1String(datafolders::kProductId);
    const QString database = data + QStringLiteral("/local_databases/sample");
    QVERIFY(QDir().mkpath(database));
    QProcess generator;
    generator.setProcessChannelMode(QProcess::ForwardedChannels);
    generator.start(testenv::python(), {testenv::sourceDir() + QStringLiteral("/tools/sampledata/smsdb.py"), database,
                                        QStringLiteral("--sample")});
    QVERIFY(generator.waitForFinished(120000));
    QCOMPARE(generator.exitCode(), 0);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.remove(QStringLiteral("XDG_DATA_HOME"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral(".config")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral(".cache")));
    env.remove(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"));
    env.remove(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"));
    env.remove(QStringLiteral("HC_SIMULATED_DEVICES"));
    env.insert(QStringLiteral("QT_PLUGIN_PATH"), QStringLiteral(HC_DRIVER_PLUGIN_DIR));
    env.insert(QStringLiteral("QT_QPA_GENERIC_PLUGINS"), QStringLiteral("hcdriver:Local Databases>sample>SMS("));

    QByteArray output;
    QProcess program;
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::MergedChannels);
    connect(&program, &QProcess::readyRead, this, [&program, &output] { output += program.readAll(); });
    program.start(testenv::binDir() + QStringLiteral("/handset-courier"), {});
    QVERIFY(program.waitForStarted(10000));
    const auto end = qScopeGuard([&program] {
        if (program.state() == QProcess::NotRunning)
            return;
        program.kill();
        program.waitForFinished(10000);
    });
    const auto why = [&program, &output] {
        return "exit code " + QByteArray::number(program.exitCode()) + ", output:\n" + output;
    };

    QTRY_VERIFY2_WITH_TIMEOUT(output.contains("hcdriver: web view loaded ok") || program.state() != QProcess::Running,
                              why().constData(), 60000);
    QVERIFY2(output.contains("hcdriver: web view loaded ok"), why().constData());
    QTest::qWait(1000);
    QVERIFY2(program.state() == QProcess::Running, why().constData());
    program.terminate();
    QVERIFY(program.waitForFinished(10000));
    QCOMPARE(program.exitStatus(), QProcess::CrashExit); // ended by the signal, not by itself
}

QTEST_GUILESS_MAIN(TestStartup)
#include "TestStartup.moc"
