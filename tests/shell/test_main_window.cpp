/*
 * Drives the main window through its node tree, toolbar, menus, help links, cache clearing and
 * About box, and checks which page each node type shows and which texts and actions appear.
 * initTestCase writes one virtual device file and creates a local database folder before any
 * window exists, so each MainWindow built later finds those nodes in its model. init replaces the
 * URL opener with one that records each URL into m_opened instead of opening it, and unsets the
 * web host variable. cleanup drops that opener and the SMS page table entry, so every test starts
 * from the same state. Modal boxes are answered through ModalDriver, which is armed before the
 * action that opens them is triggered.
 */
#include "AbsMainForm.h"
#include "DataFolders.h"
#include "IdsTextWalker.h"
#include "ItemModelMain.h"
#include "MainWindow.h"
#include "ModalDriver.h"
#include "MyTreeView.h"
#include "PageTable.h"
#include "Screenshots.h"
#include "TestEnvironment.h"
#include "Translator.h"

#include <QAction>
#include <QDate>
#include <QFile>
#include <QLabel>
#include <QMenuBar>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QToolBar>
#include <QUrl>

#include <unistd.h>

namespace {
// Creates the parent folders first, then writes the bytes in one call. A failing QVERIFY or
// QCOMPARE returns from this helper only, so the failure is recorded but the caller carries on.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// A page with two actions, one without an icon.
class ActionPage : public AbsMainForm
{
public:
    using AbsMainForm::AbsMainForm;
    // Builds new actions on each call and parents them to the page, so they are deleted with it.
    // toolBarOrder expects only the one with an icon to reach the toolbar.
    QList<QAction*> toolbarActions() override
    {
        auto* withIcon = new QAction(QIcon(QStringLiteral(":res/sms.png")), QStringLiteral("With icon"), this);
        withIcon->setObjectName(QStringLiteral("withIcon"));
        auto* bare = new QAction(QStringLiteral("Bare"), this);
        bare->setObjectName(QStringLiteral("bare"));
        return {withIcon, bare};
    }
};

// Scans in allNodes order and returns the first node of that type, or null when no node has it.
AbsTreeItemModel::_ItemNode* firstOfType(ItemModelMain* model, int type)
{
    for (auto* node : model->allNodes())
        if (node->type == type)
            return node;
    return nullptr;
}

// Moves the tree's current index, leaving MainWindow to choose the page from that change, as it
// does for user input.
void select(MainWindow& window, AbsTreeItemModel::_ItemNode* node)
{
    window.tree()->setCurrentIndex(window.model()->indexOfNode(node));
}
} // namespace

class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void pagesByType_data();
    void pagesByType();
    void toolBarOrder();
    void clicksBuildOnceThenRebuild();
    void splitFollowsWidth();
    void contextActionsByType_data();
    void contextActionsByType();
    void helpNeedsWebHost();
    void clearCacheSparesLinkTargets();
    void clearCacheWarnsWhenFolderStays();
    void clearCacheUnselectsTheNode();
    void startAndAboutTexts();
    void markupShownLiterally();
    void noUntranslatedTexts();

private:
    // URLs handed to the recording opener, in call order; init empties it before each test.
    QList<QUrl> m_opened;
};

void TestMainWindow::initTestCase()
{
    // Static so the installed translator outlives this function, because installTranslator keeps
    // only a pointer to it.
    static Translator translator;
    QVERIFY(translator.loadEnglish());
    QCoreApplication::installTranslator(&translator);
    // Unset before any window is built, so an outside setting cannot change the device nodes these
    // tests look up.
    qunsetenv("HC_SIMULATED_DEVICES");
    const QDir data = dataDir();
    // This file supplies the single iOS device node. Its uid 0123abcd names the cache folder that
    // clearCacheSparesLinkTargets fills, and its display name appears in page titles such as
    // Messages · Lab phone.
    writeFile(data.filePath(QStringLiteral("virtual_ios/lab/dev.txt")),
              "displayName=Lab phone;model=iPhone5,2;ios=7.1;uid=0123abcd;imei=35;serial=F1");
    // Creates a Home database folder before any window exists; the local database rows expect to
    // find a node of that type.
    QVERIFY(localDatabasesDir().mkpath(QStringLiteral("Home")));
}

