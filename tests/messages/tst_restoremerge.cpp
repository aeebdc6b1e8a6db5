// The restore merge into a generated iTunes backup (tools/backupgen over a generated device
// sms.db with triggers): merge order and renumbering, kept chat, handle and attachment rowids,
// storage classes, the manifest record of the new sms.db read back by the generator's own
// reader, attachments under MediaDomain, and failures that leave the backup folder as it was.

#include "BackupFilePlacer.h"
#include "IOS6MessageDb.h"
#include "IOS6RestoreMessagesThread.h"
#include "MessageTestUtil.h"
#include "ModalDriver.h"
#include "ProgressForm.h"
#include "Translator.h"
#include "WorkerRun.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString kSmsId = QStringLiteral("3d0d7e5fb2ce288813306e4d4636395e047a3d28");

bool runTool(const QStringList& args, QByteArray* out = nullptr)
{
    QProcess p;
    p.start(testenv::python(), args);
    if (!p.waitForFinished(120000) || p.exitCode() != 0) {
        qWarning() << p.readAllStandardError();
        return false;
    }
    if (out)
        *out = p.readAllStandardOutput();
    return true;
}

// Every file of the folder with its SHA-1.
QMap<QString, QByteArray> snapshot(const QString& root)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        files.insert(QDir(root).relativeFilePath(path),
                     QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha1));
    }
    return files;
}

bool writeFile(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

class Setup
{
public:
    Setup()
    {
        const QString gen = dir.filePath(QStringLiteral("gen"));
        const QString src = dir.filePath(QStringLiteral("src/HomeDomain/Library/SMS"));
        backup = dir.filePath(QStringLiteral("backup"));
        cache = dir.filePath(QStringLiteral("cache"));
        ok = msgtest::generate(gen, {QStringLiteral("--layout"), QStringLiteral("b")}) && QDir().mkpath(src) &&
             QFile::copy(msgtest::smsDbPath(gen), src + QStringLiteral("/sms.db")) &&
             runTool({testenv::sourceDir() + QStringLiteral("/tools/backupgen/backupgen.py"), QStringLiteral("backup"),
                      dir.filePath(QStringLiteral("src")), backup}) &&
             QDir().mkpath(QFileInfo(msgtest::smsDbPath(cache)).absolutePath()) &&
             QFile::copy(backup + QLatin1Char('/') + kSmsId, msgtest::smsDbPath(cache));

        chat = new _MsgChat;
        chat->rowid = 1;
        chat->guid = QStringLiteral("SMS;-;+12015550100");
        newChat = new _MsgChat;
        newChat->rowid = 2;
        newChat->guid = QStringLiteral("SMS;-;+15550199");
        newChat->chat_identifier = QStringLiteral("+15550199");
        handle = new _MsgHandle;
        handle->rowid = 9;
        handle->id = QStringLiteral("+15550199");
        newChat->chatHandles.insert(handle->id, handle);
        store->chats.insert(1, chat);
        store->chats.insert(2, newChat);
        store->handles.insert(9, handle);
        attachment = new _MsgAttachment;
        attachment->rowid = 1;
        attachment->guid = QStringLiteral("NEW-ATT");
        attachment->filename = QStringLiteral("~/Library/SMS/Attachments/zz/new.jpg");
        attachment->localPath = dir.filePath(QStringLiteral("files/new.jpg"));
        writeFile(attachment->localPath, "new picture");
        store->attachments.insert(1, attachment);
        add(1000, QStringLiteral("NEW-1"), 400000100, chat, nullptr);
        add(3, QStringLiteral("MSG-00000003"), 400000180, chat, nullptr); // already in the backup
        _MsgMessage* last = add(1001, QStringLiteral("NEW-2"), 400000500, newChat, handle);
        last->msgAttachments.insert(attachment->guid, attachment);
        add(1002, QStringLiteral("NO-CHAT"), 400000600, nullptr, nullptr);
    }

    _MsgMessage* add(qint64 rowid, const QString& guid, int date, _MsgChat* c, _MsgHandle* h)
    {
        auto* m = new _MsgMessage;
        m->rowid = m->src_rowid = rowid;
        m->guid = guid;
        m->text = guid;
        m->date = date;
        m->msgChat = c;
        m->msgHandle = h;
        store->messages.insert(rowid, m);
        list.append(m);
        return m;
    }

    QTemporaryDir dir;
    QString backup;
    QString cache;
    bool ok = false;
    MsgStorePtr store = newMsgStore();
    _MsgChat* chat;
    _MsgChat* newChat;
    _MsgHandle* handle;
    _MsgAttachment* attachment;
    MsgMessageList list;
};

} // namespace

