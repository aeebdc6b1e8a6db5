// The local message database: creation from the schema script, its triggers and rules, the
// upgrade of older files, device files left alone, and failures that leave nothing behind.
// The files are checked with the sqlite3 shell.

#include "ExportMessagesDb.h"
#include "IOS6MessageDb.h"
#include "MessageTestUtil.h"
#include "MsgHelpers.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Checks the local message database that IOS6MessageDb creates from its schema script and upgrades
// on open. Each test works in its own temporary folder and reads the result through the sqlite3
// shell, comparing schema text, column lists, trigger effects and file hashes. kMessageColumns is
// the full message column list of a created or upgraded file, in table order; the upgrade appends
// kUpgradeOrder's columns at its end. schemaResource is a static that failedCreationLeavesNoFile
// redirects, and cleanup() restores it after every test. countStatement counts the statements
// SQLite starts, to show that a second open on the same connection runs none.
const QStringList kMessageColumns = {"ROWID",
                                     "guid",
                                     "text",
                                     "replace",
                                     "service_center",
                                     "handle_id",
                                     "subject",
                                     "country",
                                     "attributedBody",
                                     "version",
                                     "type",
                                     "service",
                                     "account",
                                     "account_guid",
                                     "error",
                                     "date",
                                     "date_read",
                                     "date_delivered",
                                     "is_delivered",
                                     "is_finished",
                                     "is_emote",
                                     "is_from_me",
                                     "is_empty",
                                     "is_delayed",
                                     "is_auto_reply",
                                     "is_prepared",
                                     "is_read",
                                     "is_system_message",
                                     "is_sent",
                                     "has_dd_results",
                                     "is_service_message",
                                     "is_forward",
                                     "was_downgraded",
                                     "is_archive",
                                     "cache_has_attachments",
                                     "cache_roomnames",
                                     "was_data_detected",
                                     "was_deduplicated",
                                     "is_audio_message",
                                     "is_played",
                                     "date_played",
                                     "item_type",
                                     "other_handle",
                                     "group_title",
                                     "group_action_type",
                                     "share_status",
                                     "share_direction",
                                     "is_expirable",
                                     "expire_state",
                                     "message_action_type",
                                     "logic_hash"};

// The upgrade's columns in the order their statements run.
const QStringList kUpgradeOrder = {"is_audio_message", "is_played",    "date_played",       "item_type",
                                   "other_handle",     "group_title",  "group_action_type", "share_status",
                                   "share_direction",  "is_expirable", "expire_state",      "message_action_type",
                                   "logic_hash"};

QStringList columnsOf(const QString& db, const QString& table)
{
    return msgtest::sqlite3(db, QStringLiteral("select name from pragma_table_info('%1')").arg(table))
        .split(QLatin1Char('\n'));
}

// Reset by the test before the trace is installed. The count covers only statements after that
// point.
int traceCount = 0;
// The signature of a sqlite3_trace_v2 callback. For SQLITE_TRACE_STMT it runs once for each
// statement that starts, and the callback should return 0.
int countStatement(unsigned, void*, void*, void*)
{
    ++traceCount;
    return 0;
}

} // namespace

class TestLocalMsgDb : public QObject
{
    Q_OBJECT

private slots:
    // schemaResource is static, so the path that failedCreationLeavesNoFile sets would otherwise
    // be used by every later test.
    void cleanup() { IOS6MessageDb::schemaResource = QStringLiteral(":/res/localmsgdb_ddl.sql"); }

