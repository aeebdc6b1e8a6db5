/*
 * Checks a first run end to end. It runs scripts/run.sh with its program swapped for a script that
 * writes its environment to a file, then reads the device folder the script chose from that file.
 * Start-up then runs in this process with that folder. The test checks the single unlock box, the
 * sample iPhone node with its 14 categories, the info page the tree selects, and finally saves a
 * 1000-pixel-wide screenshot.
 */
#include "AbsMainForm.h"
#include "ItemModelMain.h"
#include "MainWindow.h"
#include "ModalDriver.h"
#include "MyTreeView.h"
#include "Startup.h"
#include "TestEnvironment.h"
#include "Translator.h"

#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// What a first run of the README's run command shows, in this process: the run command itself
// prepares the environment (its program replaced by a stand-in that only ends), then start-up
// runs here with that environment.
class TestFirstRun : public QObject
{
    Q_OBJECT

private slots:
    void sampleDeviceArrives();

private:
    QTemporaryDir m_build;
};

void TestFirstRun::sampleDeviceArrives()
{
    // The translator is static so that it outlives this function while the application still uses
    // it; the texts compared below are its English ones.
    static Translator translator;
    QVERIFY(translator.loadEnglish());
    QCoreApplication::installTranslator(&translator);

    QVERIFY(QDir(m_build.path()).mkpath(QStringLiteral("bin")));
    const QString stub = m_build.filePath(QStringLiteral("bin/handset-courier"));
    QFile file(stub);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The script writes its whole environment into "environment" next to its bin folder, that is,
    // at the root of m_build.
    file.write("#!/bin/sh\nenv > \"$(dirname \"$0\")/../environment\"\n");
    file.close();
    // run.sh executes this file, so it needs the owner execute bit.
    QVERIFY(file.setPermissions(file.permissions() | QFileDevice::ExeOwner));
    QProcess run;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The build folder points at the temporary directory, and HC_NO_BUILD stops the script from
    // building. HC_SIMULATED_DEVICES is removed so that the script has to choose it itself.
    env.insert(QStringLiteral("HC_BUILD_DIR"), m_build.path());
    env.insert(QStringLiteral("HC_NO_BUILD"), QStringLiteral("1"));
    env.remove(QStringLiteral("HC_SIMULATED_DEVICES"));
    run.setProcessEnvironment(env);
    run.setProcessChannelMode(QProcess::ForwardedChannels);
    run.start(QStringLiteral("/bin/bash"), {testenv::sourceDir() + QStringLiteral("/scripts/run.sh")});
    QVERIFY(run.waitForFinished(60000));
    QCOMPARE(run.exitCode(), 0);

    // The device folder the program was given.
    QFile environment(m_build.filePath(QStringLiteral("environment")));
    QVERIFY(environment.open(QIODevice::ReadOnly));
    QByteArray devices;
    // The last matching line wins. Its value is everything after the "=".
    for (const QByteArray& line : environment.readAll().split('\n'))
        if (line.startsWith("HC_SIMULATED_DEVICES="))
            devices = line.mid(int(qstrlen("HC_SIMULATED_DEVICES=")));
    QCOMPARE(QString::fromLocal8Bit(devices), m_build.filePath(QStringLiteral("simulated-devices")));
    qputenv("HC_SIMULATED_DEVICES", devices);

    // A 20-second timeout leaves start-up time to find the device before its box shows.
    ModalDriver driver(20000);
    driver.answer(QMessageBox::Ok); // asks to unlock the phone
    int code = -1;
    std::unique_ptr<MainWindow> window = startup::startUp(&code);
    QVERIFY(window);
    window->resize(1000, 640);
    QVERIFY(driver.waitAnswered(20000));
    QVERIFY2(driver.failures().isEmpty(), qPrintable(driver.failures().join(QStringLiteral("; "))));
    QCOMPARE(driver.seen().size(), 1);
    QVERIFY(driver.seen().at(0).text.startsWith(QLatin1String("Found iPhone Device.")));

    // The device arrives asynchronously after start-up, so the count is polled.
    QTRY_COMPARE(window->model()->deviceNodes().size(), 1);
    auto* node = window->model()->deviceNodes().at(0);
    QCOMPARE(node->text, QStringLiteral("Sample iPhone"));
    QCOMPARE(node->children.size(), 14);
    QCOMPARE(node->device.mcc, QStringLiteral("234"));
    // The device is made the tree's current item, which is why its info page is the current page.
    QCOMPARE(window->tree()->currentIndex(), window->model()->indexOfNode(node));
    AbsMainForm* page = window->currentPage();
    QCOMPARE(page->metaObject()->className(), "IOSDeviceInfoForm");
    QCOMPARE(page->findChild<QLabel*>(QStringLiteral("lbDeviceName"))->text(), QStringLiteral("Sample iPhone"));
    QCOMPARE(page->findChild<QLabel*>(QStringLiteral("lbVersion"))->text(), QStringLiteral("7.1.2"));
    QVERIFY(!page->findChild<QLabel*>(QStringLiteral("lbModel"))->text().isEmpty());
    QVERIFY(!page->findChild<QLabel*>(QStringLiteral("lbUdid"))->text().isEmpty());

    QCoreApplication::processEvents();
    const QString shot = testenv::binaryDir() + QStringLiteral("/first-run.png");
    QVERIFY(window->grab().save(shot));
    QVERIFY(QImage(shot).width() == 1000);
}

QTEST_MAIN(TestFirstRun)
#include "test_first_run.moc"
