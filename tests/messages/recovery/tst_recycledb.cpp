// The recycle database: its file (checked with the sqlite3 shell), storing and finding rows, and
// reading them back as conversations of a message store.

#include "MessageRecycleDb.h"
#include "MsgHelpers.h"
#include "RecoveryTestUtil.h"

#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Tests MessageRecycleDb against real files read through the sqlite3 shell. Constructing one
// creates no file; the first use creates it from createScript, and a failing script leaves no
// file. Messages and handles are inserted and found again, column values are checked with quote(),
// and recycledMessages returns the rows not marked is_skip under negative keys. buildChats turns
// lists of _RecycledMessage into chats, handles and messages of a MsgStore: it joins live SMS
// chats by identifier, skips guids that are already live and gives new chats keys of their own.
// message() and recycled() build the inputs, and throwText turns a runtime_error into text that
// can be compared.
_MsgMessage message(const QString& guid, const QString& text, int date, const QString& service = QStringLiteral("SMS"))
{
    _MsgMessage m;
    m.guid = guid;
    m.text = text;
    m.date = date;
    m.service = service;
    return m;
}

// A recycled message keyed by key, which is also its rowid (negative in these tests), with text
// "text <key>", date 100 by default, the isRecycled flag set and chat identifier identifier.
_RecycledMessage recycled(qint64 key, const QString& guid, const QString& identifier, qint64 handleId,
                          const QString& service = QStringLiteral("SMS"), int date = 100)
{
    _RecycledMessage r;
    r.message = message(guid, QStringLiteral("text %1").arg(key), date, service);
    r.message.rowid = key;
    r.message.handle_id = handleId;
    r.message.isRecycled = true;
    r.chat_identifier = identifier;
    return r;
}

// Returns the what() text of a thrown std::runtime_error, or an empty string if f returns
// normally.
QString throwText(const std::function<void()>& f)
{
    try {
        f();
    } catch (const std::runtime_error& e) {
        return QString::fromUtf8(e.what());
    }
    return QString();
}

// A well-formed guid that is stored as given, unlike "abc" below, which is replaced.
const QString kGuidA = QStringLiteral("aaaaaaaa-1111-2222-3333-444444444444");

} // namespace

class TestRecycleDb : public QObject
{
    Q_OBJECT

private slots:
    void createsFileWithSchema();
    void failedScriptLeavesNoFile();
    void missingTablesThrowWrapperError();
    void insertMessageColumns();
    void handles();
    void readBack();
    void buildChatsRules();
    void buildChatsKeysAndLiveChats();
};