    void createdSchema_data()
    {
        QTest::addColumn<bool>("local");
        QTest::newRow("local database") << true;
        QTest::newRow("device folder without a file") << false;
    }
    // Both rows create the file from the schema script on open. The paths of the database and its
    // companion files are fixed by the folder alone.
    void createdSchema()
    {
        QFETCH(bool, local);
        QTemporaryDir dir;
        const QString path = msgtest::smsDbPath(dir.path());
        IOS6MessageDb db(QDir(dir.path()), QStringLiteral("310"), local);
        QCOMPARE(db.dbPath, path);
        QCOMPARE(db.fileRelayDir.absolutePath(), QDir(dir.path()).absoluteFilePath(QStringLiteral("file-relay")));
        QCOMPARE(db.recycleDb().path, QDir(dir.path()).absoluteFilePath(QStringLiteral("recycle.db")));
        QCOMPARE(db.contactIndex.indexPath(), QDir(dir.path()).absoluteFilePath(QStringLiteral("ct-phone.db")));
        // Before open there is no schema to inspect, so hasItemType is false. The created schema
        // has the item_type column.
        QVERIFY(!db.hasItemType());
        db.open();
        QVERIFY(db.hasItemType());
        QVERIFY(QFile::exists(path));

        QFile expected(testenv::sourceDir() + QStringLiteral("/tests/data/messages/localmsgdb.schema"));
        QVERIFY(expected.open(QIODevice::ReadOnly | QIODevice::Text));
        // The whole .schema text must equal the reference file, so any change in the script shows
        // up here.
        QCOMPARE(msgtest::sqlite3(path, QStringLiteral(".schema")), QString::fromUtf8(expected.readAll()).trimmed());
        QCOMPARE(columnsOf(path, QStringLiteral("message")), kMessageColumns);
        QCOMPARE(columnsOf(path, QStringLiteral("handle")),
                 QStringList({"ROWID", "id", "country", "service", "uncanonicalized_id", "_ct_name", "_photo"}));
        QCOMPARE(columnsOf(path, QStringLiteral("chat")).last(), QStringLiteral("_last"));
        // SQLite's automatic indexes for UNIQUE constraints are left out of the list, so only the
        // named indexes are compared.
        QCOMPARE(msgtest::sqlite3(path, QStringLiteral("select name from sqlite_master where type='index' and "
                                                       "name not like 'sqlite_autoindex%' order by name")),
                 QStringLiteral("chat_idx_identifier\nchat_idx_last\nchat_message_join_idx_message_id\n"
                                "message_idx_handle\nmessage_idx_logic_hash"));
        QCOMPARE(
            msgtest::sqlite3(path, QStringLiteral("select name from sqlite_master where type='trigger' order by name")),
            QStringLiteral("clean_orphaned_attachments\nclean_orphaned_handles\nclean_orphaned_handles2\n"
                           "clean_orphaned_messages\nclear_message_has_attachments\nset_message_has_attachments"));
        QCOMPARE(msgtest::sqlite3(path, QStringLiteral("pragma integrity_check")), QStringLiteral("ok"));
        QCOMPARE(db.tableSql.value(QStringLiteral("chat")).contains(QStringLiteral("_last INTEGER")), true);
        // Neither the recycle database nor the contact index is made along the way.
        QVERIFY(!QFile::exists(db.recycleDb().path));
        QVERIFY(!QFile::exists(db.contactIndex.indexPath()));
    }

