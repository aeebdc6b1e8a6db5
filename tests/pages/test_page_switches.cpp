// Page switches on a slow device, every click, key and close put through the window-system queue as
// the mouse, keyboard and title bar put them. A click whose release comes inside the build it
// started builds its page once; however many tree clicks and keys come during a build, the window
// then shows the page of the node current at its end, built once, and a command clicked on that
// page runs. A close during a build ends the program once the build has returned, with nothing
// queued behind it built or shown: as the close ends the program, each such run is a child process
// of this binary whose main event loop must end, as the program's does, and it runs ten times.
#include "AbsMainForm.h"
#include "EventStack.h"
#include "FileSysMainForm.h"
#include "ItemModelMain.h"
#include "MainWindow.h"
#include "MobileDeviceLibraries.h"
#include "ModalWatcher.h"
#include "MusicMainForm.h"
#include "MyTreeView.h"
#include "OffGuiThread.h"
#include "PagesRegistry.h"
#include "QueuedClickWindow.h"
#include "SMSMainForm.h"
#include "TestEnvironment.h"
#include "Translator.h"
#include "UserInput.h"
#include "WindowSettle.h"
#include "WorkerRun.h"

#include <QFileDialog>
#include <QHash>
#include <QProcess>
#include <QToolBar>

#include <cstdio>
#include <utility>

namespace {

const QString kSlow = QStringLiteral("Slow iPhone");
const QString kSlowFolder = QStringLiteral("slow");
const char kCloseRun[] = "--close-run";

AbsTreeItemModel::_ItemNode* sourceIn(const MainWindow& window, const QString& name)
{
    for (auto* root : {static_cast<AbsTreeItemModel::_ItemNode*>(window.model()->rootDevice()),
                       window.model()->rootLocalDb()})
        for (auto* node : root->children)
            if (node->text == name)
                return node;
    return nullptr;
}

AbsTreeItemModel::_ItemNode* categoryIn(const MainWindow& window, const QString& source, int type)
{
    AbsTreeItemModel::_ItemNode* node = sourceIn(window, source);
    return node ? QueuedClickWindow::child(node, type) : nullptr;
}

// Where the user clicks NODE in the tree.
QPoint rowOf(const MainWindow& window, AbsTreeItemModel::_ItemNode* node)
{
    return userinput::shownRow(window.tree(), window.model()->indexOfNode(node));
}

// The device reads of the slow device: each page build of its files or music opens AFC sessions.
int afcSessions(const QString& devicesFolder)
{
    return testenv::journalCount(devicesFolder + QLatin1Char('/') + kSlowFolder, QStringLiteral("com.apple.afc"));
}

} // namespace

class TestPageSwitches : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void releaseInsideBuildBuildsOnce_data();
    void releaseInsideBuildBuildsOnce();
    void inputDuringBuildBuildsLastNodeOnce_data();
    void inputDuringBuildBuildsLastNodeOnce();
    void closeDuringBuildEndsProgram_data();
    void closeDuringBuildEndsProgram();

private:
    MainWindow* window() const { return m_window.window(); }
    bool slowDown(int ms) const { return m_window.sample().slowDown(kSlowFolder, ms); }
    int sessions() const { return afcSessions(m_window.sample().devicesFolder()); }
    // The category TYPE of the source named SOURCE; of the local database when SOURCE is empty.
    AbsTreeItemModel::_ItemNode* node(const QString& source, int type) const
    {
        return source.isEmpty() ? QueuedClickWindow::child(m_window.database(), type)
                                : categoryIn(*window(), source, type);
    }
    // Clicks the slow device, whose own page the user looks at before clicking a category.
    bool showSlowDevice() const
    {
        AbsTreeItemModel::_ItemNode* device = sourceIn(*window(), kSlow);
        userinput::click(window()->tree()->viewport(), rowOf(*window(), device));
        return returned() && window()->model()->nodeOf(window()->tree()->currentIndex()) == device;
    }
    QWidget* toolButton(const QString& text) const;
    // Waits until what the input started has returned and the window's queue is replayed; false
    // when something is still on the stack then.
    bool returned() const;
    // AFC sessions one build of the slow device's page TYPE opens, from a build started directly.
    int sessionsOfOneBuild(int type);
    // Clicks the command's tool button once the window has settled; true when SEEN then shows.
    bool commandRuns(ModalWatcher& watcher, const QString& command, const QString& seen) const;

    QueuedClickWindow m_window;
    QHash<int, int> m_sessionsPerBuild;
};