void TestRecycleDb::createsFileWithSchema()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("recycle.db"));
    {
        // Constructing the object does not create the file; the first lookup does, and that lookup
        // finds nothing, so it returns 0.
        MessageRecycleDb db(path);
        QVERIFY(!QFile::exists(path));
        QCOMPARE(db.messageRowid(message(kGuidA, QStringLiteral("x"), 1)), 0);
    }
    const QString schema = rectest::sqlite3(path, QStringLiteral(".schema"));
    QStringList statements = schema.split(QLatin1Char('\n'));
    // SQLite adds the sqlite_sequence line for AUTOINCREMENT tables, so it is dropped before
    // counting.
    statements.removeIf([](const QString& s) { return s.contains(QLatin1String("sqlite_sequence")); });
    // Ten statements: 3 tables and 7 indexes. Each expected entry is only a prefix of its
    // statement line.
    QCOMPARE(statements.size(), 10);
    const QStringList expected{
        QStringLiteral("CREATE TABLE message (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, guid TEXT UNIQUE NOT NULL"),
        QStringLiteral("CREATE INDEX message_idx_chat_identifier on message(is_skip, chat_identifier, date);"),
        QStringLiteral("CREATE INDEX message_idx_chat_date on message(date);"),
        QStringLiteral("CREATE INDEX message_idx_handle_id on message(handle_id);"),
        QStringLiteral("CREATE INDEX message_idx_src_rowid on message(src_rowid);"),
        QStringLiteral("CREATE TABLE chat (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, guid TEXT UNIQUE NOT NULL"),
        QStringLiteral("CREATE INDEX chat_idx_identifier ON chat(chat_identifier);"),
        QStringLiteral("CREATE INDEX chat_idx_src_rowid ON chat(src_rowid);"),
        QStringLiteral("CREATE TABLE handle (ROWID INTEGER PRIMARY KEY AUTOINCREMENT UNIQUE, id TEXT NOT NULL"),
        QStringLiteral("CREATE INDEX handle_idx_src_rowid ON handle(src_rowid);")};
    for (int i = 0; i < 10; ++i)
        QVERIFY2(statements.at(i).startsWith(expected.at(i)), qPrintable(statements.at(i)));
    QCOMPARE(rectest::sqlite3(path, QStringLiteral("SELECT count(*) FROM pragma_table_info('message');")),
             QStringLiteral("42"));
    QCOMPARE(rectest::sqlite3(path, QStringLiteral("SELECT count(*) FROM pragma_table_info('chat');")),
             QStringLiteral("14"));
    // A second object opens the file as it is: a table dropped meanwhile stays dropped.
    rectest::sqlite3(path, QStringLiteral("DROP TABLE chat;"));
    MessageRecycleDb again(path);
    again.open();
    QCOMPARE(rectest::sqlite3(path, QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name='chat';")),
             QStringLiteral("0"));
}

void TestRecycleDb::failedScriptLeavesNoFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("recycle.db"));
    const QString saved = MessageRecycleDb::createScript;
    // A second CREATE TABLE message makes the script fail with "already exists".
    MessageRecycleDb::createScript = saved + QStringLiteral("CREATE TABLE message (x);");
    MessageRecycleDb db(path);
    const QString error = throwText([&] { db.open(); });
    // The script is restored before any check, so a failed check still leaves the real script for
    // later tests.
    MessageRecycleDb::createScript = saved;
    QVERIFY2(error.startsWith(QStringLiteral("create MessageRecycleDb error. ")), qPrintable(error));
    QVERIFY(error.contains(QStringLiteral("already exists")));
    // The failed creation leaves no file, and the object stays closed.
    QVERIFY(!QFile::exists(path));
    QVERIFY(!db.isOpen());
    // The next use creates the file whole.
    QCOMPARE(db.handleRowid(_MsgHandle()), 0);
    QVERIFY(QFile::exists(path));
}

void TestRecycleDb::missingTablesThrowWrapperError()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("recycle.db"));
    // A file that exists but lacks the tables is opened as it is, not re-created, so the lookup
    // raises the SQLite error text.
    rectest::sqlite3(path, QStringLiteral("CREATE TABLE other (x);"));
    MessageRecycleDb db(path);
    db.open();
    QCOMPARE(throwText([&] { db.messageRowid(message(kGuidA, QString(), 1)); }),
             QStringLiteral("no such table: message"));
}

