/*
 * Checks the message list model and the conversation model over records built by hand, which both
 * models receive as pointers. init runs before each test and rebuilds two handles, a single chat,
 * a group chat, eight messages and three chat groups, then loads the shared models with them. The
 * cell tests compare each role through cellMismatch. The remaining tests probe indexes, headers
 * and reset counts, and run fresh models under QAbstractItemModelTester.
 */
#include "ItemModelSMSHandle.h"
#include "ItemModelSms.h"
#include "ModelCellCheck.h"

#include <QAbstractItemModelTester>
#include <QLocale>
#include <QSignalSpy>
#include <QTest>

// The messages page's two models over hand-made records of one store.
class TestMessageModels : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void messageCells_data();
    void messageCells();
    void messageIndexes();
    void messageModelStaysConsistent();
    void conversationCells_data();
    void conversationCells();
    void conversationModelStaysConsistent();

private:
    // Chats point at these handles and messages point at the chats, handles and records. All of
    // them are refilled in place by init, so those addresses stay the same across tests.
    _MsgHandle m_ann, m_bob;
    _MsgChat m_single, m_group;
    // m_messages holds pointers into m_records, so m_records must not grow or be replaced once
    // they are taken.
    QList<_MsgMessage> m_records;
    MsgMessageList m_messages;
    ItemModelSms m_sms;
    ItemModelSMSHandle m_handles;
};

namespace {
const int MacDate = 700000000; // 2023-03-08 in Apple seconds

// Converts the stored seconds with macTimeToDateTime and formats them in the system locale's short
// format, so expected dates follow the locale of the run.
QString shortText(int macTime)
{
    return QLocale::system().toString(macTimeToDateTime(macTime), QLocale::ShortFormat);
}

QVariant img(const QString& resource)
{
    return QVariant::fromValue(ExpectImage{resource, true});
}
} // namespace

// The group's last time is set 50 s after the single chat's, which makes the group the newest
// conversation.
void TestMessageModels::init()
{
    m_ann = _MsgHandle();
    m_ann.id = "+15550101";
    m_ann._ct_name = "Ann";
    m_bob = _MsgHandle();
    m_bob.id = "bob@example.org";
    m_single = _MsgChat();
    m_single.chat_identifier = m_ann.id;
    m_single.chatHandles.insert("1", &m_ann);
    m_single._last = MacDate;
    m_group = _MsgChat();
    m_group.chat_identifier = "chat1";
    m_group.display_name = "Team & Co";
    m_group.chatHandles.insert("1", &m_ann);
    m_group.chatHandles.insert("2", &m_bob);
    m_group._last = MacDate + 50;

    // Sized to eight before any element address is taken, so the pointers collected below remain
    // valid.
    m_records = QList<_MsgMessage>(8);
    auto set = [&](int i, int fromMe, const char* service, _MsgChat* chat, _MsgHandle* handle, int itemType,
                   const QString& text) {
        _MsgMessage& m = m_records[i];
        m.rowid = i + 1;
        m.is_from_me = fromMe;
        m.service = QString::fromLatin1(service);
        m.msgChat = chat;
        m.msgHandle = handle;
        m.item_type = itemType;
        m.text = text;
        // Row i is dated MacDate + i; for example, row 1's date tool tip is the text for MacDate +
        // 1.
        m.date = MacDate + i;
    };
    set(0, 1, "iMessage", &m_single, &m_ann, 0, "Hello & <b>bold</b>");
    set(1, 0, "IMESSAGE", &m_single, &m_ann, 0, "100%1 sure");
    set(2, 1, "SMS", &m_single, &m_ann, 0, "sms out");
    set(3, 0, "", nullptr, nullptr, 0, "no chat");
    set(4, 0, "iMessage", &m_group, &m_bob, 1, "");
    set(5, 1, "SMS", nullptr, nullptr, 1, "");
    set(6, 0, "iMessage", &m_group, &m_bob, 0, "in the group");
    set(7, 0, "SMS", &m_single, &m_ann, 0, QStringLiteral("hi \U0001F604 and \uE001!"));
    // Cleared first because init runs before every test and would otherwise keep adding stale
    // pointers.
    m_messages.clear();
    for (_MsgMessage& m : m_records)
        m_messages << &m;
    m_sms.setMessages(m_messages);

    // Expected order is newest first: the group (last MacDate + 50), then the single chat
    // (MacDate), then the chatless group (0).
    m_handles.setHandles(
        {_MsgChatGroup{{&m_single}, m_single._last}, _MsgChatGroup{{}, 0}, _MsgChatGroup{{&m_group}, m_group._last}});
}

