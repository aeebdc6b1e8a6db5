// The messages page over generated message databases: the loading roads, browsing, the bubble
// pages and the screenshot of a filled page.

#include "../messages/MessageTestUtil.h"
#include "BubblePage.h"
#include "BubbleScheme.h"
#include "BubbleViewMgr.h"
#include "ItemModelMain.h"
#include "MsgHelpers.h"
#include "MyTreeView.h"
#include "SMSMainForm.h"
#include "Screenshots.h"
#include "Translator.h"

#include <DataFolders.h>

#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QSignalSpy>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWebEngineScript>
#include <QWebEngineView>

#include <memory>

namespace {

// Closes every message box that comes up (a progress dialog runs on its own) and keeps its text.
class BoxCatcher : public QObject
{
public:
    BoxCatcher()
    {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                texts << box->text();
                box->done(QMessageBox::Ok);
            }
        });
        m_timer.start(0);
    }
    QStringList texts;

private:
    QTimer m_timer;
};

// A list of n plain messages of one chat, rowids 1001.., one minute apart.
struct Messages
{
    explicit Messages(int n)
    {
        chat = new _MsgChat;
        chat->rowid = 1;
        chat->chat_identifier = QStringLiteral("+15550100");
        store->chats.insert(1, chat);
        for (int i = 0; i < n; ++i) {
            auto* m = new _MsgMessage;
            m->rowid = m->src_rowid = 1001 + i;
            m->text = QStringLiteral("text %1").arg(i);
            m->date = 400000000 + 60 * i;
            m->is_from_me = i % 2;
            m->msgChat = chat;
            store->messages.insert(m->rowid, m);
            list.append(m);
        }
    }
    MsgStorePtr store = newMsgStore();
    _MsgChat* chat;
    MsgMessageList list;
};

QString column(const QString& db, const QString& sql)
{
    return msgtest::sqlite3(db, sql);
}

// Distinct colours in the widget's picture, up to a few.
int colours(QWidget* widget)
{
    const QImage image = widget->grab().toImage();
    QSet<QRgb> seen;
    for (int y = 0; y < image.height() && seen.size() < 3; y += 3)
        for (int x = 0; x < image.width() && seen.size() < 3; x += 3)
            seen.insert(image.pixel(x, y));
    return int(seen.size());
}

} // namespace

class TestMessagesPage : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_tmp;
    _RootDeviceItemNode m_devices;
    std::unique_ptr<_LocalDbItemNode> m_local;

    // A local database node on a fresh folder, with smsdb.py run there when args are given.
    _LocalDbItemNode* localDb(const QString& name, const QStringList& args)
    {
        const QString folder = m_tmp.filePath(name);
        QDir().mkpath(folder);
        if (!args.isEmpty() && !msgtest::generate(folder, args))
            return nullptr;
        m_local = std::make_unique<_LocalDbItemNode>(QDir(folder), std::array<qint64, 7>{}, nullptr);
        return m_local.get();
    }

