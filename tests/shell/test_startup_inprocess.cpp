/*
 * Runs startup::startUp inside the test process with the device-library and support folders
 * pointed at one empty temporary folder, so start-up shows a library-failure warning that a
 * ModalDriver answers. The tests check that the main window is already visible when that warning
 * appears, that the warning's HERE link is built only with a web host and opens through
 * setUrlOpener, and that the database conversion dialog is created through the replaceable worker
 * factory. initTestCase saves the factory that was installed before; cleanup clears the factory
 * and deletes the local databases folder so each test starts with no files.
 */
#include "DataFolders.h"
#include "FakeWorker.h"
#include "MainWindow.h"
#include "ModalDriver.h"
#include "ProgressForm.h"
#include "Startup.h"
#include "TestEnvironment.h"
#include "Translator.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

// Start-up in this process, without the device libraries (their folder is empty), so the
// warning about them comes after the window.
class TestStartupInProcess : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void windowBeforeLibraryWarning();
    void helpLinkThroughOpener_data();
    void helpLinkThroughOpener();
    void conversion_data();
    void conversion();
    void messageConversionByDefault();

private:
    // Created empty and kept for the whole test object; both environment variables point at it.
    QTemporaryDir m_noLibraries;
    // The factory that was installed before the test replaced it, as returned by
    // setConversionWorkerFactory. messageConversionByDefault delegates to it so that the real
    // conversion runs.
    startup::ConversionWorkerFactory m_default;
};

void TestStartupInProcess::initTestCase()
{
    // Static so the translator outlives this slot; the application keeps using it after
    // installation.
    static Translator translator;
    QVERIFY(translator.loadEnglish());
    QCoreApplication::installTranslator(&translator);
    qputenv("HC_MOBILE_DEVICE_DIR", m_noLibraries.path().toUtf8());
    qputenv("HC_APPLICATION_SUPPORT_DIR", m_noLibraries.path().toUtf8());
    m_default = startup::setConversionWorkerFactory({});
    QVERIFY(m_default);
}

void TestStartupInProcess::cleanup()
{
    startup::setConversionWorkerFactory({});
    // Removes the database files that conversion tests create, so a later test does not start a
    // conversion it did not set up.
    QVERIFY(localDatabasesDir().removeRecursively());
}

void TestStartupInProcess::windowBeforeLibraryWarning()
{
    bool windowShown = false;
    ModalDriver driver;
    // The callback runs while the warning box is open. Scanning the top-level widgets at that
    // moment records whether a visible MainWindow already exists; clicking Ok then lets startUp
    // continue.
    driver.answerWith([&](QWidget* box) {
        for (QWidget* w : QApplication::topLevelWidgets())
            windowShown = windowShown || (qobject_cast<MainWindow*>(w) && w->isVisible());
        qobject_cast<QMessageBox*>(box)->button(QMessageBox::Ok)->click();
    });
    int code = -1;
    // startUp writes its exit code through the pointer; it starts at -1 so that a missing write is
    // visible.
    std::unique_ptr<MainWindow> window = startup::startUp(&code);
    QVERIFY(driver.waitAnswered());
    QVERIFY2(driver.failures().isEmpty(), qPrintable(driver.failures().join(QStringLiteral("; "))));
    QVERIFY(window);
    QCOMPARE(code, 0);
    QVERIFY(windowShown);
    // The first box the driver saw is the library warning.
    QCOMPARE(driver.seen().at(0).icon, QMessageBox::Warning);
    QVERIFY(driver.seen().at(0).text.startsWith(QLatin1String("Failed to load (Apple Mobile Device) framework.")));
    QVERIFY(window->isVisible()); // the program goes on
}

// The warning's "HERE" is a link only with a web host, and it opens through the program's opener.
void TestStartupInProcess::helpLinkThroughOpener_data()
{
    QTest::addColumn<QByteArray>("host");
    QTest::addColumn<QString>("address");
    QTest::newRow("web host") << QByteArray("example.test") << "https://example.test/handset-courier/help.html";
    QTest::newRow("none") << QByteArray() << QString();
}

void TestStartupInProcess::helpLinkThroughOpener()
{
    QFETCH(QByteArray, host);
    QFETCH(QString, address);
    qputenv("DORVANQUILL_WEB_HOST", host);
    QList<QUrl> opened;
    setUrlOpener([&opened](const QUrl& url) {
        opened << url;
        return true;
    });
    // The guard restores the default opener and clears the host variable even when a QVERIFY
    // returns early.
    const auto restore = qScopeGuard([] {
        setUrlOpener({});
        qunsetenv("DORVANQUILL_WEB_HOST");
    });
    bool opensItself = true;
    ModalDriver driver;
    driver.answerWith([&](QWidget* box) {
        auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
        QVERIFY(label);
        // The label must not open links itself. A link therefore reaches the program only through
        // linkActivated, which the test emits directly.
        opensItself = label->openExternalLinks();
        if (!address.isEmpty())
            emit label->linkActivated(address); // as a click on the link does
        qobject_cast<QMessageBox*>(box)->button(QMessageBox::Ok)->click();
    });
    int code = -1;
    std::unique_ptr<MainWindow> window = startup::startUp(&code);
    QVERIFY(driver.waitAnswered());
    QVERIFY2(driver.failures().isEmpty(), qPrintable(driver.failures().join(QStringLiteral("; "))));
    const QString text = driver.seen().at(0).text;
    QVERIFY2(text.contains(QLatin1String("HERE")), qPrintable(text));
    QVERIFY(!opensItself);
    if (address.isEmpty()) {
        // Without a host, the text still says HERE but holds no anchor, and nothing is opened.
        QVERIFY2(!text.contains(QLatin1String("<a ")), qPrintable(text));
        QVERIFY(opened.isEmpty());
    } else {
        QVERIFY2(text.contains(QStringLiteral("href=\"%1\"").arg(address)), qPrintable(text));
        QCOMPARE(opened, QList<QUrl>{QUrl(address)});
    }
}

