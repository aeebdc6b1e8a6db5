// The backup and delete workers with the real progress dialog: message order, progress reports,
// success texts, cancels and errors that keep no row, and which attachment files a delete removes.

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

namespace {

using Report = RecordingProgressForm::Report;

// Records each report as the GUI thread receives it, then lets the dialog show its boxes.
class RecordingForm : public RecordingProgressForm
{
public:
    RecordingForm() : RecordingProgressForm(QStringLiteral("Start"), Boxes::PassThrough) {}
};

bool writeFile(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

// Three messages of one chat, given newest first; m1 and m2 share attachment A, m3 has B.
struct Fixture
{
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
            m->date = 1000 + 10 * i;
            m->msgChat = chat;
            m->msgHandle = handle;
            m->msgAttachments.insert(i == 3 ? b->guid : a->guid, i == 3 ? b : a);
            chat->chatMessages.insert(QString::number(i), m);
            store->messages.insert(i, m);
            list.append(m);
        }
    }
    MsgStorePtr store = newMsgStore();
    _MsgChat* chat;
    _MsgHandle* handle;
    MsgMessageList list;
};

} // namespace

class TestMessageWorkers : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_translator.loadEnglish());
        QCoreApplication::installTranslator(&m_translator);
    }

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
        QVERIFY(driver.waitAnswered());
        const QString db = msgtest::smsDbPath(target.path());
        QCOMPARE(msgtest::sqlite3(db, QStringLiteral("select group_concat(text) from (select text from message "
                                                     "order by rowid)")),
                 QStringLiteral("m1,m2,m3"));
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
        dialog.canceled = true;
        QMetaObject::invokeMethod(&dialog, "cancel", Qt::QueuedConnection);
        BackupMMSThread worker(QDir(target.path()), QString(), f.list, &dialog);
        QVERIFY(!runWorker(dialog, worker));
        QVERIFY(dialog.texts(Report::Succeed).isEmpty());
        QVERIFY(!QFileInfo::exists(msgtest::smsDbPath(target.path())));
        QVERIFY(!QFileInfo::exists(target.path() + QStringLiteral("/file-relay/var/mobile/Library/SMS/Attachments")));
    }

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
            QVERIFY2(runRecorded(dialog, worker), qPrintable(dialog.errorTexts().join(QLatin1Char('\n'))));
        }
        const QString db = msgtest::smsDbPath(local);
        QCOMPARE(msgtest::sqlite3(db, QStringLiteral("select count(distinct guid) from attachment where "
                                                     "filename='~/Library/SMS/Attachments/ab/12/x.jpg'")),
                 QStringLiteral("2"));
        const QString file = local + relative;
        const QByteArray sum = msgtest::sha1sum(file);
        QCOMPARE(sum, QCryptographicHash::hash("the same picture", QCryptographicHash::Sha1).toHex());

        for (int step = 0; step < 2; ++step) {
            const QString chat = chats.at(step == 0 ? first : 1 - first);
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
        if (!cancel)
            driver.answer(QMessageBox::Ok); // the error box
        if (cancel) {
            dialog.canceled = true;
            QMetaObject::invokeMethod(&dialog, "cancel", Qt::QueuedConnection);
        }
        const QDir folder(target.path());
        DeleteMMSThread worker(&folder, &doomed, &dialog);
        QVERIFY(!runWorker(dialog, worker));
        QCOMPARE(msgtest::sqlite3(db, QStringLiteral("select count(*) from message")), QStringLiteral("3"));
        const QString relay = target.path() + QStringLiteral("/file-relay/var/mobile/Library/SMS/Attachments/");
        QVERIFY(QFileInfo::exists(relay + QStringLiteral("a/1.jpg")));
        QVERIFY(QFileInfo::exists(relay + QStringLiteral("b/2.jpg")));
    }

private:
    Translator m_translator;
};

QTEST_MAIN(TestMessageWorkers)
#include "tst_messageworkers.moc"
