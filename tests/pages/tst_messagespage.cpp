// The messages page over generated message databases: the loading roads, browsing, the bubble
// pages and the screenshot of a filled page.

#include "../messages/MessageTestUtil.h"
#include "BoxCatcher.h"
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
#include <FileDialogs.h>
#include <MessageBoxes.h>
#include <QCryptographicHash>
#include <QProcess>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWebEngineScript>
#include <QWebEngineView>

#include <algorithm>
#include <functional>
#include <memory>

#include <sys/stat.h>

namespace {

// A list of n plain messages of one chat, rowids 1001.., one minute apart.
struct Messages
{
    // Builds the chat and n messages in rowid order. For n = 3 the rowids are 1001, 1002 and 1003,
    // the texts "text 0" to "text 2", and the dates 400000000, 400000060 and 400000120. Even i
    // gives an incoming message and odd i one sent by me, so both sides of the bubble page appear.
    explicit Messages(int n)
    {
        // The one chat is put into the store's map under key 1. Every message's msgChat points
        // back to it.
        chat = new _MsgChat;
        chat->rowid = 1;
        chat->chat_identifier = QStringLiteral("+15550100");
        store->chats.insert(1, chat);
        for (int i = 0; i < n; ++i) {
            auto* m = new _MsgMessage;
            m->rowid = m->src_rowid = 1001 + i;
            m->text = QStringLiteral("text %1").arg(i);
            m->date = 400000000 + 60 * i;
            // i % 2 alternates the sender: message 0 is incoming and message 1 is from me.
            m->is_from_me = i % 2;
            m->msgChat = chat;
            // Each message goes both into the store, keyed by rowid, and into list, so list keeps
            // creation order.
            store->messages.insert(m->rowid, m);
            list.append(m);
        }
    }
    // The default member initializer runs before the constructor body, so the store already exists
    // when the body inserts the chat and messages into it.
    MsgStorePtr store = newMsgStore();
    // The single chat that every message refers to.
    _MsgChat* chat;
    // The messages in rowid order; this is the list the bubble page and the view manager are
    // given.
    MsgMessageList list;
};

// Returns the sqlite3 shell's output for the query as text. Callers use it for single-value counts
// and call toInt on it, so the figures come from the database and not from the page's own code.
QString column(const QString& db, const QString& sql)
{
    return msgtest::sqlite3(db, sql);
}

// Distinct colours in the widget's picture, up to a few.
int colours(QWidget* widget)
{
    // Samples every third pixel in both directions and stops as soon as three distinct colours are
    // seen, so the result is 0 to 3. Callers wait for "> 2", meaning at least three colours, which
    // shows the view has drawn more than a blank or single-tone area.
    const QImage image = widget->grab().toImage();
    QSet<QRgb> seen;
    for (int y = 0; y < image.height() && seen.size() < 3; y += 3)
        for (int x = 0; x < image.width() && seen.size() < 3; x += 3)
            seen.insert(image.pixel(x, y));
    return int(seen.size());
}

} // namespace

// Each private slot is one test, and QtTest runs them in the order declared. All tests share the
// temporary folder, the device root and the serial counter. Local database tests get their node
// from localDb.
class TestMessagesPage : public QObject
{
    Q_OBJECT

private:
    // Every generated database, export target and chosen folder lives under this directory, which
    // QTemporaryDir removes when it is destroyed.
    QTemporaryDir m_tmp;
    // The device root passed as the second argument to each SMSMainForm that is built over a local
    // database.
    _RootDeviceItemNode m_devices;
    // Holds the node made by the most recent localDb call. The next call replaces it.
    std::unique_ptr<_LocalDbItemNode> m_local;
    // Counter appended to folder names. Data rows that reuse a name such as "search" still get
    // fresh folders: the third localDb call with "search" makes "search3".
    int m_serial = 0;

    // Returns the first action whose text matches exactly, or nullptr. The texts are the English
    // ones loaded in initTestCase.
    static QAction* action(const QList<QAction*>& actions, const QString& text)
    {
        for (QAction* a : actions)
            if (a->text() == text)
                return a;
        return nullptr;
    }

    // A local database node on a fresh folder, with smsdb.py run there when args are given.
    _LocalDbItemNode* localDb(const QString& name, const QStringList& args)
    {
        // The name plus a new serial number gives a folder that no earlier test has touched.
        const QString folder = m_tmp.filePath(name + QString::number(++m_serial));
        QDir().mkpath(folder);
        // With no args the folder stays empty; tests use that as the empty-database case. A failed
        // generation returns nullptr, which callers check with QVERIFY.
        if (!args.isEmpty() && !msgtest::generate(folder, args))
            return nullptr;
        // Replaces the stored node with one built on the new folder, passing a zero-filled
        // seven-element array and no parent.
        m_local = std::make_unique<_LocalDbItemNode>(QDir(folder), std::array<qint64, 7>{}, nullptr);
        return m_local.get();
    }

private slots:
    // Runs once before any test. It registers the bubble scheme before any web view is created.
    void initTestCase()
    {
        bubblescheme::registerScheme();
        // Static so the translator outlives this function: QCoreApplication keeps only a pointer
        // to an installed translator.
        static Translator translator;
        // Loads the English texts that every comparison of labels, actions and box texts in this
        // class expects.
        translator.loadEnglish();
        QCoreApplication::installTranslator(&translator);
        QVERIFY(m_tmp.isValid());
    }

    // Page counts, paging links and the anchors of each page.
    void bubblePages_data()
    {
        // Each row gives a message count and a page number, then the expected previous and next
        // links, the index of the page's first message and the number of anchors. The rows imply
        // 50 messages per page: 120 messages on page 3 start at index 100 and show 120 - 100 = 20.
        // Page 4 of 120 does not exist and yields no page at all.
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
        // A fresh single-chat list with rowids starting at 1001.
        Messages m(count);
        const QString html = bubblepage::pageHtml(m.list, page);
        QCOMPARE(html.contains(QLatin1String("href=\"/pre_page\"")), previous);
        QCOMPARE(html.contains(QLatin1String("href=\"/next_page\"")), next);
        // Each message on the page has one "sms_" anchor, so counting anchors gives how many
        // messages the page holds.
        QCOMPARE(int(html.count(QLatin1String("<a name=\"sms_"))), shown);
        if (shown) {
            // The first anchor is the rowid of the first message on that page: 1001 + first. For
            // "51, page 2" that is sms_1051.
            QVERIFY(html.contains(QStringLiteral("<a name=\"sms_%1\">").arg(1001 + first)));
            QVERIFY(html.startsWith(QLatin1String("<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\"")));
            QVERIFY(html.endsWith(QLatin1String("<a name=\"end\"></a></body></html>")));
        } else {
            // A page number past the end gives an empty string, with no document skeleton.
            QVERIFY(html.isEmpty());
        }
    }

