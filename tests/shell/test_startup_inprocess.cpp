#include "DataFolders.h"
#include "FakeWorker.h"
#include "MainWindow.h"
#include "ModalDriver.h"
#include "ProgressForm.h"
#include "Startup.h"
#include "Translator.h"

#include <QApplication>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

// Start-up in this process, without the device libraries (their folder is empty), so the
// warning about them comes after the window.
class TestStartupInProcess : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void windowBeforeLibraryWarning();
    void conversion_data();
    void conversion();

private:
    QTemporaryDir m_noLibraries;
};

void TestStartupInProcess::initTestCase()
{
    static Translator translator;
    QVERIFY(translator.loadEnglish());
    QCoreApplication::installTranslator(&translator);
    qputenv("HC_MOBILE_DEVICE_DIR", m_noLibraries.path().toUtf8());
    qputenv("HC_APPLICATION_SUPPORT_DIR", m_noLibraries.path().toUtf8());
}

void TestStartupInProcess::cleanup()
{
    startup::setConversionWorkerFactory({});
    QVERIFY(localDatabasesDir().removeRecursively());
}

void TestStartupInProcess::windowBeforeLibraryWarning()
{
    bool windowShown = false;
    ModalDriver driver;
    driver.answerWith([&](QWidget* box) {
        for (QWidget* w : QApplication::topLevelWidgets())
            windowShown = windowShown || (qobject_cast<MainWindow*>(w) && w->isVisible());
        qobject_cast<QMessageBox*>(box)->button(QMessageBox::Ok)->click();
    });
    int code = -1;
    std::unique_ptr<MainWindow> window = startup::startUp(&code);
    QVERIFY(driver.waitAnswered());
    QCOMPARE(driver.failures(), QStringList());
    QVERIFY(window);
    QCOMPARE(code, 0);
    QVERIFY(windowShown);
    QCOMPARE(driver.seen().at(0).icon, QMessageBox::Warning);
    QVERIFY(driver.seen().at(0).text.startsWith(QLatin1String("Failed to load (Apple Mobile Device) framework.")));
    QVERIFY(window->isVisible()); // the program goes on
}

void TestStartupInProcess::conversion_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<int>("dialogs");
    QTest::newRow("two sub-folders") << QStringList{"a/mms.db", "b/mms.db", "c/other.db"} << 1;
    QTest::newRow("top-level file only") << QStringList{"mms.db"} << 0;
    QTest::newRow("none") << QStringList{"a/sms.db"} << 0;
}

void TestStartupInProcess::conversion()
{
    QFETCH(QStringList, files);
    QFETCH(int, dialogs);
    const QDir root = localDatabasesDir();
    for (const QString& name : files) {
        QVERIFY(root.mkpath(QFileInfo(name).path()));
        QFile file(root.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    int made = 0;
    bool cancelEnabled = true;
    ModalDriver driver;
    startup::setConversionWorkerFactory([&](ProgressForm* dialog) -> std::unique_ptr<QThread> {
        ++made;
        driver.ignore(dialog);
        cancelEnabled = dialog->findChild<QPushButton*>(QStringLiteral("btnCancel"))->isEnabled();
        auto worker = std::make_unique<FakeWorker>(dialog);
        worker->progress(QStringLiteral("Converting"), 50, QString()).succeed(QStringLiteral("Converted."));
        return worker;
    });
    driver.answer(QMessageBox::Ok); // the library warning
    if (dialogs)
        driver.answer(QMessageBox::Ok); // the dialog's success box
    int code = -1;
    std::unique_ptr<MainWindow> window = startup::startUp(&code);
    QVERIFY(driver.waitAnswered());
    QCOMPARE(driver.failures(), QStringList());
    QCOMPARE(made, dialogs);
    if (dialogs)
        QVERIFY(!cancelEnabled);
}

QTEST_MAIN(TestStartupInProcess)
#include "test_startup_inprocess.moc"
