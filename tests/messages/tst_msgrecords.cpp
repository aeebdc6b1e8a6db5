// The four message records' defaults, chat grouping and the store's ownership of its records.

#include "MsgStore.h"

#include <QTest>

class TestMsgRecords : public QObject
{
    Q_OBJECT

private slots:
    void defaults()
    {
        const _MsgMessage m;
        QCOMPARE(m.version, 10);
        QCOMPARE(m.other_handle, -1);
        QCOMPARE(m.src_rowid, 0);
        QCOMPARE(m.item_type, 0);
        QCOMPARE(m.isRecycled, false);
        QVERIFY(!m.msgHandle && !m.msgChat && !m.otherMsgHandle);
        QVERIFY(m.msgAttachments.isEmpty());

        const _MsgChat c;
        QCOMPARE(c.style, 45);
        QCOMPARE(c.state, 3);
        QCOMPARE(c.service_name, QStringLiteral("SMS"));
        QCOMPARE(c.account_login, QStringLiteral("E:"));
        QCOMPARE(c._last, 0);

        QCOMPARE(_MsgHandle().service, QStringLiteral("SMS"));
        QCOMPARE(_MsgAttachment().transfer_state, 5);
        QCOMPARE(_MsgAttachment().total_bytes, 0);
    }

    void isGroup_data()
    {
        QTest::addColumn<int>("handles");
        QTest::addColumn<bool>("group");
        QTest::newRow("no handle") << 0 << false;
        QTest::newRow("one handle") << 1 << false;
        QTest::newRow("two handles") << 2 << true;
        QTest::newRow("three handles") << 3 << true;
    }
    void isGroup()
    {
        QFETCH(int, handles);
        QFETCH(bool, group);
        _MsgHandle h[3];
        _MsgChat chat;
        for (int i = 0; i < handles; ++i)
            chat.chatHandles.insert(QString::number(i), &h[i]);
        QCOMPARE(chat.isGroup(), group);
    }

    // Every record goes with the last pointer, also when others still link to it (run under
    // ASan, a leak or a double delete fails the test).
    void storeOwnsRecords()
    {
        MsgStorePtr store = newMsgStore();
        auto* chat = new _MsgChat;
        auto* h = new _MsgHandle;
        auto* m = new _MsgMessage;
        auto* a = new _MsgAttachment;
        chat->chatHandles.insert(QStringLiteral("1"), h);
        chat->chatMessages.insert(QStringLiteral("1"), m);
        m->msgChat = chat;
        m->msgHandle = h;
        m->msgAttachments.insert(QStringLiteral("1"), a);
        store->chats.insert(1, chat);
        store->handles.insert(1, h);
        store->messages.insert(1, m);
        store->attachments.insert(1, a);
        MsgStorePtr other = store;
        store.reset();
        QCOMPARE(other->messages.value(1)->msgChat, chat);
        other.reset();

        // A copy keeps the links and shares the attachment map's contents.
        _MsgMessage original;
        _MsgAttachment outside;
        original.msgAttachments.insert(QStringLiteral("7"), &outside);
        const _MsgMessage copy = original;
        QCOMPARE(copy.msgAttachments.value(QStringLiteral("7")), &outside);
    }
};

QTEST_GUILESS_MAIN(TestMsgRecords)
#include "tst_msgrecords.moc"
