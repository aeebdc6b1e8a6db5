// Input that Qt holds back: the user's clicks, keys and title-bar close, put through the window-system
// queue as the mouse and keyboard put them, at the moments a wait would hold them back until it
// has ended: while a device page is built off the GUI thread, and while a cancelled worker stops.
// None of it may start a command afterwards, nor reach a widget that took the place of the one
// clicked; a close waits until the command has returned and then ends the program. Cancel in the
// password dialog of a page being built ends the build quietly. After each, the next command
// clicked runs. The test runs inside the application's own event loop, as the program's commands do.
#include "AbsMainForm.h"
#include "EventStack.h"
#include "FileSysMainForm.h"
#include "ItemModelMain.h"
#include "ModalWatcher.h"
#include "MusicMainForm.h"
#include "OffGuiThread.h"
#include "PagesRegistry.h"
#include "QueuedClickWindow.h"
#include "QueuedClicks.h"
#include "SMSMainForm.h"
#include "UserInput.h"
#include "WorkerRun.h"

#include <QLabel>
#include <QToolButton>

using namespace importfixture;

namespace {

const QString kSlow = QStringLiteral("Slow iPhone");
const QString kLocked = QStringLiteral("Locked iPhone");
const QString kLockedNew = QStringLiteral("Locked iPhone 9");
const char kPassword[] = "held-input";
const char kHeldFile[] = "held.txt"; // on the slow device, extracted and cancelled

// Sees the application told to quit once its last window has closed.
class QuitSpy : public QObject
{
public:
    QuitSpy() { QCoreApplication::instance()->installEventFilter(this); }
    bool quit = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        quit = quit || (watched == QCoreApplication::instance() && event->type() == QEvent::Quit);
        return false;
    }
};

// Set by the test that closes the window: the application's loop must then end on its own.
bool g_windowClosed = false;

} // namespace

class TestHeldInput : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void inputDuringPageBuild_data();
    void inputDuringPageBuild();
    void inputWhileCancelledWorkerStops_data();
    void inputWhileCancelledWorkerStops();
    void cancelledPasswordEndsBuildQuietly_data();
    void cancelledPasswordEndsBuildQuietly();
    // Last: the program ends.
    void closeBehindCancelEndsProgram();

private:
    enum Held { ToolbarClick, TreeRightClick };

    MainWindow* window() const { return m_window.window(); }
    bool slowDown(int ms) const { return m_window.sample().slowDown(QStringLiteral("slow"), ms); }
    QModelIndex indexOf(AbsTreeItemModel::_ItemNode* node) const { return window()->model()->indexOfNode(node); }
    AbsTreeItemModel::_ItemNode* category(const QString& source, int type) const
    {
        AbsTreeItemModel::_ItemNode* node = m_window.sample().sourceNamed(source);
        return node ? QueuedClickWindow::child(node, type) : nullptr;
    }
    // Clicks NODE in the tree as the user does (BUTTON pressed over its row); NOW hands the click
    // over at once instead of through the queue.
    void userClickNode(AbsTreeItemModel::_ItemNode* node, Qt::MouseButton button = Qt::LeftButton,
                       bool now = false) const;
    // The tool button of the page's action TEXT; null when there is none.
    QWidget* toolButton(const QString& text) const;
    // The held input, put into the queue now: a click on the tool button TEXT, or a right click on
    // the tree's row of the local database.
    void hold(Held held, const QString& text) const;
    // Lets the input put into the queue run, waits until the window has replayed its own queue and
    // gives held input the time to arrive; false when something is still on the stack then.
    bool returned() const;
    // Shows the slow device's file system page, fast, with the file kHeldFile of its media area
    // selected.
    FileSysMainForm* slowFileSystemWithHeldFileSelected();
    // Clicks Extract Files on that page and chooses INTO, the device slowed down; once the worker's
    // progress shows, Cancel is clicked and BEHIND runs in the same pass.
    void extractThenCancel(ModalWatcher& watcher, const QString& into, const std::function<void()>& behind);

    QueuedClickWindow m_window;
};