private slots:
    void initTestCase()
    {
        bubblescheme::registerScheme();
        static Translator translator;
        translator.loadEnglish();
        QCoreApplication::installTranslator(&translator);
        QVERIFY(m_tmp.isValid());
    }

    // Page counts, paging links and the anchors of each page.
    void bubblePages_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("page");
        QTest::addColumn<bool>("previous");
        QTest::addColumn<bool>("next");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("shown");
        QTest::newRow("50, one page") << 50 << 1 << false << false << 0 << 50;
        QTest::newRow("51, page 1") << 51 << 1 << false << true << 0 << 50;
        QTest::newRow("51, page 2") << 51 << 2 << true << false << 50 << 1;
        QTest::newRow("120, page 2") << 120 << 2 << true << true << 50 << 50;
        QTest::newRow("120, page 3") << 120 << 3 << true << false << 100 << 20;
        QTest::newRow("120, page 4 is none") << 120 << 4 << false << false << 0 << 0;
    }
    void bubblePages()
    {
        QFETCH(int, count);
        QFETCH(int, page);
        QFETCH(bool, previous);
        QFETCH(bool, next);
        QFETCH(int, first);
        QFETCH(int, shown);
        Messages m(count);
        const QString html = bubblepage::pageHtml(m.list, page);
        QCOMPARE(html.contains(QLatin1String("href=\"/pre_page\"")), previous);
        QCOMPARE(html.contains(QLatin1String("href=\"/next_page\"")), next);
        QCOMPARE(int(html.count(QLatin1String("<a name=\"sms_"))), shown);
        if (shown) {
            QVERIFY(html.contains(QStringLiteral("<a name=\"sms_%1\">").arg(1001 + first)));
            QVERIFY(html.startsWith(QLatin1String("<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\"")));
            QVERIFY(html.endsWith(QLatin1String("<a name=\"end\"></a></body></html>")));
        } else {
            QVERIFY(html.isEmpty());
        }
    }

    // One system message: the whole page text as it stands.
    void exactSmallPage()
    {
        Messages m(1);
        m.list.first()->item_type = 6;
        m.list.first()->text.clear();
        const QString expected = QStringLiteral(
            "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
            "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">"
            "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head>"
            "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\" /><title>Bubble</title>"
            "<link href=\"bubble/style.css\" type=\"text/css\" rel=\"stylesheet\"/></head><body>"
            "<a name=\"start\"></a><a name=\"sms_1001\"></a><div class=\"sysif\">%1</div>"
            "<a name=\"end\"></a></body></html>");
        QCOMPARE(bubblepage::pageHtml(m.list, 1),
                 expected.arg(msgDisplayText(m.list.first()).replace(QLatin1String("\n"), QLatin1String("<br/>"))));
    }

    // A page over 2 MB loads through the scheme to its end; scrollToPos of the 51st of 120
    // messages turns to page 2 and lands on its anchor.
    void bubbleViewPaging()
    {
        QWebEngineView view;
        view.resize(600, 400);
        view.show();
        BubbleViewMgr mgr;
        mgr.attachView(&view);
        QSignalSpy scrolled(&mgr, &BubbleViewMgr::scrolled);

        Messages big(50);
        for (_MsgMessage* msg : big.list)
            msg->text = QString(45000, QLatin1Char('x'));
        mgr.showBubble(big.list);
        QVERIFY(mgr.pageText().toUtf8().size() > 2 * 1024 * 1024);
        mgr.lastPage();
        QTRY_VERIFY_WITH_TIMEOUT(!scrolled.isEmpty() && scrolled.last().first().toString() == "end", 30000);
        QVariant y;
        mgr.page()->runJavaScript(QStringLiteral("window.scrollY"), QWebEngineScript::ApplicationWorld,
                                  [&y](const QVariant& v) { y = v; });
        QTRY_VERIFY(y.isValid());
        QVERIFY(y.toDouble() > 1000);

        Messages m(120);
        mgr.showBubble(m.list);
        QCOMPARE(mgr.pageCount(), 3);
        QTRY_VERIFY_WITH_TIMEOUT(!mgr.isLoading(), 30000);
        scrolled.clear();
        mgr.scrollToPos(50);
        QCOMPARE(mgr.currentPage(), 2);
        QTRY_VERIFY_WITH_TIMEOUT(!scrolled.isEmpty() && scrolled.last().first().toString() == "sms_1051", 30000);
        QVERIFY(mgr.pageText().contains(QLatin1String("<a name=\"sms_1051\">")));
        mgr.scrollToPos(-1);
        mgr.scrollToPos(120);
        QCOMPARE(mgr.currentPage(), 2);
    }

    // A local database: the count and the conversations as the sqlite3 shell reads them.
    void loadLocalDatabase_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("filled") << QStringList{QStringLiteral("--layout"), QStringLiteral("a")};
        QTest::newRow("empty") << QStringList();
    }
    void loadLocalDatabase()
    {
        QFETCH(QStringList, args);
        _LocalDbItemNode* node = localDb(QString::fromLatin1(QTest::currentDataTag()), args);
        QVERIFY(node);
        BoxCatcher boxes;
        SMSMainForm page(node, &m_devices);
        QVERIFY2(boxes.texts.isEmpty(), qPrintable(boxes.texts.join('\n')));
        const QString db = msgtest::smsDbPath(node->folder.absolutePath());
        QVERIFY(QFileInfo::exists(db)); // opening an empty one makes it
        const int count = column(db, "select count(*) from message").toInt();
        QCOMPARE(page.findChild<QLabel*>("lbCount")->text(), QStringLiteral("Total: %1").arg(count));
        QCOMPARE(page.findChild<QLabel*>("lbConversation")->text(), QStringLiteral("All Messages"));
        auto* list = page.findChild<MyTreeView*>("listHandle");
        QCOMPARE(list->model()->rowCount(), column(db, "select count(distinct chat_identifier) from chat").toInt());
        if (args.isEmpty())
            return;
        // Newest conversation first; "Team" is the named group chat.
        QStringList names;
        for (int r = 0; r < list->model()->rowCount(); ++r)
            names << list->model()->index(r, 0).data().toString();
        QVERIFY2(names.contains(QStringLiteral("Team")), qPrintable(names.join('|')));
    }

    // A click on a conversation fills the list, the count, the title and the bubble page; a
    // click on another header section snaps back to Date.
    void browse()
    {
        _LocalDbItemNode* node = localDb(QStringLiteral("browse"), {QStringLiteral("--layout"), QStringLiteral("a")});
        QVERIFY(node);
        SMSMainForm page(node, &m_devices);
        page.resize(1000, 700);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        auto* list = page.findChild<MyTreeView*>("listHandle");
        auto* messages = page.findChild<MyTreeView*>("treeViewSMS");
        int team = -1;
        for (int r = 0; r < list->model()->rowCount(); ++r)
            if (list->model()->index(r, 0).data().toString() == QLatin1String("Team"))
                team = r;
        QVERIFY(team >= 0);
        const QRect rect = list->visualRect(list->model()->index(team, 0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
        QCOMPARE(page.findChild<QLabel*>("lbConversation")->text(), QStringLiteral("Team"));
        const QString db = msgtest::smsDbPath(node->folder.absolutePath());
        const int inTeam = column(db, "select count(*) from chat_message_join j join chat c on c.ROWID=j.chat_id "
                                      "where c.chat_identifier='chat42'")
                               .toInt();
        QCOMPARE(messages->model()->rowCount(), inTeam);
        QCOMPARE(page.findChild<QLabel*>("lbCount")->text(), QStringLiteral("Total: %1").arg(inTeam));
        auto* first = static_cast<_MsgMessage*>(messages->model()->index(0, 0).internalPointer());
        QVERIFY(page.bubbleView()->pageText().contains(QStringLiteral("<a name=\"sms_%1\">").arg(first->rowid)));

        messages->header()->setSortIndicator(2, Qt::DescendingOrder);
        QCOMPARE(messages->header()->sortIndicatorSection(), 0);
        QCOMPARE(messages->header()->sortIndicatorOrder(), Qt::AscendingOrder);

        // The sizes the page gives itself at 1000 x 700.
        QVERIFY(qAbs(page.findChild<QSplitter*>("splitter_2")->sizes().first() - 400) <= 2);
        QCOMPARE(messages->columnWidth(0), int(0.2 * int(0.6 * 1000 - 23)));
    }

    // The page filled from generated messages with pictures: the bubble area is drawn.
    void screenshot()
    {
        _LocalDbItemNode* node = localDb(QStringLiteral("shot"), {QStringLiteral("--layout"), QStringLiteral("a"),
                                                                  QStringLiteral("--attachment-files")});
        QVERIFY(node);
        SMSMainForm page(node, &m_devices);
        page.resize(1000, 700);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        auto* list = page.findChild<MyTreeView*>("listHandle");
        const QModelIndexList team = list->model()->match(list->model()->index(0, 0), Qt::DisplayRole, "Team");
        QCOMPARE(team.size(), 1);
        list->setCurrentIndex(team.first());
        QTRY_VERIFY_WITH_TIMEOUT(!page.bubbleView()->isLoading(), 30000);
        auto* web = page.findChild<QWebEngineView*>("webViewSMS");
        QTRY_VERIFY_WITH_TIMEOUT(colours(web) > 2, 30000);
        QTest::qWait(500); // the bubble slices are painted after the page's load
        QVERIFY(saveScreenshot(&page, QStringLiteral("messages")));
    }
};

QTEST_MAIN(TestMessagesPage)
#include "tst_messagespage.moc"