    // One system message: the whole page text as it stands.
    void exactSmallPage()
    {
        // Sets item type 6 and clears the text. The expected page then renders this one message as
        // a "sysif" div.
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
        // The expected body is built from msgDisplayText with newlines turned into <br/>. That
        // fixes the surrounding markup exactly without repeating the display wording here.
        QCOMPARE(bubblepage::pageHtml(m.list, 1),
                 expected.arg(msgDisplayText(m.list.first()).replace(QLatin1String("\n"), QLatin1String("<br/>"))));
    }

    // A page over 2 MB loads through the scheme to its end; scrollToPos of the 51st of 120
    // messages turns to page 2 and lands on its anchor.
    void bubbleViewPaging()
    {
        // The view is shown at a fixed size so that scrolling to the last anchor gives a
        // measurable scrollY.
        QWebEngineView view;
        view.resize(600, 400);
        view.show();
        BubbleViewMgr mgr;
        mgr.attachView(&view);
        // Each emission of scrolled carries the anchor name reached as its first argument, which
        // the waits below compare.
        QSignalSpy scrolled(&mgr, &BubbleViewMgr::scrolled);

        // Texts the view shows whole, each "&" written as five bytes.
        Messages big(50);
        // Every text is kShownTextLimit ampersands, each escaped on the page as "&amp;" (five
        // bytes). Over 50 messages that makes the page large; the next check confirms the size.
        for (_MsgMessage* msg : big.list)
            msg->text = QString(kShownTextLimit, QLatin1Char('&'));
        mgr.showBubble(big.list);
        // 2 * 1024 * 1024 = 2,097,152 bytes of UTF-8, so the page under test is larger than that.
        QVERIFY(mgr.pageText().toUtf8().size() > 2 * 1024 * 1024);
        // Reaching the "end" anchor shows that the whole oversized document arrived through the
        // scheme.
        mgr.lastPage();
        QTRY_VERIFY_WITH_TIMEOUT(!scrolled.isEmpty() && scrolled.last().first().toString() == "end", 30000);
        QVariant y;
        // runJavaScript answers asynchronously, so the callback fills y and QTRY_VERIFY polls
        // until it is set.
        mgr.page()->runJavaScript(QStringLiteral("window.scrollY"), QWebEngineScript::ApplicationWorld,
                                  [&y](const QVariant& v) { y = v; });
        QTRY_VERIFY(y.isValid());
        // A scroll offset above 1000 px shows the view really moved down to the end anchor.
        QVERIFY(y.toDouble() > 1000);

        Messages m(120);
        mgr.showBubble(m.list);
        // 120 messages split as 50, 50 and 20, giving three pages.
        QCOMPARE(mgr.pageCount(), 3);
        // Waits for the load to finish, then clears the spy, so an earlier "end" signal cannot
        // satisfy the next wait.
        QTRY_VERIFY_WITH_TIMEOUT(!mgr.isLoading(), 30000);
        scrolled.clear();
        // Position 50 is zero-based, so it is the 51st message, rowid 1051. It lies in indices 50
        // to 99, which is page 2.
        mgr.scrollToPos(50);
        QCOMPARE(mgr.currentPage(), 2);
        QTRY_VERIFY_WITH_TIMEOUT(!scrolled.isEmpty() && scrolled.last().first().toString() == "sms_1051", 30000);
        QVERIFY(mgr.pageText().contains(QLatin1String("<a name=\"sms_1051\">")));
        // Positions -1 and 120 fall outside 0 to 119 and leave the current page at 2.
        mgr.scrollToPos(-1);
        mgr.scrollToPos(120);
        QCOMPARE(mgr.currentPage(), 2);
    }

    // A local database: the count and the conversations as the sqlite3 shell reads them.
    void loadLocalDatabase_data()
    {
        // A "--layout a" run produces the filled set. No args leaves the folder empty.
        QTest::addColumn<QStringList>("args");
        QTest::newRow("filled") << QStringList{QStringLiteral("--layout"), QStringLiteral("a")};
        QTest::newRow("empty") << QStringList();
    }
    void loadLocalDatabase()
    {
        QFETCH(QStringList, args);
        // The data tag names the folder, for example "filled1" or "empty2".
        _LocalDbItemNode* node = localDb(QString::fromLatin1(QTest::currentDataTag()), args);
        QVERIFY(node);
        // The catcher exists before the page is built, so any box raised while loading is recorded
        // and reported through QVERIFY2.
        BoxCatcher boxes;
        SMSMainForm page(node, &m_devices);
        QVERIFY2(boxes.texts.isEmpty(), qPrintable(boxes.texts.join('\n')));
        const QString db = msgtest::smsDbPath(node->folder.absolutePath());
        QVERIFY(QFileInfo::exists(db)); // opening an empty one makes it
        // The total on the label must equal the message count read independently by the sqlite3
        // shell.
        const int count = column(db, "select count(*) from message").toInt();
        QCOMPARE(page.findChild<QLabel*>("lbCount")->text(), QStringLiteral("Total: %1").arg(count));
        QCOMPARE(page.findChild<QLabel*>("lbConversation")->text(), QStringLiteral("All Messages"));
        auto* list = page.findChild<MyTreeView*>("listHandle");
        // The conversation list has one row per distinct chat identifier, and none for the empty
        // database.
        QCOMPARE(list->model()->rowCount(), column(db, "select count(distinct chat_identifier) from chat").toInt());
        // An empty database has no conversation names to check.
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
        // A filled database, shown and exposed so that visual rects and mouse clicks land on real
        // rows.
        _LocalDbItemNode* node = localDb(QStringLiteral("browse"), {QStringLiteral("--layout"), QStringLiteral("a")});
        QVERIFY(node);
        SMSMainForm page(node, &m_devices);
        page.resize(1000, 700);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        auto* list = page.findChild<MyTreeView*>("listHandle");
        auto* messages = page.findChild<MyTreeView*>("treeViewSMS");
        int team = -1;
        // Takes the last row named "Team". team stays -1 if there is none, and the next check
        // fails.
        for (int r = 0; r < list->model()->rowCount(); ++r)
            if (list->model()->index(r, 0).data().toString() == QLatin1String("Team"))
                team = r;
        QVERIFY(team >= 0);
        const QRect rect = list->visualRect(list->model()->index(team, 0));
        // A real click in the middle of the row goes through the view's mouse handling rather than
        // setCurrentIndex.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
        QCOMPARE(page.findChild<QLabel*>("lbConversation")->text(), QStringLiteral("Team"));
        const QString db = msgtest::smsDbPath(node->folder.absolutePath());
        // The shell counts the join rows of the chat with identifier 'chat42'. The test expects
        // the Team row to stand for that chat.
        const int inTeam = column(db, "select count(*) from chat_message_join j join chat c on c.ROWID=j.chat_id "
                                      "where c.chat_identifier='chat42'")
                               .toInt();
        QCOMPARE(messages->model()->rowCount(), inTeam);
        QCOMPARE(page.findChild<QLabel*>("lbCount")->text(), QStringLiteral("Total: %1").arg(inTeam));
        // The message model keeps message pointers in its indexes, so row 0's pointer gives the
        // first listed message.
        auto* first = static_cast<_MsgMessage*>(messages->model()->index(0, 0).internalPointer());
        // The bubble page must already hold the anchor of the first listed message.
        QVERIFY(page.bubbleView()->pageText().contains(QStringLiteral("<a name=\"sms_%1\">").arg(first->rowid)));

        // Asks for descending order on section 2. The page is expected to put the indicator back
        // on section 0, ascending.
        messages->header()->setSortIndicator(2, Qt::DescendingOrder);
        QCOMPARE(messages->header()->sortIndicatorSection(), 0);
        QCOMPARE(messages->header()->sortIndicatorOrder(), Qt::AscendingOrder);

        // The sizes the page gives itself at 1000 x 700.
        QVERIFY(qAbs(page.findChild<QSplitter*>("splitter_2")->sizes().first() - 400) <= 2);
        // Traced: 0.6 * 1000 - 23 = 577, and int(0.2 * 577) = int(115.4) = 115 px for the first
        // column.
        QCOMPARE(messages->columnWidth(0), int(0.2 * int(0.6 * 1000 - 23)));
    }