    void triggersAndRules()
    {
        QTemporaryDir dir;
        IOS6MessageDb db(QDir(dir.path()), QStringLiteral("310"), true);
        // Opened once and closed only so that the file exists with its schema before the shell
        // works on it.
        db.open();
        db.close();
        const QString path = msgtest::smsDbPath(dir.path());
        // The script's steps depend on one another. Message 1 has attachment 1; message 2 has
        // attachments 1 and 2; message 3 has none. Removing message 2's link to attachment 2
        // deletes that attachment. Removing its last link clears its flag but keeps attachment 1,
        // which message 1 still uses. Message 3 leaves its only chat and is deleted. Message 2
        // follows, and handle 2, used by nothing else, goes with it. Handle 1 stays while message
        // 1 sends from it, and goes when message 1 is deleted.
        const QString script = QStringLiteral(
            "insert into handle(ROWID,id,service) values(1,'+1','SMS'),(2,'+2','SMS');"
            "insert into chat(ROWID,guid) values(1,'c1');"
            "insert into chat_handle_join values(1,1);"
            "insert into message(ROWID,guid,handle_id) values(1,'m1',1),(2,'m2',2),(3,'m3',2);"
            "insert into chat_message_join values(1,1),(1,2),(1,3);"
            "insert into attachment(ROWID,guid) values(1,'a1'),(2,'a2');"
            "insert into message_attachment_join values(1,1),(2,1),(2,2);"
            "select 'set', group_concat(cache_has_attachments) from message;"
            "delete from message_attachment_join where message_id=2 and attachment_id=2;"
            "select 'orphan attachment', group_concat(ROWID), (select cache_has_attachments from message where "
            "ROWID=2) from attachment;"
            "delete from message_attachment_join where message_id=2;"
            "select 'cleared', group_concat(ROWID), (select cache_has_attachments from message where ROWID=2) from "
            "attachment;"
            "delete from chat_message_join where message_id=3;"
            "select 'orphan message', group_concat(ROWID), (select group_concat(ROWID) from handle) from message;"
            "delete from chat_message_join where message_id=2;"
            "select 'unused handle', group_concat(ROWID) from handle;"
            "delete from chat_handle_join where handle_id=1;"
            "select 'handle still sending', group_concat(ROWID) from handle;"
            "delete from message where ROWID=1;"
            "select 'last handle', count(*) from handle;"
            "pragma integrity_check;");
        const QString output = msgtest::sqlite3(path, script);
        QVERIFY2(output.startsWith(QStringLiteral("set|1,1,0\norphan attachment|1|1\ncleared|1|0\n"
                                                  "orphan message|1,2|1,2\nunused handle|1\n"
                                                  "handle still sending|1\nlast handle|0\n")),
                 qPrintable(output));
        QVERIFY(output.endsWith(QStringLiteral("\nok")));

        // The uniqueness rules, each on its own run (the shell stops at the first error).
        const QStringList twice = {"insert into message(guid) values('m9')",
                                   "insert into handle(id,service) values('+9','SMS')",
                                   "insert into chat(guid) values('c9')",
                                   "insert into attachment(guid) values('a9')",
                                   "insert into chat_handle_join values(5,5)",
                                   "insert into chat_message_join values(5,5)",
                                   "insert into message_attachment_join values(5,5)"};
        // The first insert must print nothing and the identical second one must fail, so the rule
        // is shown by a row the table already holds.
        for (const QString& insert : twice) {
            QCOMPARE(msgtest::sqlite3(path, insert), QString());
            QVERIFY2(msgtest::sqlite3(path, insert).contains(QStringLiteral("UNIQUE constraint failed")),
                     qPrintable(insert));
        }
        // The same id under another service is accepted, so handle uniqueness covers id together
        // with service.
        QCOMPARE(msgtest::sqlite3(path, QStringLiteral("insert into handle(id,service) values('+9','iMessage')")),
                 QString());
        QVERIFY(msgtest::sqlite3(path, QStringLiteral("insert into chat(guid) values(null)"))
                    .contains(QStringLiteral("NOT NULL constraint failed: chat.guid")));
    }

    void upgrade_data()
    {
        QTest::addColumn<QString>("missing");
        QTest::newRow("nothing missing") << "";
        QTest::newRow("item_type only") << "item_type";
        QTest::newRow("group_id only") << "group_id";
        QTest::newRow("logic_hash gets its index") << "logic_hash";
        // One row for each upgrade column alone, named "only <column>".
        for (const QString& column : kUpgradeOrder)
            QTest::newRow(qPrintable(QStringLiteral("only ") + column)) << column;
        // The expected order is kUpgradeOrder's, not the listed one: is_played, share_direction,
        // logic_hash, with group_id going to chat.
        QTest::newRow("several, in table order") << "logic_hash,is_played,share_direction,group_id";
        // Every upgrade column together with chat's group_id.
        QTest::newRow("all of them") << kUpgradeOrder.join(QLatin1Char(',')) + QStringLiteral(",group_id");
    }
    void upgrade()
    {
        QFETCH(QString, missing);
        QTemporaryDir dir;
        QVERIFY(msgtest::generate(
            dir.path(), {QStringLiteral("--layout"), QStringLiteral("local"), QStringLiteral("--missing"), missing}));
        const QString path = msgtest::smsDbPath(dir.path());
        const QByteArray before = msgtest::sha1sum(path);
        const QStringList lacking = missing.split(QLatin1Char(','), Qt::SkipEmptyParts);
        IOS6MessageDb db(QDir(dir.path()), QStringLiteral("310"), true);
        db.open();
        db.close();
        // With nothing missing the upgrade must leave the file byte-for-byte unchanged.
        if (lacking.isEmpty())
            QCOMPARE(msgtest::sha1sum(path), before);

        // The missing columns filtered through kUpgradeOrder give the order in which they are
        // appended. In the "several" row, lacking is logic_hash, is_played, share_direction and
        // group_id, and added is is_played, share_direction and logic_hash.
        QStringList added;
        for (const QString& column : kUpgradeOrder)
            if (lacking.contains(column))
                added.append(column);
        const QStringList columns = columnsOf(path, QStringLiteral("message"));
        QCOMPARE(columns.size(), kMessageColumns.size());
        // ALTER TABLE ADD COLUMN appends, so the added columns must be the last ones, in statement
        // order.
        QCOMPARE(columns.mid(columns.size() - added.size()), added);
        // Each added column got exactly its declaration (type and default).
        QCOMPARE(
            msgtest::sqlite3(
                path, QStringLiteral("select group_concat(name || ' ' || type || ' ' || ifnull(dflt_value, '-'), ',') "
                                     "from (select * from pragma_table_info('message') where name in "
                                     "('other_handle','share_status','date_played','logic_hash') "
                                     "order by name)")),
            QStringLiteral("date_played INTEGER -,logic_hash TEXT -,other_handle INTEGER -1,"
                           "share_status INTEGER -"));
        QCOMPARE(columnsOf(path, QStringLiteral("chat")).contains(QStringLiteral("group_id")), true);
        // The logic_hash index exists after every row, whether it was created with the file or
        // added by the upgrade.
        QCOMPARE(msgtest::sqlite3(
                     path, QStringLiteral("select count(*) from sqlite_master where name='message_idx_logic_hash'")),
                 QStringLiteral("1"));
        QCOMPARE(msgtest::sqlite3(path, QStringLiteral("pragma integrity_check")), QStringLiteral("ok"));
    }