void TestHeldInput::initTestCase()
{
    pages::registerPages();
    qunsetenv("DORVANQUILL_WEB_HOST");
    QString error = m_window.start();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    SampleDeviceWindow& sample = m_window.sample();
    QVERIFY2(sample.addDevice(QStringLiteral("slow"), kSlow,
                              {"--udid", "51051051", "--name", kSlow, "--mcc", "234", "--seed", "3", "--no-contacts",
                               "--no-messages", "--contacts-media", "--content", "media", "--content", "plain-apps"},
                              &error),
             qPrintable(error));
    QFile held(m_window.sample().devicePath(QStringLiteral("slow/media/") + kHeldFile));
    QVERIFY(held.open(QIODevice::WriteOnly) && held.write("held\n") == 5);
    held.close();
    // Phones whose backups are encrypted: one read through file_relay and backups (iOS 7), one whose
    // messages come from a full backup (iOS 9).
    for (const auto& [folder, name, version] :
         {std::tuple<QString, QString, QString>{QStringLiteral("locked"), kLocked, QStringLiteral("7.1.2")},
          std::tuple<QString, QString, QString>{QStringLiteral("locked9"), kLockedNew, QStringLiteral("9.3.6")}}) {
        const QStringList options{"--name",
                                  name,
                                  "--udid",
                                  folder + QStringLiteral("-udid"),
                                  "--product-version",
                                  version,
                                  "--backup-source",
                                  "sample",
                                  "--contacts-media",
                                  "--voicemails",
                                  "3",
                                  "--will-encrypt",
                                  "true",
                                  "--backup-password",
                                  kPassword,
                                  "--backup-iterations",
                                  "100"};
        QVERIFY2(sample.addDevice(folder, name, options, &error), qPrintable(error));
    }
}

void TestHeldInput::init()
{
    QVERIFY(slowDown(0));
    QVERIFY(settleWindow(*window()));
}

void TestHeldInput::userClickNode(AbsTreeItemModel::_ItemNode* node, Qt::MouseButton button, bool now) const
{
    MyTreeView* tree = window()->tree();
    (now ? userinput::clickNow : userinput::click)(tree->viewport(), userinput::shownRow(tree, indexOf(node)), button);
}

QWidget* TestHeldInput::toolButton(const QString& text) const
{
    // Where the user sees it: the tool bar laid out for the page's actions.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QAction* action = m_window.toolbarAction(text);
    return action ? window()->toolBar()->widgetForAction(action) : nullptr;
}

void TestHeldInput::hold(Held held, const QString& text) const
{
    if (held == ToolbarClick) {
        if (QWidget* button = toolButton(text))
            userinput::click(button);
        else
            qWarning("no tool button %s", qPrintable(text));
        return;
    }
    userClickNode(m_window.database(), Qt::RightButton);
}

bool TestHeldInput::returned() const
{
    // The test runs outside every event loop: whatever the input started (a page build, a command)
    // has returned once a wait here has handled it. Then come the switches the window queued
    // meanwhile, and held input, in the passes right after the wait that held it.
    for (int pass = 0; pass < 2; ++pass) {
        QTest::qWait(300);
        if (!settleWindow(*window()))
            return false;
    }
    return !eventstack::nested() && !workerRunning() && !offGuiThreadWaiting();
}

FileSysMainForm* TestHeldInput::slowFileSystemWithHeldFileSelected()
{
    auto* page = qobject_cast<FileSysMainForm*>(m_window.open(m_window.sample().sourceNamed(kSlow), NODE_FILE_SYSTEM));
    if (!page)
        return nullptr;
    auto* list = page->findChild<QTreeView*>(QStringLiteral("treeFiles"));
    const QModelIndex media = list->model()->index(1, 0);
    const QModelIndexList held = list->model()->match(list->model()->index(0, 0, media), Qt::DisplayRole,
                                                      QString::fromLatin1(kHeldFile), 1, Qt::MatchExactly);
    if (held.isEmpty())
        return nullptr;
    list->setCurrentIndex(held.first());
    return settleWindow(*window()) ? page : nullptr;
}

void TestHeldInput::extractThenCancel(ModalWatcher& watcher, const QString& into, const std::function<void()>& behind)
{
    watcher.answer = [into](QWidget* w) {
        if (!qobject_cast<QFileDialog*>(w))
            return false;
        qobject_cast<QAbstractButton*>(fillFileDialog(w, into))->click();
        return true;
    };
    // Each reply of the device waits 3 s: a worker cancelled 0.1 s into its first request goes on
    // for seconds after its dialog has closed.
    QVERIFY(slowDown(3000));
    watcher.progress = [behind](QWidget* dialog) {
        QTimer::singleShot(100, dialog, [dialog, behind] {
            userinput::click(dialog->findChild<QPushButton*>(QStringLiteral("btnCancel")));
            behind();
        });
    };
    userinput::click(toolButton(QStringLiteral("Extract Files")));
}