void TestRecycleDb::insertMessageColumns()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("recycle.db"));
    MessageRecycleDb db(path);

    _MsgMessage bad = message(QStringLiteral("abc"), QStringLiteral("bad guid"), 10);
    bad.cache_has_attachments = 1; // no attachment: stored as 0
    // Stored with chat "chat", handle "+1" and source rowid 0, which reads back as NULL.
    db.insertMessage(bad, QStringLiteral("chat"), QStringLiteral("+1"), 0);
    _MsgMessage good = message(kGuidA, QStringLiteral("good"), 20);
    good.service_center = QStringLiteral("+15550000");
    good.attributedBody = QByteArray("BODY");
    _MsgAttachment attachment;
    good.msgAttachments.insert(QStringLiteral("a"), &attachment);
    // 77 is stored as src_rowid, and the one attachment gives cache_has_attachments 1.
    db.insertMessage(good, QString(), QString(), 77);
    _MsgMessage negative = message(QStringLiteral("n"), QStringLiteral("negative"), 30);
    // A negative source rowid is also stored as NULL.
    db.insertMessage(negative, QString(), QString(), -5);

    const QStringList rows =
        rectest::sqlite3(path, QStringLiteral("SELECT guid, quote(service_center), quote(subject), "
                                              "quote(attributedBody), quote(account), "
                                              "cache_has_attachments, quote(src_rowid), is_skip, "
                                              "chat_identifier FROM message ORDER BY rowid;"))
            .split(QLatin1Char('\n'));
    QCOMPARE(rows.size(), 3);
    // The guid "abc" is not in the expected form, so a random uppercase guid is stored in its
    // place.
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\|"))
                .match(rows.at(0))
                .hasMatch());
    QVERIFY(rows.at(0).endsWith(QStringLiteral("|NULL|NULL|NULL|''|0|NULL|0|chat")));
    // The empty subject reads back as NULL, account as an empty string, and attributedBody as a
    // blob.
    QCOMPARE(rows.at(1), kGuidA + QStringLiteral("|'+15550000'|NULL|X'424F4459'|''|1|77|0|"));
    QVERIFY(rows.at(2).endsWith(QStringLiteral("|0|NULL|0|")));

    // Found again by guid, or by date, direction and text (the random guid is not the one given).
    QVERIFY(db.messageRowid(good) > 0);
    // bad's stored guid is random, so it is found through its date, direction and text as row 1;
    // once the text changes, no row matches.
    QCOMPARE(db.messageRowid(bad), 1);
    bad.text = QStringLiteral("other");
    QCOMPARE(db.messageRowid(bad), 0);
    // A stored guid is refused by the table; re-filing moves a stored row only.
    QVERIFY(!throwText([&] { db.insertMessage(good, QString(), QString(), 0); }).isEmpty());
    db.updateMessageChat(good, QStringLiteral("moved"), QStringLiteral("h"));
    // bad no longer matches any row, so nothing moves, and the third row keeps an empty chat and
    // handle.
    db.updateMessageChat(bad, QStringLiteral("never"), QStringLiteral("h"));
    QCOMPARE(rectest::sqlite3(path, QStringLiteral("SELECT group_concat(chat_identifier || '/' || handle, ',') FROM "
                                                   "(SELECT * FROM message ORDER BY rowid);")),
             QStringLiteral("chat/+1,moved/h,/"));
}

void TestRecycleDb::handles()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("recycle.db"));
    MessageRecycleDb db(path);
    _MsgHandle h;
    h.id = QStringLiteral("+15550100");
    h.service = QStringLiteral("SMS");
    h.country = QStringLiteral("us");
    // insertHandle returns the new rowid and stores 12 as src_rowid.
    const qint64 first = db.insertHandle(h, 12);
    QCOMPARE(db.handleRowid(h), first);
    // Inserting the same handle again throws.
    QVERIFY(!throwText([&] { db.insertHandle(h, 0); }).isEmpty());
    h.service = QStringLiteral("iMessage");
    // The lookup matches on service as well, so the iMessage variant is not found and can be
    // inserted.
    QCOMPARE(db.handleRowid(h), 0);
    db.insertHandle(h, 0);
    QCOMPARE(rectest::sqlite3(path, QStringLiteral("SELECT group_concat(quote(src_rowid), ',') FROM "
                                                   "(SELECT src_rowid FROM handle ORDER BY rowid);")),
             QStringLiteral("12,NULL"));

    // The result carries the source rowid 12 as its rowid, and the country is not read back.
    const _MsgHandle bySrc = db.handleBySrcRowid(12);
    QCOMPARE(bySrc.rowid, 12);
    QCOMPARE(bySrc.id, QStringLiteral("+15550100"));
    QVERIFY(bySrc.country.isEmpty());
    // For an unknown source rowid the result has rowid 0, an empty id and service SMS.
    const _MsgHandle none = db.handleBySrcRowid(99);
    QCOMPARE(none.rowid, 0);
    QVERIFY(none.id.isEmpty());
    QCOMPARE(none.service, QStringLiteral("SMS"));
    QCOMPARE(db.handles().size(), 2);
    // The two handles have rowids 1 and 2.
    QCOMPARE(db.handles().at(0).rowid + db.handles().at(1).rowid, 3);
}

