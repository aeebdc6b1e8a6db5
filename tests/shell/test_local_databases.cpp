// The main window's local database commands through their widgets: importing a generated backup
// into a new and then the same database, the stops before any work, a cancelled cache step,
// deleting, the summary page; a program ended at chosen moments of an import or a page's backup
// into a new database, without file locks, and two copies writing one database; a new database
// that cannot be marked whole, and a local databases folder that cannot hold the program's locks.
#include "BackupCacheDb.h"
#include "BackupFilePlacer.h"
#include "BackupManifest.h"
#include "CallHistoryMainForm.h"
#include "DataFolders.h"
#include "FileLock.h"
#include "IdsTextWalker.h"
#include "ImportFixture.h"
#include "ImportItunesBackupThread.h"
#include "ItemModelMain.h"
#include "KilledChild.h"
#include "LocalDbDescForm.h"
#include "LocalDbFolders.h"
#include "LocalDbNames.h"
#include "LocalDbSelForm.h"
#include "LocalDbWriteLock.h"
#include "MainWindow.h"
#include "MbdbRecord.h"
#include "ModalDriver.h"
#include "MyTreeView.h"
#include "OpenGate.h"
#include "ProgramKey.h"
#include "ProgressForm.h"
#include "Screenshots.h"
#include "SmallDisk.h"
#include "TestEnvironment.h"
#include "TreeDigest.h"
#include "WindowSettle.h"
#include "WorkerTestSupport.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <QTreeView>
#include <QUrl>

#include <atomic>
#include <csignal>
#include <memory>
#include <stdexcept>

#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace importfixture;

namespace {

// The new database a page's backup makes.
const QString kPageCopy = QStringLiteral("Calls copy");

// The line a start logs as it removes the unfinished database NAME.
QRegularExpression removedLine(const QString& name)
{
    return QRegularExpression(
        QStringLiteral("^Removed the unfinished local database \"%1\"").arg(QRegularExpression::escape(name)));
}

_LocalDbItemNode* localDbNamed(MainWindow& window, const QString& name)
{
    for (auto* node : window.model()->rootLocalDb()->children)
        if (node->type == NODE_LOCALDB && static_cast<_LocalDbItemNode*>(node)->folder.dirName() == name)
            return static_cast<_LocalDbItemNode*>(node);
    return nullptr;
}

void select(MainWindow& window, AbsTreeItemModel::_ItemNode* node)
{
    window.tree()->setCurrentIndex(window.model()->indexOfNode(node));
}

QAction* nodeAction(MainWindow& window, const QString& text)
{
    for (QAction* action : window.nodeActions())
        if (action->text() == text)
            return action;
    return nullptr;
}

// A label's or tool tip's text as Qt shows it: rich text rendered (white space as its style
// says), plain text as it is.
QString renderedText(const QString& text)
{
    if (!Qt::mightBeRichText(text))
        return text;
    QTextDocument document;
    document.setHtml(text);
    return document.toPlainText();
}

// Answers of one import: the backup chooser's first row and Load, then the password.
void chooseBackup(ModalDriver& driver, bool encrypted)
{
    driver.answerWith([](QWidget* dialog) {
        auto* view = dialog->findChild<QTreeView*>(QStringLiteral("listBackups"));
        view->setCurrentIndex(view->model()->index(0, 0));
        QTest::mousePress(dialog->findChild<QPushButton*>(QStringLiteral("btnLoad")), Qt::LeftButton);
    });
    if (encrypted) {
        driver.answerWith([](QWidget* dialog) {
            QTest::keyClicks(dialog->findChild<QLineEdit*>(QStringLiteral("txtPasscode")), workertest::kPassword);
            QTest::mousePress(dialog->findChild<QPushButton*>(QStringLiteral("btnOK")), Qt::LeftButton);
        });
    }
}

// A progress dialog runs on its own: nothing to press.
void letRun(ModalDriver& driver)
{
    driver.answerWith([](QWidget*) {});
}

// Menu > Import from iTunes into the proposed name: the backup chooser's first row, OK on the
// proposed name and the two progress dialogs, then, with BOX, the box that ends the command.
void importIntoProposedName(MainWindow& window, ModalDriver& driver, bool box)
{
    chooseBackup(driver, false);
    driver.answerButton(QStringLiteral("btnOK"));
    letRun(driver);
    letRun(driver);
    if (box)
        driver.answer(QMessageBox::Ok);
    window.findChild<QAction*>(QStringLiteral("miLoadItunesBackup"))->trigger();
    QVERIFY(driver.waitAnswered(60000));
    QVERIFY2(driver.failures().isEmpty(), qPrintable(driver.failures().join("; ")));
}

// Menu > Import from iTunes into NAME (the proposed name when empty), which the database chooser
// refuses: the backup chooser's first row, OK on the name, the box it brings, then Close. The names
// the database chooser offered go to *OFFERED when given.
void importRefusedAtTheChooser(MainWindow& window, ModalDriver& driver, const QString& name,
                               QStringList* offered = nullptr)
{
    chooseBackup(driver, false);
    driver.answerWith([offered, name](QWidget* dialog) {
        auto* names = dialog->findChild<QComboBox*>(QStringLiteral("cbLocalDbNames"));
        for (int i = 1; offered && i < names->count(); ++i)
            *offered << names->itemText(i);
        if (!name.isEmpty())
            names->setEditText(name);
        // Outside the driver's own call, so that it can answer the box OK brings.
        QTimer::singleShot(0, dialog, [dialog] {
            QTest::mousePress(dialog->findChild<QPushButton*>(QStringLiteral("btnOK")), Qt::LeftButton);
            QTest::mousePress(dialog->findChild<QPushButton*>(QStringLiteral("btnClose")), Qt::LeftButton);
        });
    });
    driver.answer(QMessageBox::Ok);
    window.findChild<QAction*>(QStringLiteral("miLoadItunesBackup"))->trigger();
    QVERIFY(driver.waitAnswered(60000));
    QVERIFY2(driver.failures().isEmpty(), qPrintable(driver.failures().join("; ")));
}

// The selected node's "Import from iTunes": the backup chooser's first row, the two progress
// dialogs and the box that ends the command.
void importIntoSelected(MainWindow& window, ModalDriver& driver, bool encrypted)
{
    chooseBackup(driver, encrypted);
    letRun(driver);
    letRun(driver);
    driver.answer(QMessageBox::Ok);
    nodeAction(window, QStringLiteral("Import from iTunes"))->trigger();
    QVERIFY(driver.waitAnswered(60000));
    QVERIFY2(driver.failures().isEmpty(), qPrintable(driver.failures().join("; ")));
}

// The names the tree lists under Local Databases, and those a new database chooser offers, sorted.
QStringList listedNames(MainWindow& window)
{
    QStringList names;
    for (auto* node : window.model()->rootLocalDb()->children)
        names << static_cast<_LocalDbItemNode*>(node)->folder.dirName();
    names.sort();
    return names;
}
QStringList offeredNames(MainWindow& window)
{
    LocalDbSelForm chooser(&window, QString());
    auto* names = chooser.findChild<QComboBox*>(QStringLiteral("cbLocalDbNames"));
    QStringList offered;
    for (int i = 1; i < names->count(); ++i)
        offered << names->itemText(i);
    offered.sort();
    return offered;
}

// Types NAME into the database chooser and presses OK.
void chooseName(ModalDriver& driver, const QString& name)
{
    driver.answerWith([name](QWidget* dialog) {
        dialog->findChild<QComboBox*>(QStringLiteral("cbLocalDbNames"))->setEditText(name);
        QTest::mousePress(dialog->findChild<QPushButton*>(QStringLiteral("btnOK")), Qt::LeftButton);
    });
}

// Shows the calls page of the virtual device "Lab phone" and returns its tool bar's "Backup Call
// history" button; null when any of them is missing.
QWidget* labPhoneBackupButton(MainWindow& window)
{
    AbsTreeItemModel::_ItemNode* device = nullptr;
    for (_IOSDeviceItemNode* node : window.model()->deviceNodes())
        if (node->device.deviceName == QLatin1String("Lab phone"))
            device = node;
    if (!device)
        return nullptr;
    select(window, device);
    settleWindow(window);
    for (auto* child : device->children)
        if (child->type == NODE_CALL_HISTORY)
            select(window, child);
    settleWindow(window);
    if (!qobject_cast<CallHistoryMainForm*>(window.currentPage()))
        return nullptr;
    for (QAction* action : window.toolBar()->actions())
        if (action->text() == QLatin1String("Backup Call history") && action->isVisible())
            return window.toolBar()->widgetForAction(action);
    return nullptr;
}

// COMMAND into the database NAME through the window, its boxes answered: "import" (Menu > Import
// from iTunes, the backup chooser's first row) or "page" (Backup Call history of Lab phone's calls
// page). Its progress dialogs are passed over: a quick worker's box may come before one was seen.
void runIntoName(MainWindow& window, ModalDriver& driver, const QString& command, const QString& name)
{
    driver.passOver(QStringLiteral("ProgressForm"));
    if (command == QLatin1String("import"))
        chooseBackup(driver, false);
    chooseName(driver, name);
    driver.answer(QMessageBox::Ok);
    if (command == QLatin1String("import")) {
        window.findChild<QAction*>(QStringLiteral("miLoadItunesBackup"))->trigger();
    } else {
        QWidget* button = labPhoneBackupButton(window);
        QVERIFY(button);
        QTest::mouseClick(button, Qt::LeftButton);
    }
    QVERIFY(driver.waitAnswered(60000));
    QVERIFY2(driver.failures().isEmpty(), qPrintable(driver.failures().join("; ")));
    // What the command reported to the window (queued, or held while its boxes showed) has reached
    // the tree.
    QCoreApplication::processEvents();
    QVERIFY(settleWindow(window));
}

} // namespace