void TestMainWindow::init()
{
    m_opened.clear();
    // Returns true as though the open worked, so the window follows its success path while nothing
    // actually leaves the test.
    setUrlOpener([this](const QUrl& url) {
        m_opened << url;
        return true;
    });
    // Without a web host, help and home stay disabled. helpNeedsWebHost sets this variable, and
    // unsetting it here keeps that setting out of later tests.
    qunsetenv("DORVANQUILL_WEB_HOST");
}

void TestMainWindow::cleanup()
{
    // Drops the recording lambda, which captures this, so it does not outlive the test.
    setUrlOpener({});
    // Resets the SMS entry that toolBarOrder points at ActionPage; the reset runs after every
    // test, whether or not the entry was changed.
    pagetable::setEntry(NODE_SMS, {});
}

// Each row gives a node type, the expected page class name and, for pages that carry one, the
// lbTitle text; an empty title skips that check.
void TestMainWindow::pagesByType_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("pageClass");
    QTest::addColumn<QString>("title");
    QTest::newRow("devices root") << 1 << "GetStartForm" << QString();
    QTest::newRow("local databases root") << 2 << "GetStartForm" << QString();
    QTest::newRow("device") << 3 << "IOSDeviceInfoForm" << QString();
    QTest::newRow("local database") << 5 << "LocalDbDescForm" << QString();
    // The title joins the category name and the device's display name from initTestCase with a
    // middle dot.
    QTest::newRow("messages of a device") << 6 << "PlaceholderForm" << QString::fromUtf8("Messages \u00b7 Lab phone");
    QTest::newRow("ringtones of a device")
        << 19 << "PlaceholderForm" << QString::fromUtf8("Ringtones \u00b7 Lab phone");
}

void TestMainWindow::pagesByType()
{
    QFETCH(int, type);
    QFETCH(QString, pageClass);
    QFETCH(QString, title);
    MainWindow window;
    window.show();
    auto* node = firstOfType(window.model(), type);
    QVERIFY(node);
    select(window, node);
    // className() is a C string, so the expected name is compared as Latin-1 bytes.
    QCOMPARE(window.currentPage()->metaObject()->className(), pageClass.toLatin1());
    if (!title.isEmpty())
        QCOMPARE(window.currentPage()->findChild<QLabel*>(QStringLiteral("lbTitle"))->text(), title);
    // After the page switch, findIdsTexts must find nothing anywhere in the window.
    QVERIFY(findIdsTexts(&window).isEmpty());
}

void TestMainWindow::toolBarOrder()
{
    PageEntry entry;
    // The node and root device arguments are ignored; every SMS node gets an ActionPage.
    entry.create = [](AbsTreeItemModel::_ItemNode*, _RootDeviceItemNode*, QWidget* w) -> AbsMainForm* {
        return new ActionPage(w);
    };
    pagetable::setEntry(NODE_SMS, entry);
    MainWindow window;
    window.show();
    const QList<QAction*> before = window.toolBar()->actions();
    // Before any page is chosen, the bar holds a label, a separator and miHome, in that order.
    QCOMPARE(before.size(), 3);
    QVERIFY(qobject_cast<QLabel*>(window.toolBar()->widgetForAction(before.at(0))));
    QVERIFY(before.at(1)->isSeparator());
    QCOMPARE(before.at(2)->objectName(), QStringLiteral("miHome"));

    select(window, firstOfType(window.model(), NODE_SMS));
    const QList<QAction*> after = window.toolBar()->actions();
    // Page actions go between the label and the separator. Of ActionPage's two actions only
    // withIcon appears, so the count rises by one, from 3 to 4.
    QCOMPARE(after.size(), 4);
    QCOMPARE(after.at(1)->objectName(), QStringLiteral("withIcon"));
    QVERIFY(after.at(2)->isSeparator());
    QCOMPARE(after.at(3)->objectName(), QStringLiteral("miHome"));

    // Moving to the devices root brings the count back to 3, so the previous page's actions are
    // removed rather than left behind.
    select(window, window.model()->rootDevice());
    QCOMPARE(window.toolBar()->actions().size(), 3);
}