void TestPageSwitches::initTestCase()
{
    pages::registerPages();
    qunsetenv("DORVANQUILL_WEB_HOST");
    QString error = m_window.start();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY2(m_window.sample().addDevice(kSlowFolder, kSlow,
                                         {"--udid", "51051051", "--name", kSlow, "--mcc", "234", "--seed", "3",
                                          "--no-contacts", "--no-messages", "--contacts-media", "--content", "media",
                                          "--content", "plain-apps"},
                                         &error),
             qPrintable(error));
    window()->tree()->expandAll();
}

void TestPageSwitches::init()
{
    QVERIFY(slowDown(0));
    QVERIFY(settleWindow(*window()));
}

QWidget* TestPageSwitches::toolButton(const QString& text) const
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QAction* action = m_window.toolbarAction(text);
    return action ? window()->toolBar()->widgetForAction(action) : nullptr;
}

bool TestPageSwitches::returned() const
{
    for (int pass = 0; pass < 2; ++pass) {
        QTest::qWait(300);
        if (!settleWindow(*window()))
            return false;
    }
    return !eventstack::nested() && !workerRunning() && !offGuiThreadWaiting();
}

int TestPageSwitches::sessionsOfOneBuild(int type)
{
    if (!m_sessionsPerBuild.contains(type)) {
        AbsTreeItemModel::_ItemNode* category = node(kSlow, type);
        window()->tree()->setCurrentIndex(window()->model()->indexOfNode(category));
        settleWindow(*window());
        const int before = sessions();
        window()->showPageForCurrentNode();
        settleWindow(*window());
        m_sessionsPerBuild[type] = sessions() - before;
    }
    return m_sessionsPerBuild.value(type);
}

bool TestPageSwitches::commandRuns(ModalWatcher& watcher, const QString& command, const QString& seen) const
{
    watcher.seen.clear();
    QWidget* button = toolButton(command);
    if (!button)
        return false;
    userinput::click(button);
    return QTest::qWaitFor([&] { return watcher.seen.contains(seen); }, 30000) && returned() &&
           watcher.seen == QStringList{seen};
}

void TestPageSwitches::releaseInsideBuildBuildsOnce_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("seen");
    QTest::newRow("file system") << int(NODE_FILE_SYSTEM) << QStringLiteral("Delete Files")
                                 << QStringLiteral("box: Found no file to delete.");
    QTest::newRow("music") << int(NODE_MUSIC) << QStringLiteral("Extract Music") << QStringLiteral("QFileDialog");
}