class TestLocalDatabases : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_tmp;
    QString m_source;
    int m_serial = 0;
    QList<QUrl> m_opened;

    // FOLDER holds one whole import of the generated backup: each kind as the source holds it (the
    // messages and calls by the sqlite3 CLI), the last kind too, and every store sound.
    void verifyWholeImport(const QString& folder)
    {
        QCOMPARE(sqlite(messageDb(folder), QStringLiteral("select count(*) from message")),
                 sqlite(m_source + QStringLiteral("/HomeDomain/Library/SMS/sms.db"),
                        QStringLiteral("select count(*) from message where item_type <> 4")));
        const auto counts = cliCounts(folder);
        QCOMPARE(counts[_LocalDbItemNode::Contacts], 3);
        QCOMPARE(QString::number(counts[_LocalDbItemNode::Calls]), sourceCalls(m_source));
        QCOMPARE(QString::number(counts[_LocalDbItemNode::Bookmarks]),
                 sqlite(m_source + QStringLiteral("/HomeDomain/Library/Safari/Bookmarks.db"), bookmarksSql()));
        QVERIFY(counts[_LocalDbItemNode::Messages] > 0 && counts[_LocalDbItemNode::CalendarEvents] > 0 &&
                counts[_LocalDbItemNode::Notes] > 0 && counts[_LocalDbItemNode::Bookmarks] > 0);
        for (const QString& store : {messageDb(folder), folder + QStringLiteral("/contacts.db"),
                                     folder + QStringLiteral("/calendars.db"), folder + QStringLiteral("/calls.db"),
                                     folder + QStringLiteral("/notes.db"), folder + QStringLiteral("/bookmarks.db")})
            QCOMPARE(sqlite(store, QStringLiteral("pragma integrity_check")), QStringLiteral("ok"));
    }

    // A fresh backup root holding one backup of "Ann's iPhone"; returns the backup's folder.
    QString backupRoot(bool encrypted)
    {
        const QString root = m_tmp.filePath(QStringLiteral("root-%1").arg(++m_serial));
        qputenv("HC_BACKUP_ROOT", root.toUtf8());
        QString error;
        workertest::generateBackup(m_source, root + QStringLiteral("/ann"), encrypted, &error,
                                   {QStringLiteral("--name"), QStringLiteral("Ann's iPhone")});
        if (!error.isEmpty())
            qWarning("%s", qPrintable(error));
        return root + QStringLiteral("/ann");
    }

    // Menu > Import from iTunes into the proposed name NAME succeeds, and lists the database,
    // whole.
    void verifyImportSucceeds(MainWindow& window, const QString& name)
    {
        ModalDriver driver(60000);
        importIntoProposedName(window, driver, true);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(driver.seen().last().text, QStringLiteral("Successfully imported data from iTunes Backup."));
        QVERIFY(localDbNamed(window, name));
        verifyWholeImport(localDatabasesDir().absoluteFilePath(name));
    }

    // The virtual device "Lab phone" (its calls among its stores) in DEVICE, a folder of the data
    // folder's "virtual_ios".
    void makeLabPhone(const QString& device)
    {
        QProcess writer;
        writer.setProcessChannelMode(QProcess::MergedChannels);
        writer.start(testenv::python(),
                     {testenv::sourceDir() + QStringLiteral("/tools/sampledevice/virtualdevice.py"), device,
                      QStringLiteral("--name"), QStringLiteral("Lab phone"), QStringLiteral("--uid"),
                      QStringLiteral("virtual-lab"), QStringLiteral("--no-file-sys"), QStringLiteral("--no-memos")});
        QVERIFY2(writer.waitForFinished(120000) && writer.exitCode() == 0, writer.readAll().constData());
    }

    // The last box DRIVER saw says each of PARTS.
    static void verifySaid(const ModalDriver& driver, const QStringList& parts)
    {
        QVERIFY(!driver.seen().isEmpty());
        const QString said = renderedText(driver.seen().last().text);
        for (const QString& part : parts)
            QVERIFY2(said.contains(part), qPrintable(said));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        workertest::installEnglish();
        pages::registerCallPages();
        // Before any other thread: the full-disk case mounts in a namespace of this process.
        privateMounts();
        qunsetenv("HC_SIMULATED_DEVICES");
        qunsetenv("DORVANQUILL_WEB_HOST");
        m_source = m_tmp.filePath(QStringLiteral("source"));
        const QString error = makeSource(m_source);
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }

    void init()
    {
        m_opened.clear();
        setUrlOpener([this](const QUrl& url) {
            m_opened << url;
            return true;
        });
    }

    void cleanup()
    {
        setUrlOpener({});
        QVERIFY(removeDirRecursive(localDatabasesDir().absolutePath()));
    }

    void importThenImportAgain_data()
    {
        QTest::addColumn<bool>("encrypted");
        QTest::newRow("plain") << false;
        QTest::newRow("encrypted") << true;
    }

    void importThenImportAgain()
    {
        QFETCH(bool, encrypted);
        const QString backupDir = backupRoot(encrypted);
        MainWindow window;
        window.show();
        const qsizetype before = window.model()->rootLocalDb()->children.size();

        QString proposed;
        {
            ModalDriver driver(60000);
            chooseBackup(driver, encrypted);
            driver.answerWith([&proposed](QWidget* dialog) {
                proposed = dialog->findChild<QComboBox*>(QStringLiteral("cbLocalDbNames"))->currentText();
                QTest::mousePress(dialog->findChild<QPushButton*>(QStringLiteral("btnOK")), Qt::LeftButton);
            });
            letRun(driver);
            letRun(driver);
            driver.answer(QMessageBox::Ok);
            window.findChild<QAction*>(QStringLiteral("miLoadItunesBackup"))->trigger();
            QVERIFY(driver.waitAnswered(60000));
            QVERIFY2(driver.failures().isEmpty(), qPrintable(driver.failures().join("; ")));
            QCOMPARE(driver.seen().last().text, QStringLiteral("Successfully imported data from iTunes Backup."));
        }
        QCOMPARE(proposed, QStringLiteral("Ann's iPhone-backup"));
        _LocalDbItemNode* node = localDbNamed(window, proposed);
        QVERIFY(node);
        QCOMPARE(window.model()->rootLocalDb()->children.size(), before + 1);
        QCOMPARE(node->children.size(), 7);
        const QString folder = node->folder.absolutePath();
        const auto counts = cliCounts(folder);
        QCOMPARE(node->counts, counts);
        QVERIFY(counts[_LocalDbItemNode::Messages] > 0);
        QCOMPARE(counts[_LocalDbItemNode::Contacts], 3);
        QCOMPARE(QString::number(counts[_LocalDbItemNode::Calls]), sourceCalls(m_source));
        QVERIFY(counts[_LocalDbItemNode::Calls] > 0);
        QCOMPARE(sqlite(messageDb(folder), QStringLiteral("select count(*) from message")),
                 sqlite(m_source + QStringLiteral("/HomeDomain/Library/SMS/sms.db"),
                        QStringLiteral("select count(*) from message where item_type <> 4")));
        QCOMPARE(sqlite(messageDb(folder), QStringLiteral("pragma integrity_check")), QStringLiteral("ok"));
        QCOMPARE(sqlite(folder + QStringLiteral("/contacts.db"), QStringLiteral("pragma integrity_check")),
                 QStringLiteral("ok"));
        const QString cache = backupCacheRootDir().absoluteFilePath(BackupManifest(backupDir).cacheKey());
        QVERIFY(!QFileInfo::exists(cache));

        // Again, through the node's own action: the cache step runs, no row is added, the node
        // is updated in place.
        select(window, node);
        QCOMPARE(window.currentPage()->metaObject()->className(), "LocalDbDescForm");
        const QString rows = sqlite(messageDb(folder), QStringLiteral("select count(*) from message"));
        {
            ModalDriver driver(60000);
            importIntoSelected(window, driver, encrypted);
            if (QTest::currentTestFailed())
                return;
            QCOMPARE(driver.seen().size(), encrypted ? 5 : 4);
            QCOMPARE(driver.seen().at(encrypted ? 2 : 1).className, QStringLiteral("ProgressForm"));
        }
        QCOMPARE(localDbNamed(window, proposed), node);
        QCOMPARE(window.model()->rootLocalDb()->children.size(), before + 1);
        QCOMPARE(sqlite(messageDb(folder), QStringLiteral("select count(*) from message")), rows);
        QCOMPARE(node->counts, cliCounts(folder));
        QVERIFY(!QFileInfo::exists(cache));
    }

    // A backup that keeps its databases under names in another letter case, or lists no record for
    // the folders that hold them, imported through the window into a new database and then again
    // into that existing one: the success box each time, and every kind as the sqlite3 CLI counts
    // the backup's own files, each once.
    void importsWhereverTheBackupKeepsItsDatabases_data()
    {
        QTest::addColumn<QStringList>("renamed"); // "DOMAIN/PATH=NAME": the source's file takes NAME
        QTest::addColumn<QStringList>("leftOut"); // records the backup's file list does not hold
        QTest::newRow("message database stored as SMS.db")
            << QStringList{"HomeDomain/Library/SMS/sms.db=SMS.db"} << QStringList();
        QTest::newRow("no record for the message folder")
            << QStringList() << QStringList{"HomeDomain/Library/SMS", "MediaDomain/Library/SMS"};
        QTest::newRow("no record for the message folder, its database stored as SMS.db")
            << QStringList{"HomeDomain/Library/SMS/sms.db=SMS.db"}
            << QStringList{"HomeDomain/Library/SMS", "MediaDomain/Library/SMS"};
        QTest::newRow("every database in another letter case, no record for the address book folder")
            << QStringList{"HomeDomain/Library/SMS/sms.db=SMS.DB",
                           "HomeDomain/Library/AddressBook/AddressBook.sqlitedb=addressbook.SQLITEDB",
                           "HomeDomain/Library/AddressBook/AddressBookImages.sqlitedb=ADDRESSBOOKIMAGES.sqlitedb",
                           "HomeDomain/Library/Calendar/Calendar.sqlitedb=calendar.SQLITEDB",
                           "HomeDomain/Library/CallHistoryDB/CallHistory.storedata=callhistory.STOREDATA",
                           "WirelessDomain/Library/CallHistory/call_history.db=Call_History.DB",
                           "HomeDomain/Library/Safari/Bookmarks.db=BOOKMARKS.DB"}
            << QStringList{"HomeDomain/Library/AddressBook"};
    }

    void importsWhereverTheBackupKeepsItsDatabases()
    {
        QFETCH(QStringList, renamed);
        QFETCH(QStringList, leftOut);
        const QString source = m_tmp.filePath(QStringLiteral("source-%1").arg(++m_serial));
        QCOMPARE(QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), m_source, source}), 0);
        // Each kind's database as the backup lists it ("DOMAIN/PATH"), in cliCounts' order.
        QStringList databases{"HomeDomain/Library/SMS/sms.db",
                              "HomeDomain/Library/AddressBook/AddressBook.sqlitedb",
                              "HomeDomain/Library/Calendar/Calendar.sqlitedb",
                              "HomeDomain/Library/Notes/Notes.SQLITE",
                              "HomeDomain/Library/Safari/Bookmarks.db",
                              "HomeDomain/Library/CallHistoryDB/CallHistory.storedata"};
        for (const QString& rename : renamed) {
            const QString from = rename.section(QLatin1Char('='), 0, 0);
            const QString to =
                from.section(QLatin1Char('/'), 0, -2) + QLatin1Char('/') + rename.section(QLatin1Char('='), 1);
            QVERIFY(QFile::rename(source + QLatin1Char('/') + from, source + QLatin1Char('/') + to));
            databases.replaceInStrings(
                QRegularExpression(QLatin1Char('^') + QRegularExpression::escape(from) + QLatin1Char('$')), to);
        }
        const QString root = m_tmp.filePath(QStringLiteral("root-%1").arg(++m_serial));
        qputenv("HC_BACKUP_ROOT", root.toUtf8());
        QStringList options{QStringLiteral("--name"), QStringLiteral("Ann's iPhone")};
        for (const QString& record : leftOut)
            options << QStringLiteral("--leave-out") << record;
        QString error;
        workertest::generateBackup(source, root + QStringLiteral("/ann"), false, &error, options);
        QVERIFY2(error.isEmpty(), qPrintable(error));

        // The oracle: the backup's own stored files, each named by the file id of its record.
        const auto stored = [&root](const QString& record) {
            const QString id =
                record.section(QLatin1Char('/'), 0, 0) + QLatin1Char('-') + record.section(QLatin1Char('/'), 1);
            return root + QStringLiteral("/ann/") +
                   QString::fromLatin1(QCryptographicHash::hash(id.toUtf8(), QCryptographicHash::Sha1).toHex());
        };
        const QStringList expected{
            sqlite(stored(databases.at(0)), QStringLiteral("select count(*) from message where item_type <> 4")),
            sqlite(stored(databases.at(1)), QStringLiteral("select count(*) from ABPerson")),
            sqlite(stored(databases.at(2)), calendarEventsSql()),
            sqlite(stored(databases.at(3)), notesSql()),
            sqlite(stored(databases.at(4)), bookmarksSql()),
            sqlite(stored(databases.at(5)), QStringLiteral("select count(*) from ZCALLRECORD"))};
        for (const QString& count : expected)
            QVERIFY2(count.toInt() > 0, qPrintable(expected.join(QLatin1Char(' '))));

        const QString name = QStringLiteral("Ann's iPhone-backup");
        MainWindow window;
        window.show();
        for (const bool existing : {false, true}) {
            {
                ModalDriver driver(60000);
                if (existing)
                    importIntoSelected(window, driver, false);
                else
                    importIntoProposedName(window, driver, true);
                if (QTest::currentTestFailed())
                    return;
                QCOMPARE(driver.seen().last().icon, QMessageBox::Information);
                QCOMPARE(driver.seen().last().text, QStringLiteral("Successfully imported data from iTunes Backup."));
            }
            _LocalDbItemNode* node = localDbNamed(window, name);
            QVERIFY(node);
            const QString folder = node->folder.absolutePath();
            const auto counts = cliCounts(folder);
            QCOMPARE(node->counts, counts);
            const QStringList imported{sqlite(messageDb(folder), QStringLiteral("select count(*) from message")),
                                       QString::number(counts[_LocalDbItemNode::Contacts]),
                                       QString::number(counts[_LocalDbItemNode::CalendarEvents]),
                                       QString::number(counts[_LocalDbItemNode::Notes]),
                                       QString::number(counts[_LocalDbItemNode::Bookmarks]),
                                       QString::number(counts[_LocalDbItemNode::Calls])};
            QCOMPARE(imported, expected);
            QVERIFY(counts[_LocalDbItemNode::Messages] > 0);
            QCOMPARE(sqlite(messageDb(folder), QStringLiteral("pragma integrity_check")), QStringLiteral("ok"));
            // The attachments the messages name came along, as the backup stores them.
            const QStringList attachments =
                sqlite(stored(databases.at(0)), QStringLiteral("select filename from attachment order by 1"))
                    .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            QVERIFY(!attachments.isEmpty());
            for (QString attachment : attachments) {
                attachment.remove(0, 2); // "~/"
                QFile copy(folder + QStringLiteral("/file-relay/var/mobile/") + attachment);
                QFile original(stored(QStringLiteral("MediaDomain/") + attachment));
                QVERIFY2(copy.open(QIODevice::ReadOnly), qPrintable(copy.fileName()));
                QVERIFY2(original.open(QIODevice::ReadOnly), qPrintable(original.fileName()));
                QCOMPARE(copy.readAll(), original.readAll());
            }
            select(window, node);
        }
    }

    void cancelInCacheStepLeavesNothing()
    {
        const QString backupDir = backupRoot(false);
        OpenGate gate(backupDir + QLatin1Char('/') +
                      QString::fromLatin1(
                          QCryptographicHash::hash("HomeDomain-Library/SMS/sms.db", QCryptographicHash::Sha1).toHex()));
        MainWindow window;
        window.show();
        const qsizetype before = window.model()->rootLocalDb()->children.size();
        ModalDriver driver(60000);
        chooseBackup(driver, false);
        driver.answerWith([](QWidget* dialog) {
            QTest::mousePress(dialog->findChild<QPushButton*>(QStringLiteral("btnOK")), Qt::LeftButton);
        });
        driver.answerWith([&gate](QWidget* dialog) {
            auto* progress = qobject_cast<ProgressForm*>(dialog);
            gate.feed([progress] { workertest::cancelFrom(progress); });
        });
        window.findChild<QAction*>(QStringLiteral("miLoadItunesBackup"))->trigger();
        QVERIFY(driver.waitAnswered(60000));
        QVERIFY2(driver.failures().isEmpty(), qPrintable(driver.failures().join("; ")));
        QVERIFY(gate.readerCame());
        QCOMPARE(driver.seen().size(), 3);
        QCOMPARE(window.model()->rootLocalDb()->children.size(), before);
        QVERIFY(!QFileInfo::exists(localDatabasesDir().absoluteFilePath(QStringLiteral("Ann's iPhone-backup"))));
    }

    // A cancel at any step of an import: a database the command made is gone whole (not in the
    // tree, not on disk, not after the window starts again); one that was there keeps the kinds
    // its finished steps stored.
    void cancelAtEachStep_data()
    {
        QTest::addColumn<int>("step");
        QTest::addColumn<bool>("existing");
        const QList<QPair<const char*, ImportItunesBackupThread::Step>> steps{
            {"copying files", ImportItunesBackupThread::Files}, {"messages", ImportItunesBackupThread::Messages},
            {"contacts", ImportItunesBackupThread::Contacts},   {"calendars", ImportItunesBackupThread::Calendars},
            {"calls", ImportItunesBackupThread::Calls},         {"notes", ImportItunesBackupThread::Notes},
            {"bookmarks", ImportItunesBackupThread::Bookmarks}};
        for (const auto& step : steps)
            QTest::newRow(QByteArray("new name, ") + step.first) << int(step.second) << false;
        QTest::newRow("existing name, calls") << int(ImportItunesBackupThread::Calls) << true;
    }

    void cancelAtEachStep()
    {
        QFETCH(int, step);
        QFETCH(bool, existing);
        backupRoot(false);
        const QString name = QStringLiteral("Ann's iPhone-backup");
        const QString folder = localDatabasesDir().absoluteFilePath(name);
        if (existing)
            QVERIFY(QDir().mkpath(folder));
        // Cancel pressed in the window as the run reaches the step's first item (the bookmarks
        // step counts its items by the bookmarks of each top-level entry).
        auto reached = std::make_shared<std::atomic<bool>>(false);
        ImportItunesBackupThread::beforeItem = [step, reached](ImportItunesBackupThread::Step at, qint64) {
            if (int(at) != step || reached->exchange(true))
                return;
            QMetaObject::invokeMethod(
                qApp,
                [] {
                    if (auto* progress = qobject_cast<ProgressForm*>(QApplication::activeModalWidget()))
                        progress->cancel();
                },
                Qt::BlockingQueuedConnection);
        };
        auto reset = qScopeGuard([] { ImportItunesBackupThread::beforeItem = nullptr; });
        {
            MainWindow window;
            window.show();
            const qsizetype before = window.model()->rootLocalDb()->children.size();
            ModalDriver driver(60000);
            importIntoProposedName(window, driver, false);
            if (QTest::currentTestFailed())
                return;
            QCOMPARE(driver.seen().size(), 4);
            QCOMPARE(driver.seen().last().className, QStringLiteral("ProgressForm"));
            _LocalDbItemNode* node = localDbNamed(window, name);
            if (!existing) {
                QCOMPARE(window.model()->rootLocalDb()->children.size(), before);
                QVERIFY(!node);
                QVERIFY(!QFileInfo::exists(folder) && !QFileInfo(folder).isSymLink());
            } else {
                QVERIFY(node);
                QCOMPARE(node->counts, cliCounts(folder));
                QVERIFY(node->counts[_LocalDbItemNode::Messages] > 0);
                QVERIFY(node->counts[_LocalDbItemNode::Contacts] > 0);
                QCOMPARE(node->counts[_LocalDbItemNode::Calls], 0);
            }
        }
        MainWindow again;
        QCOMPARE(localDbNamed(again, name) != nullptr, existing);
    }

    // A copy removed from outside before its step reads it (the cache cleared, the data folder
    // deleted): the error box names what was not imported, and the database the command made is
    // neither listed nor left, now or when the window starts again.
    void missingCopyEndsImport()
    {
        backupRoot(false);
        const QString name = QStringLiteral("Ann's iPhone-backup");
        const QString copyName = QString::fromLatin1(
            QCryptographicHash::hash("HomeDomain-Library/AddressBook/AddressBook.sqlitedb", QCryptographicHash::Sha1)
                .toHex());
        auto removed = std::make_shared<std::atomic<bool>>(false);
        ImportItunesBackupThread::beforeItem = [removed, copyName](ImportItunesBackupThread::Step at, qint64 item) {
            if (at != ImportItunesBackupThread::Contacts || item != 0)
                return;
            const QDir root = backupCacheRootDir();
            for (const QString& run : root.entryList({QStringLiteral("*.run-*")}, QDir::Dirs))
                removed->store(QFile::remove(root.absoluteFilePath(run) + QLatin1Char('/') + copyName));
        };
        auto reset = qScopeGuard([] { ImportItunesBackupThread::beforeItem = nullptr; });
        {
            MainWindow window;
            window.show();
            const qsizetype before = window.model()->rootLocalDb()->children.size();
            ModalDriver driver(60000);
            importIntoProposedName(window, driver, true);
            if (QTest::currentTestFailed())
                return;
            QVERIFY(removed->load());
            QCOMPARE(driver.seen().last().icon, QMessageBox::Critical);
            QVERIFY2(driver.seen().last().text.contains(
                         QLatin1String("Cannot import the contacts of the backup: the copy of "
                                       "HomeDomain/Library/AddressBook/AddressBook.sqlitedb was removed")),
                     qPrintable(driver.seen().last().text));
            QCOMPARE(window.model()->rootLocalDb()->children.size(), before);
            QVERIFY(!localDbNamed(window, name));
            QVERIFY(!QFileInfo::exists(localDatabasesDir().absoluteFilePath(name)));
            QCOMPARE(backupCacheRootDir().entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                     QStringList());
        }
        MainWindow again;
        QVERIFY(!localDbNamed(again, name));
    }

    // The program killed in each step of an import through the window. A database the import
    // made is removed whole by the next start, which lists no half of it; one that existed keeps
    // the kinds imported before the step the kill stopped, each whole, and lists them as they
    // are. The killed run's own cache folder is swept by the next import.
    void killedImport_data()
    {
        using Import = ImportItunesBackupThread;
        QTest::addColumn<QString>("into"); // empty: a new database
        QTest::addColumn<int>("step");
        const QString mine = QStringLiteral("Mine");
        QTest::newRow("new: copying the backup's files") << QString() << int(Import::Files);
        QTest::newRow("new: messages") << QString() << int(Import::Messages);
        QTest::newRow("new: contacts") << QString() << int(Import::Contacts);
        QTest::newRow("new: calendars") << QString() << int(Import::Calendars);
        QTest::newRow("new: call history") << QString() << int(Import::Calls);
        QTest::newRow("new: notes") << QString() << int(Import::Notes);
        QTest::newRow("new: bookmarks, then an import again") << QString() << int(Import::Bookmarks);
        QTest::newRow("existing: contacts") << mine << int(Import::Contacts);
        QTest::newRow("existing: bookmarks") << mine << int(Import::Bookmarks);
    }
    void killedImport()
    {
        QFETCH(QString, into);
        QFETCH(int, step);
        backupRoot(false);
        const QString name = into.isEmpty() ? QStringLiteral("Ann's iPhone-backup") : into;
        const QString folder = localDatabasesDir().absoluteFilePath(name);
        if (!into.isEmpty())
            QVERIFY(QDir().mkpath(folder));

        QString why;
        QVERIFY2(killedchild::run({QStringLiteral("import"), into, QString::number(step)}, &why), qPrintable(why));
        // The run order of the steps and each one's count in the node's order.
        const QList<QPair<int, int>> order{{ImportItunesBackupThread::Messages, _LocalDbItemNode::Messages},
                                           {ImportItunesBackupThread::Contacts, _LocalDbItemNode::Contacts},
                                           {ImportItunesBackupThread::Calendars, _LocalDbItemNode::CalendarEvents},
                                           {ImportItunesBackupThread::Calls, _LocalDbItemNode::Calls},
                                           {ImportItunesBackupThread::Notes, _LocalDbItemNode::Notes},
                                           {ImportItunesBackupThread::Bookmarks, _LocalDbItemNode::Bookmarks}};
        const auto left = cliCounts(folder);
        bool before = step != ImportItunesBackupThread::Files;
        for (const auto& [kind, count] : order) {
            before = before && kind != step;
            QVERIFY2(before == (left[count] > 0), qPrintable(QStringLiteral("kind %1: %2").arg(kind).arg(left[count])));
        }
        QVERIFY(!backupCacheRootDir().entryList({QStringLiteral("*.run-*")}, QDir::Dirs).isEmpty());

        // The removal is logged by the database's name.
        if (into.isEmpty())
            QTest::ignoreMessage(QtWarningMsg, removedLine(name));
        MainWindow again;
        again.show();
        _LocalDbItemNode* node = localDbNamed(again, name);
        if (into.isEmpty()) {
            QVERIFY(!node);
            QVERIFY(!QFileInfo::exists(folder) && !QFileInfo(folder).isSymLink());
        } else {
            QVERIFY(node);
            select(again, node);
            QCOMPARE(node->counts, left);
            QCOMPARE(cliCounts(folder), left);
            for (const char* store : {"contacts.db", "calendars.db", "calls.db", "notes.db", "bookmarks.db"})
                if (QFileInfo::exists(folder + QLatin1Char('/') + QLatin1String(store)))
                    QCOMPARE(sqlite(folder + QLatin1Char('/') + QLatin1String(store),
                                    QStringLiteral("pragma integrity_check")),
                             QStringLiteral("ok"));
        }
        QCOMPARE(localDatabasesDir().entryList({QStringLiteral(".new-*")}, QDir::AllEntries | QDir::Hidden),
                 QStringList());
        if (step != ImportItunesBackupThread::Bookmarks || !into.isEmpty())
            return;
        verifyImportSucceeds(again, name);
        QCOMPARE(backupCacheRootDir().entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    }

    // A new database another running copy of the program is still filling (its mark held) is
    // neither removed nor listed by a start meanwhile.
    void databaseAnotherCopyFillsStays()
    {
        const QString name = QStringLiteral("Busy");
        const QString folder = localDatabasesDir().absoluteFilePath(name);
        QVERIFY(QDir().mkpath(folder));
        QFile store(folder + QStringLiteral("/contacts.db"));
        QVERIFY(store.open(QIODevice::WriteOnly));
        store.close();
        QFile unfinished(folder + QLatin1Char('/') + QLatin1String(localdbfolders::kUnfinishedName));
        QVERIFY(unfinished.open(QIODevice::WriteOnly));
        unfinished.close();
        FileLock mark(localDatabasesDir().absoluteFilePath(
            QStringLiteral(".new-%1.lock")
                .arg(QString::fromLatin1(QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha1).toHex()))));
        QVERIFY(mark.lock() && mark.append(name.toUtf8()));
        {
            MainWindow window;
            QVERIFY(!localDbNamed(window, name));
            QVERIFY(QFileInfo::exists(store.fileName()));
        }
        // Once that copy has ended without finishing, the next start removes it.
        mark.unlock();
        MainWindow window;
        QVERIFY(!localDbNamed(window, name));
        QVERIFY(!QFileInfo::exists(folder));
    }

    // The import's success box waiting, or answered, and the program ended right there (no code
    // behind the box runs): the next start lists the database whole, as the box said.
    // An import into a new database killed, its mark then given a second name (a snapshot made
    // with hard links), given to another user, or removed: the next start lists no half of it and
    // the chooser offers none, the two agreeing. A mark the chooser cannot use is refused, saying
    // what to do; done, the import of that name succeeds.
    void killedImportWhateverBecameOfItsMark_data()
    {
        QTest::addColumn<QString>("mark");
        QTest::newRow("second name") << "second name";
        QTest::newRow("another owner") << "another owner";
        QTest::newRow("removed") << "removed";
    }
    void killedImportWhateverBecameOfItsMark()
    {
        QFETCH(QString, mark);
        if (mark == QLatin1String("another owner") && ::geteuid() != 0)
            QSKIP("only root can give the mark to another user");
        backupRoot(false);
        const QString name = QStringLiteral("Ann's iPhone-backup");
        const QString folder = localDatabasesDir().absoluteFilePath(name);
        const QString markPath = localDatabasesDir().absoluteFilePath(localdbnames::lockFileName("new", name));
        QString why;
        QVERIFY2(killedchild::run(
                     {QStringLiteral("import"), QString(), QString::number(ImportItunesBackupThread::Calendars)}, &why),
                 qPrintable(why));
        QVERIFY(QFileInfo::exists(markPath));
        QVERIFY(!localdbfolders::isWhole(folder));
        const QString snapshot = m_tmp.filePath(QStringLiteral("snapshot-%1").arg(++m_serial));
        if (mark == QLatin1String("second name"))
            QCOMPARE(QProcess::execute(QStringLiteral("cp"),
                                       {QStringLiteral("-al"), localDatabasesDir().absolutePath(), snapshot}),
                     0);
        else if (mark == QLatin1String("another owner"))
            QCOMPARE(::chown(QFile::encodeName(markPath).constData(), 65534, 65534), 0);
        else
            QVERIFY(QFile::remove(markPath));
        const bool refused = mark != QLatin1String("removed");
        if (!refused)
            QTest::ignoreMessage(QtWarningMsg, removedLine(name));

        MainWindow window;
        window.show();
        QVERIFY(!localDbNamed(window, name));
        QCOMPARE(QFileInfo::exists(folder), refused);
        QStringList listed;
        for (auto* node : window.model()->rootLocalDb()->children)
            listed << static_cast<_LocalDbItemNode*>(node)->folder.dirName();
        QStringList offered;
        {
            LocalDbSelForm chooser(&window, QString());
            auto* names = chooser.findChild<QComboBox*>(QStringLiteral("cbLocalDbNames"));
            for (int i = 1; i < names->count(); ++i)
                offered << names->itemText(i);
        }
        listed.sort();
        offered.sort();
        QCOMPARE(offered, listed);
        if (refused) {
            ModalDriver driver(60000);
            importRefusedAtTheChooser(window, driver, QString());
            if (QTest::currentTestFailed())
                return;
            verifySaid(
                driver,
                {QDir::toNativeSeparators(markPath) + QStringLiteral(" is this program's mark of it as being made"),
                 QStringLiteral("If no other copy of this program is running, remove that file and try again")});
            QVERIFY(QFile::remove(markPath));
            QTest::ignoreMessage(QtWarningMsg, removedLine(name));
        }
        verifyImportSucceeds(window, name);
        if (mark == QLatin1String("second name"))
            QVERIFY(QFileInfo::exists(snapshot + QLatin1Char('/') + name + QLatin1Char('/') +
                                      QLatin1String(localdbfolders::kUnfinishedName)));
    }

    // An import into a new database killed where the file system keeps no locks: the next start
    // lists no half of it, and it cannot tell whether a running copy still makes it, so the chooser
    // refuses the name, saying to remove the mark. Done, the next start removes the half database
    // and the import of that name succeeds.
    void killedImportWithoutLocks()
    {
        backupRoot(false);
        FileLock::setLocksUnsupportedForTests(true);
        const auto locks = qScopeGuard([] { FileLock::setLocksUnsupportedForTests(false); });
        const QString name = QStringLiteral("Ann's iPhone-backup");
        const QString folder = localDatabasesDir().absoluteFilePath(name);
        const QString markPath = localDatabasesDir().absoluteFilePath(localdbnames::lockFileName("new", name));
        QString why;
        QVERIFY2(killedchild::run({QStringLiteral("import"), QString(),
                                   QString::number(ImportItunesBackupThread::Calendars), QStringLiteral("no locks")},
                                  &why),
                 qPrintable(why));
        {
            QTest::ignoreMessage(QtWarningMsg,
                                 QRegularExpression(QStringLiteral("^The local database \"%1\" is unfinished and not "
                                                                   "listed: .* If no other copy is running, remove "
                                                                   "that file")
                                                        .arg(QRegularExpression::escape(name))));
            MainWindow window;
            window.show();
            QVERIFY(!localDbNamed(window, name));
            QVERIFY(QFileInfo::exists(folder));
            ModalDriver driver(60000);
            importRefusedAtTheChooser(window, driver, QString());
            if (QTest::currentTestFailed())
                return;
            verifySaid(driver, {QDir::toNativeSeparators(markPath), QStringLiteral("keeps no locks"),
                                QStringLiteral("remove that file and try again")});
        }
        QVERIFY(QFile::remove(markPath));
        QTest::ignoreMessage(QtWarningMsg, removedLine(name));
        MainWindow again;
        again.show();
        QVERIFY(!localDbNamed(again, name));
        QVERIFY(!QFileInfo::exists(folder));
        verifyImportSucceeds(again, name);
    }

    // A backup holding part of a write into it that this user cannot finish (its list of renames
    // sealed with another key, as another user's or another computer's program seals it): the
    // import says so and what to do, and offers to put the backup back as it was before that write.
    // Answered No, no step of the import runs and no database is made; with the key that wrote it,
    // the next import finishes the write and imports the new messages. Answered Yes, the backup
    // is put back, whole, and imported as it was.
    void partlyWrittenBackupIsRefused_data()
    {
        QTest::addColumn<bool>("putBack");
        QTest::newRow("No, then the writer's key back") << false;
        QTest::newRow("Yes: put back as it was") << true;
    }
    void partlyWrittenBackupIsRefused()
    {
        QFETCH(bool, putBack);
        const QString backup = backupRoot(false);
        const QString stored =
            backup + QLatin1Char('/') + mbdbFileId(QStringLiteral("HomeDomain"), QStringLiteral("Library/SMS/sms.db"));
        const QString newDb = m_tmp.filePath(QStringLiteral("new-sms-%1.db").arg(++m_serial));
        QVERIFY(QFile::copy(stored, newDb));
        const QString oldStamp = sqlite(stored, QStringLiteral("pragma user_version"));
        // The new database is told from the old one by its stamp.
        QCOMPARE(QProcess::execute(QStringLiteral("sqlite3"), {newDb, QStringLiteral("pragma user_version = 77")}), 0);
        int applied = 0;
        BackupFilePlacer::beforeStep = [&applied](BackupFilePlacer::Step step, const QString&) {
            if (step == BackupFilePlacer::Step::Apply && ++applied == 2)
                throw std::runtime_error("cut off");
        };
        {
            BackupFilePlacer placer{QDir(backup)};
            placer.replaceFile(newDb, QStringLiteral("HomeDomain"), QStringLiteral("Library/SMS/sms.db"));
            placer.addFile(newDb, QStringLiteral("MediaDomain"), QStringLiteral("Library/SMS/Attachments/zz/cut.db"));
            QVERIFY_THROWS_EXCEPTION(std::runtime_error, placer.commit());
        }
        BackupFilePlacer::beforeStep = nullptr;
        QCOMPARE(sqlite(stored, QStringLiteral("pragma user_version")), QStringLiteral("77"));
        QFile key(programkey::keyPath());
        QVERIFY(key.open(QIODevice::ReadOnly));
        const QByteArray writersKey = key.readAll();
        key.close();
        QVERIFY(key.open(QIODevice::WriteOnly) && key.write(QByteArray(32, 'k')) == 32);
        key.close();
        const QString name = QStringLiteral("Ann's iPhone-backup");

        MainWindow window;
        window.show();
        {
            ModalDriver driver(60000);
            chooseBackup(driver, false);
            if (putBack) {
                driver.answer(QMessageBox::Yes);
                driver.answerButton(QStringLiteral("btnOK"));
                letRun(driver);
                letRun(driver);
                driver.answer(QMessageBox::Ok);
            } else {
                driver.answer(QMessageBox::No);
            }
            window.findChild<QAction*>(QStringLiteral("miLoadItunesBackup"))->trigger();
            QVERIFY(driver.waitAnswered(60000));
            QVERIFY2(driver.failures().isEmpty(), qPrintable(driver.failures().join("; ")));
            // The chooser, then the box that asks.
            QVERIFY(driver.seen().size() >= 2);
            const ModalDriver::Seen asked = driver.seen().at(1);
            QCOMPARE(asked.icon, QMessageBox::Question);
            for (const QString& part :
                 {QStringLiteral("cannot be read as a whole backup"),
                  QStringLiteral("open the backup with this program as that user, on that computer: that finishes "
                                 "the write"),
                  QStringLiteral("Put the backup back as it was before that write now?")})
                QVERIFY2(asked.shownText.contains(part), qPrintable(asked.shownText));
            if (!putBack)
                QCOMPARE(driver.seen().size(), 2);
            else
                QCOMPARE(driver.seen().last().text, QStringLiteral("Successfully imported data from iTunes Backup."));
        }
        if (putBack) {
            QCOMPARE(sqlite(stored, QStringLiteral("pragma user_version")), oldStamp);
            QVERIFY(localDbNamed(window, name));
            verifyWholeImport(localDatabasesDir().absoluteFilePath(name));
        } else {
            QVERIFY(!localDbNamed(window, name));
            QVERIFY(!QFileInfo::exists(localDatabasesDir().absoluteFilePath(name)));
            QVERIFY(key.open(QIODevice::WriteOnly) && key.write(writersKey) == 32);
            key.close();
            verifyImportSucceeds(window, name);
            QCOMPARE(sqlite(stored, QStringLiteral("pragma user_version")), QStringLiteral("77"));
        }
        QCOMPARE(QDir(backup).entryList({QStringLiteral("*.new"), QStringLiteral("Manifest.mbdb.*")},
                                        QDir::Files | QDir::Hidden),
                 QStringList());
        QVERIFY(key.open(QIODevice::WriteOnly) && key.write(writersKey) == 32);
        key.close();
    }

    void endedBehindTheSuccessBox_data()
    {
        QTest::addColumn<bool>("answered");
        QTest::addColumn<int>("signal");
        QTest::newRow("box waiting, SIGKILL") << false << SIGKILL;
        QTest::newRow("box waiting, SIGTERM") << false << SIGTERM;
        QTest::newRow("box answered, SIGKILL") << true << SIGKILL;
        QTest::newRow("box answered, SIGTERM") << true << SIGTERM;
    }
    void endedBehindTheSuccessBox()
    {
        QFETCH(bool, answered);
        QFETCH(int, signal);
        backupRoot(false);
        const QString name = QStringLiteral("Ann's iPhone-backup");
        const QString folder = localDatabasesDir().absoluteFilePath(name);
        QString why;
        QVERIFY2(killedchild::run({QStringLiteral("box"), answered ? QStringLiteral("answered") : QString(),
                                   QString::number(signal)},
                                  &why, 120000, signal),
                 qPrintable(why));

        MainWindow again;
        again.show();
        _LocalDbItemNode* node = localDbNamed(again, name);
        QVERIFY(node);
        select(again, node);
        QCOMPARE(node->counts, cliCounts(folder));
        verifyWholeImport(folder);
        QCOMPARE(localDatabasesDir().entryList({QStringLiteral(".new-*")}, QDir::AllEntries | QDir::Hidden),
                 QStringList());
    }

    // A page's backup into a new database (the calls of a virtual device) with the program killed
    // as the chooser accepts the name, as the backup's dialog shows (before its report), and right
    // behind its success box: only the last is listed at the next start, whole.
    void killedPageBackup_data()
    {
        QTest::addColumn<QString>("moment");
        QTest::addColumn<bool>("listed");
        QTest::newRow("as the chooser accepts") << QStringLiteral("chooser") << false;
        QTest::newRow("as the backup starts") << QStringLiteral("start") << false;
        QTest::newRow("behind the success box") << QStringLiteral("box") << true;
    }
    void killedPageBackup()
    {
        QFETCH(QString, moment);
        QFETCH(bool, listed);
        const QString device = dataDir().absoluteFilePath(QStringLiteral("virtual_ios/lab"));
        const auto removeDevice = qScopeGuard([&device] { removeDirRecursive(device); });
        makeLabPhone(device);
        if (QTest::currentTestFailed())
            return;
        const QString folder = localDatabasesDir().absoluteFilePath(kPageCopy);
        QString why;
        QVERIFY2(killedchild::run({QStringLiteral("page"), moment}, &why), qPrintable(why));
        QVERIFY(QFileInfo::exists(folder));

        if (!listed)
            QTest::ignoreMessage(QtWarningMsg, removedLine(kPageCopy));
        MainWindow again;
        again.show();
        _LocalDbItemNode* node = localDbNamed(again, kPageCopy);
        QCOMPARE(node != nullptr, listed);
        QCOMPARE(QFileInfo::exists(folder), listed);
        if (!listed)
            return;
        select(again, node);
        QCOMPARE(node->counts, cliCounts(folder));
        QCOMPARE(QString::number(node->counts[_LocalDbItemNode::Calls]),
                 sqlite(device + QStringLiteral("/calls.db"), QStringLiteral("select count(*) from call")));
        QVERIFY(node->counts[_LocalDbItemNode::Calls] > 0);
    }

    // A new database whose unfinished mark cannot be removed when its command succeeds (once, as on
    // a flaky share, or every time, as on a file system gone read-only): an import, and a page's
    // backup into a new name. The command reports no success but its error, with the reason; the
    // tree lists nothing the chooser does not offer, and what stayed is removed by the next start.
    // Done again, the command succeeds, and the database it reported made is listed and offered by
    // every later start and taken, not removed, by a command naming it.
    void newDatabaseNotMadeWholeIsNoSuccess_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<int>("failures"); // removals of the mark that fail; -1: every one
        QTest::newRow("import, fails once") << "import" << 1;
        QTest::newRow("import, fails every time") << "import" << -1;
        QTest::newRow("page backup, fails once") << "page" << 1;
        QTest::newRow("page backup, fails every time") << "page" << -1;
    }
    void newDatabaseNotMadeWholeIsNoSuccess()
    {
        QFETCH(QString, command);
        QFETCH(int, failures);
        const bool import = command == QLatin1String("import");
        const QString name = import ? QStringLiteral("killed") : QStringLiteral("pb");
        const QString folder = localDatabasesDir().absoluteFilePath(name);
        const QString device = dataDir().absoluteFilePath(QStringLiteral("virtual_ios/lab"));
        const auto removeDevice = qScopeGuard([&device] { removeDirRecursive(device); });
        if (import)
            backupRoot(false);
        else
            makeLabPhone(device);
        if (QTest::currentTestFailed())
            return;
        const QString success = import ? QStringLiteral("Successfully imported data from iTunes Backup.")
                                       : QStringLiteral("Successfully backup");
        const auto failing = qScopeGuard([] { localdbfolders::failMarkRemovalsForTests(0, 0); });
        localdbfolders::failMarkRemovalsForTests(failures, EROFS);
        {
            MainWindow window;
            window.show();
            ModalDriver driver(60000);
            runIntoName(window, driver, command, name);
            if (QTest::currentTestFailed())
                return;
            for (const ModalDriver::Seen& seen : driver.seen())
                QVERIFY2(!seen.text.contains(success), qPrintable(seen.text));
            QCOMPARE(driver.seen().last().icon, QMessageBox::Critical);
            verifySaid(driver, {QStringLiteral("The new local database %1 is not kept").arg(name),
                                QDir::toNativeSeparators(folder + QLatin1Char('/') +
                                                         QLatin1String(localdbfolders::kUnfinishedName)) +
                                    QStringLiteral(" cannot be removed: ") + qt_error_string(EROFS)});
            QVERIFY(!localDbNamed(window, name));
            QCOMPARE(offeredNames(window), listedNames(window));
            // Removed by the command, unless its removal fails too: then it stays unfinished.
            QCOMPARE(pathTaken(folder), failures < 0);
            QVERIFY(!localdbfolders::isWhole(folder) || !pathTaken(folder));
        }
        localdbfolders::failMarkRemovalsForTests(0, 0);
        if (failures < 0)
            QTest::ignoreMessage(QtWarningMsg, removedLine(name));
        MainWindow again;
        again.show();
        QVERIFY(!localDbNamed(again, name));
        QVERIFY(!pathTaken(folder));
        QCOMPARE(offeredNames(again), listedNames(again));
        {
            ModalDriver driver(60000);
            runIntoName(again, driver, command, name);
            if (QTest::currentTestFailed())
                return;
            QCOMPARE(driver.seen().last().icon, QMessageBox::Information);
            QVERIFY2(driver.seen().last().text.contains(success), qPrintable(driver.seen().last().text));
        }
        QVERIFY(localDbNamed(again, name));
        QVERIFY(offeredNames(again).contains(name));
        const auto made = cliCounts(folder);

        // No later start or command naming it removes it.
        MainWindow third;
        third.show();
        QVERIFY(localDbNamed(third, name));
        QCOMPARE(offeredNames(third), listedNames(third));
        {
            ModalDriver driver(60000);
            runIntoName(third, driver, command, name);
            if (QTest::currentTestFailed())
                return;
            QCOMPARE(driver.seen().last().icon, QMessageBox::Information);
        }
        _LocalDbItemNode* node = localDbNamed(third, name);
        QVERIFY(node);
        select(third, node);
        QCOMPARE(node->counts, cliCounts(folder));
        if (import)
            verifyWholeImport(folder);
        // The second import merges into the first: nothing it stored was lost.
        for (int kind = 0; kind < _LocalDbItemNode::CountCount; ++kind)
            QVERIFY2(node->counts[size_t(kind)] >= made[size_t(kind)], qPrintable(QString::number(kind)));
        QVERIFY(node->counts[_LocalDbItemNode::Calls] > 0);
    }

    // A new database, or a write into a listed one, where the local databases folder shows every
    // file the program makes as another user's (a stick or share mounted for another user): the
    // refusal names no file that is gone, says that folder cannot hold the program's locks, and
    // says what to do. Nothing is left behind. Files made under another user's file-system uid
    // stand in for such a mount.
    void folderThatCannotHoldLocks_data()
    {
        QTest::addColumn<bool>("isNew");
        QTest::addColumn<QString>("said");
        QTest::newRow("new database") << true << QStringLiteral("The local database stick cannot be made: ");
        QTest::newRow("listed database") << false << QStringLiteral("The local database Mine cannot be written: ");
    }
    void folderThatCannotHoldLocks()
    {
        QFETCH(bool, isNew);
        QFETCH(QString, said);
        if (::geteuid() != 0)
            QSKIP("only root can make files as another user");
        backupRoot(false);
        const QString root = localDatabasesDir().absolutePath();
        const QString name = isNew ? QStringLiteral("stick") : QStringLiteral("Mine");
        if (!isNew)
            QVERIFY(QDir().mkpath(root + QLatin1Char('/') + name));
        // The other user reaches the folder and may write in it, as on such a mount.
        QList<QPair<QByteArray, mode_t>> modes;
        for (QString path = root; path != QLatin1String("/"); path = QFileInfo(path).absolutePath()) {
            struct stat st = {};
            QVERIFY(::stat(QFile::encodeName(path).constData(), &st) == 0);
            modes.prepend({QFile::encodeName(path), st.st_mode & 07777});
            const mode_t wanted = path == root ? 0777 : (st.st_mode & 07777) | 0001;
            QVERIFY(::chmod(QFile::encodeName(path).constData(), wanted) == 0);
        }
        const auto restore = qScopeGuard([&modes] {
            for (const auto& [path, mode] : modes)
                ::chmod(path.constData(), mode);
        });
        const auto asAnotherUser = [](const std::function<void()>& act) {
            const int group = ::setfsgid(65534);
            const int user = ::setfsuid(65534);
            act();
            ::setfsuid(user);
            ::setfsgid(group);
        };
        MainWindow window;
        window.show();
        // Showing a database counts its stores, which makes the empty ones.
        if (!isNew)
            select(window, localDbNamed(window, name));
        const QString before = treeDigest(root);
        ModalDriver driver(60000);
        if (isNew) {
            chooseBackup(driver, false);
            driver.answerWith([name, asAnotherUser](QWidget* dialog) {
                dialog->findChild<QComboBox*>(QStringLiteral("cbLocalDbNames"))->setEditText(name);
                // Outside the driver's own call, so that it can answer the box OK brings.
                QTimer::singleShot(0, dialog, [dialog, asAnotherUser] {
                    asAnotherUser([dialog] {
                        QTest::mousePress(dialog->findChild<QPushButton*>(QStringLiteral("btnOK")), Qt::LeftButton);
                    });
                    QTest::mousePress(dialog->findChild<QPushButton*>(QStringLiteral("btnClose")), Qt::LeftButton);
                });
            });
            driver.answer(QMessageBox::Ok);
            window.findChild<QAction*>(QStringLiteral("miLoadItunesBackup"))->trigger();
        } else {
            driver.answer(QMessageBox::Ok);
            asAnotherUser([&window] { nodeAction(window, QStringLiteral("Import from iTunes"))->trigger(); });
        }
        QVERIFY(driver.waitAnswered(60000));
        QVERIFY2(driver.failures().isEmpty(), qPrintable(driver.failures().join("; ")));
        QCOMPARE(driver.seen().last().icon, QMessageBox::Warning);
        const QString lockFile = root + QLatin1Char('/') + localdbnames::lockFileName(isNew ? "new" : "write", name);
        verifySaid(
            driver,
            {said,
             QStringLiteral("the file this program made in %1 as not its own").arg(QDir::toNativeSeparators(root)),
             QStringLiteral("So that folder cannot hold this program's locks (the file was removed again)"),
             QStringLiteral("mount that disk or share for your user, or keep the data folder in another folder: "
                            "write that folder's path into ") +
                 QDir::toNativeSeparators(redirectFilePath())});
        const QString shown = renderedText(driver.seen().last().text);
        QVERIFY2(!shown.contains(QLatin1String("remove that file")), qPrintable(shown));
        QVERIFY2(!shown.contains(QDir::toNativeSeparators(lockFile)), qPrintable(shown));
        QVERIFY(!pathTaken(lockFile));
        QCOMPARE(treeDigest(root), before);
        QCOMPARE(localDbNamed(window, name) != nullptr, !isNew);
    }

    // Where the file system keeps no locks: the import stores every kind (its own cache folder is
    // no abandoned one to its sweep) and says so; the writes it would share are kept apart: a
    // second writer of the backup and a second import into the database are refused, each saying
    // why.
    void importWithoutLocks()
    {
        const QString backupDir = backupRoot(false);
        FileLock::setLocksUnsupportedForTests(true);
        const auto locks = qScopeGuard([] { FileLock::setLocksUnsupportedForTests(false); });
        const QString name = QStringLiteral("Ann's iPhone-backup");
        const QString folder = localDatabasesDir().absoluteFilePath(name);
        const auto cacheEntries = [] {
            return backupCacheRootDir().entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        };
        const QStringList cached = cacheEntries();
        MainWindow window;
        window.show();
        {
            ModalDriver driver(60000);
            importIntoProposedName(window, driver, true);
            if (QTest::currentTestFailed())
                return;
            QCOMPARE(driver.seen().last().text, QStringLiteral("Successfully imported data from iTunes Backup."));
        }
        _LocalDbItemNode* node = localDbNamed(window, name);
        QVERIFY(node);
        QCOMPARE(node->counts, cliCounts(folder));
        verifyWholeImport(folder);
        // The run's own folder went with it; what an earlier, killed run left stays, as no sweep can
        // tell it from one in use.
        QCOMPARE(cacheEntries(), cached);
        QCOMPARE(localDatabasesDir().entryList(QDir::Files | QDir::Hidden), QStringList());

        {
            BackupFilePlacer first{QDir(backupDir)};
            try {
                BackupFilePlacer second{QDir(backupDir)};
                QFAIL("a second writer of the backup was let in");
            } catch (const std::runtime_error& e) {
                QVERIFY2(QString::fromUtf8(e.what()).contains(QLatin1String("keeps no locks")), e.what());
            }
        }

        LocalDbWriteLock writing;
        QString why;
        QVERIFY2(writing.lock(folder, &why), qPrintable(why));
        select(window, node);
        const QString before = treeDigest(localDatabasesDir().absolutePath());
        ModalDriver driver;
        driver.answer(QMessageBox::Ok);
        nodeAction(window, QStringLiteral("Import from iTunes"))->trigger();
        QVERIFY(driver.waitAnswered());
        QVERIFY2(driver.failures().isEmpty(), qPrintable(driver.failures().join("; ")));
        QCOMPARE(driver.seen().size(), 1);
        QVERIFY2(driver.seen().last().text.contains(QLatin1String("keeps no locks")),
                 qPrintable(driver.seen().last().text));
        QCOMPARE(treeDigest(localDatabasesDir().absolutePath()), before);
    }

    // Two copies of the program importing one backup into one database: the first holds it
    // (waiting in its contacts step, its messages stored) while the second tries. A new database
    // the first makes is not offered and its name is refused; an existing one the first writes is
    // refused. The second changes nothing, and the first's import ends whole, alone.
    void secondCopyIsRefused_data()
    {
        QTest::addColumn<bool>("isNew");
        QTest::addColumn<QString>("said");
        QTest::newRow("new database") << true << QStringLiteral("is being made by another running copy");
        QTest::newRow("existing database") << false << QStringLiteral("is being written by another command");
    }
    void secondCopyIsRefused()
    {
        QFETCH(bool, isNew);
        QFETCH(QString, said);
        backupRoot(false);
        const QString name = isNew ? QStringLiteral("same") : QStringLiteral("Mine");
        const QString folder = localDatabasesDir().absoluteFilePath(name);
        if (!isNew)
            QVERIFY(QDir().mkpath(folder));
        QTemporaryDir gate;
        QVERIFY(gate.isValid());
        QProcess first;
        first.setProcessChannelMode(QProcess::MergedChannels);
        first.start(QCoreApplication::applicationFilePath(),
                    {QString::fromLatin1(killedchild::kFlag), QStringLiteral("held"),
                     isNew ? QStringLiteral("new") : QString(), name, gate.filePath(QStringLiteral("held")),
                     gate.filePath(QStringLiteral("go"))});
        QVERIFY(QTest::qWaitFor(
            [&] {
                return QFileInfo::exists(gate.filePath(QStringLiteral("held"))) ||
                       first.state() == QProcess::NotRunning;
            },
            120000));
        QVERIFY2(QFileInfo::exists(gate.filePath(QStringLiteral("held"))), first.readAll().constData());
        const QString before = treeDigest(localDatabasesDir().absolutePath());

        {
            MainWindow window;
            window.show();
            QCOMPARE(localDbNamed(window, name) != nullptr, !isNew);
            ModalDriver driver(60000);
            if (isNew) {
                QStringList offered;
                importRefusedAtTheChooser(window, driver, name, &offered);
                QVERIFY2(!offered.contains(name), qPrintable(offered.join(QLatin1Char('|'))));
            } else {
                select(window, localDbNamed(window, name));
                driver.answer(QMessageBox::Ok);
                nodeAction(window, QStringLiteral("Import from iTunes"))->trigger();
                QVERIFY(driver.waitAnswered(60000));
            }
            QVERIFY2(driver.failures().isEmpty(), qPrintable(driver.failures().join("; ")));
            QCOMPARE(driver.seen().last().icon, QMessageBox::Warning);
            QVERIFY2(driver.seen().last().text.contains(said), qPrintable(driver.seen().last().text));
        }
        QCOMPARE(treeDigest(localDatabasesDir().absolutePath()), before);

        QFile go(gate.filePath(QStringLiteral("go")));
        QVERIFY(go.open(QIODevice::WriteOnly));
        go.close();
        QVERIFY(first.waitForFinished(120000));
        QVERIFY2(first.exitStatus() == QProcess::NormalExit && first.exitCode() == 0, first.readAll().constData());
        MainWindow again;
        again.show();
        _LocalDbItemNode* node = localDbNamed(again, name);
        QVERIFY(node);
        select(again, node);
        QCOMPARE(node->counts, cliCounts(folder));
        verifyWholeImport(folder);
    }

    // An import into a new name onto a full file system: the error box, and no database left.
    void fullDiskLeavesNothing()
    {
        backupRoot(false);
        SmallDisk disk(localDatabasesDir().absolutePath());
        if (!disk.mounted)
            QSKIP("a private tmpfs needs root");
        disk.fill();
        const QString folder = localDatabasesDir().absoluteFilePath(QStringLiteral("Ann's iPhone-backup"));
        {
            MainWindow window;
            window.show();
            const qsizetype before = window.model()->rootLocalDb()->children.size();
            ModalDriver driver(60000);
            importIntoProposedName(window, driver, true);
            if (QTest::currentTestFailed())
                return;
            QCOMPARE(driver.seen().last().icon, QMessageBox::Critical);
            QVERIFY2(driver.seen().last().text.contains(QLatin1String("full")), qPrintable(driver.seen().last().text));
            QCOMPARE(window.model()->rootLocalDb()->children.size(), before);
            QVERIFY(!QFileInfo::exists(folder));
        }
        MainWindow again;
        QVERIFY(!localDbNamed(again, QStringLiteral("Ann's iPhone-backup")));
    }

    // Listed folders that a new name could not give (a link to a database elsewhere, a name with
    // characters the chooser refuses for new databases) are counted, opened and imported into.
    void oddListedFolders_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("link");
        QTest::newRow("link") << QStringLiteral("Linked") << true;
        QTest::newRow("colon") << QStringLiteral("a:b") << false;
        QTest::newRow("stars and a backslash") << QStringLiteral("x*\\y?") << false;
        QTest::newRow("blanks around") << QStringLiteral(" padded ") << false;
    }

    void oddListedFolders()
    {
        QFETCH(QString, name);
        QFETCH(bool, link);
        const QString listed = localDatabasesDir().absoluteFilePath(name);
        const QString real = link ? m_tmp.filePath(QStringLiteral("elsewhere-%1").arg(++m_serial)) : listed;
        QProcess stores;
        stores.setProcessChannelMode(QProcess::MergedChannels);
        stores.start(testenv::python(),
                     {testenv::sourceDir() + QStringLiteral("/tools/sampledata/localstores.py"), real});
        QVERIFY(stores.waitForFinished(120000) && stores.exitCode() == 0);
        if (link)
            QVERIFY(QFile::link(real, listed));
        backupRoot(false);

        MainWindow window;
        window.show();
        _LocalDbItemNode* node = localDbNamed(window, name);
        QVERIFY(node);
        select(window, node);
        QCOMPARE(window.currentPage()->metaObject()->className(), "LocalDbDescForm");
        QCOMPARE(node->children.size(), 7);
        QCOMPARE(node->counts, cliCounts(real));
        const qint64 calls = node->counts[_LocalDbItemNode::Calls];
        QVERIFY(calls > 0);
        AbsTreeItemModel::_ItemNode* callsNode = nullptr;
        for (auto* child : node->children)
            if (child->type == NODE_CALL_HISTORY)
                callsNode = child;
        QVERIFY(callsNode);
        select(window, callsNode);
        auto* page = qobject_cast<CallHistoryMainForm*>(window.currentPage());
        QVERIFY(page);
        QCOMPARE(page->allCalls().size(), calls);

        select(window, node);
        {
            ModalDriver driver(60000);
            importIntoSelected(window, driver, false);
            if (QTest::currentTestFailed())
                return;
            QCOMPARE(driver.seen().last().text, QStringLiteral("Successfully imported data from iTunes Backup."));
        }
        QCOMPARE(localDbNamed(window, name), node);
        QCOMPARE(node->counts, cliCounts(real));
        QVERIFY(node->counts[_LocalDbItemNode::Messages] > 0);
        QVERIFY(QFileInfo(listed).isSymLink() == link);
    }

    void stopsBeforeAnyWork_data()
    {
        QTest::addColumn<bool>("truncated");
        QTest::newRow("truncated file list") << true;
        QTest::newRow("password cancelled") << false;
    }

    void stopsBeforeAnyWork()
    {
        QFETCH(bool, truncated);
        const QString backupDir = backupRoot(!truncated);
        if (truncated) {
            QFile mbdb(backupDir + QStringLiteral("/Manifest.mbdb"));
            QVERIFY(mbdb.resize(mbdb.size() - 7));
        }
        MainWindow window;
        window.show();
        const QStringList databases = localDatabasesDir().entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        ModalDriver driver;
        chooseBackup(driver, false);
        if (truncated)
            driver.answer(QMessageBox::Ok);
        else
            driver.answerButton(QStringLiteral("btnCancel"));
        window.findChild<QAction*>(QStringLiteral("miLoadItunesBackup"))->trigger();
        QVERIFY(driver.waitAnswered());
        QVERIFY2(driver.failures().isEmpty(), qPrintable(driver.failures().join("; ")));
        QCOMPARE(driver.seen().size(), 2);
        if (truncated) {
            QCOMPARE(driver.seen().last().icon, QMessageBox::Critical);
            QVERIFY2(driver.seen().last().text.contains(QLatin1String("runcated")),
                     qPrintable(driver.seen().last().text));
        } else {
            QCOMPARE(driver.seen().last().className, QStringLiteral("PasscodeDlg"));
        }
        QCOMPARE(localDatabasesDir().entryList(QDir::Dirs | QDir::NoDotAndDotDot), databases);
    }

    void deleteAsksFirst()
    {
        QVERIFY(localDatabasesDir().mkpath(QStringLiteral("Old/sub")));
        MainWindow window;
        window.show();
        _LocalDbItemNode* node = localDbNamed(window, QStringLiteral("Old"));
        QVERIFY(node);
        select(window, node);
        {
            ModalDriver driver;
            driver.answer(QMessageBox::No);
            nodeAction(window, QStringLiteral("Delete local Database"))->trigger();
            QVERIFY(driver.waitAnswered());
            QVERIFY(driver.failures().isEmpty());
            QCOMPARE(driver.seen().first().text, QStringLiteral("Confirm to delete local Database?"));
        }
        QCOMPARE(localDbNamed(window, QStringLiteral("Old")), node);
        QVERIFY(QFileInfo::exists(localDatabasesDir().absoluteFilePath(QStringLiteral("Old/sub"))));
        {
            ModalDriver driver;
            driver.answer(QMessageBox::Yes);
            driver.answer(QMessageBox::Ok);
            nodeAction(window, QStringLiteral("Delete local Database"))->trigger();
            QVERIFY(driver.waitAnswered());
            QVERIFY(driver.failures().isEmpty());
            QCOMPARE(driver.seen().last().text, QStringLiteral("Successfully deleted local Database."));
        }
        QVERIFY(!localDbNamed(window, QStringLiteral("Old")));
        QVERIFY(!QFileInfo::exists(localDatabasesDir().absoluteFilePath(QStringLiteral("Old"))));
        QVERIFY(window.currentPage()->metaObject()->className() != QByteArray("LocalDbDescForm"));
    }

    void deleteFailureKeepsNode()
    {
        if (::geteuid() == 0)
            QSKIP("permissions do not stop root from deleting");
        const QString locked = localDatabasesDir().absoluteFilePath(QStringLiteral("Locked"));
        QVERIFY(QDir().mkpath(locked + QStringLiteral("/inner")));
        QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        MainWindow window;
        window.show();
        _LocalDbItemNode* node = localDbNamed(window, QStringLiteral("Locked"));
        select(window, node);
        ModalDriver driver;
        driver.answer(QMessageBox::Yes);
        driver.answer(QMessageBox::Ok);
        nodeAction(window, QStringLiteral("Delete local Database"))->trigger();
        QVERIFY(driver.waitAnswered());
        QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QVERIFY(driver.failures().isEmpty());
        QCOMPARE(driver.seen().last().icon, QMessageBox::Critical);
        QVERIFY(driver.seen().last().text.contains(QLatin1String("Failed to delete local Database.")));
        QCOMPARE(localDbNamed(window, QStringLiteral("Locked")), node);
    }

    void summaryPage_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("markup characters") << QStringLiteral("R&D <team> db");
        QTest::newRow("runs of spaces") << QStringLiteral("Tom  &  Jerry   db");
        QTest::newRow("looks like rich text") << QStringLiteral("<b>bold &lt;x&gt;");
        QTest::newRow("non-ASCII") << QStringLiteral("Zo\u00eb\u2019s \u65e5\u672c");
    }

    void summaryPage()
    {
        QFETCH(QString, name);
        QVERIFY(localDatabasesDir().mkpath(name));
        const QString path = localDatabasesDir().absoluteFilePath(name);
        LocalDbDescForm page(QDir(path), {0, 3, 7, 2, 5, 4294967296LL, 1}, nullptr);
        QCOMPARE(page.toolbarActions().size(), 0);
        QCOMPARE(page.findChild<QLabel*>(QStringLiteral("lbDbName"))->text(), name);
        const QStringList values{"lbSms",       "lbContacts", "lbCalendar", "lbNotes",
                                 "lbBookmarks", "lbCalls",    "lbPlaylists"};
        const QStringList expected{"0", "3", "7", "2", "5", "4294967296", "1"};
        for (int i = 0; i < values.size(); ++i)
            QCOMPARE(page.findChild<QLabel*>(values.at(i))->text(), expected.at(i));
        auto* link = page.findChild<QLabel*>(QStringLiteral("lbPath"));
        // What the user reads: the link's text and the tool tip, as Qt renders them.
        QCOMPARE(renderedText(link->text()), name);
        QCOMPARE(renderedText(link->toolTip()), path);
        // The href as the label hands it out: entities resolved, the path percent-encoded.
        QString href = link->text().section(QLatin1Char('"'), 1, 1);
        href.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
        QVERIFY2(!href.contains(QLatin1Char('<')) && !href.contains(QLatin1Char(' ')), qPrintable(href));
        emit link->linkActivated(href);
        QCOMPARE(m_opened.size(), 1);
        QCOMPARE(m_opened.first().toLocalFile(), path);
        QVERIFY(findIdsTexts(&page).isEmpty());
    }

    void summaryScreenshotAfterImport()
    {
        backupRoot(false);
        MainWindow window;
        window.resize(1000, 680);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        ModalDriver driver(60000);
        importIntoProposedName(window, driver, true);
        if (QTest::currentTestFailed())
            return;
        _LocalDbItemNode* node = localDbNamed(window, QStringLiteral("Ann's iPhone-backup"));
        QVERIFY(node);
        select(window, node);
        window.tree()->expandAll();
        auto* page = qobject_cast<LocalDbDescForm*>(window.currentPage());
        QVERIFY(page);
        QCOMPARE(page->findChild<QLabel*>(QStringLiteral("lbContacts"))->text(), QStringLiteral("3"));
        QTRY_VERIFY(page->isVisible());
        QVERIFY(saveScreenshot(&window, QStringLiteral("local-database")));
    }
};