void TestMainWindow::clicksBuildOnceThenRebuild()
{
    MainWindow window;
    window.show();
    // The window must be exposed for visualRect to give coordinates a click can hit.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QModelIndex index = window.model()->indexOfNode(firstOfType(window.model(), NODE_IOS_DEVICE));
    const QPoint at = window.tree()->visualRect(index).center();
    // Only the change from start is checked, so earlier page builds during show do not matter.
    const quint64 start = window.pageGeneration();
    QTest::mouseClick(window.tree()->viewport(), Qt::LeftButton, {}, at);
    QCOMPARE(window.pageGeneration(), start + 1);
    QCOMPARE(window.currentPage()->metaObject()->className(), "IOSDeviceInfoForm");
    // A second click on the node that is already current still builds a new page: the count goes
    // from start+1 to start+2 and the class stays the same.
    QTest::mouseClick(window.tree()->viewport(), Qt::LeftButton, {}, at);
    QCOMPARE(window.pageGeneration(), start + 2);
    QCOMPARE(window.currentPage()->metaObject()->className(), "IOSDeviceInfoForm");
}

void TestMainWindow::splitFollowsWidth()
{
    MainWindow window;
    window.show();
    // QTRY_COMPARE below keeps polling while the event loop applies this resize and the splitter
    // lays out its 1000 pixels.
    window.resize(1000, 680);
    auto* splitter = window.findChild<QSplitter*>(QStringLiteral("splitter"));
    // 200 and 800 asked; the 1-pixel handle comes out of the page area.
    QTRY_COMPARE(splitter->sizes(), (QList<int>{200, 800 - splitter->handleWidth()}));
}

// Each row lists, in order, the texts of nodeActions for a node type and whether each action is
// enabled; the category and devices root rows expect no actions.
void TestMainWindow::contextActionsByType_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QList<bool>>("enabled");
    QTest::newRow("local databases root")
        << 2 << QStringList{"Open Database Folder", "Import from iTunes"} << QList<bool>{true, true};
    QTest::newRow("device") << 3 << QStringList{"Disconnect Device"} << QList<bool>{true};
    QTest::newRow("local database") << 5 << QStringList{"Import from iTunes", "Delete local Database"}
                                    << QList<bool>{true, true};
    QTest::newRow("category") << 7 << QStringList() << QList<bool>();
    QTest::newRow("devices root") << 1 << QStringList() << QList<bool>();
}

void TestMainWindow::contextActionsByType()
{
    QFETCH(int, type);
    QFETCH(QStringList, texts);
    QFETCH(QList<bool>, enabled);
    MainWindow window;
    window.show();
    select(window, firstOfType(window.model(), type));
    QStringList shown;
    QList<bool> on;
    // Text and enabled state are collected in parallel, so the two compares check order, count and
    // state together.
    for (QAction* action : window.nodeActions()) {
        shown << action->text();
        on << action->isEnabled();
    }
    QCOMPARE(shown, texts);
    QCOMPARE(on, enabled);
}

void TestMainWindow::helpNeedsWebHost()
{
    {
        // Inner scope: this window is built while init has the host unset, and it is destroyed
        // before the variable is set.
        MainWindow window;
        auto* help = window.findChild<QAction*>(QStringLiteral("miHelp"));
        QVERIFY(!help->isEnabled());
        QVERIFY(!window.findChild<QAction*>(QStringLiteral("miHome"))->isEnabled());
        auto* link = window.findChild<QLabel*>(QStringLiteral("lbStatusLink"));
        // With no host, the status label carries no anchor and does not open links on its own.
        QVERIFY(!link->text().contains(QLatin1String("<a ")));
        QVERIFY(!link->openExternalLinks());
    }
    // Set only after the first window is gone, so only the second window is built with a host.
    qputenv("DORVANQUILL_WEB_HOST", "example.test");
    MainWindow window;
    auto* help = window.findChild<QAction*>(QStringLiteral("miHelp"));
    QVERIFY(help->isEnabled());
    help->trigger();
    window.findChild<QAction*>(QStringLiteral("miFeedback"))->trigger();
    window.findChild<QAction*>(QStringLiteral("miHome"))->trigger();
    // Each trigger adds one URL, in order: help, feedback, home, all on the configured host.
    QCOMPARE(m_opened, (QList<QUrl>{QUrl(QStringLiteral("https://example.test/handset-courier/help.html")),
                                    QUrl(QStringLiteral("https://example.test/support.html")),
                                    QUrl(QStringLiteral("https://example.test/handset-courier.html"))}));
    auto* link = window.findChild<QLabel*>(QStringLiteral("lbStatusLink"));
    // Even with a host the label does not open links itself; activating one goes through the
    // opener, which gives the fourth entry.
    QVERIFY(!link->openExternalLinks());
    emit link->linkActivated(QStringLiteral("https://example.test/handset-courier.html"));
    QCOMPARE(m_opened.size(), 4);
}