    // The message search over the six listed messages of the fixed set (oldest first: "hello",
    // "[IMAGE]", "in two chats", "group hi [IMAGE]", "sender left", "hostile").
    void messageSearch_data()
    {
        // Each row gives the current row (-1 for none), the keyword, whether Return or the button
        // starts the search, the row expected to be current afterwards and the joined box text
        // (empty when no box is expected).
        QTest::addColumn<int>("current");
        QTest::addColumn<QString>("keyword");
        QTest::addColumn<bool>("byReturn");
        QTest::addColumn<int>("found");
        QTest::addColumn<QString>("box");
        // Starting after row 0, row 1 "[IMAGE]" has no "h" but row 2 "in two chats" does, so "H"
        // lands on row 2 regardless of case.
        QTest::newRow("next match, any case") << 0 << "H" << false << 2 << "";
        // From row 3, rows 4 and 5 do not match, so the search wraps round and finds "hello" at
        // row 0.
        QTest::newRow("wraps to an earlier row") << 3 << "hello" << true << 0 << "";
        QTest::newRow("current row tested last") << 5 << "HOSTILE" << false << 5 << "";
        QTest::newRow("no current row starts at 0") << -1 << "hello" << true << 0 << "";
        QTest::newRow("blanks do nothing") << 1 << "   " << true << 1 << "";
        // With no match the current row stays at 1, and the box shows "<b>" escaped as
        // "&lt;b&gt;".
        QTest::newRow("no match, keyword escaped")
            << 1 << "<b>zz" << false << 1 << "Find no Message with keyword &lt;b&gt;zz.";
    }
    void messageSearch()
    {
        QFETCH(int, current);
        QFETCH(QString, keyword);
        QFETCH(bool, byReturn);
        QFETCH(int, found);
        QFETCH(QString, box);
        _LocalDbItemNode* node = localDb(QStringLiteral("search"), {QStringLiteral("--layout"), QStringLiteral("a")});
        QVERIFY(node);
        SMSMainForm page(node, &m_devices);
        auto* list = page.findChild<MyTreeView*>("treeViewSMS");
        // Layout a lists exactly six messages in the All Messages view.
        QCOMPARE(list->model()->rowCount(), 6);
        // For current = -1 no index is set, which covers the search starting with no current row.
        if (current >= 0)
            list->setCurrentIndex(list->model()->index(current, 0));
        // Created after the page is built, so only boxes raised by the search are recorded.
        BoxCatcher boxes;
        auto* edit = page.findChild<QLineEdit*>("txtSMSKeyword");
        edit->setText(keyword);
        // Return in the line edit and a click on the tool button are the two ways to start the
        // search.
        if (byReturn)
            QTest::keyClick(edit, Qt::Key_Return);
        else
            QTest::mouseClick(page.findChild<QToolButton*>("btnSearchSMS"), Qt::LeftButton);
        // QTRY_COMPARE waits in case the box is raised later. Joining the texts makes "" mean that
        // no box appeared.
        QTRY_COMPARE(boxes.texts.join(QString()), box);
        QCOMPARE(list->currentIndex().row(), found);
    }

    // The texts a search keeps are the list's own: after the list is sorted the other way, or
    // replaced by one conversation's messages, a search finds the row whose Content column shows
    // the keyword in the list as it is now.
    void searchFollowsTheList()
    {
        _LocalDbItemNode* node = localDb(QStringLiteral("follow"), {QStringLiteral("--layout"), QStringLiteral("a")});
        QVERIFY(node);
        SMSMainForm page(node, &m_devices);
        BoxCatcher boxes;
        auto* list = page.findChild<MyTreeView*>("treeViewSMS");
        auto* edit = page.findChild<QLineEdit*>("txtSMSKeyword");
        // Clears the current index before each search, so each one starts at row 0 and returns the
        // first matching row.
        const auto search = [&](const QString& keyword) {
            list->setCurrentIndex(QModelIndex());
            edit->setText(keyword);
            QTest::keyClick(edit, Qt::Key_Return);
            return list->currentIndex().row();
        };
        // The reference answer: the first row whose Content column (column 3) contains the
        // keyword, ignoring case, in the model as it is now.
        const auto firstShowing = [&](const QString& keyword) {
            for (int r = 0; r < list->model()->rowCount(); ++r) {
                if (list->model()->index(r, 3).data().toString().contains(keyword, Qt::CaseInsensitive))
                    return r;
            }
            return -1;
        };
        const QString hello = QStringLiteral("hello");
        const int ascending = search(hello);
        QVERIFY(ascending >= 0);
        QCOMPARE(ascending, firstShowing(hello));
        // Sorting by column 0 in descending order reverses the rows. The search must then return a
        // different index.
        list->header()->setSortIndicator(0, Qt::DescendingOrder);
        const int descending = search(hello);
        QVERIFY(descending != ascending);
        QCOMPARE(descending, firstShowing(hello));

        auto* conversations = page.findChild<MyTreeView*>("listHandle");
        // QAbstractItemModel::match returns at most one hit by default. The size check confirms
        // that Team was found.
        const QModelIndexList team =
            conversations->model()->match(conversations->model()->index(0, 0), Qt::DisplayRole, "Team");
        QCOMPARE(team.size(), 1);
        conversations->setCurrentIndex(team.first());
        // Selecting Team replaces the list with its three messages.
        QCOMPARE(list->model()->rowCount(), 3);
        // The first word of the last row's content serves as a keyword that exists only in the
        // current list.
        const QString last = list->model()->index(2, 3).data().toString().section(QLatin1Char(' '), 0, 0);
        QVERIFY(!last.isEmpty());
        QCOMPARE(search(last), firstShowing(last));
        QCOMPARE(boxes.texts, QStringList());
    }