// The child: "Import from iTunes" of the backup HC_BACKUP_ROOT holds into a new database under the
// proposed name (INTO empty) or into the listed database INTO, killed as its STEP takes its first
// item; WITHOUTLOCKS, on file systems taken to keep no locks.
int importUntilKilled(const QString& into, int step, bool withoutLocks)
{
    FileLock::setLocksUnsupportedForTests(withoutLocks);
    workertest::installEnglish();
    pages::registerCallPages();
    ImportItunesBackupThread::beforeItem = [step](ImportItunesBackupThread::Step at, qint64 item) {
        if (int(at) == step && item == 1)
            killedchild::die();
    };
    MainWindow window;
    window.show();
    ModalDriver driver(60000);
    chooseBackup(driver, false);
    if (into.isEmpty()) {
        driver.answerButton(QStringLiteral("btnOK"));
        letRun(driver);
        letRun(driver);
        window.findChild<QAction*>(QStringLiteral("miLoadItunesBackup"))->trigger();
    } else {
        select(window, localDbNamed(window, into));
        letRun(driver);
        letRun(driver);
        nodeAction(window, QStringLiteral("Import from iTunes"))->trigger();
    }
    qWarning("The import ended before it was killed: %s",
             qPrintable(driver.seen().isEmpty() ? QString() : driver.seen().last().text));
    return 1;
}

