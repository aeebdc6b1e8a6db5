#include "DataFolders.h"
#include "TestEnvironment.h"
#include "VersionCheck.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

class TestStartup : public QObject
{
    Q_OBJECT

private slots:
    void versionCheck_data();
    void versionCheck();
    void programStartMakesDataFolderAndLog();
};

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

    QProcess program;
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(testenv::binDir() + QStringLiteral("/handset-courier"), {});
    QVERIFY(program.waitForStarted(10000));

    const QString data =
        home.filePath(QStringLiteral(".local/share/DorvanQuill/")) + QLatin1String(datafolders::kProductId);
    const QString logs = data + QStringLiteral("/qlogs");
    auto startLine = [&logs]() -> QByteArray {
        for (const QDate& day : {QDate::currentDate(), QDate::currentDate().addDays(-1)}) {
            QFile file(logs + QStringLiteral("/log-%1.txt").arg(day.toString(QStringLiteral("yyyyMMdd"))));
            if (file.open(QIODevice::ReadOnly))
                return file.readAll();
        }
        return QByteArray();
    };
    QTRY_VERIFY_WITH_TIMEOUT(startLine().contains(") Dorvanquill Handset Courier 3.1.17 started\n"), 20000);
    QVERIFY(QFileInfo(data).isDir());
    QCOMPARE(program.state(), QProcess::Running);

    program.terminate();
    if (!program.waitForFinished(10000)) {
        program.kill();
        program.waitForFinished(10000);
    }
}

QTEST_GUILESS_MAIN(TestStartup)
#include "TestStartup.moc"
