// The data folder is its user's alone. The program is started as main() starts it, under the
// user's umask; Import from iTunes of an encrypted backup runs through its window, a note is shown
// through the system's opener and the notes are exported into a folder of the user's. Then every
// folder in the data folder (also one a redirect moved) and in the private cache is 0700 and every
// file 0600, the opened program ran under the user's umask, and the export got the user's modes.
#include "AbsMainForm.h"
#include "BoxCatcher.h"
#include "BubbleViewMgr.h"
#include "DataFolders.h"
#include "EncryptedBackup.h"
#include "FileDialogs.h"
#include "FileModes.h"
#include "ItemModelMain.h"
#include "ItemNodeType.h"
#include "MainWindow.h"
#include "MyTreeView.h"
#include "SMSMainForm.h"
#include "Startup.h"
#include "ThreadUmask.h"
#include "ToolbarClick.h"
#include "WindowImport.h"
#include "WindowSettle.h"
#include "WorkerTestSupport.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <QUrl>

#include <memory>
#include <sys/stat.h>

namespace {

const QString kDatabase = QStringLiteral("Ann's iPhone-backup");

mode_t modeOf(const QString& path)
{
    struct stat info = {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// Every folder and file under ROOT (ROOT itself included) that is not its owner's alone, with its
// mode; links are not followed (they have no mode of their own). FILES counts the files seen.
QStringList notPrivate(const QString& root, int* files)
{
    QStringList found;
    struct stat info = {};
    if (::lstat(QFile::encodeName(root).constData(), &info) != 0)
        return {root + QStringLiteral(": missing")};
    const mode_t mode = info.st_mode & 07777;
    if (S_ISDIR(info.st_mode)) {
        if (mode != 0700)
            found << QStringLiteral("%1: folder %2").arg(root).arg(mode, 4, 8, QLatin1Char('0'));
        const QStringList entries =
            QDir(root).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
        for (const QString& name : entries)
            found << notPrivate(root + QLatin1Char('/') + name, files);
    } else if (S_ISREG(info.st_mode)) {
        ++*files;
        if (mode != 0600)
            found << QStringLiteral("%1: file %2").arg(root).arg(mode, 4, 8, QLatin1Char('0'));
    } else if (!S_ISLNK(info.st_mode)) {
        found << root + QStringLiteral(": neither file nor folder");
    }
    return found;
}

// Clicks the row in the view as the user does, unfolding its parents first.
void clickRow(QAbstractItemView* view, const QModelIndex& index, bool twice = false)
{
    if (auto* tree = qobject_cast<QTreeView*>(view))
        for (QModelIndex p = index.parent(); p.isValid(); p = p.parent())
            tree->expand(p);
    view->scrollTo(index);
    const QPoint at = view->visualRect(index).center();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
    if (twice)
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at);
}

} // namespace

class TestDataFolderModes : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void importedDataIsPrivate_data();
    void importedDataIsPrivate();

private:
    QTemporaryDir m_tmp;
    std::unique_ptr<MainWindow> m_window;

    _LocalDbItemNode* database() const;
    // The database's page of this category, clicked open in the tree.
    AbsMainForm* openCategory(int type);
};