// The child: "Import from iTunes" into a new database under the proposed name, ended by SIGNAL
// when its success box shows, or right after the user answered it (ANSWERED).
int importEndedAtTheBox(bool answered, int signal)
{
    workertest::installEnglish();
    pages::registerCallPages();
    MainWindow window;
    window.show();
    ModalDriver driver(60000);
    chooseBackup(driver, false);
    driver.answerButton(QStringLiteral("btnOK"));
    letRun(driver);
    letRun(driver);
    driver.answerWith([answered, signal](QWidget* widget) {
        auto* box = qobject_cast<QMessageBox*>(widget);
        if (!box || box->text() != QLatin1String("Successfully imported data from iTunes Backup.")) {
            qWarning("Not the success box: %s", box ? qPrintable(box->text()) : widget->metaObject()->className());
            widget->close();
            return;
        }
        if (answered)
            box->button(QMessageBox::Ok)->click();
        killedchild::die(signal);
    });
    window.findChild<QAction*>(QStringLiteral("miLoadItunesBackup"))->trigger();
    qWarning("The import ended before it was killed");
    return 1;
}

// Ends the process as the first progress dialog shows: the worker has started, its report is not
// handled yet.
class DieAsProgressShows : public QObject
{
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && watched->inherits("ProgressForm"))
            killedchild::die();
        return false;
    }
};