void TestMessageModels::messageCells_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("role");
    QTest::addColumn<QVariant>("expected");
    const int D = Qt::DisplayRole, T = Qt::ToolTipRole, I = Qt::DecorationRole, B = Qt::BackgroundRole;
    const auto add = [](const char* name, int row, int column, int role, const QVariant& expected) {
        QTest::newRow(name) << row << column << role << expected;
    };
    add("date", 0, 0, D, shortText(MacDate));
    add("date tool tip", 1, 0, T, shortText(MacDate + 1));
    add("from me flag", 0, 1, D, "To");
    add("to me flag", 1, 1, D, "From");
    // In a single chat the contact reads as the handle's contact name followed by its id in
    // parentheses. In a group it is the chat's display name followed by the sender's id.
    add("contact of a single chat", 0, 2, D, "Ann (+15550101)");
    add("contact without chat", 3, 2, D, "unknown");
    add("contact in a group", 6, 2, T, "Team & Co (bob@example.org)");
    add("content", 0, 3, D, "Hello & <b>bold</b>");
    add("content keeps percent", 1, 3, D, "100%1 sure");
    // Both the character outside the Basic Multilingual Plane and the private-use one are expected
    // to become [EMOJI].
    add("content emoji", 7, 3, D, "hi [EMOJI] and [EMOJI]!");
    add("content tool tip", 7, 3, T, "hi [EMOJI] and [EMOJI]!");
    // Item type 1 leaves the flag cell empty and shows the chat's display name as the contact, or
    // an empty string when there is no chat.
    add("item type 1 flag empty", 4, 1, D, "");
    add("item type 1 contact is the chat", 4, 2, D, "Team & Co");
    add("item type 1 without chat", 5, 2, D, "");
    add("iMessage sent", 0, 0, I, img(":/res/imsg-send.png"));
    // The service string in capitals still gets the received-message icon, so the service check is
    // expected to ignore case.
    add("iMessage in any case", 1, 0, I, img(":/res/imsg-rec.png"));
    add("sms sent", 2, 0, I, img(":/res/icon_sms-sent.png"));
    // An empty service string is treated like SMS and gets the received SMS icon.
    add("empty service is sms", 3, 0, I, img(":/res/icon_sms-receive.png"));
    add("no icon past column 0", 0, 1, I, QVariant());
    // Background depends on direction: messages sent by me are tinted, received ones are white.
    add("from me tint", 0, 3, B, QColor(245, 255, 226));
    add("to me white", 1, 2, B, QColor(Qt::white));
    add("size hint", 1, 2, Qt::SizeHintRole, QSize(0, 23));
    add("unlisted role", 1, 2, Qt::FontRole, QVariant());
}

void TestMessageModels::messageCells()
{
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(int, role);
    QFETCH(QVariant, expected);
    const QString fault = cellMismatch(m_sms.index(row, column).data(role), expected);
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
}