    // The conversation search wraps and its box escapes the keyword; an empty message list
    // has its own box.
    void conversationSearchAndEmptyList()
    {
        // A filled database for searching conversations by keyword.
        _LocalDbItemNode* node = localDb(QStringLiteral("csearch"), {QStringLiteral("--layout"), QStringLiteral("a")});
        QVERIFY(node);
        SMSMainForm page(node, &m_devices);
        auto* list = page.findChild<MyTreeView*>("listHandle");
        auto* edit = page.findChild<QLineEdit*>("txtHandleKeyword");
        // Starts on the last row, so the search for "team" has to wrap round to reach Team.
        list->setCurrentIndex(list->model()->index(list->model()->rowCount() - 1, 0));
        edit->setText(QStringLiteral("team"));
        // Uses the keypad Enter key here and Return below, so both keys must start the search.
        QTest::keyClick(edit, Qt::Key_Enter);
        QCOMPARE(list->currentIndex().data().toString(), QStringLiteral("Team"));
        QCOMPARE(page.findChild<QLabel*>("lbConversation")->text(), QStringLiteral("Team"));
        BoxCatcher boxes;
        // The "&" in the keyword must come back escaped as "&amp;" in the not-found box.
        edit->setText(QStringLiteral("a&b"));
        QTest::keyClick(edit, Qt::Key_Return);
        QTRY_COMPARE(boxes.texts, QStringList{QStringLiteral("Find no contact with keyword a&amp;b.")});

        // A second page over an empty folder. The catcher from above is still alive, so its list
        // grows to two texts.
        _LocalDbItemNode* empty = localDb(QStringLiteral("esearch"), {});
        SMSMainForm emptyPage(empty, &m_devices);
        auto* smsEdit = emptyPage.findChild<QLineEdit*>("txtSMSKeyword");
        smsEdit->setText(QStringLiteral("x"));
        QTest::keyClick(smsEdit, Qt::Key_Return);
        QTRY_COMPARE(boxes.texts.size(), 2);
        QCOMPARE(boxes.texts.last(), QStringLiteral("Can't find any Message."));
    }

    // Deleting selected messages, a conversation and all messages of a local database, checked
    // with the sqlite3 shell.
    void deletes()
    {
        _LocalDbItemNode* node = localDb(QStringLiteral("del"), {QStringLiteral("--layout"), QStringLiteral("a")});
        QVERIFY(node);
        const QString db = msgtest::smsDbPath(node->folder.absolutePath());
        // An empty contacts.db placed beside the database, to check that deleting all messages
        // leaves it in place.
        QVERIFY(QFile(node->folder.filePath("contacts.db")).open(QIODevice::WriteOnly));
        SMSMainForm page(node, &m_devices);
        const QList<QAction*> actions = page.toolbarActions();
        auto* conversations = page.findChild<MyTreeView*>("listHandle");
        auto* messages = page.findChild<MyTreeView*>("treeViewSMS");
        const QModelIndexList team =
            conversations->model()->match(conversations->model()->index(0, 0), Qt::DisplayRole, "Team");
        QCOMPARE(team.size(), 1);
        conversations->setCurrentIndex(team.first());
        QCOMPARE(messages->model()->rowCount(), 3);
        // With a message selected, Delete Messages asks about the selected messages only.
        messages->setCurrentIndex(messages->model()->index(0, 0));
        {
            BoxCatcher boxes;
            // The catcher records the confirmation text, and the deletion then goes ahead.
            action(actions, "Delete Messages")->trigger();
            QCOMPARE(boxes.texts.value(0), QStringLiteral("Confirm to delete selected messages?"));
        }
        // The conversation is selected again once the queued call has run.
        QTRY_COMPARE(messages->model()->rowCount(), 2);
        QCOMPARE(conversations->currentIndex().data().toString(), QStringLiteral("Team"));
        // One of the six messages is gone, leaving 5.
        QCOMPARE(msgtest::sqlite3(db, "select count(*) from message"), QStringLiteral("5"));

        // Row count before the conversation is deleted, to check that exactly one row goes.
        const int before = conversations->model()->rowCount();
        {
            BoxCatcher boxes;
            // With no message selected but Team still current, the action deletes the whole
            // conversation.
            messages->clearSelection();
            action(actions, "Delete Messages")->trigger();
            QCOMPARE(boxes.texts.value(0), QStringLiteral("Confirm to delete Messages with this contact?"));
        }
        QCOMPARE(conversations->model()->rowCount(), before - 1);
        // Team had 2 messages left, so 5 - 2 = 3 remain, and the label agrees.
        QCOMPARE(msgtest::sqlite3(db, "select count(*) from message"), QStringLiteral("3"));
        QCOMPARE(page.findChild<QLabel*>("lbCount")->text(), QStringLiteral("Total: 3"));

        {
            BoxCatcher boxes;
            // With nothing selected in either list, the action deletes everything. The catcher
            // sees the confirmation and then the success box.
            conversations->clearSelection();
            messages->clearSelection();
            action(actions, "Delete Messages")->trigger();
            QCOMPARE(boxes.texts,
                     (QStringList{"Confirm to delete all Messages?", "Successfully deleted all Messages."}));
        }
        // The database file is removed while the neighbouring contacts.db survives.
        QVERIFY(!QFileInfo::exists(db));
        QVERIFY(QFileInfo::exists(node->folder.filePath("contacts.db")));
        QCOMPARE(conversations->model()->rowCount(), 0);
        QCOMPARE(page.findChild<QLabel*>("lbCount")->text(), QStringLiteral("Total: 0"));
    }