// The press selects the node and starts its build; the release comes 100 ms later, inside it.
void TestPageSwitches::releaseInsideBuildBuildsOnce()
{
    QFETCH(int, type);
    QFETCH(QString, command);
    QFETCH(QString, seen);
    AbsTreeItemModel::_ItemNode* category = node(kSlow, type);
    QVERIFY(category);
    const int perBuild = sessionsOfOneBuild(type);
    QVERIFY(perBuild > 0);
    QVERIFY(showSlowDevice());
    QVERIFY(slowDown(type == NODE_MUSIC ? 100 : 300));
    ModalWatcher watcher;
    const quint64 pages = window()->pageGeneration();
    const int before = sessions();
    bool releasedInside = false;
    const QPoint row = rowOf(*window(), category);
    userinput::press(window()->tree()->viewport(), row);
    QTimer::singleShot(100, this, [&] {
        releasedInside = offGuiThreadWaiting();
        userinput::release(window()->tree()->viewport(), row);
    });
    QVERIFY(returned());
    QVERIFY2(releasedInside, "the release came after the build");
    QCOMPARE(window()->model()->nodeOf(window()->tree()->currentIndex()), category);
    QCOMPARE(window()->pageGeneration(), pages + 1);
    QCOMPARE(sessions() - before, perBuild);
    QVERIFY2(watcher.seen.isEmpty(), qPrintable(watcher.seen.join(QStringLiteral(" | "))));

    QVERIFY(slowDown(0));
    QVERIFY2(commandRuns(watcher, command, seen), qPrintable(watcher.seen.join(QStringLiteral(" | "))));
    QCOMPARE(window()->pageGeneration(), pages + 1);

    // A second click on the node of the page shown, once it is finished, builds it again.
    userinput::click(window()->tree()->viewport(), rowOf(*window(), category));
    QVERIFY(returned());
    QCOMPARE(window()->pageGeneration(), pages + 2);
}

void TestPageSwitches::inputDuringBuildBuildsLastNodeOnce_data()
{
    // Input during the build: "source/type" clicks a category ("/5" the local database's), "down"
    // a cursor key on the tree.
    QTest::addColumn<int>("built");
    QTest::addColumn<QStringList>("input");
    QTest::addColumn<int>("lastType");   // the page shown at the end: of the slow device, or the database's
    QTest::addColumn<bool>("lastSlow");
    QTest::addColumn<int>("slowBuilds"); // of the last page, on the slow device (0 or 1; -1: as found)
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("seen");
    const QString fs = QString::number(NODE_FILE_SYSTEM);
    QTest::newRow("notes, another device's files, then music during a files build")
        << int(NODE_FILE_SYSTEM)
        << QStringList{"/" + QString::number(NODE_NOTES), SampleDeviceWindow::sampleName() + "/" + fs,
                       kSlow + "/" + QString::number(NODE_MUSIC)}
        << int(NODE_MUSIC) << true << 1 << QStringLiteral("Extract Music") << QStringLiteral("QFileDialog");
    QTest::newRow("files, then the database's messages during a music build")
        << int(NODE_MUSIC) << QStringList{kSlow + "/" + fs, "/" + QString::number(NODE_SMS)} << int(NODE_SMS)
        << false << 0 << QStringLiteral("Export Messages to file") << QStringLiteral("QFileDialog");
    QTest::newRow("notes, then back to the files being built")
        << int(NODE_FILE_SYSTEM) << QStringList{"/" + QString::number(NODE_NOTES), kSlow + "/" + fs}
        << int(NODE_FILE_SYSTEM) << true << 0 << QStringLiteral("Delete Files")
        << QStringLiteral("box: Found no file to delete.");
    QTest::newRow("cursor keys down twice during a files build")
        << int(NODE_FILE_SYSTEM) << QStringList{"down", "down"} << -1 << true << -1 << QString() << QString();
}