void TestMessageModels::messageIndexes()
{
    QCOMPARE(m_sms.rowCount(), 8);
    QCOMPARE(m_sms.columnCount(), 4);
    // Only column 0 carries the message pointer; the indexes of every other column have a null
    // internal pointer.
    QCOMPARE(m_sms.index(2, 0).internalPointer(), static_cast<void*>(m_messages.at(2)));
    for (int column = 1; column < 4; ++column)
        QCOMPARE(m_sms.index(2, column).internalPointer(), nullptr);
    QCOMPARE(m_sms.indexOfRow(3).internalPointer(), static_cast<void*>(m_messages.at(3)));
    // indexOfRow returns an invalid index for rows outside 0 to 7 on either side.
    QVERIFY(!m_sms.indexOfRow(-1).isValid());
    QVERIFY(!m_sms.indexOfRow(8).isValid());
    QVERIFY(!m_sms.index(0, 4).isValid());
    // The model is flat: a row has no children and no valid parent.
    QCOMPARE(m_sms.rowCount(m_sms.index(0, 0)), 0);
    QVERIFY(!m_sms.parent(m_sms.index(0, 0)).isValid());
    QVERIFY(m_sms.flags(m_sms.index(0, 2)) & Qt::ItemIsSelectable);
    QVERIFY(!(m_sms.flags(m_sms.index(0, 2)) & Qt::ItemIsEditable));
    const QStringList headers{"Date", "Flag", "Contact", "Content"};
    for (int section = -1; section <= 4; ++section) {
        const QVariant h = m_sms.headerData(section, Qt::Horizontal);
        QCOMPARE(h.isValid(), section >= 0 && section < 4);
        if (h.isValid())
            QCOMPARE(h.toString(), headers.at(section));
        QVERIFY(!m_sms.headerData(section, Qt::Vertical).isValid());
        QVERIFY(!m_sms.headerData(section, Qt::Horizontal, Qt::ToolTipRole).isValid());
    }
}

void TestMessageModels::messageModelStaysConsistent()
{
    ItemModelSms model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    model.setMessages(m_messages);
    QCOMPARE(model.index(4, 2).data().toString(), QStringLiteral("Team & Co"));
    model.setMessages(m_messages.mid(4));
    QCOMPARE(model.index(0, 2).data().toString(), QStringLiteral("Team & Co")); // texts made anew
    model.clear();
    QCOMPARE(model.rowCount(), 0);
    model.setMessages({});
    // Four resets in total: both setMessages calls, clear and the final empty setMessages each
    // reset the model once.
    QCOMPARE(resets.size(), 4);
}

void TestMessageModels::conversationCells_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("role");
    QTest::addColumn<QVariant>("expected");
    // Newest first: the group (last + 50), the single chat, then the group without chats.
    QTest::newRow("group name") << 0 << int(Qt::DisplayRole) << QVariant("Team & Co");
    QTest::newRow("group icon") << 0 << int(Qt::DecorationRole) << img(":res/group.png");
    QTest::newRow("row 0 tinted") << 0 << int(Qt::BackgroundRole) << QVariant(QColor(242, 246, 249));
    QTest::newRow("single name") << 1 << int(Qt::ToolTipRole) << QVariant("Ann");
    QTest::newRow("single icon") << 1 << int(Qt::DecorationRole) << img(":/res/sms_handle.png");
    QTest::newRow("row 1 white") << 1 << int(Qt::BackgroundRole) << QVariant(QColor(Qt::white));
    // A group without chats shows an empty string and no icon at all.
    QTest::newRow("no chats no name") << 2 << int(Qt::DisplayRole) << QVariant(QString());
    QTest::newRow("no chats no icon") << 2 << int(Qt::DecorationRole) << QVariant();
    QTest::newRow("no size hint") << 1 << int(Qt::SizeHintRole) << QVariant();
}

void TestMessageModels::conversationCells()
{
    QFETCH(int, row);
    QFETCH(int, role);
    QFETCH(QVariant, expected);
    const QString fault = cellMismatch(m_handles.index(row, 0).data(role), expected);
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
    // Checked for every data row: the conversation model has a single column and no headers.
    QCOMPARE(m_handles.columnCount(), 1);
    QVERIFY(!m_handles.headerData(0, Qt::Horizontal).isValid());
    QVERIFY(!m_handles.headerData(0, Qt::Vertical).isValid());
}

void TestMessageModels::conversationModelStaysConsistent()
{
    ItemModelSMSHandle model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // The root node expected first is the group with newestLast 2, so groups are sorted newest
    // first no matter what order they are passed in.
    model.setHandles({_MsgChatGroup{{&m_single}, 1}, _MsgChatGroup{{&m_group}, 2}});
    const auto* node = static_cast<ItemModelSMSHandle::_HandleItemNode*>(model.rootNodes().first());
    QCOMPARE(node->newestLast, 2);
    QCOMPARE(node->type, 1);
    // A group with no chats must also load cleanly before the model is emptied.
    model.setHandles({_MsgChatGroup{{}, 5}});
    model.setHandles({});
    QCOMPARE(model.rowCount(), 0);
}

QTEST_MAIN(TestMessageModels)
#include "test_message_models.moc"