void TestHeldInput::inputDuringPageBuild_data()
{
    QTest::addColumn<int>("built");
    QTest::addColumn<int>("held");
    QTest::addColumn<QString>("nextCommand");
    QTest::addColumn<QString>("nextSeen");
    QTest::newRow("Delete Messages clicked where Delete Files comes")
        << int(NODE_FILE_SYSTEM) << int(ToolbarClick) << QStringLiteral("Delete Files")
        << QStringLiteral("box: Found no file to delete.");
    QTest::newRow("Delete Messages clicked where Extract Music comes")
        << int(NODE_MUSIC) << int(ToolbarClick) << QStringLiteral("Extract Music") << QStringLiteral("QFileDialog");
    QTest::newRow("local database right-clicked in the tree")
        << int(NODE_FILE_SYSTEM) << int(TreeRightClick) << QString() << QStringLiteral("menu");
}

void TestHeldInput::inputDuringPageBuild()
{
    QFETCH(int, built);
    QFETCH(int, held);
    QFETCH(QString, nextCommand);
    QFETCH(QString, nextSeen);
    QVERIFY(m_window.open(m_window.database(), NODE_SMS));
    QVERIFY(toolButton(QStringLiteral("Delete Messages")));
    const qint64 messages =
        sqlite(messageDb(m_window.database()->folder.absolutePath()), QStringLiteral("select count(*) from message"))
            .toLongLong();
    AbsTreeItemModel::_ItemNode* node = category(kSlow, built);
    QVERIFY(node);
    // Each reply of the device waits: the build waits off the GUI thread for a second or more.
    QVERIFY(slowDown(built == NODE_MUSIC ? 100 : 300));
    ModalWatcher watcher;
    bool duringBuild = false;
    const quint64 before = window()->pageGeneration();
    QTimer::singleShot(150, this, [&] {
        duringBuild = offGuiThreadWaiting() && window()->pageGeneration() == before;
        hold(Held(held), QStringLiteral("Delete Messages"));
    });
    userClickNode(node, Qt::LeftButton, true);
    QVERIFY(returned());
    QVERIFY2(duringBuild, "the input came after the build");
    QVERIFY2(watcher.seen.isEmpty(), qPrintable(watcher.seen.join(QStringLiteral(" | "))));
    QCOMPARE(
        sqlite(messageDb(m_window.database()->folder.absolutePath()), QStringLiteral("select count(*) from message"))
            .toLongLong(),
        messages);
    // The page clicked was built and shown; a right-clicked row is only selected.
    AbsTreeItemModel::_ItemNode* current = window()->model()->nodeOf(window()->tree()->currentIndex());
    QCOMPARE(current, held == TreeRightClick ? static_cast<AbsTreeItemModel::_ItemNode*>(m_window.database()) : node);
    if (held == ToolbarClick)
        QVERIFY(built == NODE_FILE_SYSTEM ? qobject_cast<FileSysMainForm*>(window()->currentPage()) != nullptr
                                          : qobject_cast<MusicMainForm*>(window()->currentPage()) != nullptr);

    // Once all has returned, the next command runs.
    QVERIFY(slowDown(0));
    if (nextCommand.isEmpty()) {
        hold(TreeRightClick, QString());
    } else {
        QWidget* button = toolButton(nextCommand);
        QVERIFY(button);
        userinput::click(button);
    }
    QTRY_VERIFY_WITH_TIMEOUT(watcher.seen.contains(nextSeen), 30000);
    QVERIFY(returned());
    QCOMPARE(watcher.seen, QStringList{nextSeen});
}

void TestHeldInput::inputWhileCancelledWorkerStops_data()
{
    QTest::addColumn<int>("held");
    QTest::newRow("Delete Files clicked") << int(ToolbarClick);
    QTest::newRow("local database right-clicked in the tree") << int(TreeRightClick);
}

void TestHeldInput::inputWhileCancelledWorkerStops()
{
    QFETCH(int, held);
    FileSysMainForm* page = slowFileSystemWithHeldFileSelected();
    QVERIFY(page);
    QTemporaryDir into;
    QVERIFY(into.isValid());
    AbsTreeItemModel::_ItemNode* shown = window()->model()->nodeOf(window()->tree()->currentIndex());
    ModalWatcher watcher;
    bool whileStopping = false;
    bool cancelled = false;
    extractThenCancel(watcher, into.path(), [&] {
        cancelled = true;
        QTimer::singleShot(150, this, [&] {
            whileStopping = workerRunning() && !QApplication::activeModalWidget();
            hold(Held(held), QStringLiteral("Delete Files"));
        });
    });
    QVERIFY(returned());
    QVERIFY2(cancelled, qPrintable(watcher.seen.join(QStringLiteral(" | "))));
    QVERIFY2(whileStopping, "the input came after the worker had stopped");
    QCOMPARE(watcher.seen.join(QStringLiteral(" | ")), QStringLiteral("QFileDialog"));
    QCOMPARE(filesUnder(into.path()), QStringList());
    QCOMPARE(window()->model()->nodeOf(window()->tree()->currentIndex()), shown);
    QCOMPARE(window()->currentPage(), page);

    // Once all has returned, the next command runs.
    watcher.seen.clear();
    hold(Held(held), QStringLiteral("Delete Files"));
    const QString next =
        held == ToolbarClick ? QStringLiteral("box: Confirm to delete selected files?") : QStringLiteral("menu");
    QTRY_VERIFY_WITH_TIMEOUT(!watcher.seen.isEmpty(), 30000);
    QVERIFY(returned());
    QCOMPARE(watcher.seen, QStringList{next});
}