void TestPageSwitches::inputDuringBuildBuildsLastNodeOnce()
{
    QFETCH(int, built);
    QFETCH(QStringList, input);
    QFETCH(int, lastType);
    QFETCH(bool, lastSlow);
    QFETCH(int, slowBuilds);
    QFETCH(QString, command);
    QFETCH(QString, seen);
    AbsTreeItemModel::_ItemNode* first = node(kSlow, built);
    QVERIFY(first);
    // The node the keys lead to: two rows below the first.
    MyTreeView* tree = window()->tree();
    const QModelIndex below = tree->indexBelow(tree->indexBelow(window()->model()->indexOfNode(first)));
    AbsTreeItemModel::_ItemNode* last =
        lastType < 0 ? window()->model()->nodeOf(below) : node(lastSlow ? kSlow : QString(), lastType);
    QVERIFY(last);
    if (lastType < 0)
        slowBuilds = last->parent == sourceIn(*window(), kSlow) ? 1 : 0;
    const int firstSessions = sessionsOfOneBuild(built);
    const int lastSessions = slowBuilds ? sessionsOfOneBuild(last->type) : 0;
    QVERIFY(showSlowDevice());
    for (const QString& step : input)
        if (step != QLatin1String("down"))
            rowOf(*window(), node(step.section('/', 0, 0), step.section('/', 1).toInt()));

    ModalWatcher watcher;
    int progressDialogs = 0;
    watcher.progress = [&progressDialogs](QWidget*) { ++progressDialogs; };
    QVERIFY(slowDown(built == NODE_MUSIC ? 100 : 300));
    const quint64 pages = window()->pageGeneration();
    const int before = sessions();
    const int otherDevice = testenv::journalCount(m_window.sample().devicePath(QStringLiteral("sample")),
                                                  QStringLiteral("com.apple.afc"));
    bool duringBuild = false;
    QTimer::singleShot(150, this, [&] {
        duringBuild = offGuiThreadWaiting() && window()->pageGeneration() == pages;
        for (const QString& step : input) {
            if (step == QLatin1String("down"))
                userinput::key(tree, Qt::Key_Down);
            else
                userinput::click(tree->viewport(),
                                 tree->visualRect(window()->model()->indexOfNode(
                                                      node(step.section('/', 0, 0), step.section('/', 1).toInt())))
                                     .center());
        }
    });
    userinput::click(tree->viewport(), rowOf(*window(), first));
    QVERIFY(returned());
    QVERIFY2(duringBuild, "the input came after the build");
    QCOMPARE(window()->model()->nodeOf(tree->currentIndex()), last);
    // The first page, then the last one; nothing in between. Back on the first node, its page stays.
    QCOMPARE(window()->pageGeneration(), pages + (last == first ? 1 : 2));
    QCOMPARE(sessions() - before, firstSessions + lastSessions);
    QCOMPARE(testenv::journalCount(m_window.sample().devicePath(QStringLiteral("sample")),
                                   QStringLiteral("com.apple.afc")),
             otherDevice);
    QCOMPARE(progressDialogs, lastType == NODE_SMS ? 1 : 0);
    QVERIFY(settleWindow(*window()));
    if (!command.isEmpty()) {
        QVERIFY(slowDown(0));
        QVERIFY2(commandRuns(watcher, command, seen), qPrintable(watcher.seen.join(QStringLiteral(" | "))));
    }
    QCOMPARE(window()->pageGeneration(), pages + (last == first ? 1 : 2));
}

void TestPageSwitches::closeDuringBuildEndsProgram_data()
{
    QTest::addColumn<bool>("clickQueued");
    QTest::newRow("close during a files build") << false;
    QTest::newRow("close during a files build, music clicked before it") << true;
}

// The program ends once the build has returned, however the close and the queued click meet it:
// ten runs, each a fresh program.
void TestPageSwitches::closeDuringBuildEndsProgram()
{
    QFETCH(bool, clickQueued);
    QVERIFY(slowDown(100));
    for (int run = 0; run < 10; ++run) {
        QProcess program;
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.start(QCoreApplication::applicationFilePath(),
                      {QString::fromLatin1(kCloseRun), clickQueued ? QStringLiteral("click") : QStringLiteral("none")});
        QVERIFY(program.waitForStarted());
        const bool ended = program.waitForFinished(60000);
        const QByteArray output = program.readAll();
        if (!ended) {
            program.kill();
            program.waitForFinished();
        }
        QVERIFY2(ended, qPrintable(QStringLiteral("run %1: the program went on after its window closed\n%2")
                                       .arg(run)
                                       .arg(QString::fromLocal8Bit(output))));
        QVERIFY2(program.exitStatus() == QProcess::NormalExit && program.exitCode() == 0,
                 qPrintable(QStringLiteral("run %1:\n%2").arg(run).arg(QString::fromLocal8Bit(output))));
    }
}