    void indexNotAddedWhenColumnPresent()
    {
        QTemporaryDir dir;
        // Only the index is missing. The upgrade keys on the logic_hash column, which is present,
        // so no index is added.
        QVERIFY(msgtest::generate(dir.path(), {QStringLiteral("--layout"), QStringLiteral("local"),
                                               QStringLiteral("--missing"), QStringLiteral("message_idx_logic_hash")}));
        IOS6MessageDb db(QDir(dir.path()), QStringLiteral("310"), true);
        db.open();
        db.close();
        QCOMPARE(
            msgtest::sqlite3(msgtest::smsDbPath(dir.path()),
                             QStringLiteral("select count(*) from sqlite_master where name='message_idx_logic_hash'")),
            QStringLiteral("0"));
    }

    void failingUpgrade()
    {
        QTemporaryDir dir;
        QVERIFY(msgtest::generate(dir.path(), {QStringLiteral("--layout"), QStringLiteral("local"),
                                               QStringLiteral("--missing"), QStringLiteral("logic_hash")}));
        const QString path = msgtest::smsDbPath(dir.path());
        // An index of that name already exists, so the index statement after logic_hash fails.
        msgtest::sqlite3(path, QStringLiteral("create index message_idx_logic_hash on message(guid)"));
        IOS6MessageDb db(QDir(dir.path()), QStringLiteral("310"), true);
        QString error;
        try {
            db.open();
        } catch (const std::runtime_error& e) {
            error = QString::fromLocal8Bit(e.what());
        }
        // The message names the failing statement and SQLite's own error text.
        QCOMPARE(error, QStringLiteral("line:164, sql:CREATE INDEX message_idx_logic_hash ON message(logic_hash);, "
                                       "error:index message_idx_logic_hash already exists"));
        // Not wrapped in a transaction: the column stays. The connection is closed, so the next
        // open runs the upgrade again, which finds the column and leaves the index alone.
        QVERIFY(!db.isOpen());
        QVERIFY(columnsOf(path, QStringLiteral("message")).contains(QStringLiteral("logic_hash")));
        db.open();
        // The second open succeeds, and the message table's stored SQL now includes logic_hash.
        QVERIFY(db.tableSql.value(QStringLiteral("message")).contains(QStringLiteral("logic_hash")));
    }