void TestRecycleDb::readBack()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("recycle.db"));
    MessageRecycleDb db(path);
    // A file with no rows gives an empty list.
    QVERIFY(db.recycledMessages().isEmpty());
    _MsgMessage m = message(kGuidA, QStringLiteral("hi"), 500);
    m.is_from_me = 1;
    m.handle_id = 9;
    db.insertMessage(m, QStringLiteral("+1555"), QStringLiteral("+1555h"), 3);
    db.insertMessage(message(QStringLiteral("x"), QStringLiteral("skipped"), 1), QString(), QString(), 0);
    // Setting is_skip on row 2 hides it from recycledMessages.
    rectest::sqlite3(path, QStringLiteral("UPDATE message SET is_skip=1 WHERE rowid=2;"));
    const QList<_RecycledMessage> back = db.recycledMessages();
    QCOMPARE(back.size(), 1);
    // The row comes back under a negative key rather than its stored rowid 1, and is flagged as
    // recycled.
    QCOMPARE(back.at(0).message.rowid, -2047483649LL);
    QVERIFY(back.at(0).message.isRecycled);
    QCOMPARE(back.at(0).message.src_rowid, 0);
    QCOMPARE(back.at(0).message.is_from_me, 1);
    QCOMPARE(back.at(0).message.handle_id, 9);
    QCOMPARE(back.at(0).chat_identifier, QStringLiteral("+1555"));
    QCOMPARE(back.at(0).handle, QStringLiteral("+1555h"));
}

void TestRecycleDb::buildChatsRules()
{
    MsgStorePtr store = newMsgStore();
    // Two SMS messages of handle 7 with no identifier, and one IMESSAGE message for ann@x.
    QList<_RecycledMessage> list{
        recycled(-10, QStringLiteral("g1"), QString(), 7),
        recycled(-11, QStringLiteral("g2"), QString(), 7, QStringLiteral("SMS"), 50),
        recycled(-12, QStringLiteral("g3"), QStringLiteral("ann@x"), 3, QStringLiteral("IMESSAGE"), 300)};
    list[2].message.account = QStringLiteral("e:me");
    MessageRecycleDb::buildChats(store, list);
    // Building twice must leave each message in the store once.
    MessageRecycleDb::buildChats(store, list); // twice: each message once
    QCOMPARE(store->messages.size(), 3);
    QCOMPARE(store->chats.size(), 2);
    const _MsgMessage* first = store->messages.value(-10);
    // src_rowid is the key negated: -10 gives 10.
    QCOMPARE(first->src_rowid, 10);
    QCOMPARE(first->msgChat, store->messages.value(-11)->msgChat);
    const _MsgChat* unknown = first->msgChat;
    // Without an identifier, the chat and its handle are named "unknown" followed by the handle
    // id.
    QCOMPARE(unknown->chat_identifier, QStringLiteral("unknown7"));
    QCOMPARE(unknown->guid, QStringLiteral("SMS;-;unknown7"));
    QCOMPARE(unknown->_last, 100); // 50 is earlier
    QCOMPARE(first->msgHandle->id, QStringLiteral("unknown7"));
    QCOMPARE(unknown->chatMessages.size(), 2);
    const _MsgChat* imessage = store->messages.value(-12)->msgChat;
    // IMESSAGE becomes iMessage. account_id is the md5Guid of the identifier, and account_login is
    // the message's account.
    QCOMPARE(imessage->service_name, QStringLiteral("iMessage"));
    QCOMPARE(imessage->guid, QStringLiteral("iMessage;-;ann@x"));
    QCOMPARE(imessage->account_id, md5Guid(QByteArrayLiteral("ann@x")));
    QCOMPARE(imessage->account_login, QStringLiteral("e:me"));
    QCOMPARE(imessage->_last, 300);
    // Every chat and handle sits in the store under its own key.
    for (auto it = store->chats.cbegin(); it != store->chats.cend(); ++it) {
        QCOMPARE(it.value()->rowid, it.key());
        QVERIFY(store->handles.contains(it.key()));
    }
}

