// The Messages page of a local database of many messages, opened through the main window: the bar
// follows the rows read, Cancel stops the read at the row it came to, the page is then as for a
// source that gave nothing, with nothing of the read kept, and the window takes the next click.
// The same read of the device layouts (iOS 5, iOS 6) reports and stops the same way, and stops at
// Cancel inside a statement that would never end.
#include "BoxCatcher.h"
#include "ItemModelMain.h"
#include "ItemNodeType.h"
#include "LoadMessagesThread.h"
#include "MainWindow.h"
#include "MyTreeView.h"
#include "PagesRegistry.h"
#include "RecordingProgressForm.h"
#include "SMSMainForm.h"
#include "TestEnvironment.h"
#include "Translator.h"
#include "UserInput.h"
#include "WindowSettle.h"
#include "WorkerRun.h"

#include <DataFolders.h>
#include <IOS5MessageDb.h>
#include <IOS6MessageDb.h>

#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <memory>

namespace {

const QString kDatabase = QStringLiteral("Many messages");
constexpr int kMessages = 60000;
constexpr qint64 kCancelAt = 30000; // the row being read when Cancel is pressed

// Runs PROGRAM; false when it fails. Its output, trimmed, goes to OUT.
bool run(const QString& program, const QStringList& args, QString* out = nullptr)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(300000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning("%s: %s", qPrintable(program), p.readAllStandardError().constData());
        return false;
    }
    if (out)
        *out = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    return true;
}

// The sqlite3 shell's answer to SQL on the file; -1 when it fails.
qint64 count(const QString& file, const QString& sql)
{
    QString out;
    return run(QStringLiteral("sqlite3"), {file, sql}, &out) ? out.toLongLong() : -1;
}

} // namespace

class TestMessagesLoadCancel : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<MainWindow> m_window;

    _LocalDbItemNode* database() const
    {
        for (auto* node : m_window->model()->rootLocalDb()->children)
            if (node->type == NODE_LOCALDB && node->text == kDatabase)
                return static_cast<_LocalDbItemNode*>(node);
        return nullptr;
    }

    // Clicks the node in the tree as the user does (through the window-system queue).
    void click(AbsTreeItemModel::_ItemNode* node)
    {
        QTreeView* tree = m_window->tree();
        userinput::click(tree->viewport(), userinput::shownRow(tree, m_window->model()->indexOfNode(node)));
    }

    QString messageDb() const
    {
        return database()->folder.filePath(QStringLiteral("file-relay/var/mobile/Library/SMS/sms.db"));
    }