void TestDataFolderModes::initTestCase()
{
    QVERIFY(m_tmp.isValid());
    workertest::installEnglish();
    qunsetenv("HC_SIMULATED_DEVICES");
    qunsetenv("DORVANQUILL_WEB_HOST");
    const QString error = writeEncryptedBackup(m_tmp.path());
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

void TestDataFolderModes::cleanup()
{
    m_window.reset();
    setUrlOpener({});
    filedialogs::setChooser({});
    filemodes::resetForTests();
    datafolders::resetForTests();
}

_LocalDbItemNode* TestDataFolderModes::database() const
{
    for (auto* node : m_window->model()->rootLocalDb()->children)
        if (node->type == NODE_LOCALDB && node->text == kDatabase)
            return static_cast<_LocalDbItemNode*>(node);
    return nullptr;
}

AbsMainForm* TestDataFolderModes::openCategory(int type)
{
    QTreeView* tree = m_window->tree();
    clickRow(tree, m_window->model()->indexOfNode(database()));
    for (auto* node : database()->children) {
        if (node->type != type)
            continue;
        clickRow(tree, m_window->model()->indexOfNode(node));
        return settleWindow(*m_window) ? m_window->currentPage() : nullptr;
    }
    return nullptr;
}

void TestDataFolderModes::importedDataIsPrivate_data()
{
    QTest::addColumn<int>("userUmask");
    QTest::addColumn<bool>("redirect");
    QTest::addColumn<bool>("olderRun");
    QTest::addColumn<int>("exportFileMode");
    QTest::addColumn<int>("exportFolderMode");
    QTest::newRow("umask 022, a data folder an older run left open") << 022 << false << true << 0644 << 0755;
    QTest::newRow("umask 027, a new data folder") << 027 << false << false << 0640 << 0750;
    QTest::newRow("umask 022, the data folder moved by .redirect") << 022 << true << false << 0644 << 0755;
}

void TestDataFolderModes::importedDataIsPrivate()
{
    QFETCH(int, userUmask);
    QFETCH(bool, redirect);
    QFETCH(bool, olderRun);
    QFETCH(int, exportFileMode);
    QFETCH(int, exportFolderMode);

    // This run's own data and cache locations, and a folder of the user's.
    QTemporaryDir run;
    QVERIFY(run.isValid());
    const QDir home(run.path());
    QVERIFY(home.mkpath(QStringLiteral("data")) && home.mkpath(QStringLiteral("cache")) &&
            home.mkpath(QStringLiteral("user")));
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    qputenv("XDG_CACHE_HOME", home.filePath(QStringLiteral("cache")).toUtf8());
    const QString defaultFolder = appDataDir() + QLatin1Char('/') + QLatin1String(datafolders::kProductId);
    QString dataFolder = defaultFolder;
    if (redirect) {
        QVERIFY(home.mkpath(QStringLiteral("moved")) && QDir().mkpath(appDataDir()));
        writeRedirect(home.filePath(QStringLiteral("moved")));
        dataFolder = home.filePath(QStringLiteral("moved/")) + QLatin1String(datafolders::kProductId);
    }
    if (olderRun) {
        QVERIFY(QDir().mkpath(dataFolder));
        QCOMPARE(::chmod(QFile::encodeName(dataFolder).constData(), 0755), 0);
    }
    datafolders::resetForTests();

    const mode_t testMask = ::umask(mode_t(userUmask));
    const auto restore = qScopeGuard([testMask] {
        filemodes::resetForTests();
        ::umask(testMask);
    });
    {
        BoxCatcher boxes; // a warning at start-up, if any, is answered
        int code = -1;
        m_window = startup::startUp(&code);
        QCOMPARE(code, 0);
    }
    QVERIFY(m_window);
    QCOMPARE(dataDir().absolutePath(), dataFolder);
    m_window->resize(1000, 680);
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    const QStringList boxes = importFirstBackup(*m_window, workertest::kPassword);
    QCOMPARE(boxes.value(boxes.size() - 1), QStringLiteral("Successfully imported data from iTunes Backup."));
    QVERIFY(database());
    const QString databaseFolder = database()->folder.absolutePath();
    QVERIFY2(databaseFolder.startsWith(dataFolder + QLatin1Char('/')), qPrintable(databaseFolder));

    // A double-clicked note is written to the private cache and handed to the opener, which runs
    // under the user's umask.
    QList<QUrl> opened;
    int openerUmask = -1;
    setUrlOpener([&](const QUrl& url) {
        opened << url;
        openerUmask = umaskOfThread();
        return true;
    });
    AbsMainForm* page = openCategory(NODE_NOTES);
    QVERIFY(page);
    auto* notes = page->findChild<QAbstractItemView*>(QStringLiteral("listNotes"));
    QVERIFY(notes && notes->model()->rowCount() > 0);
    QTRY_VERIFY(notes->isVisible()); // the page shows once its layout has run
    clickRow(notes, notes->model()->index(0, 0), true);
    QTRY_COMPARE(opened.size(), 1);
    QVERIFY2(opened.first().toLocalFile().startsWith(privateCachePath() + QLatin1Char('/')),
             qPrintable(opened.first().toString()));
    QCOMPARE(openerUmask, userUmask);
    QCOMPARE(umaskOfThread(), 077);

    // Extract Notes into a folder of the user's that the export makes.
    const QString exported = home.filePath(QStringLiteral("user/notes"));
    filedialogs::setChooser([&exported](filedialogs::Request&) { return exported; });
    {
        BoxCatcher done;
        QVERIFY(clickToolbarButton(*m_window, QStringLiteral("Extract Notes")));
        QVERIFY(settleWindow(*m_window));
    }
    QCOMPARE(modeOf(exported), mode_t(exportFolderMode));
    const QStringList files = QDir(exported).entryList(QDir::Files);
    QVERIFY(!files.isEmpty());
    for (const QString& name : files)
        QCOMPARE(modeOf(exported + QLatin1Char('/') + name), mode_t(exportFileMode));

    // A conversation shown: its pictures and the country and phone-number tables are made.
    auto* messages = qobject_cast<SMSMainForm*>(openCategory(NODE_SMS));
    QVERIFY(messages);
    auto* conversations = messages->findChild<QAbstractItemView*>(QStringLiteral("listHandle"));
    QVERIFY(conversations && conversations->model()->rowCount() > 0);
    QTRY_VERIFY(conversations->isVisible());
    clickRow(conversations, conversations->model()->index(0, 0));
    QTRY_VERIFY_WITH_TIMEOUT(!messages->bubbleView()->isLoading(), 30000);

    m_window.reset(); // its databases closed
    int found = 0;
    const QStringList open = notPrivate(dataFolder, &found) + notPrivate(privateCachePath(), &found);
    QVERIFY2(open.isEmpty(), qPrintable(QStringLiteral("open to others:\n") + open.join(QLatin1Char('\n'))));
    // What was walked: the decrypted databases, the log and the note page at least.
    QVERIFY2(found >= 10, qPrintable(QString::number(found)));
    QVERIFY(QFileInfo(dataFolder + QStringLiteral("/qlogs")).isDir());
    QVERIFY(QFileInfo(databaseFolder).isDir());
    QVERIFY(QFileInfo::exists(opened.first().toLocalFile()));
    if (redirect)
        QVERIFY(!QFileInfo::exists(defaultFolder));
}

QTEST_MAIN(TestDataFolderModes)
#include "test_data_folder_modes.moc"