void TestStartupInProcess::conversion_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<int>("dialogs");
    // The dialogs column counts calls to the factory. Two sub-folders that each hold mms.db give
    // one dialog; a top-level mms.db alone, or only sms.db, gives none.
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
        // For a bare name such as "mms.db", the folder path is ".", which mkpath accepts.
        QVERIFY(root.mkpath(QFileInfo(name).path()));
        QFile file(root.filePath(name));
        // Opening for writing creates an empty file; the file's content is not needed for this
        // test.
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    int made = 0;
    bool cancelEnabled = true;
    ModalDriver driver;
    startup::setConversionWorkerFactory([&](ProgressForm* dialog) -> std::unique_ptr<QThread> {
        ++made;
        // The progress dialog is excluded from the driver's handling, and the state of its Cancel
        // button is read when the worker is made; the test expects it to be disabled.
        driver.ignore(dialog);
        cancelEnabled = dialog->findChild<QPushButton*>(QStringLiteral("btnCancel"))->isEnabled();
        auto worker = std::make_unique<FakeWorker>(dialog);
        // The fake worker reports 50 percent, then succeeds with "Converted."; that success is
        // what leads to the second box answered below.
        worker->progress(QStringLiteral("Converting"), 50, QString()).succeed(QStringLiteral("Converted."));
        return worker;
    });
    // Answers are queued in the order the boxes are expected: the library warning first, then the
    // success box only when a dialog is expected.
    driver.answer(QMessageBox::Ok); // the library warning
    if (dialogs)
        driver.answer(QMessageBox::Ok); // the dialog's success box
    int code = -1;
    std::unique_ptr<MainWindow> window = startup::startUp(&code);
    QVERIFY(driver.waitAnswered());
    QVERIFY2(driver.failures().isEmpty(), qPrintable(driver.failures().join(QStringLiteral("; "))));
    QCOMPARE(made, dialogs);
    if (dialogs)
        QVERIFY(!cancelEnabled);
}

// The default worker converts an old "mms.db" (made by the sample generator) and moves it aside.
void TestStartupInProcess::messageConversionByDefault()
{
    const QString folder = localDatabasesDir().absoluteFilePath(QStringLiteral("old"));
    // Uses the sample generator to build an old mms.db inside the "old" folder; a non-zero exit
    // code fails the test here.
    QCOMPARE(QProcess::execute(testenv::python(),
                               {testenv::sourceDir() + QStringLiteral("/tools/sampledata/legacymms.py"), folder}),
             0);
    // A 20-second timeout is used because this test runs the real conversion instead of a fake
    // worker.
    ModalDriver driver(20000);
    startup::setConversionWorkerFactory([&](ProgressForm* dialog) {
        driver.ignore(dialog);
        // Delegates to the factory saved in initTestCase, with the driver told to leave its dialog
        // alone.
        return m_default(dialog);
    });
    driver.answer(QMessageBox::Ok); // the library warning
    driver.answer(QMessageBox::Ok); // the dialog's success box
    int code = -1;
    std::unique_ptr<MainWindow> window = startup::startUp(&code);
    QVERIFY(driver.waitAnswered(20000));
    QVERIFY2(driver.failures().isEmpty(), qPrintable(driver.failures().join(QStringLiteral("; "))));
    QCOMPARE(driver.seen().at(1).icon, QMessageBox::Information);
    // After conversion, the original file is gone and a copy with the -bak suffix remains.
    QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/mms.db")));
    QVERIFY(QFileInfo::exists(folder + QStringLiteral("/mms.db-bak")));
    QProcess sqlite;
    // The converted database is read back independently with the sqlite3 tool, which must count
    // exactly one message whose text is 'hello'.
    sqlite.start(QStringLiteral("sqlite3"), {folder + QStringLiteral("/file-relay/var/mobile/Library/SMS/sms.db"),
                                             QStringLiteral("select count(*) from message where text='hello'")});
    QVERIFY(sqlite.waitForFinished(10000));
    QCOMPARE(sqlite.readAllStandardOutput().trimmed(), QByteArray("1"));
}

QTEST_MAIN(TestStartupInProcess)
#include "test_startup_inprocess.moc"