private slots:
    void initTestCase()
    {
        static Translator translator;
        QVERIFY(translator.loadEnglish());
        QCoreApplication::installTranslator(&translator);
        pages::registerPages();
        qunsetenv("HC_SIMULATED_DEVICES");
        QVERIFY(run(testenv::python(), {testenv::sourceDir() + QStringLiteral("/tools/sampledata/smsdb.py"),
                                        localDatabasesDir().absoluteFilePath(kDatabase), "--layout", "local",
                                        "--messages", QString::number(kMessages), "--chats", "40"}));
        m_window = std::make_unique<MainWindow>();
        m_window->resize(1100, 700);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        QVERIFY(database());
    }

    void cleanup() { LoadMessagesThread::rowHookForTest = nullptr; }

    void cleanupTestCase() { m_window.reset(); }

    void cancelStopsTheReadAtItsRow()
    {
        // What the read counts on: every link of a message and of an attachment (the sqlite3 shell's).
        const qint64 rows = count(messageDb(), QStringLiteral("select (select count(*) from chat_message_join) + "
                                                              "(select count(*) from message_attachment_join)"));
        QVERIFY(rows > kCancelAt * 3 / 2);
        click(database());
        QTRY_COMPARE(QByteArray(m_window->currentPage()->metaObject()->className()), QByteArray("LocalDbDescForm"));
        QVERIFY(settleWindow(*m_window));
        AbsTreeItemModel::_ItemNode* messages = nullptr;
        for (auto* child : database()->children)
            if (child->type == NODE_SMS)
                messages = child;
        QVERIFY(messages);

        // The worker waits at kCancelAt until the dialog has finished, so the read cannot end first.
        std::atomic<qint64> lastRow{0};
        std::atomic<bool> atCancelRow{false};
        std::atomic<bool> dialogDone{false};
        LoadMessagesThread::rowHookForTest = [&](qint64 row) {
            lastRow = row;
            if (row != kCancelAt)
                return;
            atCancelRow = true;
            for (int i = 0; i < 60000 && !dialogDone; ++i)
                QThread::msleep(1);
        };
        BoxCatcher boxes;
        QList<int> bar;
        bool cancelled = false;
        QTimer watcher;
        QPointer<QWidget> dialog;
        connect(&watcher, &QTimer::timeout, this, [&] {
            if (!dialog) {
                QWidget* w = QApplication::activeModalWidget();
                if (!w || !w->inherits("ProgressForm"))
                    return;
                dialog = w;
                connect(w->findChild<QProgressBar*>(QStringLiteral("progressBar")), &QProgressBar::valueChanged,
                        this, [&bar](int value) { bar << value; });
                connect(static_cast<QDialog*>(w), &QDialog::finished, this, [&dialogDone] { dialogDone = true; });
            }
            if (cancelled || !atCancelRow)
                return;
            // The reports the worker made before it came to the row, then Cancel as the user presses it.
            QCoreApplication::sendPostedEvents(dialog, QEvent::MetaCall);
            cancelled = true;
            userinput::click(dialog->findChild<QPushButton*>(QStringLiteral("btnCancel")));
        });
        watcher.start(0);
        click(messages);
        QTRY_VERIFY_WITH_TIMEOUT(dialogDone, 120000);
        QVERIFY(settleWindow(*m_window));
        QTRY_VERIFY(!workerRunning());
        watcher.stop();

        // The bar rose, never back, to the percent of the last row read before (the dialog shows
        // the latest of the read's reports, one per percent), and no row was read after Cancel.
        const int shown = int((kCancelAt - 1) * 100 / rows);
        QCOMPARE(bar.isEmpty() ? 0 : bar.last(), shown);
        for (int i = 0; i < bar.size(); ++i)
            QVERIFY2(bar.at(i) > (i == 0 ? 0 : bar.at(i - 1)), qPrintable(QString::number(i)));
        QCOMPARE(lastRow.load(), kCancelAt);
        QVERIFY2(boxes.texts.isEmpty(), qPrintable(boxes.texts.join(QStringLiteral("; "))));

        // As for a source that gave nothing, and nothing of the read is kept.
        auto* page = qobject_cast<SMSMainForm*>(m_window->currentPage());
        QVERIFY(page);
        QCOMPARE(page->findChild<QLabel*>(QStringLiteral("lbCount"))->text(), QStringLiteral("Total: 0"));
        QCOMPARE(page->findChild<QLabel*>(QStringLiteral("lbConversation"))->text(), QStringLiteral("All Messages"));
        QCOMPARE(page->findChild<MyTreeView*>(QStringLiteral("listHandle"))->model()->rowCount(), 0);
        QCOMPARE(page->findChild<MyTreeView*>(QStringLiteral("treeViewSMS"))->model()->rowCount(), 0);
        const _MsgStore& store = *page->store();
        QVERIFY(store.messages.isEmpty() && store.chats.isEmpty() && store.handles.isEmpty() &&
                store.attachments.isEmpty());

        // The window takes the next click: the database's own page comes.
        click(database());
        QTRY_VERIFY(m_window->currentPage() && m_window->currentPage() != page);
        QCOMPARE(m_window->currentPage()->metaObject()->className(), "LocalDbDescForm");
    }

    void deviceLayouts_data()
    {
        QTest::addColumn<int>("layout");
        QTest::addColumn<QString>("generator");
        QTest::addColumn<QStringList>("options");
        // The rows each reader reads, as the sqlite3 shell counts them.
        QTest::addColumn<QString>("rowsRead");
        QTest::newRow("iOS 5") << 5 << "sms5db.py" << QStringList()
                               << "select (select count(*) from message) + (select count(*) from msg_pieces)";
        QTest::newRow("iOS 6, items not read, a sender gone")
            << 6 << "smsdb.py" << QStringList{"--layout", "b", "--messages", "300", "--chats", "4"}
            << "select (select count(*) from chat_message_join as j inner join message as m on j.message_id = "
               "m.rowid and m.item_type <> 4) + (select count(*) from message_attachment_join as ma inner join "
               "attachment as a on ma.attachment_id = a.rowid inner join chat_message_join as cm on ma.message_id = "
               "cm.message_id)";
    }

    // A whole read: the bar goes up with the rows, all the way. A read cancelled at its middle row
    // reads no row more and reports nothing more.
    void deviceLayouts()
    {
        QFETCH(int, layout);
        QFETCH(QString, generator);
        QFETCH(QStringList, options);
        QFETCH(QString, rowsRead);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(run(testenv::python(),
                    QStringList{testenv::sourceDir() + QStringLiteral("/tools/sampledata/") + generator, dir.path()} +
                        options));
        const qint64 rows = count(dir.filePath(QStringLiteral("file-relay/var/mobile/Library/SMS/sms.db")), rowsRead);
        QVERIFY(rows > 4);
        const auto database = [&]() -> QSharedPointer<AbsIOSMessageDb> {
            if (layout == 5)
                return QSharedPointer<AbsIOSMessageDb>(new IOS5MessageDb(QDir(dir.path()), QStringLiteral("310")));
            return QSharedPointer<AbsIOSMessageDb>(new IOS6MessageDb(QDir(dir.path()), QStringLiteral("310"), false));
        };
        qint64 lastRow = 0;
        LoadMessagesThread::rowHookForTest = [&](qint64 row) { lastRow = row; };
        {
            RecordingProgressForm dialog;
            LoadMessagesThread worker(database(), newMsgStore(), false, &dialog);
            QVERIFY(runRecorded(dialog, worker));
            QCOMPARE(lastRow, rows);
            QList<int> percents;
            for (const auto& report : dialog.progress())
                percents << report.percent;
            QVERIFY2(percents.size() > 2 && percents.first() == 0 && percents.last() == 100,
                     qPrintable(QString::number(percents.size())));
            for (int i = 1; i < percents.size(); ++i)
                QVERIFY(percents.at(i) > percents.at(i - 1));
        }

        RecordingProgressForm dialog;
        const qint64 cancelAt = rows / 2;
        LoadMessagesThread::rowHookForTest = [&](qint64 row) {
            lastRow = row;
            if (row == cancelAt)
                QMetaObject::invokeMethod(&dialog, "cancel", Qt::BlockingQueuedConnection);
        };
        MsgStorePtr store = newMsgStore();
        LoadMessagesThread worker(database(), store, false, &dialog);
        QVERIFY(!runRecorded(dialog, worker));
        QCOMPARE(lastRow, cancelAt);
        QCOMPARE(dialog.finals().size(), 0);
        QVERIFY(worker.sortedMessages().isEmpty() && worker.groups().isEmpty());
    }

    // A statement that would run for good (the chats are a view counting without end): Cancel
    // stops it, and the worker ends without a report.
    void cancelStopsAStatement()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("file-relay/var/mobile/Library/SMS"));
        QVERIFY(QDir().mkpath(path));
        QVERIFY(run(QStringLiteral("sqlite3"),
                    {path + QStringLiteral("/sms.db"),
                     "create table handle (ROWID integer primary key, id text, country text); create view chat as "
                     "select count(*) as ROWID from (with recursive n(x) as (select 1 union all select x + 1 from n) "
                     "select x from n)"}));
        QSharedPointer<AbsIOSMessageDb> db(new IOS6MessageDb(QDir(dir.path()), QString(), false));
        RecordingProgressForm dialog;
        LoadMessagesThread worker(db, newMsgStore(), false, &dialog);
        // Cancel once the load has reported its start: its statement may not have begun yet, or
        // run already; either way it stops.
        QTimer cancel;
        connect(&cancel, &QTimer::timeout, &dialog, [&] {
            if (!dialog.reports.isEmpty() && !dialog.canceled) {
                cancel.stop();
                dialog.cancel();
            }
        });
        cancel.start(0);
        QVERIFY(!runRecorded(dialog, worker));
        QVERIFY(worker.isFinished());
        QCOMPARE(dialog.progress().size(), 1);
        QCOMPARE(dialog.finals().size(), 0);
    }
};

QTEST_MAIN(TestMessagesLoadCancel)
#include "test_messages_load_cancel.moc"