void TestMainWindow::clearCacheSparesLinkTargets()
{
    QTemporaryDir outside;
    writeFile(outside.filePath(QStringLiteral("keep.txt")), "keep");
    const QDir data = dataDir();
    writeFile(data.filePath(QStringLiteral("ios_cache/0123abcd/cached.db")), "x");
    // A symlink inside the cache points at a folder outside it. Clearing must remove the link
    // without following it, so keep.txt must survive.
    QVERIFY(QFile::link(outside.path(), data.filePath(QStringLiteral("ios_cache/0123abcd/link"))));

    MainWindow window;
    window.show();
    auto* node = static_cast<_IOSDeviceItemNode*>(firstOfType(window.model(), NODE_IOS_DEVICE));
    // Marks contacts as loaded so the test can check that clearing resets the load time.
    node->device.loadedAt[_IOSDevice::ContactsLoaded] = QDateTime::currentDateTime();
    select(window, node);
    // The result box is modal and opens inside trigger, so the driver is armed first to answer it
    // from within that call.
    ModalDriver driver;
    driver.answer(QMessageBox::Ok);
    window.findChild<QAction*>(QStringLiteral("miClearCache"))->trigger();
    QVERIFY(driver.waitAnswered());
    QVERIFY2(driver.failures().isEmpty(), qPrintable(driver.failures().join(QStringLiteral("; "))));
    QCOMPARE(driver.seen().at(0).text, QStringLiteral("Successfully cleared cache files."));
    QCOMPARE(window.currentPage()->metaObject()->className(), "GetStartForm");
    QVERIFY(!node->device.loadedAt[_IOSDevice::ContactsLoaded].isValid());
    // The whole ios_cache folder must go, not just its contents.
    QVERIFY(!QFileInfo::exists(data.filePath(QStringLiteral("ios_cache"))));
    QVERIFY(QFile::exists(outside.filePath(QStringLiteral("keep.txt"))));
}

