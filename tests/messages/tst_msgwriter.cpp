// The writer operations of the iOS 6+ database: lookups, counts, links, inserts and deletion,
// on a fresh local database and on the generated device layouts, checked with the sqlite3 shell.

#include "IOS6MessageDb.h"
#include "MessageTestUtil.h"
#include "MsgHelpers.h"

#include <QTemporaryDir>
#include <QTest>

namespace {

// Builds a handle record with only id and service set, both from Latin-1 text. Every other field
// keeps the record's default. The default service "SMS" is also the _MsgHandle default, so calls
// without a service match a default-constructed handle.
_MsgHandle handle(const char* id, const char* service = "SMS")
{
    _MsgHandle h;
    h.id = QString::fromLatin1(id);
    h.service = QString::fromLatin1(service);
    return h;
}

// Builds a minimal message with guid, date, text (default "hi") and service SMS. Date and text are
// what the logic-hash lookups in lookups compare: two records from this helper with equal date and
// text match, whatever their guids.
_MsgMessage message(const char* guid, int date, const QString& text = QStringLiteral("hi"))
{
    _MsgMessage m;
    m.guid = QString::fromLatin1(guid);
    m.date = date;
    m.text = text;
    m.service = QStringLiteral("SMS");
    return m;
}

} // namespace

// Each test function works on a new temporary folder holding a freshly opened IOS6MessageDb,
// because init and cleanup run around every function. Results are read back through the sqlite3
// shell rather than through the class under test.
class TestMsgWriter : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // The database file path, taken from dbPath after open(). sql() runs its statements on this
    // file.
    QString m_path;
    std::unique_ptr<IOS6MessageDb> m_db;

    // Output comes in the shell's default form, as the expected strings show: fields joined by
    // '|', one row per line, and an empty string when a statement yields no rows.
    QString sql(const QString& statement) { return msgtest::sqlite3(m_path, statement); }