class TestRestoreMerge : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_translator.loadEnglish());
        QCoreApplication::installTranslator(&m_translator);
    }

    void mergesIntoBackup()
    {
        Setup s;
        QVERIFY(s.ok);
        const QString original = msgtest::smsDbPath(s.cache);
        const QString typesSql = QStringLiteral("select group_concat(guid||':'||typeof(text)||typeof(attributedBody)||"
                                                "typeof(date)||typeof(group_title)||typeof(share_status), ' ') from "
                                                "(select * from message where guid like 'MSG-%' order by guid)");
        const QString types = msgtest::sqlite3(original, typesSql);
        const QString handles = msgtest::sqlite3(
            original, QStringLiteral("select group_concat(x) from (select rowid||id as x from handle order by rowid)"));
        const QString atts = msgtest::sqlite3(
            original,
            QStringLiteral("select group_concat(x) from (select rowid||guid as x from attachment order by rowid)"));

        IOS6MessageDb target(QDir(s.cache), QString(), false);
        ProgressForm dialog(QStringLiteral("Start"));
        ModalDriver driver;
        driver.ignore(&dialog);
        IOS6RestoreMessagesThread worker(QString(), s.list, &target, QDir(s.backup), &dialog);
        QVERIFY(runWorker(dialog, worker));
        QCOMPARE(worker.restoredCount, 3);
        QCOMPARE(worker.unresolvedChatCount, 1);

        const QString db = s.backup + QLatin1Char('/') + kSmsId;
        QCOMPARE(msgtest::sqlite3(
                     db, QStringLiteral("select group_concat(guid) from (select guid from message order by rowid)")),
                 QStringLiteral("MSG-00000001,NEW-1,MSG-00000002,MSG-00000003,MSG-00000004,MSG-00000005,"
                                "MSG-00000006,MSG-00000007,MSG-00000008,NEW-2"));
        QCOMPARE(msgtest::sqlite3(db, QStringLiteral("select min(rowid)||'-'||max(rowid) from message")),
                 QStringLiteral("1-10"));
        QCOMPARE(msgtest::sqlite3(db, typesSql), types);
        QCOMPARE(msgtest::sqlite3(db, QStringLiteral("select count(*) from chat where properties is not null")),
                 QStringLiteral("0"));
        QCOMPARE(msgtest::sqlite3(db, QStringLiteral("select rowid from chat where guid='SMS;-;+12015550100'")),
                 QStringLiteral("1"));
        QVERIFY(
            msgtest::sqlite3(
                db, QStringLiteral("select group_concat(x) from (select rowid||id as x from handle order by rowid)"))
                .startsWith(handles));
        QVERIFY(msgtest::sqlite3(
                    db, QStringLiteral(
                            "select group_concat(x) from (select rowid||guid as x from attachment order by rowid)"))
                    .startsWith(atts));
        QCOMPARE(msgtest::sqlite3(db, QStringLiteral("pragma integrity_check")), QStringLiteral("ok"));

        // The manifest record of sms.db, read by the generator's own reader, matches the file.
        QByteArray json;
        QVERIFY(runTool({testenv::sourceDir() + QStringLiteral("/tools/backupgen/backupgen.py"),
                         QStringLiteral("read-mbdb"), s.backup + QStringLiteral("/Manifest.mbdb")},
                        &json));
        QJsonObject smsRecord;
        QJsonObject attRecord;
        const QString attId = QString::fromLatin1(
            QCryptographicHash::hash("MediaDomain-Library/SMS/Attachments/zz/new.jpg", QCryptographicHash::Sha1)
                .toHex());
        for (const QJsonValue& v : QJsonDocument::fromJson(json).array()) {
            if (v.toObject().value(QStringLiteral("fileId")).toString() == kSmsId)
                smsRecord = v.toObject();
            if (v.toObject().value(QStringLiteral("fileId")).toString() == attId)
                attRecord = v.toObject();
        }
        QCOMPARE(qint64(smsRecord.value(QStringLiteral("size")).toDouble()), QFileInfo(db).size());
        QCOMPARE(smsRecord.value(QStringLiteral("dataHash")).toString().toLatin1(), msgtest::sha1sum(db));
        QVERIFY(!attRecord.isEmpty());
        QCOMPARE(msgtest::sha1sum(s.backup + QLatin1Char('/') + attId),
                 QCryptographicHash::hash("new picture", QCryptographicHash::Sha1).toHex());
        // The previous database and manifest stay under time-suffixed names.
        const QStringList names = QDir(s.backup).entryList(QDir::Files);
        QVERIFY(names.filter(QRegularExpression(QStringLiteral("^%1-\\d+$").arg(kSmsId))).size() == 1);
        QVERIFY(names.filter(QRegularExpression(QStringLiteral("^Manifest\\.mbdb-\\d+$"))).size() == 1);
    }

    void failuresLeaveBackup_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("failure after write-back") << "inject";
        QTest::newRow("no valid message") << "empty";
        QTest::newRow("cancel") << "cancel";
        QTest::newRow("no manifest") << "nomanifest";
    }
    void failuresLeaveBackup()
    {
        QFETCH(QString, how);
        Setup s;
        QVERIFY(s.ok);
        if (how == QLatin1String("nomanifest"))
            QVERIFY(QFile::remove(s.backup + QStringLiteral("/Manifest.mbdb")));
        const auto before = snapshot(s.backup);
        const auto cacheBefore = QDir(QFileInfo(msgtest::smsDbPath(s.cache)).absolutePath()).entryList(QDir::Files);
        MsgMessageList list = how == QLatin1String("empty") ? MsgMessageList{s.list.last()} : s.list;
        if (how == QLatin1String("inject"))
            BackupFilePlacer::beforeStep = [](BackupFilePlacer::Step step, const QString&) {
                if (step == BackupFilePlacer::Step::KeepManifest)
                    throw std::runtime_error("injected");
            };
        IOS6MessageDb target(QDir(s.cache), QString(), false);
        ProgressForm dialog(QStringLiteral("Start"));
        ModalDriver driver;
        driver.ignore(&dialog);
        if (how == QLatin1String("cancel")) {
            dialog.canceled = true;
            QMetaObject::invokeMethod(&dialog, "cancel", Qt::QueuedConnection);
        } else {
            driver.answer(QMessageBox::Ok);
        }
        IOS6RestoreMessagesThread worker(QString(), list, &target, QDir(s.backup), &dialog);
        const bool ok = runWorker(dialog, worker);
        BackupFilePlacer::beforeStep = nullptr;
        QVERIFY(!ok);
        QCOMPARE(snapshot(s.backup), before);
        // The work copy is gone too.
        QCOMPARE(QDir(QFileInfo(msgtest::smsDbPath(s.cache)).absolutePath()).entryList(QDir::Files), cacheBefore);
    }

private:
    Translator m_translator;
};

QTEST_MAIN(TestRestoreMerge)
#include "tst_restoremerge.moc"