// The child: the calls page of the virtual device "Lab phone" backs its calls up into the new
// database kPageCopy, through the tool bar; killed at MOMENT ("chooser": as the chooser accepts
// the name; "start": as the backup's dialog shows; "box": right behind its answered success box).
int pageBackupUntilKilled(const QString& moment)
{
    workertest::installEnglish();
    pages::registerCallPages();
    MainWindow window;
    window.show();
    QWidget* button = labPhoneBackupButton(window);
    if (!button)
        return 2;

    ModalDriver driver(60000);
    driver.answerWith([moment](QWidget* dialog) {
        dialog->findChild<QComboBox*>(QStringLiteral("cbLocalDbNames"))->setEditText(kPageCopy);
        QTest::mousePress(dialog->findChild<QPushButton*>(QStringLiteral("btnOK")), Qt::LeftButton);
        if (moment == QLatin1String("chooser"))
            killedchild::die();
    });
    DieAsProgressShows dieAsProgressShows;
    if (moment == QLatin1String("start"))
        qApp->installEventFilter(&dieAsProgressShows);
    letRun(driver);
    driver.answerWith([](QWidget* box) {
        qobject_cast<QMessageBox*>(box)->button(QMessageBox::Ok)->click();
        killedchild::die();
    });
    QTest::mouseClick(button, Qt::LeftButton);
    qWarning("The backup ended before it was killed: %s",
             qPrintable(driver.seen().isEmpty() ? QString() : driver.seen().last().text));
    return 1;
}