void TestRecycleDb::buildChatsKeysAndLiveChats()
{
    MsgStorePtr store = newMsgStore();
    // A live SMS chat X with one message under guid "live", and a live group chat G of two.
    _MsgChat* live = MessageRecycleDb::newSmsChat(store, 5, QStringLiteral("X"));
    auto* liveMessage = new _MsgMessage(message(QStringLiteral("live"), QStringLiteral("kept"), 10));
    liveMessage->rowid = 40;
    store->messages.insert(40, liveMessage);
    live->chatMessages.insert(QStringLiteral("live"), liveMessage);
    _MsgChat* group = MessageRecycleDb::newSmsChat(store, 6, QStringLiteral("G"));
    auto* second = new _MsgHandle;
    second->rowid = 7;
    second->id = QStringLiteral("+2");
    store->handles.insert(7, second);
    group->chatHandles.insert(QStringLiteral("+2"), second);

    QList<_RecycledMessage> list;
    list << recycled(-1, QStringLiteral("r1"), QStringLiteral("X"), 0)                             // joins X
         << recycled(-2, QStringLiteral("r2"), QStringLiteral("X"), 0, QStringLiteral("iMessage")) // new chat
         << recycled(-3, QStringLiteral("live"), QStringLiteral("X"), 0)                           // skipped
         << recycled(-4, QStringLiteral("r4"), QStringLiteral("Y"), 0)                             // iOS 5: id 0
         << recycled(-5, QStringLiteral("r5"), QStringLiteral("Z"), 0)
         << recycled(-6, QStringLiteral("r6"), QStringLiteral("G"), 0);
    // A handle that no chat holds: the message joins group G with no handle.
    list[5].handle = QStringLiteral("nobody");
    MessageRecycleDb::buildChats(store, list);

    QCOMPARE(store->messages.value(-1)->msgChat, live);
    QCOMPARE(live->chatMessages.value(QStringLiteral("live")), liveMessage);
    // Guid "live" already belongs to a live message, so recycled -3 is skipped and X keeps its
    // live message.
    QVERIFY(!store->messages.contains(-3));
    QVERIFY(store->messages.value(-2)->msgChat != live);
    QVERIFY(store->messages.value(-6)->msgHandle == nullptr);
    QCOMPARE(store->messages.value(-6)->msgChat, group);
    // Chats Y and Z (same handle_id 0) and the iMessage X each have their own key, below the live ones.
    QSet<_MsgChat*> made{store->messages.value(-2)->msgChat, store->messages.value(-4)->msgChat,
                         store->messages.value(-5)->msgChat};
    QCOMPARE(made.size(), 3);
    // Five chats: X, G and the three new ones.
    QCOMPARE(store->chats.size(), 5);
    QCOMPARE(store->handles.size(), 6);
    for (const _MsgChat* chat : made) {
        // Each new key lies below the range checked here, maps back to its chat and has its own
        // handle, whose id is the chat identifier.
        QVERIFY(chat->rowid < -2047483647LL);
        QCOMPARE(store->chats.value(chat->rowid), chat);
        QCOMPARE(store->handles.value(chat->rowid)->id, chat->chat_identifier);
    }
}

QTEST_GUILESS_MAIN(TestRecycleDb)
#include "tst_recycledb.moc"