    void deviceDatabaseNeverAltered_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::newRow("variant a") << "a";
        QTest::newRow("variant b") << "b";
    }
    void deviceDatabaseNeverAltered()
    {
        QFETCH(QString, layout);
        QTemporaryDir dir;
        QVERIFY(msgtest::generate(dir.path(), {QStringLiteral("--layout"), layout}));
        const QString path = msgtest::smsDbPath(dir.path());
        const QByteArray before = msgtest::sha1sum(path);
        {
            IOS6MessageDb db(QDir(dir.path()), QStringLiteral("310"), false);
            MsgStorePtr store = newMsgStore();
            db.messages(store, 0);
            // Only layout b has the item_type column, and reading layout a works without it.
            QCOMPARE(db.hasItemType(), layout == QLatin1String("b"));
            QCOMPARE(db.iosVersion(), 6);
        }
        // An equal SHA-1 shows that reading a device file writes nothing to it, not even an
        // upgrade.
        QCOMPARE(msgtest::sha1sum(path), before);
    }

    void secondOpenRunsNothing()
    {
        QTemporaryDir dir;
        // One column missing, so the first open runs upgrade statements. The trace is installed
        // only after that open.
        QVERIFY(msgtest::generate(dir.path(), {QStringLiteral("--layout"), QStringLiteral("local"),
                                               QStringLiteral("--missing"), QStringLiteral("item_type")}));
        IOS6MessageDb db(QDir(dir.path()), QStringLiteral("310"), true);
        db.open();
        traceCount = 0;
        sqlite3_trace_v2(db.handle, SQLITE_TRACE_STMT, countStatement, nullptr);
        // A second open on an already open reader must not run a single statement.
        db.open();
        QCOMPARE(traceCount, 0);
        QVERIFY(db.hasItemType());
    }

    // Addresses stored under older number keys move to the current ones once: one person's two
    // handles become one, and a later backup recognises the messages written under the old key.
    void oldKeysMoved()
    {
        QTemporaryDir dir;
        const QDir folder(dir.path());
        const QString path = msgtest::smsDbPath(dir.path());
        _MsgChat chat;
        chat.rowid = 1;
        // The chat and its handles are plain stack objects, and the messages refer to them by
        // pointer only while they are exported.
        chat.guid = QStringLiteral("SMS;-;+442079460958");
        chat.chat_identifier = QStringLiteral("+442079460958");
        chat.style = 45;
        chat.service_name = QStringLiteral("SMS");
        auto handle = [](const QString& id) {
            _MsgHandle h;
            h.id = id;
            h.country = QStringLiteral("gb");
            h.service = QStringLiteral("SMS");
            return h;
        };
        // The same landline is also given in +44 form as newKey, so one person has two handles
        // before the move.
        _MsgHandle oldKey = handle(QStringLiteral("02079460958")); // as the older rules kept a landline
        _MsgHandle newKey = handle(QStringLiteral("+442079460958"));
        _MsgHandle mobile = handle(QStringLiteral("+447400123456"));
        auto message = [&chat](_MsgHandle* h, const QString& guid, int date) {
            _MsgMessage m;
            m.msgHandle = h;
            m.msgChat = &chat;
            m.guid = guid;
            m.text = QStringLiteral("sent at %1").arg(date);
            m.date = date;
            m.service = QStringLiteral("SMS");
            return m;
        };
        // The hash is taken while the message still points at the old key, for comparison after
        // the move.
        const _MsgMessage first = message(&oldKey, QStringLiteral("OLD-1"), 100);
        const QString firstOldHash = msgLogicHash(&first);
        {
            // The exporter is given 234 as its home code, matching the later opens. Its scope
            // closes it before the local open.
            ExportMessagesDb exporter(folder, QStringLiteral("234"));
            exporter.begin();
            for (const _MsgMessage& m : {first, message(&newKey, QStringLiteral("NEW-1"), 200),
                                         message(&mobile, QStringLiteral("MOB-1"), 300)})
                exporter.exportItem(m);
            exporter.end();
        }

        {
            IOS6MessageDb db(folder, QStringLiteral("234"), true);
            // This open moves the old key's handle and messages onto the current one.
            db.open();
        }
        // Handle 1, the old key, is gone, and its messages and chat link now point to handle 2.
        QCOMPARE(msgtest::sqlite3(path, QStringLiteral("select rowid || ':' || id from handle order by rowid")),
                 QStringLiteral("2:+442079460958\n3:+447400123456"));
        QCOMPARE(msgtest::sqlite3(path, QStringLiteral("select guid || ':' || handle_id from message order by rowid")),
                 QStringLiteral("OLD-1:2\nNEW-1:2\nMOB-1:3"));
        QCOMPARE(msgtest::sqlite3(path, QStringLiteral("select handle_id from chat_handle_join order by 1")),
                 QStringLiteral("2\n3"));
        // The moved message is rebuilt with newKey, so its hash is the one the stored row must now
        // carry, and it differs from the hash taken before.
        _MsgMessage moved = message(&newKey, QStringLiteral("OLD-1"), 100);
        QCOMPARE(msgtest::sqlite3(path, QStringLiteral("select logic_hash from message where guid='OLD-1'")),
                 msgLogicHash(&moved));
        QVERIFY(msgLogicHash(&moved) != firstOldHash);

        // An iOS 5 reader gives its messages new guids on every read: only the hash finds them.
        {
            ExportMessagesDb exporter(folder, QStringLiteral("234"));
            exporter.begin();
            // Same sender, date, text and service as OLD-1 but a new guid. Because the hash
            // matches, the count stays 3.
            exporter.exportItem(message(&newKey, QStringLiteral("RANDOM-GUID"), 100));
            exporter.end();
        }
        QCOMPARE(msgtest::sqlite3(path, QStringLiteral("select count(*) from message")), QStringLiteral("3"));

        // Once moved, the next open leaves the file alone.
        const QByteArray before = msgtest::sha1sum(path);
        {
            IOS6MessageDb db(folder, QStringLiteral("234"), true);
            db.open();
        }
        QCOMPARE(msgtest::sha1sum(path), before);
    }

    // The device's triggers call two functions of its own; they are there and do nothing.
    void deviceTriggerFunctions()
    {
        QTemporaryDir dir;
        QVERIFY(msgtest::generate(dir.path(), {QStringLiteral("--layout"), QStringLiteral("b")}));
        // A device layout opened without the local flag. The delete below fires the device's own
        // triggers.
        IOS6MessageDb db(QDir(dir.path()), QStringLiteral("310"), false);
        db.open();
        // executeThrow would throw if a trigger called a function the connection lacks, so
        // reaching the next line shows both functions exist.
        db.executeThrow(Sqlite3Sql("delete from attachment where ROWID=1"));
        // Returns 0 when no attachment has the guid, which shows the row was deleted.
        QCOMPARE(db.attachmentRowidByGuid(QStringLiteral("ATT-00000001")), 0);
    }

    void failedCreationLeavesNoFile_data()
    {
        QTest::addColumn<QString>("script"); // empty: the resource cannot be read
        QTest::addColumn<QString>("error");
        // The first statement succeeds before the second fails, so the test also shows the
        // half-made file is removed.
        QTest::newRow("script fails halfway")
            << "CREATE TABLE message (ROWID INTEGER PRIMARY KEY);\nCREATE BOGUS thing;"
            << "create IOS6MessageDb error. near \"BOGUS\": syntax error";
        // With an empty script no file is written, so the resource cannot be read.
        QTest::newRow("resource missing") << ""
                                          << "read IOS6MessageDb ddl error. No such file or directory";
    }
    void failedCreationLeavesNoFile()
    {
        QFETCH(QString, script);
        QFETCH(QString, error);
        QTemporaryDir dir;
        const QString resource = dir.filePath(QStringLiteral("ddl.sql"));
        // A script that is only read, never run, is enough for the "resource missing" row, which
        // needs no file.
        if (!script.isEmpty()) {
            QFile file(resource);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(script.toUtf8());
        }
        // Points the static at the temporary file. cleanup() restores it, and this test also calls
        // it directly below.
        IOS6MessageDb::schemaResource = resource;
        // A separate target folder, so the script file is not where the database would be made.
        QTemporaryDir target;
        IOS6MessageDb db(QDir(target.path()), QStringLiteral("310"), true);
        QString caught;
        try {
            db.open();
        } catch (const std::runtime_error& e) {
            // The error is read as UTF-8 here, while failingUpgrade reads it as local 8-bit.
            caught = QString::fromUtf8(e.what());
        }
        QCOMPARE(caught, error);
        QVERIFY(!db.isOpen());
        const QString path = msgtest::smsDbPath(target.path());
        QVERIFY(!QFile::exists(path));
        // Neither the database nor a rollback journal is left, so a later open starts from
        // nothing.
        QVERIFY(!QFile::exists(path + QStringLiteral("-journal")));
        // A later open with the real script succeeds on a clean slate.
        cleanup();
        db.open();
        QCOMPARE(msgtest::sqlite3(path, QStringLiteral("pragma integrity_check")), QStringLiteral("ok"));
    }
};

QTEST_GUILESS_MAIN(TestLocalMsgDb)
#include "tst_localmsgdb.moc"