// The child: "Import from iTunes" into the database NAME, new (ISNEW, typed into the chooser) or
// listed (through its node), held as its contacts step begins (its messages stored): it makes the
// file HELD and goes on once the file GO is there; then it ends normally.
int importHeld(bool isNew, const QString& name, const QString& held, const QString& go)
{
    workertest::installEnglish();
    pages::registerCallPages();
    ImportItunesBackupThread::beforeItem = [held, go](ImportItunesBackupThread::Step at, qint64 item) {
        if (at != ImportItunesBackupThread::Contacts || item != 0)
            return;
        QFile mark(held);
        if (!mark.open(QIODevice::WriteOnly))
            return;
        mark.close();
        while (!QFileInfo::exists(go))
            QThread::msleep(20);
    };
    MainWindow window;
    window.show();
    ModalDriver driver(120000);
    chooseBackup(driver, false);
    if (isNew) {
        driver.answerWith([name](QWidget* dialog) {
            dialog->findChild<QComboBox*>(QStringLiteral("cbLocalDbNames"))->setEditText(name);
            QTest::mousePress(dialog->findChild<QPushButton*>(QStringLiteral("btnOK")), Qt::LeftButton);
        });
    }
    letRun(driver);
    letRun(driver);
    driver.answer(QMessageBox::Ok);
    if (isNew) {
        window.findChild<QAction*>(QStringLiteral("miLoadItunesBackup"))->trigger();
    } else {
        select(window, localDbNamed(window, name));
        nodeAction(window, QStringLiteral("Import from iTunes"))->trigger();
    }
    if (!driver.failures().isEmpty() || driver.seen().isEmpty() ||
        driver.seen().last().text != QLatin1String("Successfully imported data from iTunes Backup.")) {
        qWarning("The import did not succeed: %s %s", qPrintable(driver.failures().join("; ")),
                 qPrintable(driver.seen().isEmpty() ? QString() : driver.seen().last().text));
        return 1;
    }
    return 0;
}

int main(int argc, char* argv[])
{
    return killedchild::testMain<QApplication, TestLocalDatabases>(argc, argv, [](const QStringList& args) {
        const QString mode = args.value(0);
        if (mode == QLatin1String("import"))
            return importUntilKilled(args.value(1), args.value(2).toInt(), !args.value(3).isEmpty());
        if (mode == QLatin1String("box"))
            return importEndedAtTheBox(!args.value(1).isEmpty(), args.value(2).toInt());
        if (mode == QLatin1String("page"))
            return pageBackupUntilKilled(args.value(1));
        if (mode == QLatin1String("held"))
            return importHeld(!args.value(1).isEmpty(), args.value(2), args.value(3), args.value(4));
        return 1;
    });
}
#include "test_local_databases.moc"