private slots:
    // Passes true as the third constructor argument, the same value messageCount passes for its
    // "local" layout. Opening it fills dbPath, which m_path copies for sql().
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_db = std::make_unique<IOS6MessageDb>(QDir(m_dir->path()), QStringLiteral("310"), true);
        m_db->open();
        m_path = m_db->dbPath;
    }
    // The database goes first, so it is closed before QTemporaryDir removes the folder and its
    // files. In the reverse order the folder would be deleted under an open database.
    void cleanup()
    {
        m_db.reset();
        m_dir.reset();
    }

    // Every lookup returns 0 when no row matches. After an insert, the matching lookup returns the
    // rowid that the insert returned.
    void lookups()
    {
        IOS6MessageDb& db = *m_db;
        QCOMPARE(db.messageRowidByGuid(QStringLiteral("nope")), 0);
        QCOMPARE(db.chatRowidByGuid(QStringLiteral("nope")), 0);
        QCOMPARE(db.attachmentRowidByGuid(QStringLiteral("nope")), 0);
        QCOMPARE(db.handleRowid(handle("+1")), 0);
        QCOMPARE(db.messageRowidByLogicHash(message("g", 5)), 0);

        // The handle lookup matches on id and service together. The same id under "iMessage" is
        // not found, as the check below shows.
        const qint64 h = db.insertHandle(handle("+1"));
        QCOMPARE(db.handleRowid(handle("+1")), h);
        QCOMPARE(db.handleRowid(handle("+1", "iMessage")), 0);
        _MsgMessage m = message("M-1", 100);
        const qint64 rowid = db.insertMessage(m, h, 0, QString());
        QCOMPARE(db.messageRowidByGuid(QStringLiteral("M-1")), rowid);
        // The identity of a message read elsewhere, with another guid and rowid.
        _MsgMessage same = message("OTHER", 100);
        // Only date and text agree with M-1 here, yet the logic-hash lookup finds M-1's row, so
        // guid and rowid play no part in that identity.
        QCOMPARE(db.messageRowidByLogicHash(same), rowid);
        // A date one second later gives no match, so the date is part of the logic-hash identity.
        QCOMPARE(db.messageRowidByLogicHash(message("M-1", 101)), 0);
        _MsgAttachment a;
        a.guid = QStringLiteral("A-1");
        const qint64 attachment = db.insertAttachment(a);
        QCOMPARE(db.attachmentRowidByGuid(QStringLiteral("A-1")), attachment);
        _MsgChat chat;
        chat.guid = QStringLiteral("C-1");
        const qint64 c = db.insertChat(chat);
        QCOMPARE(db.chatRowidByGuid(QStringLiteral("C-1")), c);
        QVERIFY(!db.hasChatHandle(c, h));
        // The second join of the same pair adds no row. The count below is 1, not 2.
        db.joinChatHandle(c, h);
        db.joinChatHandle(c, h);
        QVERIFY(db.hasChatHandle(c, h));
        QCOMPARE(sql(QStringLiteral("select count(*) from chat_handle_join")), QStringLiteral("1"));
    }

    // Layout "a" is read with the false flag. Every message read back from it gets 0 from the
    // logic-hash lookup, and the lookup returns that instead of failing.
    void noLogicHashColumn()
    {
        QTemporaryDir dir;
        QVERIFY(msgtest::generate(dir.path(), {QStringLiteral("--layout"), QStringLiteral("a")}));
        IOS6MessageDb db(QDir(dir.path()), QStringLiteral("310"), false);
        MsgStorePtr store = newMsgStore();
        db.messages(store, 0);
        for (const _MsgMessage* m : store->messages)
            QCOMPARE(db.messageRowidByLogicHash(*m), 0);
    }

    // The counted value is the number of chat-message links. The empty layout name generates
    // nothing, so that case opens a folder with no files in it.
    void messageCount_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<qint64>("count");
        // Links, not messages: message 3 is in two chats; b's item_type 4 row is left out.
        QTest::newRow("variant a") << "a" << 7LL;
        QTest::newRow("variant b") << "b" << 8LL;
        QTest::newRow("local database") << "local" << 7LL;
        QTest::newRow("empty local database") << "" << 0LL;
    }
    void messageCount()
    {
        QFETCH(QString, layout);
        QFETCH(qint64, count);
        QTemporaryDir dir;
        // Only non-empty layouts are generated. For "" the database is opened on the bare
        // temporary folder.
        if (!layout.isEmpty())
            QVERIFY(msgtest::generate(dir.path(), {QStringLiteral("--layout"), layout}));
        IOS6MessageDb db(QDir(dir.path()), QStringLiteral("310"), layout == QLatin1String("local"));
        QCOMPARE(db.messageCount(), count);
        if (layout.isEmpty()) {
            // One unlinked message does not count; one in two chats counts twice.
            const qint64 m = db.insertMessage(message("M", 1), 0, 0, QString());
            QCOMPARE(db.messageCount(), 0);
            // Chats 1 and 2 are never inserted. The count of 2 therefore rests on the join rows
            // alone, with no check that the chats exist.
            db.joinChatMessage(1, m);
            db.joinChatMessage(2, m);
            QCOMPARE(db.messageCount(), 2);
        }
    }

    // _last is first set to 500, then offered the row's date. The stored value is the larger of
    // the two: 600 raises it, while 500 and 499 leave 500.
    void updateChatLast_data()
    {
        QTest::addColumn<int>("date");
        QTest::addColumn<QString>("stored");
        QTest::newRow("later date raises") << 600 << "600";
        QTest::newRow("equal date keeps") << 500 << "500";
        QTest::newRow("earlier date keeps") << 499 << "500";
    }
    void updateChatLast()
    {
        QFETCH(int, date);
        QFETCH(QString, stored);
        _MsgChat chat;
        chat.guid = QStringLiteral("C");
        const qint64 c = m_db->insertChat(chat);
        m_db->updateChatLast(c, 500);
        m_db->updateChatLast(c, date);
        QCOMPARE(sql(QStringLiteral("select _last from chat")), stored);
        // The last addressed handle is written exactly as given, with no lookup or reformatting.
        m_db->setLastAddressedHandle(c, QStringLiteral("+12015550100"));
        QCOMPARE(sql(QStringLiteral("select last_addressed_handle from chat")), QStringLiteral("+12015550100"));
    }

    // On layout "a" the call leaves the file byte for byte as it was. close() comes before the
    // second hash, so the comparison sees the file after the database has released it.
    void updateChatLastWithoutColumn()
    {
        QTemporaryDir dir;
        QVERIFY(msgtest::generate(dir.path(), {QStringLiteral("--layout"), QStringLiteral("a")}));
        const QByteArray before = msgtest::sha1sum(msgtest::smsDbPath(dir.path()));
        IOS6MessageDb db(QDir(dir.path()), QStringLiteral("310"), false);
        db.updateChatLast(1, 2000000000);
        db.close();
        QCOMPARE(msgtest::sha1sum(msgtest::smsDbPath(dir.path())), before);
    }

    // In expected, "computed" is replaced with msgLogicHash of the inserted record. An other
    // handle of 0 or below stores -1, a positive one is stored as given, and a non-empty logic
    // hash argument is stored in place of the computed one.
    void insertMessage_data()
    {
        QTest::addColumn<qint64>("otherHandle");
        QTest::addColumn<QString>("logicHash");
        QTest::addColumn<QString>("groupTitle");
        QTest::addColumn<QString>("expected"); // handle_id|other_handle|group_title|logic_hash given
        QTest::newRow("no other handle keeps -1") << 0LL << ""
                                                  << ""
                                                  << "7|-1||computed";
        QTest::newRow("negative other handle keeps -1") << -4LL << ""
                                                        << ""
                                                        << "7|-1||computed";
        QTest::newRow("other handle written") << 3LL << ""
                                              << ""
                                              << "7|3||computed";
        QTest::newRow("given logic hash stored") << 0LL << "abc"
                                                 << ""
                                                 << "7|-1||abc";
        QTest::newRow("group title written") << 0LL << ""
                                             << "Trip"
                                             << "7|-1|Trip|computed";
    }
    void insertMessage()
    {
        QFETCH(qint64, otherHandle);
        QFETCH(QString, logicHash);
        QFETCH(QString, groupTitle);
        QFETCH(QString, expected);
        _MsgMessage m = message("M-9", 400000000);
        // The record also carries other_handle 42. Neither 99 nor 42 reaches the row: handle_id
        // comes from the second argument (7) and other_handle from the third.
        m.handle_id = 99; // the record's own handle id is not used
        m.other_handle = 42;
        m.group_title = groupTitle;
        m.item_type = 2;
        m.is_from_me = 1;
        // The attributedBody built here is 308 bytes long, which the length check below expects.
        m.attributedBody = makeAttributedBody(QStringLiteral("0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9"));
        const qint64 rowid = m_db->insertMessage(m, 7, otherHandle, logicHash);
        QCOMPARE(sql(QStringLiteral("select ROWID from message")), QString::number(rowid));
        // msgLogicHash is taken from the same record after all its fields are set, so the expected
        // hash follows exactly what was inserted.
        expected.replace(QStringLiteral("computed"), msgLogicHash(&m));
        QCOMPARE(sql(QStringLiteral("select handle_id || '|' || other_handle || '|' || ifnull(group_title, '') || '|' "
                                    "|| logic_hash from message")),
                 expected);
        // subject and service_center are stored as NULL, not as empty text. version is the
        // record's default of 10.
        QCOMPARE(sql(QStringLiteral("select guid, text, date, is_from_me, item_type, version, length(attributedBody), "
                                    "typeof(subject), typeof(service_center), service from message")),
                 QStringLiteral("M-9|hi|400000000|1|2|10|308|null|null|SMS"));
    }

    // Layout "a" is opened with the false flag. The insert succeeds there, and guid and handle_id
    // are read back with the shell.
    void insertIntoOlderLayout()
    {
        // A device layout without the newer columns takes the message without them.
        QTemporaryDir dir;
        QVERIFY(msgtest::generate(dir.path(), {QStringLiteral("--layout"), QStringLiteral("a")}));
        IOS6MessageDb db(QDir(dir.path()), QStringLiteral("310"), false);
        _MsgMessage m = message("NEW", 1);
        m.item_type = 3;
        const qint64 rowid = db.insertMessage(m, 1, 2, QString());
        // The database is closed before the sqlite3 shell reads the file.
        db.close();
        QCOMPARE(msgtest::sqlite3(msgtest::smsDbPath(dir.path()),
                                  QStringLiteral("select guid, handle_id from message where ROWID=%1").arg(rowid)),
                 QStringLiteral("NEW|1"));
    }

    void insertHandleAndAttachment()
    {
        // _ct_name is a null QString here. The query below shows it stored as empty text '' and
        // the unset _photo as an empty blob X''. Unset country and uncanonicalized_id are stored
        // as NULL.
        _MsgHandle h = handle("+12015550100");
        h._ct_name = QString();
        // The second handle gets rowid first + 1, as the expected rows assume.
        const qint64 first = m_db->insertHandle(h);
        h = handle("ann@example.com", "iMessage");
        h.country = QStringLiteral("us");
        h.uncanonicalized_id = QStringLiteral("Ann@Example.com");
        h._ct_name = QStringLiteral("Ann Lee");
        h._photo = QByteArray("\x01\x02", 2);
        m_db->insertHandle(h);
        QCOMPARE(sql(QStringLiteral("select ROWID, id, typeof(country), service, typeof(uncanonicalized_id), "
                                    "quote(_ct_name), quote(_photo) from handle order by ROWID")),
                 QStringLiteral("%1|+12015550100|null|SMS|null|''|X''\n%2|ann@example.com|text|iMessage|text|'Ann "
                                "Lee'|X'0102'")
                     .arg(first)
                     .arg(first + 1));
        // h is the same handle as the one just inserted, so a second insert throws
        // std::runtime_error instead of adding a row.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, m_db->insertHandle(h));

        _MsgAttachment a;
        a.guid = QStringLiteral("A-1");
        a.filename = QStringLiteral("~/Library/SMS/Attachments/ab/x.jpg");
        // localPath is not among the stored columns. The row keeps filename exactly as given, ~
        // included.
        a.localPath = QStringLiteral("/somewhere/else.jpg");
        a.mime_type = QStringLiteral("image/jpeg");
        // This value does not fit in 32 bits, so reading back 5000000000 shows total_bytes is
        // stored as a 64-bit integer.
        a.total_bytes = 5000000000LL;
        m_db->insertAttachment(a);
        a.guid = QStringLiteral("A-2");
        a.user_info = QByteArray("info");
        a.transfer_name = QStringLiteral("x.jpg");
        // A-2 reuses every field of A-1. Only user_info and transfer_name are newly set: both are
        // NULL for A-1 and hold their values for A-2.
        m_db->insertAttachment(a);
        QCOMPARE(sql(QStringLiteral("select guid, filename, mime_type, transfer_state, total_bytes, quote(user_info), "
                                    "quote(transfer_name) from attachment order by ROWID")),
                 QStringLiteral("A-1|~/Library/SMS/Attachments/ab/x.jpg|image/jpeg|5|5000000000|NULL|NULL\n"
                                "A-2|~/Library/SMS/Attachments/ab/x.jpg|image/jpeg|5|5000000000|X'696E666F'|'x.jpg'"));
    }

    // The rows accept SMS and iMessage. They refuse "sms", so the case of the service name
    // matters, and they refuse "Jabber".
    void insertChat_data()
    {
        QTest::addColumn<QString>("service");
        QTest::addColumn<int>("handles");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("SMS without handles") << "SMS" << 0 << true;
        QTest::newRow("iMessage with two handles") << "iMessage" << 2 << true;
        QTest::newRow("sms in lower case refused") << "sms" << 2 << false;
        QTest::newRow("other service refused") << "Jabber" << 0 << false;
    }
    void insertChat()
    {
        QFETCH(QString, service);
        QFETCH(int, handles);
        QFETCH(bool, accepted);
        // One handle is there already: it is linked, not inserted again.
        const qint64 known = m_db->insertHandle(handle("+1"));
        _MsgHandle h1 = handle("+1"), h2 = handle("+2");
        _MsgChat chat;
        chat.guid = QStringLiteral("SMS;-;+1");
        chat.service_name = service;
        chat.display_name = QStringLiteral("Team");
        if (handles > 0) {
            chat.chatHandles.insert(QStringLiteral("11"), &h1);
            chat.chatHandles.insert(QStringLiteral("12"), &h2);
        }
        if (!accepted) {
            QString error;
            try {
                m_db->insertChat(chat);
            } catch (const std::runtime_error& e) {
                error = QString::fromUtf8(e.what());
            }
            // A refused chat throws with the service name in the message. No chat row is written.
            QCOMPARE(error, QStringLiteral("IOS6MessageDb::insertChat, invalid chat, service_name:%1").arg(service));
            QCOMPARE(sql(QStringLiteral("select count(*) from chat")), QStringLiteral("0"));
            // The handle count stays 1 (the one inserted above), so the refusal comes before any
            // of the chat's handles is inserted.
            QCOMPARE(sql(QStringLiteral("select count(*) from handle")), QStringLiteral("1"));
            return;
        }
        const qint64 c = m_db->insertChat(chat);
        // A chat inserted from a default record gets style 45, state 3 and account E:, and NULL
        // properties. Its group_id is md5Guid of the chat's guid, because the record's group_id is
        // empty.
        QCOMPARE(sql(QStringLiteral("select ROWID, style, state, service_name, account_login, display_name, group_id, "
                                    "_last, typeof(properties) from chat")),
                 QStringLiteral("%1|45|3|%2|E:|Team|%3|0|null").arg(c).arg(service, md5Guid("SMS;-;+1")));
        // "+1" is joined under the rowid that was already there. "+2" is inserted and takes the
        // next rowid, so the joins are known and known + 1, and the handle table grows to 2.
        QCOMPARE(sql(QStringLiteral(
                     "select group_concat(handle_id) from (select handle_id from chat_handle_join order by 1)")),
                 handles ? QStringLiteral("%1,%2").arg(known).arg(known + 1) : QString());
        QCOMPARE(sql(QStringLiteral("select count(*) from handle")),
                 handles ? QStringLiteral("2") : QStringLiteral("1"));

        // With group_id set and no handles, the given group_id is stored as it is instead of the
        // md5Guid value.
        chat.guid = QStringLiteral("second");
        chat.group_id = QStringLiteral("G");
        chat.chatHandles.clear();
        const qint64 second = m_db->insertChat(chat);
        QCOMPARE(sql(QStringLiteral("select group_id from chat where ROWID=%1").arg(second)), QStringLiteral("G"));
    }

    // Each case gives the rowids left afterwards in the chat, attachment and handle tables, as
    // comma-joined text, or empty when none is left.
    void deleteMessage_data()
    {
        QTest::addColumn<QList<qint64>>("deleted"); // message rowids, deleted in order
        QTest::addColumn<bool>("withChat");
        QTest::addColumn<QString>("chats");
        QTest::addColumn<QString>("attachments");
        QTest::addColumn<QString>("handles");
        QTest::newRow("one of two keeps the chat") << QList<qint64>{1} << true << "1"
                                                   << "1"
                                                   << "1,2";
        QTest::newRow("last message removes the chat") << QList<qint64>{1, 2} << true << ""
                                                       << ""
                                                       << "1";
        QTest::newRow("no chat pointer keeps the chat") << QList<qint64>{1, 2} << false << "1"
                                                        << ""
                                                        << "1";
    }
    // The seed statement has no output, so sql() returns an empty string. Anything else would be
    // an error message from the shell.
    void deleteMessage()
    {
        QFETCH(QList<qint64>, deleted);
        QFETCH(bool, withChat);
        QFETCH(QString, chats);
        QFETCH(QString, attachments);
        QFETCH(QString, handles);
        // Chat 1 with members 1; message 1 from 1, message 2 from 2 (not a member) with
        // attachment 1 shared by both messages.
        QCOMPARE(
            sql(QStringLiteral("insert into handle(ROWID,id,service) values(1,'+1','SMS'),(2,'+2','SMS');"
                               "insert into chat(ROWID,guid) values(1,'c1'); insert into chat_handle_join values(1,1);"
                               "insert into message(ROWID,guid,handle_id) values(1,'m1',1),(2,'m2',2);"
                               "insert into chat_message_join values(1,1),(1,2);"
                               "insert into attachment(ROWID,guid) values(1,'a1');"
                               "insert into message_attachment_join values(1,1),(2,1);")),
            QString());
        _MsgChat chat;
        chat.rowid = 1;
        // Each record carries only its rowid and, optionally, msgChat. That is all deleteMessage
        // is given.
        for (const qint64 rowid : deleted) {
            _MsgMessage m;
            m.rowid = rowid;
            m.msgChat = withChat ? &chat : nullptr;
            // Across the rows: the shared attachment stays while either message links to it.
            // Handle 2, which is not a chat member, goes with message 2, while member handle 1
            // stays. The chat goes with its last message only when msgChat points to it.
            m_db->deleteMessage(m);
        }
        QCOMPARE(sql(QStringLiteral("select group_concat(ROWID) from chat")), chats);
        QCOMPARE(sql(QStringLiteral("select group_concat(ROWID) from attachment")), attachments);
        QCOMPARE(sql(QStringLiteral("select group_concat(ROWID) from (select ROWID from handle order by 1)")), handles);
        QCOMPARE(sql(QStringLiteral("select count(*) from message_attachment_join")),
                 QString::number(2 - deleted.size()));
        // After every deletion pattern the file still passes SQLite's integrity check.
        QCOMPARE(sql(QStringLiteral("pragma integrity_check")), QStringLiteral("ok"));
    }
};

QTEST_GUILESS_MAIN(TestMsgWriter)
#include "tst_msgwriter.moc"