void TestHeldInput::cancelledPasswordEndsBuildQuietly_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<int>("built");
    QTest::addColumn<QString>("exportCommand"); // the page's tool button that opens a save dialog
    QTest::newRow("messages from a full backup") << kLockedNew << int(NODE_SMS) << "Export Messages to file";
    QTest::newRow("call history") << kLocked << int(NODE_CALL_HISTORY) << "Extract Call history";
    QTest::newRow("voicemail") << kLocked << int(NODE_VOICEMAIL) << "Extract Voicemail";
}

void TestHeldInput::cancelledPasswordEndsBuildQuietly()
{
    QFETCH(QString, device);
    QFETCH(int, built);
    QFETCH(QString, exportCommand);
    AbsTreeItemModel::_ItemNode* node = category(device, built);
    QVERIFY(node);
    ModalWatcher watcher;
    watcher.answer = [](QWidget* w) {
        if (w->objectName() != QLatin1String("PasscodeDlg"))
            return false;
        userinput::click(w->findChild<QPushButton*>(QStringLiteral("btnCancel")));
        return true;
    };
    userClickNode(node);
    QVERIFY(returned());
    QCOMPARE(watcher.seen.join(QStringLiteral(" | ")), QStringLiteral("PasscodeDlg"));
    QCOMPARE(window()->model()->nodeOf(window()->tree()->currentIndex()), node);
    AbsMainForm* page = window()->currentPage();
    QVERIFY(page);
    // Shown as for a source that gave nothing.
    QCOMPARE(page->findChild<QTreeView*>()->model()->rowCount(), 0);

    // The next command runs (its save dialog is closed), and the password is asked again when the
    // page is built again.
    watcher.seen.clear();
    QWidget* button = toolButton(exportCommand);
    QVERIFY(button);
    userinput::click(button);
    QVERIFY(returned());
    QCOMPARE(watcher.seen, QStringList{QStringLiteral("QFileDialog")});
    watcher.seen.clear();
    userClickNode(m_window.database());
    QVERIFY(returned());
    userClickNode(node);
    QVERIFY(returned());
    QCOMPARE(watcher.seen, QStringList{QStringLiteral("PasscodeDlg")});
}

void TestHeldInput::closeBehindCancelEndsProgram()
{
    QVERIFY(slowFileSystemWithHeldFileSelected());
    QTemporaryDir into;
    QVERIFY(into.isValid());
    ModalWatcher watcher;
    QuitSpy quitSpy;
    bool closed = false;
    bool windowShownAfterClose = false;
    // The title bar's close right behind Cancel, both in the same pass.
    extractThenCancel(watcher, into.path(), [&] {
        userinput::closeWindow(window());
        closed = true;
        // The window stays until the command has returned.
        QTimer::singleShot(150, this, [&] { windowShownAfterClose = workerRunning() && window()->isVisible(); });
    });
    // A program left without a window would never end its loop (main checks that it does end).
    QTRY_VERIFY_WITH_TIMEOUT(quitSpy.quit, 30000);
    g_windowClosed = true;
    QVERIFY(closed);
    QVERIFY(windowShownAfterClose);
    QVERIFY(!window()->isVisible());
    QVERIFY(!workerRunning());
    QCOMPARE(watcher.seen.join(QStringLiteral(" | ")), QStringLiteral("QFileDialog"));
    QCOMPARE(filesUnder(into.path()), QStringList());
}

// As the program does, the tests run inside the application's event loop (a command's dialog is a
// loop nested in it), and the window's last close ends that loop.
int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    TestHeldInput test;
    QTEST_SET_MAIN_SOURCE_PATH
    int result = 1;
    QTimer::singleShot(0, [&] {
        result = QTest::qExec(&test, argc, argv);
        if (!g_windowClosed) {
            QCoreApplication::exit(result);
            return;
        }
        // The loop ends on its own once this returns. A quit taken back (a loop that started
        // after it was posted drops it) would leave it running.
        QTimer::singleShot(30000, [&result] {
            qCritical("The application's loop went on after its last window closed.");
            result = 1;
            QCoreApplication::exit(1);
        });
    });
    QApplication::exec();
    return result;
}
#include "test_held_input.moc"