// One run of the program, driven from inside its own main event loop: the slow device's files
// clicked (the release inside the build), maybe music clicked behind it, then the title bar's close
// during the build. Exits 0 once the loop has ended with nothing built or shown after the window
// went; a program that never ends is killed by the test.
static int closeRun(QApplication& app, bool clickQueued)
{
    Translator translator;
    translator.loadEnglish();
    QCoreApplication::installTranslator(&translator);
    pages::registerPages();
    QString error;
    if (!mobiledevice_load_libraries(error)) {
        std::fprintf(stderr, "device library: %s\n", qPrintable(error));
        return 2;
    }
    const QString devices = qEnvironmentVariable("HC_SIMULATED_DEVICES");
    MainWindow window;
    window.resize(1100, 700);
    window.show();
    ModalWatcher watcher;
    QStringList faults;
    bool closing = false;
    bool windowGone = false;
    quint64 pagesAtClose = 0;
    int sessionsAtClose = 0;
    int seenAtClose = 0;
    QObject::connect(&app, &QGuiApplication::lastWindowClosed, &app, [&] {
        windowGone = true;
        pagesAtClose = window.pageGeneration();
        sessionsAtClose = afcSessions(devices);
        seenAtClose = int(watcher.seen.size());
    });

    // The user clicks the slow device, then, once its page shows, its files.
    QTimer start;
    start.setInterval(20);
    bool deviceClicked = false;
    QObject::connect(&start, &QTimer::timeout, &app, [&] {
        AbsTreeItemModel::_ItemNode* files = categoryIn(window, kSlow, NODE_FILE_SYSTEM);
        if (!files || !sourceIn(window, SampleDeviceWindow::sampleName()) || window.pendingEvents() != 0 ||
            eventstack::nested() || QApplication::activeModalWidget())
            return;
        if (!std::exchange(deviceClicked, true)) {
            userinput::click(window.tree()->viewport(), rowOf(window, sourceIn(window, kSlow)));
            return;
        }
        if (window.model()->nodeOf(window.tree()->currentIndex()) != sourceIn(window, kSlow))
            return;
        start.stop();
        const QPoint row = rowOf(window, files);
        const QPoint music = rowOf(window, categoryIn(window, kSlow, NODE_MUSIC));
        userinput::press(window.tree()->viewport(), row);
        QTimer::singleShot(100, &app, [&window, row] { userinput::release(window.tree()->viewport(), row); });
        QTimer::singleShot(400, &app, [&, music] {
            if (!offGuiThreadWaiting())
                faults << QStringLiteral("the close came after the build");
            if (clickQueued)
                userinput::click(window.tree()->viewport(), music);
            userinput::closeWindow(&window);
            closing = true;
        });
    });
    start.start();
    app.exec();

    if (!closing)
        faults << QStringLiteral("the loop ended before the close");
    if (!windowGone)
        faults << QStringLiteral("the window did not close");
    if (window.pageGeneration() != pagesAtClose)
        faults << QStringLiteral("a page was built after the window had gone");
    if (afcSessions(devices) != sessionsAtClose)
        faults << QStringLiteral("the device was read after the window had gone");
    if (watcher.seen.size() != seenAtClose)
        faults << QStringLiteral("shown after the window had gone: ") + watcher.seen.mid(seenAtClose).join(" | ");
    for (const QString& fault : std::as_const(faults))
        std::fprintf(stderr, "%s\n", qPrintable(fault));
    return faults.isEmpty() ? 0 : 1;
}

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    if (argc == 3 && qstrcmp(argv[1], kCloseRun) == 0)
        return closeRun(app, qstrcmp(argv[2], "click") == 0);
    TestPageSwitches test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_page_switches.moc"
