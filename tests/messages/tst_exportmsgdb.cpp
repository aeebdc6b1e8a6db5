// Exporting records into a local message database: a repeated run adds no rows and no files,
// duplicates are found by logic hash across new guids, the three skips, attachment copies, and a
// failed copy that rolls the run back and leaves no file of it. Checked with the sqlite3 shell.

#include "ExportMessagesDb.h"
#include "IOS5MessageDb.h"
#include "MessageTestUtil.h"
#include "MsgHelpers.h"

#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Runs sms5db.py under the test Python with the target folder as its only argument. It returns
// true only when the script finishes within 120 seconds and exits with 0, so a timeout or a script
// that never starts fails the caller's QVERIFY instead of leaving the test to read a half-built
// folder.
bool generate5(const QString& folder)
{
    QProcess process;
    process.start(testenv::python(), {testenv::sourceDir() + QStringLiteral("/tools/sampledata/sms5db.py"), folder});
    return process.waitForFinished(120000) && process.exitCode() == 0;
}

// Lists the files below root, hidden ones included, as sorted paths relative to root, so two
// listings compare equal whatever order the iterator visits them in. Directories are not listed,
// so an empty folder changes nothing here.
QStringList filesBelow(const QString& root)
{
    QStringList files;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(QDir(root).relativeFilePath(it.next()));
    files.sort();
    return files;
}

// Creates the parent folders first, then writes the data. It returns true only if the open
// succeeds and every byte is written. A failed mkpath is not checked; it shows up as the open
// failing.
bool writeFile(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

// Counts the rows of message, chat, handle, attachment and message_attachment_join in one query
// and returns them space-separated in that order, for example "1 1 1 0 0". Comparing two of these
// strings checks all five tables at once.
QString counts(const QString& db)
{
    return msgtest::sqlite3(db, QStringLiteral("select (select count(*) from message)||' '||(select count(*) from chat)"
                                               "||' '||(select count(*) from handle)||' '||(select count(*) from "
                                               "attachment)||' '||(select count(*) from message_attachment_join)"));
}

// Sorts the store's messages with sortMessages so both runs export them in the same order, then
// calls begin, exportItem for each message, and end, in that order. An exception from any step
// leaves this function before end is called; failedCopyRollsBack depends on the exception reaching
// the test.
void exportAll(const QString& target, const MsgStorePtr& store)
{
    MsgMessageList list(store->messages.cbegin(), store->messages.cend());
    sortMessages(list);
    ExportMessagesDb exporter{QDir(target), QString()};
    exporter.begin();
    for (const _MsgMessage* m : std::as_const(list))
        exporter.exportItem(*m);
    exporter.end();
}

} // namespace

class TestExportMessagesDb : public QObject
{
    Q_OBJECT

private slots:
    // Reads the generated database twice into two separate stores and exports both into one
    // target. The second export must leave the five row counts, the file listing and the
    // database's integrity unchanged.
    void twiceAddsNothing()
    {
        QTemporaryDir source;
        QTemporaryDir target;
        QVERIFY(generate5(source.path()));
        // The two attachment files are written into the source's file-relay tree so the export has
        // real files to copy; the test expects them back at the same relative paths below the
        // target.
        const QString relay = source.path() + QStringLiteral("/file-relay/var/mobile/Library/SMS/Attachments");
        QVERIFY(writeFile(relay + QStringLiteral("/ab/01/X/ab.jpg"), "A-DATA"));
        QVERIFY(writeFile(relay + QStringLiteral("/cc/03/Z/c.mov"), "C-DATA"));

        MsgStorePtr first = newMsgStore();
        IOS5MessageDb(QDir(source.path()), QStringLiteral("310")).messages(first, 0);
        exportAll(target.path(), first);
        const QString db = msgtest::smsDbPath(target.path());
        // The row counts and file listing after the first export are what the second export must
        // reproduce exactly.
        const QString before = counts(db);
        const QStringList files = filesBelow(target.path());
        // Messages without a chat (group 5's rows are not read; none here) are skipped; every other
        // read message is stored, MMS copies included.
        QCOMPARE(msgtest::sqlite3(db, QStringLiteral("select count(*) from message")),
                 QString::number(first->messages.size()));
        QVERIFY(files.contains(QStringLiteral("file-relay/var/mobile/Library/SMS/Attachments/ab/01/X/ab.jpg")));
        QVERIFY(files.contains(QStringLiteral("file-relay/var/mobile/Library/SMS/Attachments/cc/03/Z/c.mov")));

        // A second read gives SMS rows new random guids: the logic hash still finds them.
        MsgStorePtr second = newMsgStore();
        IOS5MessageDb(QDir(source.path()), QStringLiteral("310")).messages(second, 0);
        // Message 1 gets a different guid on the second read, so a guid lookup alone cannot
        // explain the unchanged counts that follow.
        QVERIFY(second->messages.value(1)->guid != first->messages.value(1)->guid);
        exportAll(target.path(), second);
        QCOMPARE(counts(db), before);
        QCOMPARE(filesBelow(target.path()), files);
        // SQLite's integrity_check returns the single row "ok" when it finds no problem.
        QCOMPARE(msgtest::sqlite3(db, QStringLiteral("pragma integrity_check")), QStringLiteral("ok"));
    }