void TestMainWindow::clearCacheWarnsWhenFolderStays()
{
    if (::geteuid() == 0)
        QSKIP("permissions do not stop root from deleting");
    const QDir data = dataDir();
    writeFile(data.filePath(QStringLiteral("ios_cache/locked/file")), "x");
    // Without write permission on the folder, the file inside cannot be removed, so ios_cache
    // cannot be deleted and the failure message is expected.
    QFile::setPermissions(data.filePath(QStringLiteral("ios_cache/locked")),
                          QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    MainWindow window;
    ModalDriver driver;
    driver.answer(QMessageBox::Ok);
    window.findChild<QAction*>(QStringLiteral("miClearCache"))->trigger();
    QVERIFY(driver.waitAnswered());
    QVERIFY2(driver.failures().isEmpty(), qPrintable(driver.failures().join(QStringLiteral("; "))));
    QCOMPARE(driver.seen().at(0).text, QStringLiteral("Failed to clear cache files."));
    // Write permission is restored before the test's own removal; otherwise the folder would
    // remain for later tests.
    QFile::setPermissions(data.filePath(QStringLiteral("ios_cache/locked")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QVERIFY(removeDirRecursive(data.filePath(QStringLiteral("ios_cache"))));
}

// The start page that comes with Clear Cache leaves no node selected, so one click on the node
// that was shown brings its page back.
void TestMainWindow::clearCacheUnselectsTheNode()
{
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QModelIndex index = window.model()->indexOfNode(firstOfType(window.model(), NODE_IOS_DEVICE));
    // Clicks the centre of the device row, read fresh from visualRect on each call.
    const auto click = [&] {
        QTest::mouseClick(window.tree()->viewport(), Qt::LeftButton, {}, window.tree()->visualRect(index).center());
    };
    click();
    QTRY_VERIFY(window.currentPage()->metaObject()->className() == QByteArray("IOSDeviceInfoForm"));

    ModalDriver driver;
    driver.answer(QMessageBox::Ok);
    window.findChild<QAction*>(QStringLiteral("miClearCache"))->trigger();
    QVERIFY(driver.waitAnswered());
    QVERIFY2(driver.failures().isEmpty(), qPrintable(driver.failures().join(QStringLiteral("; "))));
    // Clearing shows the start page; the next two checks require that both the selection and the
    // current index are left empty.
    QCOMPARE(window.currentPage()->metaObject()->className(), "GetStartForm");
    QVERIFY(!window.tree()->selectionModel()->hasSelection());
    QVERIFY(!window.tree()->currentIndex().isValid());

    const quint64 generation = window.pageGeneration();
    click();
    QTRY_VERIFY(window.currentPage()->metaObject()->className() == QByteArray("IOSDeviceInfoForm"));
    // The second click builds exactly one page, so the generation rises by one and the row is
    // selected again.
    QCOMPARE(window.pageGeneration(), generation + 1);
    QVERIFY(window.tree()->selectionModel()->isSelected(index));
}

void TestMainWindow::startAndAboutTexts()
{
    MainWindow window;
    window.show();
    QCOMPARE(window.currentPage()->metaObject()->className(), "GetStartForm");
    QVERIFY(window.currentPage()
                ->findChild<QLabel*>(QStringLiteral("lbProduct"))
                ->text()
                .contains(QLatin1String(">Handset Courier<")));
    // Both the version and the window title are exact matches, not substring checks.
    QCOMPARE(window.currentPage()->findChild<QLabel*>(QStringLiteral("lbVersion"))->text(), QStringLiteral("V 3.1.17"));
    QCOMPARE(window.windowTitle(), QStringLiteral("Dorvanquill Handset Courier"));

    QString notice;
    QStringList ids;
    ModalDriver driver;
    // Runs while the About box is open, inside the trigger call; the notice and ids found here are
    // checked only after the box closes.
    driver.answerWith([&](QWidget* about) {
        notice = about->findChild<QLabel*>(QStringLiteral("lbCopyRight"))->text();
        ids = findIdsTexts(about);
        QCOMPARE(about->windowFlags() & (Qt::Dialog | Qt::FramelessWindowHint), Qt::Dialog | Qt::FramelessWindowHint);
        QCOMPARE(about->findChild<QLabel*>(QStringLiteral("lbProduct"))->text(),
                 QStringLiteral("Dorvanquill Handset Courier v3.1.17"));
        // Every text shows whole, inside the box.
        for (QLabel* label : about->findChildren<QLabel*>()) {
            // A wrapped label needs heightForWidth at its current width; other labels need their
            // size hint, and the next line checks their width as well.
            const int needed = label->wordWrap() ? label->heightForWidth(label->width()) : label->sizeHint().height();
            QVERIFY2(label->wordWrap() || label->width() >= label->sizeHint().width(), qPrintable(label->text()));
            QVERIFY2(label->height() >= needed, qPrintable(label->text()));
            QVERIFY2(about->rect().contains(label->geometry()), qPrintable(label->text()));
        }
        QVERIFY(about->rect().contains(about->findChild<QWidget*>(QStringLiteral("btnOK"))->geometry()));
        QVERIFY(saveScreenshot(about, QStringLiteral("about")));
        // Clicking OK closes the box, which lets trigger return.
        QTest::mouseClick(about->findChild<QWidget*>(QStringLiteral("btnOK")), Qt::LeftButton);
    });
    window.findChild<QAction*>(QStringLiteral("miAbout"))->trigger();
    QVERIFY(driver.waitAnswered());
    QVERIFY2(driver.failures().isEmpty(), qPrintable(driver.failures().join(QStringLiteral("; "))));
    QVERIFY(notice.contains(QString::number(QDate::currentDate().year())));
    QCOMPARE(ids, QStringList());
}

// A device name and a data folder full of characters that mean something in markup or URLs.
void TestMainWindow::markupShownLiterally()
{
    QTemporaryDir home;
    // The folder name holds an ampersand, a hash, a percent sign, two spaces and a tag, any of
    // which HTML or URL handling could alter.
    const QString odd = home.filePath(QStringLiteral("a&b #%  <i>"));
    QVERIFY(QDir().mkpath(odd));
    const QByteArray oldData = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", odd.toUtf8());
    datafolders::resetForTests();
    // uid odd-1 names the cache folder checked below, and the display name is itself markup.
    writeFile(dataDir().filePath(QStringLiteral("virtual_ios/odd/dev.txt")), "uid=odd-1;displayName=<b>A&B</b>");
    {
        MainWindow window;
        window.show();
        auto* node = firstOfType(window.model(), NODE_IOS_DEVICE);
        QCOMPARE(window.model()->indexOfNode(node).data().toString(), QStringLiteral("<b>A&B</b>"));
        select(window, node);
        auto* name = window.currentPage()->findChild<QLabel*>(QStringLiteral("lbDeviceName"));
        QCOMPARE(name->text(), QStringLiteral("<b>A&B</b>"));
        // PlainText makes the tags show as characters rather than as bold text.
        QCOMPARE(name->textFormat(), Qt::PlainText);
        auto* link = window.currentPage()->findChild<QLabel*>(QStringLiteral("lbCachePath"));
        const QString cache = dataDir().absoluteFilePath(QStringLiteral("ios_cache/odd-1"));
        QVERIFY(QFileInfo(cache).isDir());
        // Tool tips read as written (a tool tip that looks like markup is shown as rich text).
        const auto shownTip = [](const QString& tip) {
            if (!Qt::mightBeRichText(tip))
                return tip;
            QTextDocument document;
            document.setHtml(tip);
            return document.toPlainText().replace(QChar::Nbsp, QLatin1Char(' '));
        };
        QCOMPARE(shownTip(link->toolTip()), cache);
        QCOMPARE(shownTip(name->toolTip()), QStringLiteral("<b>A&B</b>"));
        // Takes the href between the first pair of quotes and undoes the &quot; and &amp; escapes,
        // giving the string a click would pass.
        QString href = link->text().section(QLatin1Char('"'), 1, 1);
        href.replace(QLatin1String("&quot;"), QLatin1String("\"")).replace(QLatin1String("&amp;"), QLatin1String("&"));
        emit link->linkActivated(href);
        window.findChild<QAction*>(QStringLiteral("miOpenLocalDbFolder"))->trigger();
        // One URL comes from the link and one from the menu action.
        QCOMPARE(m_opened.size(), 2);
        QCOMPARE(m_opened.at(0).toLocalFile(), cache);
        QCOMPARE(m_opened.at(1).toLocalFile(), dataDir().absoluteFilePath(QStringLiteral("local_databases")));
        // Once converted back to a local path, the folder name still contains its odd characters
        // unchanged.
        QVERIFY(m_opened.at(1).toLocalFile().contains(QLatin1String("/a&b #%  <i>/")));
    }
    // Restored after the window's scope ends, and the folders reset again, so later tests use the
    // previous data folder.
    qputenv("XDG_DATA_HOME", oldData);
    datafolders::resetForTests();
}

void TestMainWindow::noUntranslatedTexts()
{
    MainWindow window;
    window.show();
    QStringList ids = findIdsTexts(&window);
    // Menu entries are checked by text, one menu level deep.
    for (QAction* action : window.menuBar()->actions()) {
        if (action->menu())
            for (QAction* entry : action->menu()->actions())
                if (entry->text().startsWith(QLatin1String("IDS_")))
                    ids << entry->text();
    }
    // Selecting each node in turn scans every page and that node's actions.
    for (auto* node : window.model()->allNodes()) {
        select(window, node);
        ids << findIdsTexts(&window);
        for (QAction* action : window.nodeActions())
            if (action->text().startsWith(QLatin1String("IDS_")))
                ids << action->text();
    }
    // Comparing against an empty list prints every leftover IDS_ text when the check fails.
    QCOMPARE(ids, QStringList());
}

QTEST_MAIN(TestMainWindow)
#include "test_main_window.moc"