    // The filter index selects the format in the order text, CSV, PDF, HTML. The rows expect text
    // and CSV to add a suffix only if none is present. PDF and HTML expect a folder named from the
    // part before the first dot plus "-pdf" or "-html": "/o/report.final.pdf" becomes
    // "/o/report-pdf".
    void exportTargets_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<int>("filter");
        QTest::addColumn<QString>("path");
        QTest::newRow("text gets its suffix") << "/o/report" << 0 << "/o/report.txt";
        QTest::newRow("csv keeps a suffix") << "/o/report.txt" << 1 << "/o/report.txt";
        QTest::newRow("pdf names a folder") << "/o/report.final.pdf" << 2 << "/o/report-pdf";
        QTest::newRow("html without suffix") << "/o/report" << 3 << "/o/report-html";
    }
    void exportTargets()
    {
        QFETCH(QString, chosen);
        QFETCH(int, filter);
        QFETCH(QString, path);
        QString target;
        // Returns the filter index it used and writes the final path through the pointer.
        QCOMPARE(messageExportTarget(chosen, filter, &target), filter);
        QCOMPARE(target, path);
    }

    // The tool bar's export with nothing selected writes every message; Python's csv reads it.
    // Print opens the preview; backing up into a new local database reports its name.
    void exportPrintBackup()
    {
        _LocalDbItemNode* node = localDb(QStringLiteral("exp"), {QStringLiteral("--layout"), QStringLiteral("a")});
        QVERIFY(node);
        SMSMainForm page(node, &m_devices);
        const QList<QAction*> actions = page.toolbarActions();
        const QString out = m_tmp.filePath("export-out");
        filedialogs::Request asked;
        // setChooser returns the chooser it replaces, which is restored once the export is done.
        // This chooser records the request, picks the CSV filter and returns a path without a
        // suffix.
        const auto previous = filedialogs::setChooser([&](filedialogs::Request& r) {
            asked = r;
            r.selectedFilter = QStringLiteral("CSV Files(*.csv)");
            return out;
        });
        {
            BoxCatcher boxes;
            action(actions, "Export Messages to file")->trigger();
            QCOMPARE(boxes.texts.size(), 1); // the worker's success
        }
        filedialogs::setChooser(previous);
        QCOMPARE(asked.kind, filedialogs::Kind::Save);
        // The filter list opens with text and then CSV, matching indices 0 and 1 in exportTargets.
        QVERIFY(asked.filter.startsWith("Text Files(*.txt);;CSV Files(*.csv)"));
        QProcess python;
        // Python's csv module reads the file with utf-8-sig, which accepts a leading BOM, and
        // prints the number of rows.
        python.start(
            testenv::python(),
            {"-c", "import csv,sys; print(len(list(csv.reader(open(sys.argv[1], newline='', encoding='utf-8-sig')))))",
             out + ".csv"});
        QVERIFY(python.waitForFinished());
        QCOMPARE(python.readAllStandardOutput().trimmed().toInt(), 7); // the header and six messages

        {
            BoxCatcher boxes;
            bool previewed = false;
            // Each handler receives a caught top-level widget. Closing the preview lets trigger()
            // return.
            boxes.handlers << [&previewed](QWidget* w) {
                previewed = w->inherits("QPrintPreviewDialog");
                w->close();
            };
            action(actions, "Print Messages")->trigger();
            QVERIFY(previewed);
        }

        // Records backupFinished, whose first argument is the name of the new local database.
        QSignalSpy finished(&page, &SMSMainForm::backupFinished);
        {
            BoxCatcher boxes;
            // Types "copy" into the name combo and presses OK in the backup dialog.
            boxes.handlers << [](QWidget* w) {
                auto* names = w->findChild<QComboBox*>();
                names->setEditText(QStringLiteral("copy"));
                QTest::mousePress(w->findChild<QPushButton*>("btnOK"), Qt::LeftButton);
            };
            // Selects only the first message, so the backup is expected to copy just that one, as
            // the final count of 1 shows.
            page.findChild<MyTreeView*>("treeViewSMS")
                ->setCurrentIndex(page.findChild<MyTreeView*>("treeViewSMS")->model()->index(0, 0));
            page.miToolbarBackup();
        }
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.first().first().toString(), QStringLiteral("copy"));
        // The backup lands in a new folder named "copy" under the local databases directory.
        const QString copy = msgtest::smsDbPath(localDatabasesDir().filePath("copy"));
        QCOMPARE(msgtest::sqlite3(copy, "select count(*) from message"), QStringLiteral("1"));
    }

    // A phone keeps every attachment in a folder of its own under the name it was sent with, so
    // thousands share one ("image.jpeg"). The tool bar's extraction and HTML export of 2,000 such
    // copies give them the free numbered names in message order (date order, the lower rowid
    // first), and the files already in the folder stay byte for byte.
    void sameNamedAttachments_data()
    {
        QTest::addColumn<QString>("command");
        QTest::newRow("extract attachment") << "Extract attachment from Messages";
        QTest::newRow("export as HTML") << "Export Messages to file";
    }
    void sameNamedAttachments()
    {
        QFETCH(QString, command);
        // Export runs with the HTML filter; extraction runs with the chooser's folder alone.
        const bool html = command == QLatin1String("Export Messages to file");
        const int count = 2000;
        _LocalDbItemNode* node =
            localDb(QStringLiteral("same"),
                    {"--layout", "a", "--messages", QString::number(count), "--chats", "1", "--attachment-every", "1",
                     "--attachment-files", "--attachment-name", "image.jpeg"});
        QVERIFY(node);
        SMSMainForm page(node, &m_devices);

        // Files of the user's that hold three of the names the copies would otherwise take. They
        // must stay byte for byte.
        const QMap<QString, QByteArray> users{
            {"image.jpeg", "the user's"}, {"image(2).jpeg", "the user's 2"}, {"image(7).jpeg", "the user's 7"}};
        QStringList prepared; // the folders the command may write into, each with the user's files
        // Creates the folder and writes the user's three files into it, then remembers the folder
        // for the checks below.
        auto prepare = [&](const QString& folder) {
            QDir().mkpath(folder);
            for (auto it = users.cbegin(); it != users.cend(); ++it) {
                QFile f(QDir(folder).filePath(it.key()));
                if (f.open(QIODevice::WriteOnly))
                    f.write(it.value());
            }
            prepared << folder;
        };
        // A fresh base path for each data row.
        const QString chosen = m_tmp.filePath(QStringLiteral("chosen%1").arg(++m_serial));
        const auto previous = filedialogs::setChooser([&](filedialogs::Request& r) {
            if (html) {
                r.selectedFilter = QStringLiteral("HTML Files(*.html)");
                // The HTML export writes attachments under "<chosen>-html/files", so that folder
                // is seeded in advance.
                prepare(chosen + QStringLiteral("-html/files"));
                return chosen;
            }
            // The extraction's folder is named by the second the command runs in.
            const QDateTime now = QDateTime::currentDateTime();
            // Seeds folders for the current second and the next two, so the command still meets
            // the user's files if it starts a second or two later.
            for (int s = 0; s < 3; ++s)
                prepare(QDir(chosen).filePath(
                    QStringLiteral("attachments(%1)").arg(now.addSecs(s).toString(QStringLiteral("yyyyMMdd-hhmmss")))));
            return chosen;
        });
        {
            BoxCatcher boxes;
            action(page.toolbarActions(), command)->trigger();
            QCOMPARE(boxes.texts.size(), 1);
            QVERIFY2(boxes.texts.first().startsWith(QLatin1String("Successfully")), qPrintable(boxes.texts.first()));
        }
        filedialogs::setChooser(previous);

        // An unreadable file reads as "<missing>", so a comparison fails with a visible value.
        auto readAll = [](const QString& path) {
            QFile f(path);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
        };
        QString folder;
        // Every seeded folder must still hold the user's files unchanged. The one with more files
        // than the user's three is where the copies went.
        for (const QString& p : std::as_const(prepared)) {
            for (auto it = users.cbegin(); it != users.cend(); ++it)
                QCOMPARE(readAll(QDir(p).filePath(it.key())), it.value());
            if (QDir(p).entryList(QDir::Files).size() > users.size())
                folder = p;
        }
        QVERIFY(!folder.isEmpty());
        // The n-th attachment's copy under the n-th name nothing had taken.
        QStringList names;
        // Lists free names in order, skipping the user's. n = 0 gives image.jpeg (taken), n = 1
        // gives image(1).jpeg (free), n = 2 is taken, so attachments 0 and 1 get image(1).jpeg and
        // image(3).jpeg.
        for (quint64 n = 0; names.size() < count; ++n) {
            const QString name = n == 0 ? QStringLiteral("image.jpeg") : QStringLiteral("image(%1).jpeg").arg(n);
            if (!users.contains(name))
                names << name;
        }
        const QDir attachments(node->folder.filePath(QStringLiteral("file-relay/var/mobile/Library/SMS/Attachments")));
        for (int n = 0; n < count; ++n) {
            // Sources sit under a two-digit hex bucket of n % 256 and then n: n = 300 gives
            // "2c/300/image.jpeg".
            const QString source =
                attachments.filePath(QStringLiteral("%1/%2/image.jpeg").arg(n % 256, 2, 16, QChar('0')).arg(n));
            QVERIFY2(readAll(QDir(folder).filePath(names.at(n))) == readAll(source), qPrintable(names.at(n)));
        }
        // 2000 copies plus the user's 3 files, so no extra image* file was left behind.
        QCOMPARE(QDir(folder).entryList({QStringLiteral("image*")}, QDir::Files).size(), count + users.size());
    }

    // The tool bar's HTML export into a folder of the user's that holds a record someone put there,
    // naming the user's files by name alone (as an older record did) or with what identifies
    // another file: the record removes none of them. The two attachments share a name at the
    // file system's limit: both are copied, the second under a name cut to fit.
    void exportIntoAFolderWithAPlantedRecord()
    {
        // UTF-8 length: "abcd" is 4 bytes, 123 × U+00E9 is 246 bytes and ".jpeg" is 5, which gives
        // exactly 255.
        const QString name = "abcd" + QString(123, QChar(0xe9)) + ".jpeg";
        QCOMPARE(name.toUtf8().size(), 255);
        _LocalDbItemNode* node = localDb(QStringLiteral("planted"),
                                         {"--layout", "a", "--messages", "2", "--chats", "1", "--attachment-every", "1",
                                          "--attachment-files", "--attachment-name", name});
        QVERIFY(node);
        SMSMainForm page(node, &m_devices);
        const QString chosen = m_tmp.filePath(QStringLiteral("planted%1").arg(++m_serial));
        // The HTML export writes into "<chosen>-html", which the test fills with the user's files
        // first.
        const QString folder = chosen + "-html";
        auto readAll = [](const QString& path) {
            QFile f(path);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
        };
        const QMap<QString, QByteArray> users{
            {"mine.txt", "user file"}, {"keep/a.txt", "kept"}, {"files/user.png", "user picture"}};
        // Creates each parent folder, including keep and files, then writes and checks each file's
        // bytes.
        for (auto it = users.cbegin(); it != users.cend(); ++it) {
            QVERIFY(QDir().mkpath(QFileInfo(QDir(folder).filePath(it.key())).path()));
            QFile f(QDir(folder).filePath(it.key()));
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write(it.value()) == it.value().size());
        }
        // lstat reads keep/a.txt's device, inode, size and modification time. Together, in
        // nanoseconds, they form the identity written into the record.
        struct stat other = {};
        QCOMPARE(::lstat(QFile::encodeName(folder + "/keep/a.txt").constData(), &other), 0);
        const QByteArray otherIdentity =
            QByteArray::number(quint64(other.st_dev)) + ' ' + QByteArray::number(quint64(other.st_ino)) + ' ' +
            QByteArray::number(qint64(other.st_size)) + ' ' +
            QByteArray::number(qint64(other.st_mtim.tv_sec) * 1000000000 + other.st_mtim.tv_nsec);
        // A record file placed inside the export folder before the export runs.
        const QString record = folder + "/.export-00000000000000ab.run";
        {
            QFile f(record);
            // The record lists the user's files by name with "f" and "d" lines. It also lists two
            // of them with "file" lines that carry keep/a.txt's identity instead of their own.
            const QByteArray notes = "f mine.txt\nf keep/a.txt\nf files/user.png\nd keep\nfile " + otherIdentity +
                                     " mine.txt\nfile " + otherIdentity + " files/user.png\n";
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write(notes) == notes.size());
        }
        const auto previous = filedialogs::setChooser([&](filedialogs::Request& r) {
            r.selectedFilter = QStringLiteral("HTML Files(*.html)");
            return chosen;
        });
        {
            BoxCatcher boxes;
            action(page.toolbarActions(), "Export Messages to file")->trigger();
            QCOMPARE(boxes.texts.size(), 1);
            QVERIFY2(boxes.texts.first().startsWith(QLatin1String("Successfully")), qPrintable(boxes.texts.first()));
        }
        filedialogs::setChooser(previous);

        for (auto it = users.cbegin(); it != users.cend(); ++it)
            QCOMPARE(readAll(QDir(folder).filePath(it.key())), it.value());
        // After the export the record is gone, while every user file checked above kept its
        // contents.
        QVERIFY(!QFileInfo::exists(record));
        const QDir attachments(node->folder.filePath(QStringLiteral("file-relay/var/mobile/Library/SMS/Attachments")));
        // The two sources follow the same bucket layout: n = 0 in "00/0" and n = 1 in "01/1".
        QList<QByteArray> sources{readAll(attachments.filePath("00/0/" + name)),
                                  readAll(attachments.filePath("01/1/" + name))};
        QList<QByteArray> copies;
        for (const QString& copy : QDir(folder + "/files").entryList({"abcd*"}, QDir::Files)) {
            // Each copy's encoded name fits the 255-byte limit.
            QVERIFY2(QFile::encodeName(copy).size() <= 255, qPrintable(copy));
            copies << readAll(QDir(folder).filePath("files/" + copy));
        }
        // Sorting both lists compares the contents regardless of which copy got which name.
        std::sort(sources.begin(), sources.end());
        std::sort(copies.begin(), copies.end());
        QCOMPARE(copies, sources);
    }

    // A virtual device shows its cache folder without a fetch or a probe.
    void virtualDevice()
    {
        // A device record whose cache folder is filled by the generator, so the page can read it
        // without touching a phone.
        _IOSDevice record;
        record.uniqueDeviceId = QStringLiteral("0123456789abcdef0123456789abcdef01234567");
        record.deviceFolder = m_tmp.filePath("virtual");
        record.deviceName = QStringLiteral("Lab phone");
        QVERIFY(msgtest::generate(record.cacheDir().absolutePath(), {QStringLiteral("--layout"), QStringLiteral("a")}));
        _RootDeviceItemNode root;
        _IOSDeviceItemNode device(record, &root);
        BoxCatcher boxes;
        SMSMainForm page(&device, &root);
        // No box is raised while the page loads from the cache.
        QVERIFY(boxes.texts.isEmpty());
        QCOMPARE(page.findChild<QLabel*>("lbCount")->text(), QStringLiteral("Total: 6"));
        // The full-backup slot of loadedAt stays invalid, showing the page did not make a backup
        // to read the messages.
        QVERIFY(!device.device.loadedAt[_IOSDevice::FullBackupMade].isValid());
    }

    // Which entries each source offers; every icon loads and no text is a key.
    void menus_data()
    {
        // Each row gives the source, local database or device, and the action texts in the order
        // expected.
        QTest::addColumn<bool>("device");
        QTest::addColumn<QStringList>("texts");
        QTest::newRow("local database") << false
                                        << QStringList{"Export SMS to iTunes Backup",
                                                       "Transfer Messages from Database to iPhone",
                                                       "Extract attachment from Messages",
                                                       "Export Messages to file",
                                                       "Print Messages",
                                                       "Delete Messages"};
        QTest::newRow("device") << true
                                << QStringList{"Backup Messages", "Transfer iPhone Messages to other iPhone",
                                               "Extract attachment from Messages", "Export Messages to file",
                                               "Print Messages"};
    }
    void menus()
    {
        QFETCH(bool, device);
        QFETCH(QStringList, texts);
        _RootDeviceItemNode root;
        _IOSDevice record;
        record.uniqueDeviceId = QStringLiteral("fedcba9876543210fedcba9876543210fedcba98");
        record.deviceFolder = m_tmp.filePath("virtual2");
        _IOSDeviceItemNode deviceNode(record, &root);
        _LocalDbItemNode* local = localDb(QStringLiteral("menus"), {});
        // Both choices are cast to the common node type so the conditional expression has one
        // type.
        SMSMainForm page(device ? static_cast<AbsTreeItemModel::_ItemNode*>(&deviceNode) : local, &root);
        QStringList seen;
        for (QAction* a : page.toolbarActions()) {
            seen << a->text();
            // The iTunes backup export has no icon; no second device enables a transfer.
            QVERIFY2(!a->icon().pixmap(16).isNull() || a->text() == QLatin1String("Export SMS to iTunes Backup"),
                     qPrintable(a->text()));
            // Only the Transfer entries are disabled.
            QCOMPARE(a->isEnabled(), !a->text().startsWith(QLatin1String("Transfer")));
        }
        // Compared as ordered lists, so the tool bar order is checked as well.
        QCOMPARE(seen, texts);
    }

    // Links of the bubble view: pictures and media open with their program, other files are
    // offered for saving; saving a file over itself keeps it, a missing file is named.
    void links_data()
    {
        // The rows expect a case-sensitive suffix test: "photo.png" opens, while "photo.PNG", a
        // name with no suffix and "card.vcf" are offered for saving.
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("opened");
        QTest::newRow("photo.png opens") << "photo.png" << true;
        QTest::newRow("photo.PNG is saved") << "photo.PNG" << false;
        QTest::newRow("no suffix is saved") << "noSuffix" << false;
        QTest::newRow("card.vcf is saved") << "card.vcf" << false;
    }
    void links()
    {
        QFETCH(QString, name);
        QFETCH(bool, opened);
        const QString dir = m_tmp.filePath(QStringLiteral("links%1").arg(++m_serial));
        QDir().mkpath(dir);
        const QString path = dir + "/" + name;
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write("content of " + name.toUtf8()) > 0);
        f.close();
        QList<QUrl> openedUrls;
        // Records each opened URL instead of starting a program. The previous opener is put back
        // after the click.
        const auto previousOpener = setUrlOpener([&](const QUrl& url) {
            openedUrls << url;
            return true;
        });
        QStringList proposed;
        // Records the proposed path and answers with the source itself, so the file is saved over
        // itself.
        const auto previousChooser = filedialogs::setChooser([&](filedialogs::Request& r) {
            proposed << r.dir;
            return path; // over itself
        });
        BubbleViewMgr mgr;
        BoxCatcher boxes;
        mgr.onLinkClicked(QUrl::fromLocalFile(path));
        setUrlOpener(previousOpener);
        filedialogs::setChooser(previousChooser);
        QCOMPARE(openedUrls.size(), opened ? 1 : 0);
        QCOMPARE(proposed.size(), opened ? 0 : 1);
        if (!opened) {
            // The save dialog proposes the file's name in the home folder.
            QCOMPARE(proposed.first(), QDir::home().filePath(name));
            QCOMPARE(boxes.texts, QStringList{QStringLiteral("Attachment saved successfully.")});
            // The SHA-1 of the file after saving must equal that of its original content, so
            // saving over itself kept the file.
            QCOMPARE(msgtest::sha1sum(path),
                     QCryptographicHash::hash("content of " + name.toUtf8(), QCryptographicHash::Sha1).toHex());
        }
        // With the file gone, a second click raises a box naming the path, converted by
        // plainTextToHtml.
        QFile::remove(path);
        mgr.onLinkClicked(QUrl::fromLocalFile(path));
        QCOMPARE(boxes.texts.last(), plainTextToHtml(QStringLiteral("can not find %1.").arg(path)));
    }

    // Saving an attachment elsewhere replaces the target only with a complete copy.
    void saveElsewhere()
    {
        const QString source = m_tmp.filePath("card-src.vcf");
        const QString target = m_tmp.filePath("card-target.vcf");
        // Writes the source vCard and an older target with different content.
        for (const auto& [p, data] :
             {std::pair{source, QByteArray("BEGIN:VCARD")}, std::pair{target, QByteArray("old")}}) {
            QFile f(p);
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write(data) == data.size());
        }
        // The chooser answers with the existing target, so the save has to replace "old".
        const auto previous = filedialogs::setChooser([&](filedialogs::Request&) { return target; });
        BubbleViewMgr mgr;
        BoxCatcher boxes;
        mgr.onLinkClicked(QUrl::fromLocalFile(source));
        filedialogs::setChooser(previous);
        QProcess cmp;
        // cmp exits with 0 only when the two files are identical, so the target holds the complete
        // copy.
        cmp.start("cmp", {source, target});
        QVERIFY(cmp.waitForFinished());
        QCOMPARE(cmp.exitCode(), 0);
    }

    // The emoji conversation of smsdb.py --emoji: one "[EMOJI]" per emoji in the list, one picture
    // per emoji in the bubble view (the character where the emoji set has none), every picture
    // loaded.
    void emojiConversation()
    {
        // Layout b with the emoji conversation added by the generator.
        _LocalDbItemNode* node = localDb(QStringLiteral("emoji"),
                                         {QStringLiteral("--layout"), QStringLiteral("b"), QStringLiteral("--emoji")});
        QVERIFY(node);
        SMSMainForm page(node, &m_devices);
        page.resize(1000, 800); // tall enough for the whole conversation
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        auto* list = page.findChild<MyTreeView*>("listHandle");
        QModelIndex conversation;
        // Picks the row whose digits, with everything else removed, end with "0108". The last such
        // row wins.
        for (int r = 0; r < list->model()->rowCount(); ++r)
            if (list->model()->index(r, 0).data().toString().remove(QRegularExpression("\\D")).endsWith("0108"))
                conversation = list->model()->index(r, 0);
        QVERIFY(conversation.isValid());
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(conversation).center());
        auto* messages = page.findChild<MyTreeView*>("treeViewSMS");
        QStringList contents;
        for (int r = 0; r < messages->model()->rowCount(); ++r)
            contents << messages->model()->index(r, 3).data().toString();
        // The list's Content column shows each emoji as "[EMOJI]", in message order.
        QCOMPARE(contents, QStringList({"flag [EMOJI] GB", "skin-toned hand [EMOJI] hi", "family [EMOJI] home",
                                        "keycap [EMOJI] first", "single [EMOJI] smile", "unknown [EMOJI] code point"}));

        BubbleViewMgr* bubbles = page.bubbleView();
        QTRY_VERIFY_WITH_TIMEOUT(!bubbles->isLoading(), 30000);
        const QString html = bubbles->pageText();
        // Each listed code must appear as its own picture tag on the page.
        for (const char* code : {"1F1EC-1F1E7", "1F44B-1F3FD", "1F468-200D-1F469-200D-1F467", "31-20E3", "1F604"})
            QVERIFY2(html.contains(QStringLiteral("<img src=\"emoji/%1.png\" />").arg(code)), code);
        // The emoji with no picture stays in the text as its character.
        QVERIFY(html.contains(QStringLiteral("unknown \U0001F10D code point")));
        // Exactly five picture tags: one per emoji that has a picture.
        QCOMPARE(int(html.count(QLatin1String("<img src=\"emoji/"))), 5);
        // Every picture of the page decoded: none broken.
        QVariant broken;
        // Lists the sources of images that are not complete or have zero natural width. It adds
        // 'too few' when fewer than five images exist, so an empty list means every picture
        // loaded.
        const QString script = QStringLiteral(
            "Array.from(document.images).filter(i => !(i.complete && i.naturalWidth > 0)).map(i => i.src)"
            ".concat(document.images.length < 5 ? ['too few'] : [])");
        bubbles->page()->runJavaScript(script, QWebEngineScript::ApplicationWorld,
                                       [&broken](const QVariant& v) { broken = v; });
        QTRY_VERIFY_WITH_TIMEOUT(broken.isValid(), 30000);
        QCOMPARE(broken.toStringList(), QStringList());
        auto* web = page.findChild<QWebEngineView*>("webViewSMS");
        // Waits until the view has drawn at least three colours before the screenshot.
        QTRY_VERIFY_WITH_TIMEOUT(colours(web) > 2, 30000);
        QTest::qWait(500); // the bubble slices are painted after the page's load
        QVERIFY(saveScreenshot(&page, QStringLiteral("messages-emoji")));
    }

    // The page filled from generated messages with pictures: the bubble area is drawn.
    void screenshot()
    {
        // The generated messages include attachment files, so the bubble area has pictures to
        // draw.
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
        // Sets the current index directly, without a click, to fill the bubble view with Team.
        list->setCurrentIndex(team.first());
        QTRY_VERIFY_WITH_TIMEOUT(!page.bubbleView()->isLoading(), 30000);
        auto* web = page.findChild<QWebEngineView*>("webViewSMS");
        QTRY_VERIFY_WITH_TIMEOUT(colours(web) > 2, 30000);
        QTest::qWait(500); // the bubble slices are painted after the page's load
        QVERIFY(saveScreenshot(&page, QStringLiteral("messages")));
    }
};

// Creates a QApplication, which the widgets and web views need, and runs the slots in order. The
// moc include is needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestMessagesPage)
#include "tst_messagespage.moc"
