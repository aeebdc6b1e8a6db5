// The backup and delete workers with the real progress dialog: message order, progress reports,
// success texts, cancels and errors that keep no row, which attachment files a delete removes,
// and a large delete leaving the rows that the single-message statements with the triggers leave.

#include "BackupMMSThread.h"
#include "DeleteMMSThread.h"
#include "ExportMessagesDb.h"
#include "IOS6MessageDb.h"
#include "MessageTestUtil.h"
#include "ModalDriver.h"
#include "MsgHelpers.h"
#include "RecordingProgressForm.h"
#include "Translator.h"
#include "WorkerRun.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

namespace {

using Report = RecordingProgressForm::Report;

// Records each report as the GUI thread receives it, then lets the dialog show its boxes.
class RecordingForm : public RecordingProgressForm
{
public:
    RecordingForm() : RecordingProgressForm(QStringLiteral("Start"), Boxes::PassThrough) {}
};

// Creates any missing parent folders first, because attachment paths such as a/1.jpg sit in
// subfolders. Returns true only when the file opened and every byte was written.
bool writeFile(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

// Three messages of one chat, given newest first; m1 and m2 share attachment A, m3 has B.
struct Fixture
{
    // Builds one chat with one handle, two attachment rows with real files, and three messages.
    // The loop counts down from 3, so list holds m3, m2, m1; the backup check below needs rowid
    // order m1, m2, m3 regardless of list order.
    explicit Fixture(const QString& sourceRelay)
    {
        chat = new _MsgChat;
        chat->rowid = 1;
        chat->guid = QStringLiteral("SMS;-;+15550100");
        chat->chat_identifier = QStringLiteral("+15550100");
        handle = new _MsgHandle;
        handle->rowid = 1;
        handle->id = QStringLiteral("+15550100");
        chat->chatHandles.insert(handle->id, handle);
        store->chats.insert(1, chat);
        store->handles.insert(1, handle);
        // filename keeps the device-style ~/Library path, while localPath is the real file under
        // the source relay. Writing each guid as the content gives the two files different bytes.
        const auto attachment = [&](qint64 rowid, const QString& guid, const QString& name) {
            auto* a = new _MsgAttachment;
            a->rowid = rowid;
            a->guid = guid;
            a->filename = QStringLiteral("~/Library/SMS/Attachments/") + name;
            a->localPath = sourceRelay + QStringLiteral("/var/mobile/Library/SMS/Attachments/") + name;
            writeFile(a->localPath, guid.toUtf8());
            store->attachments.insert(rowid, a);
            return a;
        };
        _MsgAttachment* a = attachment(1, QStringLiteral("GUID-A"), QStringLiteral("a/1.jpg"));
        _MsgAttachment* b = attachment(2, QStringLiteral("GUID-B"), QStringLiteral("b/2.jpg"));
        for (int i = 3; i >= 1; --i) {
            auto* m = new _MsgMessage;
            m->rowid = m->src_rowid = i;
            m->guid = QStringLiteral("M-%1").arg(i);
            m->text = QStringLiteral("m%1").arg(i);
            // For example m3 gets date 1030 and m1 gets 1010, so the dates agree with rowid order.
            m->date = 1000 + 10 * i;
            m->msgChat = chat;
            m->msgHandle = handle;
            // m3 links B; m1 and m2 both link A, which makes A a file shared by two messages.
            m->msgAttachments.insert(i == 3 ? b->guid : a->guid, i == 3 ? b : a);
            chat->chatMessages.insert(QString::number(i), m);
            store->messages.insert(i, m);
            list.append(m);
        }
    }
    // A default member initialiser runs before the constructor body, so the body can already fill
    // store although it is declared below.
    MsgStorePtr store = newMsgStore();
    _MsgChat* chat;
    _MsgHandle* handle;
    MsgMessageList list;
};

// The sqlite3 shell run with ARGS (statements and dot commands); its output, or a QVERIFY failure
// text when it fails.
QString shell(const QStringList& args, bool* ok = nullptr)
{
    // Waits up to 300000 ms (five minutes), because filling or reading the large databases takes
    // long.
    QProcess process;
    process.start(QStringLiteral("sqlite3"), args);
    const bool done =
        process.waitForFinished(300000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    const QByteArray error = process.readAllStandardError();
    // ok needs a normal exit, exit code 0 and an empty stderr, so a warning printed by a script
    // that still exits 0 counts as failure.
    if (ok)
        *ok = done && error.isEmpty();
    // stderr is appended to stdout, so a failed call returns the error text for the failure
    // message.
    return QString::fromUtf8(process.readAllStandardOutput() + error);
}

// A local database folder with the program's own schema filled by the generator of deletion
// benchmarks (tools/sampledata/localmsgdb_fill.sql).
bool makeFilledLocalDb(const QString& folder, int messages, int chats)
{
    {
        // Opened and destroyed in its own block, so the program's schema is written and the file
        // released before the shell fills it.
        IOS6MessageDb db(QDir(folder), QString(), true);
        db.open();
    }
    bool ok = false;
    // The fill script reads @messages and @chats from these shell parameters. Its path comes from
    // the source folder, not from the temporary folder.
    const QString output =
        shell({msgtest::smsDbPath(folder), QStringLiteral(".parameter set @messages %1").arg(messages),
               QStringLiteral(".parameter set @chats %1").arg(chats),
               QStringLiteral(".read '%1/tools/sampledata/localmsgdb_fill.sql'").arg(testenv::sourceDir())},
              &ok);
    if (!ok)
        qWarning().noquote() << output;
    return ok;
}

// Every row of the database, as the shell's dump writes them.
QStringList rowsOf(const QString& db)
{
    // Only INSERT lines are kept, so CREATE statements and the transaction lines of the dump play
    // no part. The schema is compared separately through schemaOf.
    QStringList rows = shell({db, QStringLiteral(".dump")}).split(QLatin1Char('\n'));
    rows.erase(std::remove_if(rows.begin(), rows.end(),
                              [](const QString& line) { return !line.startsWith(QLatin1String("INSERT INTO")); }),
               rows.end());
    return rows;
}

QString schemaOf(const QString& db)
{
    // Ordered by rowid, so two unchanged schemas print identically, with their triggers in the
    // same place.
    return shell({db, QStringLiteral("select type, name, tbl_name, sql from sqlite_master order by rowid")});
}

// The first line where two dumps part, empty when they are equal.
QString firstDifference(const QStringList& got, const QStringList& expected)
{
    for (qsizetype i = 0; i < std::max(got.size(), expected.size()); ++i) {
        const QString a = got.value(i, QStringLiteral("<none>"));
        const QString b = expected.value(i, QStringLiteral("<none>"));
        if (a != b)
            return QStringLiteral("line %1: %2\nexpected: %3").arg(i + 1).arg(a.left(300), b.left(300));
    }
    return QString();
}

// Cancels the dialog from inside the worker's statement, as the Cancel button would: the flag at
// once, the dialog's close queued. Registered on every connection the process opens.
ProgressForm* g_cancelDialog = nullptr;

// Runs on the worker's thread. The flag is set at once so the worker sees it on its next check,
// while the dialog's cancel slot is queued so the dialog closes on its own thread. SQL receives 1
// as the function's value.
void cancelFunction(sqlite3_context* context, int, sqlite3_value**)
{
    g_cancelDialog->canceled = true;
    QMetaObject::invokeMethod(g_cancelDialog, "cancel", Qt::QueuedConnection);
    sqlite3_result_int(context, 1);
}

// Has the shape of an auto-extension entry, so every connection opened while it is registered gets
// the zero-argument function test_cancel. The result of sqlite3_create_function_v2 becomes the
// extension's status.
int registerCancel(sqlite3* db, char**, const sqlite3_api_routines*)
{
    return sqlite3_create_function_v2(db, "test_cancel", 0, SQLITE_UTF8, nullptr, cancelFunction, nullptr, nullptr,
                                      nullptr);
}

// The messages of chat 1 in rowid order, each with chat 1 as its chat, as the page lists a
// conversation; all of them, or all but those whose rowid ends in 5. The store owns them.
MsgMessageList conversation(const QString& db, MsgStorePtr& store, bool whole)
{
    // One bare chat with rowid 1 is shared by every returned message, so the worker treats each as
    // part of chat 1.
    auto* chat = new _MsgChat;
    chat->rowid = 1;
    store->chats.insert(1, chat);
    MsgMessageList list;
    const QStringList rowids =
        shell({db, QStringLiteral("select message_id from chat_message_join where chat_id=1 order by message_id")})
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString& rowid : rowids) {
        // The check is on the decimal text, so rowids 5, 15, 25 and so on are left out of the
        // list.
        if (!whole && rowid.endsWith(QLatin1Char('5')))
            continue;
        auto* m = new _MsgMessage;
        m->rowid = m->src_rowid = rowid.toLongLong();
        m->msgChat = chat;
        store->messages.insert(m->rowid, m);
        list.append(m);
    }
    return list;
}

} // namespace

class TestMessageWorkers : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Loaded first, so the English progress and success texts compared below are the ones the
        // workers produce.
        QVERIFY(m_translator.loadEnglish());
        QCoreApplication::installTranslator(&m_translator);
    }

    // The driver ignores the progress dialog itself and answers the success box with Ok. The four
    // reports are the start status followed by one per message, at 33, 66 and 100 percent, that is
    // 1/3 and 2/3 rounded down, then all.
    void backupInMessageOrder()
    {
        QTemporaryDir source;
        QTemporaryDir target;
        Fixture f(source.path());
        RecordingForm dialog;
        ModalDriver driver;
        driver.ignore(&dialog);
        driver.answer(QMessageBox::Ok);
        BackupMMSThread worker(QDir(target.path()), QString(), f.list, &dialog);
        QVERIFY(runWorker(dialog, worker));
        QCOMPARE(dialog.progress().size(), 4);
        QCOMPARE(dialog.progress().at(0).status, QStringLiteral("Backing up Messages to Local Database..."));
        const int percents[] = {33, 66, 100};
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(dialog.progress().at(i + 1).percent, percents[i]);
            QCOMPARE(dialog.progress().at(i + 1).text, QStringLiteral("Messages:%1 / 3").arg(i + 1));
        }
        QCOMPARE(dialog.texts(Report::Succeed), QStringList{QStringLiteral("Successfully backup 3 messages.")});
        // Checked after the texts, so it shows that the success box was actually shown and
        // answered.
        QVERIFY(driver.waitAnswered());
        const QString db = msgtest::smsDbPath(target.path());
        QCOMPARE(msgtest::sqlite3(db, QStringLiteral("select group_concat(text) from (select text from message "
                                                     "order by rowid)")),
                 QStringLiteral("m1,m2,m3"));
        // Three messages give only two attachment rows, because m1 and m2 share A.
        QCOMPARE(msgtest::sqlite3(db, QStringLiteral("select count(*) from attachment")), QStringLiteral("2"));
    }

    void backupCancelled()
    {
        QTemporaryDir source;
        QTemporaryDir target;
        Fixture f(source.path());
        RecordingForm dialog;
        ModalDriver driver;
        driver.ignore(&dialog);
        // The flag is set and the close queued before the worker exists, so the worker is
        // cancelled as soon as the event loop runs.
        dialog.canceled = true;
        QMetaObject::invokeMethod(&dialog, "cancel", Qt::QueuedConnection);
        BackupMMSThread worker(QDir(target.path()), QString(), f.list, &dialog);
        QVERIFY(!runWorker(dialog, worker));
        QVERIFY(dialog.texts(Report::Succeed).isEmpty());
        // A cancel before any work creates neither the database file nor the attachment folder.
        QVERIFY(!QFileInfo::exists(msgtest::smsDbPath(target.path())));
        QVERIFY(!QFileInfo::exists(target.path() + QStringLiteral("/file-relay/var/mobile/Library/SMS/Attachments")));
    }

    // Exports the fixture, which copies its attachment files under file-relay, then reads it back
    // and deletes m1 and m3. A is still linked by m2 and must stay; B belongs only to m3 and must
    // go.
    void deleteKeepsLinkedFiles()
    {
        QTemporaryDir source;
        QTemporaryDir target;
        QTemporaryDir outside;
        Fixture f(source.path());
        {
            ExportMessagesDb exporter(QDir(target.path()), QString());
            exporter.begin();
            for (const _MsgMessage* m : std::as_const(f.list))
                exporter.exportItem(*m);
            exporter.end();
        }
        IOS6MessageDb reader(QDir(target.path()), QString(), true);
        MsgStorePtr local = newMsgStore();
        reader.messages(local, 0);
        reader.close();
        MsgMessageList doomed;
        for (_MsgMessage* m : std::as_const(local->messages))
            if (m->text != QLatin1String("m2"))
                doomed.append(m);
        // m2 is the only message left out, so two messages are doomed.
        QCOMPARE(doomed.size(), 2);
        // A row gone with its message whose path lies outside file-relay: never deleted.
        const QString outsider = outside.filePath(QStringLiteral("keep.jpg"));
        QVERIFY(writeFile(outsider, "keep"));
        auto* stray = new _MsgAttachment;
        stray->rowid = 99;
        stray->guid = QStringLiteral("GUID-STRAY");
        stray->localPath = outsider;
        local->attachments.insert(99, stray);
        doomed.first()->msgAttachments.insert(stray->guid, stray);

        const QString relay = target.path() + QStringLiteral("/file-relay/var/mobile/Library/SMS/Attachments/");
        QVERIFY(QFileInfo::exists(relay + QStringLiteral("a/1.jpg")));
        QVERIFY(QFileInfo::exists(relay + QStringLiteral("b/2.jpg")));

        RecordingForm dialog;
        ModalDriver driver;
        driver.ignore(&dialog);
        driver.answer(QMessageBox::Ok);
        const QDir folder(target.path());
        DeleteMMSThread worker(&folder, &doomed, &dialog);
        QVERIFY(runWorker(dialog, worker));
        QCOMPARE(dialog.texts(Report::Succeed), QStringList{QStringLiteral("Successfully Deleted 2 Messages.")});
        QCOMPARE(dialog.progress().last().text, QStringLiteral("Messages: 2/2"));
        QVERIFY(driver.waitAnswered());
        const QString db = msgtest::smsDbPath(target.path());
        QCOMPARE(msgtest::sqlite3(db, QStringLiteral("select text from message")), QStringLiteral("m2"));
        QVERIFY(QFileInfo::exists(relay + QStringLiteral("a/1.jpg"))); // m2 still links A
        QVERIFY(!QFileInfo::exists(relay + QStringLiteral("b/2.jpg")));
        QVERIFY(QFileInfo::exists(outsider));
    }

    // Two devices' databases whose attachments share a stored path under different guids, backed
    // up into one local database: the shared file stays while either message remains.
    void deleteSparesSharedFile_data()
    {
        QTest::addColumn<int>("first");
        QTest::newRow("first device's conversation first") << 0;
        QTest::newRow("second device's conversation first") << 1;
    }
    void deleteSparesSharedFile()
    {
        QFETCH(int, first);
        QTemporaryDir dir;
        const QString local = dir.filePath(QStringLiteral("local"));
        const QString relative = QStringLiteral("/file-relay/var/mobile/Library/SMS/Attachments/ab/12/x.jpg");
        const QStringList chats{QStringLiteral("SMS;-;+12015550100"), QStringLiteral("SMS;-;+12025550100")};
        for (int d = 0; d < 2; ++d) {
            const QString device = dir.filePath(QStringLiteral("device%1").arg(d));
            // Both devices are generated from layout b. The second device then gets new message
            // and attachment guids, later dates, and another chat and handle, while its attachment
            // filename stays the same as the first device's.
            QVERIFY(msgtest::generate(device, {QStringLiteral("--layout"), QStringLiteral("b")}));
            QVERIFY(writeFile(device + relative, "the same picture"));
            if (d == 1)
                QCOMPARE(msgtest::sqlite3(msgtest::smsDbPath(device),
                                          QStringLiteral("update message set guid='D2-'||guid, date=date+1000; "
                                                         "update attachment set guid='D2-'||guid; "
                                                         "update chat set guid='%1', chat_identifier='+12025550100' "
                                                         "where rowid=1; update handle set id='(202) 555-0100', "
                                                         "uncanonicalized_id='(202) 555-0100' where rowid=1")
                                              .arg(chats.at(1))),
                         QString());
            IOS6MessageDb reader(QDir(device), QStringLiteral("310"), false);
            MsgStorePtr store = newMsgStore();
            reader.messages(store, 0);
            reader.close();
            RecordingProgressForm dialog;
            const MsgMessageList all(store->messages.cbegin(), store->messages.cend());
            BackupMMSThread worker(QDir(local), QString(), all, &dialog);
            // No ModalDriver is used with the plain recording form, and any error texts become the
            // failure message.
            QVERIFY2(runRecorded(dialog, worker), qPrintable(dialog.errorTexts().join(QLatin1Char('\n'))));
        }
        const QString db = msgtest::smsDbPath(local);
        // Two distinct guids stored under one filename point to a single file in the local relay.
        QCOMPARE(msgtest::sqlite3(db, QStringLiteral("select count(distinct guid) from attachment where "
                                                     "filename='~/Library/SMS/Attachments/ab/12/x.jpg'")),
                 QStringLiteral("2"));
        const QString file = local + relative;
        const QByteArray sum = msgtest::sha1sum(file);
        QCOMPARE(sum, QCryptographicHash::hash("the same picture", QCryptographicHash::Sha1).toHex());

        for (int step = 0; step < 2; ++step) {
            // Step 0 deletes the chat picked by first and step 1 the other one. For example, first
            // = 1 deletes chats[1] and then chats[0].
            const QString chat = chats.at(step == 0 ? first : 1 - first);
            // Read again on each step, because the previous step changed the local database.
            IOS6MessageDb reader(QDir(local), QString(), true);
            MsgStorePtr store = newMsgStore();
            reader.messages(store, 0);
            reader.close();
            MsgMessageList doomed;
            for (_MsgMessage* m : std::as_const(store->messages))
                if (m->msgChat && m->msgChat->guid == chat)
                    doomed.append(m);
            QVERIFY(!doomed.isEmpty());
            RecordingProgressForm dialog;
            const QDir folder(local);
            DeleteMMSThread worker(&folder, &doomed, &dialog);
            QVERIFY2(runRecorded(dialog, worker), qPrintable(dialog.errorTexts().join(QLatin1Char('\n'))));
            if (step == 0)
                QCOMPARE(msgtest::sha1sum(file), sum); // the other device's message still shows it
            else
                QVERIFY(!QFileInfo::exists(file));
        }
    }

    void deleteErrorOrCancelKeepsAll_data()
    {
        QTest::addColumn<bool>("cancel");
        QTest::newRow("cancel") << true;
        QTest::newRow("error") << false;
    }
    void deleteErrorOrCancelKeepsAll()
    {
        QFETCH(bool, cancel);
        QTemporaryDir source;
        QTemporaryDir target;
        Fixture f(source.path());
        {
            ExportMessagesDb exporter(QDir(target.path()), QString());
            exporter.begin();
            for (const _MsgMessage* m : std::as_const(f.list))
                exporter.exportItem(*m);
            exporter.end();
        }
        const QString db = msgtest::smsDbPath(target.path());
        IOS6MessageDb reader(QDir(target.path()), QString(), true);
        MsgStorePtr local = newMsgStore();
        reader.messages(local, 0);
        reader.close();
        MsgMessageList doomed(local->messages.cbegin(), local->messages.cend());
        if (!cancel)
            QVERIFY(msgtest::sqlite3(db, QStringLiteral("create trigger no_delete before delete on message "
                                                        "when old.text='m3' begin select raise(abort,'refused'); end"))
                        .isEmpty());
        RecordingForm dialog;
        ModalDriver driver;
        driver.ignore(&dialog);
        // Only the error row shows a message box that needs an answer; a cancel shows none.
        if (!cancel)
            driver.answer(QMessageBox::Ok); // the error box
        if (cancel) {
            dialog.canceled = true;
            QMetaObject::invokeMethod(&dialog, "cancel", Qt::QueuedConnection);
        }
        const QDir folder(target.path());
        DeleteMMSThread worker(&folder, &doomed, &dialog);
        // Both a cancel and an error end with the dialog not accepted. All three rows and both
        // files must remain, so nothing is partly deleted.
        QVERIFY(!runWorker(dialog, worker));
        QCOMPARE(msgtest::sqlite3(db, QStringLiteral("select count(*) from message")), QStringLiteral("3"));
        const QString relay = target.path() + QStringLiteral("/file-relay/var/mobile/Library/SMS/Attachments/");
        QVERIFY(QFileInfo::exists(relay + QStringLiteral("a/1.jpg")));
        QVERIFY(QFileInfo::exists(relay + QStringLiteral("b/2.jpg")));
    }

    // Most or all of one conversation of a local database, deleted by the worker: the rows left
    // are those that the single-message statements leave, one message after the other, when the
    // sqlite3 shell runs them on a copy. On tens of thousands of messages the shell runs
    // clean_orphaned_messages' scan once at the end instead of once per link (hours otherwise);
    // the small rows show that this leaves what the triggers leave.
    void deleteLeavesWhatSingleDeletionsLeave_data()
    {
        // The large rows set triggersInShell to false, so the reference script drops the trigger
        // and runs a single orphan sweep at the end.
        QTest::addColumn<int>("messages");
        QTest::addColumn<int>("chats");
        QTest::addColumn<bool>("whole");
        QTest::addColumn<bool>("triggersInShell");
        QTest::newRow("small, most of a conversation") << 1000 << 10 << false << true;
        QTest::newRow("small, a whole conversation") << 1000 << 10 << true << true;
        QTest::newRow("large, most of a conversation") << 40000 << 300 << false << false;
        QTest::newRow("large, a whole conversation") << 40000 << 300 << true << false;
    }
    void deleteLeavesWhatSingleDeletionsLeave()
    {
        QFETCH(int, messages);
        QFETCH(int, chats);
        QFETCH(bool, whole);
        QFETCH(bool, triggersInShell);
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("local"));
        QVERIFY(makeFilledLocalDb(folder, messages, chats));
        const QString db = msgtest::smsDbPath(folder);
        const QString reference = dir.filePath(QStringLiteral("reference.db"));
        // The copy is taken before any deletion, so the shell and the worker start from the same
        // rows.
        QVERIFY(QFile::copy(db, reference));
        const QString schema = schemaOf(db);
        // The reference script drops this trigger by name, so it must exist.
        QVERIFY(schema.contains(QLatin1String("clean_orphaned_messages")));

        MsgStorePtr store = newMsgStore();
        const MsgMessageList doomed = conversation(db, store, whole);
        // A whole conversation has messages/2 messages, for example 500 of 1000. Leaving out
        // rowids ending in 5 removes messages/20 more, giving 450 of 1000, or 18000 of 40000.
        QCOMPARE(doomed.size(), whole ? messages / 2 : messages / 2 - messages / 20);

        // One transaction. For each message it deletes the message row, its chat link and its
        // attachment links, then the chat row once no link to that chat is left.
        QString script = QStringLiteral("BEGIN;\n");
        if (!triggersInShell)
            script += QStringLiteral("DROP TRIGGER clean_orphaned_messages;\n");
        for (const _MsgMessage* m : doomed)
            script += QStringLiteral("DELETE FROM message WHERE rowid=%1;\n"
                                     "DELETE FROM chat_message_join where message_id=%1;\n"
                                     "DELETE FROM message_attachment_join where message_id=%1;\n"
                                     "DELETE FROM chat WHERE rowid=%2 and (SELECT 1 from chat_message_join WHERE "
                                     "chat_id=%2 LIMIT 1) IS NULL;\n")
                          .arg(m->rowid)
                          .arg(m->msgChat->rowid);
        if (!triggersInShell)
            script += QStringLiteral("DELETE FROM message WHERE (SELECT 1 FROM chat_message_join WHERE message_id = "
                                     "message.ROWID LIMIT 1) IS NULL;\n");
        script += QStringLiteral("COMMIT;\n");
        const QString scriptPath = dir.filePath(QStringLiteral("reference.sql"));
        QVERIFY(writeFile(scriptPath, script.toUtf8()));
        bool ok = false;
        // The script runs on the copy, while the worker below runs on the original.
        const QString output = shell({reference, QStringLiteral(".read '%1'").arg(scriptPath)}, &ok);
        QVERIFY2(ok, qPrintable(output));

        RecordingProgressForm dialog;
        const QDir local(folder);
        DeleteMMSThread worker(&local, &doomed, &dialog);
        QVERIFY2(runRecorded(dialog, worker), qPrintable(dialog.errorTexts().join(QLatin1Char('\n'))));
        const auto n = doomed.size();
        QCOMPARE(dialog.texts(Report::Succeed),
                 QStringList{QStringLiteral("Successfully Deleted %1 Messages.").arg(n)});
        QCOMPARE(dialog.progress().last().text, QStringLiteral("Messages: %1/%1").arg(n));

        // On a mismatch, the first differing INSERT line becomes the failure text.
        const QString difference = firstDifference(rowsOf(db), rowsOf(reference));
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
        // The worker must leave the schema as it found it, triggers included.
        QCOMPARE(schemaOf(db), schema);
        // Chat 1's remaining messages and row; the messages in no chat and their sender C+3 gone
        // with the first link; handle C+1, no chat's member, kept only by a remaining message.
        QCOMPARE(shell({db, QStringLiteral("select count(*) from chat_message_join where chat_id=1; select count(*) "
                                           "from chat where rowid=1; select count(*) from message where rowid > %1; "
                                           "select group_concat(rowid) from handle where rowid > %2; pragma "
                                           "integrity_check")
                                .arg(messages)
                                .arg(chats)})
                     .trimmed(),
                 QStringLiteral("%1\n%2\n0\n%3\nok")
                     .arg(whole ? 0 : messages / 20)
                     .arg(whole ? 0 : 1)
                     .arg(whole ? QString::number(chats + 2) : QStringLiteral("%1,%2").arg(chats + 1).arg(chats + 2)));
    }

    // A Cancel while the worker is half-way through a large conversation: every row stays.
    void deleteCancelledMidwayKeepsAll()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("local"));
        QVERIFY(makeFilledLocalDb(folder, 40000, 300));
        const QString db = msgtest::smsDbPath(folder);
        MsgStorePtr store = newMsgStore();
        const MsgMessageList doomed = conversation(db, store, true);
        const auto half = doomed.size() / 2;
        // The Cancel comes while the middle message is being deleted.
        QCOMPARE(shell({db, QStringLiteral("CREATE TRIGGER test_cancel_midway AFTER DELETE ON message WHEN OLD.ROWID "
                                           "= %1 BEGIN SELECT test_cancel(); END")
                                .arg(doomed.at(half)->rowid)}),
                 QString());
        // This dump is taken after the trigger exists, so the trigger is part of what must come
        // back unchanged.
        const QString before = shell({db, QStringLiteral(".dump")});

        RecordingProgressForm dialog;
        // Set before registering, because cancelFunction uses this pointer as soon as the worker's
        // connection calls test_cancel.
        g_cancelDialog = &dialog;
        // sqlite3_auto_extension takes a function of no arguments, so the entry is cast to that
        // shape. It applies to every connection opened after registration, the worker's included.
        const auto entry = reinterpret_cast<void (*)()>(registerCancel);
        QCOMPARE(sqlite3_auto_extension(entry), SQLITE_OK);
        const QDir local(folder);
        DeleteMMSThread worker(&local, &doomed, &dialog);
        const bool accepted = runRecorded(dialog, worker);
        // Unregistered straight after the run, so later connections do not get test_cancel
        // pointing at a dialog that no longer exists.
        sqlite3_cancel_auto_extension(entry);
        QVERIFY(!accepted);
        // No final report, success or error, may appear after a cancel.
        QVERIFY(dialog.finals().isEmpty());
        // The index half is the (half+1)th message. For 20000 messages the last report reads
        // "Messages: 10001/20000".
        QCOMPARE(dialog.progress().last().text, QStringLiteral("Messages: %1/%2").arg(half + 1).arg(doomed.size()));
        // An identical dump shows that every deletion before the cancel was undone.
        QVERIFY(shell({db, QStringLiteral(".dump")}) == before);
    }

private:
    // A member, so the translator installed in initTestCase stays alive for every test.
    Translator m_translator;
};

QTEST_MAIN(TestMessageWorkers)
#include "tst_messageworkers.moc"