    // Builds a store by hand with two chats and four messages. Of these, only the two messages in
    // the chat `written` are expected to be stored, including the one with item_type 1.
    void skips()
    {
        QTemporaryDir target;
        MsgStorePtr store = newMsgStore();
        auto* chat = new _MsgChat;
        chat->rowid = -2047483647;
        chat->guid = QStringLiteral("SMS;-;+15550100");
        store->chats.insert(chat->rowid, chat);
        // The second chat is a field-by-field copy of the first with only rowid and guid changed,
        // so the two chats differ in nothing else.
        auto* written = new _MsgChat(*chat);
        written->rowid = -2047483646;
        written->guid = QStringLiteral("SMS;-;+15550101");
        store->chats.insert(written->rowid, written);
        // Each message has equal rowid and src_rowid, a fresh random guid, text "m" plus the rowid
        // and a date of 1000 plus the rowid. For example, rowid 3 gives text "m3" and date 1003.
        // The text is what the check below reads back.
        const auto add = [&](qint64 rowid, _MsgChat* c, int itemType) {
            auto* m = new _MsgMessage;
            m->rowid = m->src_rowid = rowid;
            m->guid = randomGuid();
            m->text = QStringLiteral("m%1").arg(rowid);
            m->date = 1000 + int(rowid);
            m->item_type = itemType;
            m->msgChat = c;
            store->messages.insert(rowid, m);
        };
        add(1, nullptr, 0);
        add(2, chat, 0);
        add(3, written, 0);
        add(4, written, 1); // the local schema has item_type: written
        exportAll(target.path(), store);
        const QString db = msgtest::smsDbPath(target.path());
        // group_concat over the rows in rowid order joins their texts with commas. "m3,m4"
        // therefore means exactly those two rows, stored in that order.
        QCOMPARE(msgtest::sqlite3(db, QStringLiteral("select group_concat(text) from (select text from message "
                                                     "order by rowid)")),
                 QStringLiteral("m3,m4"));
        // No message here is given a handle, and the stored row is expected to carry handle_id 0.
        QCOMPARE(msgtest::sqlite3(db, QStringLiteral("select handle_id from message limit 1")), QStringLiteral("0"));
    }

    // A stored handle takes the name (and photo) of a later reading that found one, as when a
    // first import had no home country for the address book's national numbers; a reading that
    // finds none keeps the stored name.
    void storedNamesCorrected_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("incoming");
        QTest::addColumn<QByteArray>("photo");
        QTest::addColumn<QString>("result"); // name|hex of the photo
        // The first export stores an empty name. The second reading brings a name and the photo
        // bytes 01 02, which the query shows as hex "0102".
        QTest::newRow("found after none") << ""
                                          << "Hery Rakotomalala" << QByteArray("\x01\x02") << "Hery Rakotomalala|0102";
        // An empty incoming name must not overwrite the stored one, and with no photo nothing
        // follows the bar.
        QTest::newRow("none found keeps the name") << "Hery Rakotomalala"
                                                   << "" << QByteArray() << "Hery Rakotomalala|";
        // A different non-empty name replaces the stored one even though the stored one was not
        // empty.
        QTest::newRow("renamed in the book") << "Hery"
                                             << "Hery Rakotomalala" << QByteArray() << "Hery Rakotomalala|";
    }
    // Exports the same store twice, changing only the handle's _ct_name and _photo between the
    // runs. The second export therefore meets a message, chat and handle that the first one
    // already stored.
    void storedNamesCorrected()
    {
        QFETCH(QString, stored);
        QFETCH(QString, incoming);
        QFETCH(QByteArray, photo);
        QFETCH(QString, result);
        QTemporaryDir target;
        MsgStorePtr store = newMsgStore();
        auto* chat = new _MsgChat;
        chat->rowid = 1;
        chat->guid = QStringLiteral("SMS;-;+261340433511");
        chat->chat_identifier = QStringLiteral("+261340433511");
        chat->service_name = QStringLiteral("SMS");
        store->chats.insert(1, chat);
        auto* handle = new _MsgHandle;
        handle->rowid = 1;
        handle->id = QStringLiteral("+261340433511");
        handle->country = QStringLiteral("mg");
        handle->service = QStringLiteral("SMS");
        handle->_ct_name = stored;
        store->handles.insert(1, handle);
        chat->chatHandles.insert(QStringLiteral("1"), handle);
        auto* m = new _MsgMessage;
        m->rowid = m->src_rowid = 1;
        m->guid = QStringLiteral("NATIONAL-MG-0001");
        m->text = QStringLiteral("Manao ahoana!");
        m->date = 400003600;
        m->msgChat = chat;
        m->msgHandle = handle;
        store->messages.insert(1, m);
        exportAll(target.path(), store);

        // The same handle object is edited in place. The message and chat keep their guids, so
        // only the handle's name and photo can change in the database.
        handle->_ct_name = incoming;
        handle->_photo = photo;
        exportAll(target.path(), store);
        const QString db = msgtest::smsDbPath(target.path());
        QCOMPARE(msgtest::sqlite3(db, QStringLiteral("select _ct_name || '|' || hex(_photo) from handle")), result);
        // One message, one chat and one handle, with no attachments: the second export corrected
        // the handle row and added no rows.
        QCOMPARE(counts(db), QStringLiteral("1 1 1 0 0"));
    }

    void failedCopyRollsBack()
    {
        QTemporaryDir source;
        QTemporaryDir target;
        QVERIFY(generate5(source.path()));
        const QString relay = source.path() + QStringLiteral("/file-relay/var/mobile/Library/SMS/Attachments");
        QVERIFY(writeFile(relay + QStringLiteral("/ab/01/X/ab.jpg"), "A-DATA"));
        QVERIFY(writeFile(relay + QStringLiteral("/bb/02/Y/b.png"), "B-DATA"));
        // A file where the second attachment's folder must go makes its copy fail.
        const QString blocker = target.path() + QStringLiteral("/file-relay/var/mobile/Library/SMS/Attachments/bb");
        QVERIFY(writeFile(blocker, "in the way"));
        // This listing already contains the blocking file, so the comparison after the failed
        // export also proves that the blocker was left in place.
        const QStringList before = filesBelow(target.path());

        MsgStorePtr store = newMsgStore();
        IOS5MessageDb(QDir(source.path()), QStringLiteral("310")).messages(store, 0);
        // The blocked copy is expected to surface as a std::runtime_error thrown out of exportAll.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, exportAll(target.path(), store));
        // An identical listing means no file written during the run survived, neither the database
        // nor the first attachment's copy.
        QCOMPARE(filesBelow(target.path()), before);
        // filesBelow lists only files, so an empty ab folder left behind by the first copy would
        // not show in the listing; the folder is checked directly.
        QVERIFY(
            !QFileInfo::exists(target.path() + QStringLiteral("/file-relay/var/mobile/Library/SMS/Attachments/ab")));
    }
};

// Runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestExportMessagesDb)
#include "tst_exportmsgdb.moc"
