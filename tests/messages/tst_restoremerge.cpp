// The restore merge into a generated iTunes backup (tools/backupgen over a generated device
// sms.db with triggers): merge order and renumbering, kept chat, handle and attachment rowids,
// storage classes, the manifest record of the new sms.db read back by the generator's own
// reader, attachments under MediaDomain, and failures that leave the backup folder as it was.

#include "BackupFilePlacer.h"
#include "BackupFixture.h"
#include "BackupManifest.h"
#include "IOS6MessageDb.h"
#include "IOS6RestoreMessagesThread.h"
#include "KilledChild.h"
#include "MessageTestUtil.h"
#include "ModalDriver.h"
#include "ProgressForm.h"
#include "RecordingProgressForm.h"
#include "SmallDisk.h"
#include "Translator.h"
#include "WorkerRun.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

namespace {

// The name under which the backup stores sms.db, and its fileId in the manifest. It is used to
// find the stored database and its manifest record.
const QString kSmsId = QStringLiteral("3d0d7e5fb2ce288813306e4d4636395e047a3d28");

// Runs the test environment's Python with ARGS and waits up to 120 seconds. On a timeout or a
// non-zero exit it prints stderr and returns false. OUT is filled only on success.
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
    // Keys are paths relative to ROOT, so copies of a folder at two places compare equal. Hidden
    // files count, but folders do not appear at all, which is why failuresLeaveBackup also
    // compares entry lists.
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
    // Creates the parent folders first. The result is true only when the file opened and every
    // byte of DATA was written.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

// The fileId of the sample attachment: the SHA-1 hex of "MediaDomain", '-', and the attachment's
// filename without its leading "~/". The new attachment is looked up under this name in the
// backup.
const QString kAttId = QString::fromLatin1(
    QCryptographicHash::hash("MediaDomain-Library/SMS/Attachments/zz/new.jpg", QCryptographicHash::Sha1).toHex());

QString cacheFolderOf(const QString& cache)
{
    // The folder holding the cache's sms.db. The tests compare its file list before and after a
    // run to see that no work copy stays there.
    return QFileInfo(msgtest::smsDbPath(cache)).absolutePath();
}

// Every file record of the manifest against the stored file, and the stored sms.db passes its
// integrity check.
void verifyBackupReads(const QString& backup)
{
    // files receives the number of manifest records that were checked. Requiring more than zero
    // keeps an empty manifest from passing.
    int files = 0;
    backupfixture::verifyStoredFiles(backup, &files);
    QVERIFY(files > 0);
    QCOMPARE(msgtest::sqlite3(backup + QLatin1Char('/') + kSmsId, QStringLiteral("pragma integrity_check")),
             QStringLiteral("ok"));
}

bool cmpEqual(const QString& a, const QString& b)
{
    // cmp -s prints nothing and exits with 0 only when the two files are byte for byte equal.
    return QProcess::execute(QStringLiteral("cmp"), {QStringLiteral("-s"), a, b}) == 0;
}

// The messages a run puts in: one new in a known chat, one the backup already holds, one new in a
// new chat with an attachment (its file below ROOT), and one without a chat.
class SampleMessages
{
public:
    // chat has rowid 1 and the guid of a chat the generated backup already holds. newChat and its
    // handle (rowid 9) are new. The attachment file is written only when it is missing, so a child
    // that builds SampleMessages on the same root leaves the parent's file unchanged.
    explicit SampleMessages(const QString& root)
    {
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
        attachment->localPath = root + QStringLiteral("/files/new.jpg");
        if (!QFileInfo::exists(attachment->localPath))
            writeFile(attachment->localPath, "new picture");
        store->attachments.insert(1, attachment);
        // NEW-1 dates before MSG-00000003. mergesIntoBackup expects it to land at rowid 2 with the
        // backup's messages renumbered after it.
        add(1000, QStringLiteral("NEW-1"), 400000100, chat, nullptr);
        add(3, QStringLiteral("MSG-00000003"), 400000180, chat, nullptr); // already in the backup
        _MsgMessage* last = add(1001, QStringLiteral("NEW-2"), 400000500, newChat, handle);
        last->msgAttachments.insert(attachment->guid, attachment);
        // This message has no chat and no handle. It is the one mergesIntoBackup counts as
        // unresolved, and the only message in the "empty" case of failuresLeaveBackup.
        add(1002, QStringLiteral("NO-CHAT"), 400000600, nullptr, nullptr);
    }

    // rowid and src_rowid are set to the same value, and the text equals the guid so each row
    // shows where it came from. Messages are appended to list in call order, which is the order
    // the worker receives them.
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

    // The store holds every record built here, so they are freed with the last MsgStorePtr. The
    // raw pointers below point into it and last as long as this object.
    MsgStorePtr store = newMsgStore();
    _MsgChat* chat;
    _MsgChat* newChat;
    _MsgHandle* handle;
    _MsgAttachment* attachment;
    MsgMessageList list;
};

// A backup of a generated device sms.db, a cache folder holding its message database as the page
// caches it, and the messages to put in.
class Setup
{
public:
    // The steps are chained with &&, so the first failure skips the rest and leaves ok false. The
    // chain generates layout "b" and places its sms.db under src/HomeDomain/Library/SMS. It then
    // builds the backup with backupgen plus BACKUPARGS, and copies the stored sms.db into the
    // cache.
    explicit Setup(const QStringList& backupArgs = {})
    {
        const QString gen = dir.filePath(QStringLiteral("gen"));
        const QString src = dir.filePath(QStringLiteral("src/HomeDomain/Library/SMS"));
        backup = dir.filePath(QStringLiteral("backup"));
        cache = dir.filePath(QStringLiteral("cache"));
        ok = msgtest::generate(gen, {QStringLiteral("--layout"), QStringLiteral("b")}) && QDir().mkpath(src) &&
             QFile::copy(msgtest::smsDbPath(gen), src + QStringLiteral("/sms.db")) &&
             runTool(QStringList{testenv::sourceDir() + QStringLiteral("/tools/backupgen/backupgen.py"),
                                 QStringLiteral("backup"), dir.filePath(QStringLiteral("src")), backup} +
                     backupArgs) &&
             QDir().mkpath(QFileInfo(msgtest::smsDbPath(cache)).absolutePath()) &&
             QFile::copy(backup + QLatin1Char('/') + kSmsId, msgtest::smsDbPath(cache));
    }

    QTemporaryDir dir;
    QString backup;
    QString cache;
    bool ok = false;
    // Members are built in declaration order. dir already exists when SampleMessages writes its
    // attachment file below it, and list copies messages.list after it is filled.
    SampleMessages messages{dir.path()};
    MsgMessageList list = messages.list;
};

// How many of the new messages the backup's stored sms.db holds (0 or 2), read by sqlite3 from a
// copy of its own, which leaves the backup as it is.
int newMessagesIn(const QString& backup)
{
    QTemporaryDir alone;
    const QString copy = alone.filePath(QStringLiteral("sms.db"));
    // -1 when the copy fails. It cannot be confused with the 0 or 2 that the callers expect.
    if (!QFile::copy(backup + QLatin1Char('/') + kSmsId, copy))
        return -1;
    return msgtest::sqlite3(copy, QStringLiteral("select count(*) from message where guid in ('NEW-1', 'NEW-2')"))
        .toInt();
}

// Every file the manifest lists (read by the generator's own reader) is in the folder.
void verifyListedFilesThere(const QString& backup)
{
    QByteArray json;
    QVERIFY(runTool({testenv::sourceDir() + QStringLiteral("/tools/backupgen/backupgen.py"),
                     QStringLiteral("read-mbdb"), backup + QStringLiteral("/Manifest.mbdb")},
                    &json));
    for (const QJsonValue& v : QJsonDocument::fromJson(json).array()) {
        const QJsonObject r = v.toObject();
        const QString stored = backup + QLatin1Char('/') + r.value(QStringLiteral("fileId")).toString();
        // 0xF000 masks the file-type bits of a POSIX mode, and 0x8000 is the regular-file type.
        // Only regular files are required to exist, while folders and links are skipped.
        if ((r.value(QStringLiteral("mode")).toInt() & 0xF000) == 0x8000)
            QVERIFY2(QFileInfo(stored).isFile(), qPrintable(stored));
    }
}

} // namespace

class TestRestoreMerge : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        privateMounts(); // before any worker thread starts
        // The English translation is loaded so that the error texts matched below, such as "can
        // not find" and "is truncated", come out in English.
        QVERIFY(m_translator.loadEnglish());
        QCoreApplication::installTranslator(&m_translator);
    }

    void mergesIntoBackup()
    {
        Setup s;
        QVERIFY(s.ok);
        // At this point the cache's sms.db is a copy of the backup's stored one. The storage
        // classes, handles and attachments read from it are the state before the merge.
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

        const QStringList cacheBefore = QDir(cacheFolderOf(s.cache)).entryList(QDir::Files);
        IOS6MessageDb target(QDir(s.cache), QString(), false);
        ProgressForm dialog(QStringLiteral("Start"));
        ModalDriver driver;
        driver.ignore(&dialog);
        IOS6RestoreMessagesThread worker(QString(), s.list, &target, QDir(s.backup), &dialog);
        QVERIFY(runWorker(dialog, worker));
        verifyBackupReads(s.backup);
        // No work copy stays behind a successful run either.
        QCOMPARE(QDir(cacheFolderOf(s.cache)).entryList(QDir::Files), cacheBefore);
        // One of the four samples, NO-CHAT, has no chat and is counted as unresolved.
        QCOMPARE(worker.restoredCount, 3);
        QCOMPARE(worker.unresolvedChatCount, 1);

        const QString db = s.backup + QLatin1Char('/') + kSmsId;
        // NEW-1 takes rowid 2 among the old messages, and NEW-2 comes last. The min-max check then
        // shows all ten rows numbered 1 to 10 with no gap.
        QCOMPARE(msgtest::sqlite3(
                     db, QStringLiteral("select group_concat(guid) from (select guid from message order by rowid)")),
                 QStringLiteral("MSG-00000001,NEW-1,MSG-00000002,MSG-00000003,MSG-00000004,MSG-00000005,"
                                "MSG-00000006,MSG-00000007,MSG-00000008,NEW-2"));
        QCOMPARE(msgtest::sqlite3(db, QStringLiteral("select min(rowid)||'-'||max(rowid) from message")),
                 QStringLiteral("1-10"));
        // The old messages keep the storage class of every checked column through the renumbering.
        QCOMPARE(msgtest::sqlite3(db, typesSql), types);
        QCOMPARE(msgtest::sqlite3(db, QStringLiteral("select count(*) from chat where properties is not null")),
                 QStringLiteral("0"));
        QCOMPARE(msgtest::sqlite3(db, QStringLiteral("select rowid from chat where guid='SMS;-;+12015550100'")),
                 QStringLiteral("1"));
        // startsWith: every handle the backup had keeps its rowid and id. New handles may only
        // follow them.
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
        // The manifest record's size and dataHash match the new file, so the manifest was
        // rewritten for the merged sms.db.
        QCOMPARE(qint64(smsRecord.value(QStringLiteral("size")).toDouble()), QFileInfo(db).size());
        QCOMPARE(smsRecord.value(QStringLiteral("dataHash")).toString().toLatin1(), msgtest::sha1sum(db));
        QVERIFY(!attRecord.isEmpty());
        // The attachment is stored under its fileId with the bytes SampleMessages wrote.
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
        QTest::addColumn<QString>("error");
        // error is a text the error reports must contain. Empty means no particular error is
        // required, only that no success is reported. The two folder rows expect the stored file's
        // name in the error.
        QTest::newRow("failure after write-back") << "inject"
                                                  << "injected";
        QTest::newRow("no valid message") << "empty"
                                          << "";
        QTest::newRow("cancel") << "cancel"
                                << "";
        QTest::newRow("cancel after the last message") << "late cancel"
                                                       << "";
        QTest::newRow("no manifest") << "nomanifest"
                                     << "can not find";
        QTest::newRow("truncated manifest") << "truncated"
                                            << "is truncated";
        QTest::newRow("encrypted backup") << "encrypted"
                                          << "encrypted backup";
        QTest::newRow("folder in the sms.db's place") << "folder sms" << kSmsId;
        QTest::newRow("folder in an attachment's place") << "folder attachment" << kAttId;
    }
    void failuresLeaveBackup()
    {
        QFETCH(QString, how);
        QFETCH(QString, error);
        // The encrypted backup is built with a password and a single key-derivation iteration.
        Setup s(how == QLatin1String("encrypted") ? QStringList{QStringLiteral("--password"), QStringLiteral("pw"),
                                                                QStringLiteral("--iter"), QStringLiteral("1")}
                                                  : QStringList());
        QVERIFY(s.ok);
        const QString manifest = s.backup + QStringLiteral("/Manifest.mbdb");
        if (how == QLatin1String("nomanifest"))
            QVERIFY(QFile::remove(manifest));
        if (how == QLatin1String("truncated"))
            QVERIFY(QFile::resize(manifest, QFileInfo(manifest).size() - 7));
        if (how == QLatin1String("folder sms")) {
            // The stored sms.db is replaced by a folder that is not empty, so it cannot simply be
            // overwritten.
            QVERIFY(QFile::remove(s.backup + QLatin1Char('/') + kSmsId));
            QVERIFY(QDir().mkpath(s.backup + QLatin1Char('/') + kSmsId + QStringLiteral("/inner")));
        }
        if (how == QLatin1String("folder attachment"))
            QVERIFY(QDir().mkpath(s.backup + QLatin1Char('/') + kAttId + QStringLiteral("/inner")));
        // Taken after the damage, so the check is that a failing run changes nothing further.
        const auto before = snapshot(s.backup);
        const auto entriesBefore = QDir(s.backup).entryList(QDir::AllEntries | QDir::Hidden | QDir::System);
        const auto cacheBefore = QDir(cacheFolderOf(s.cache)).entryList(QDir::Files | QDir::Hidden);
        // "empty" hands over only NO-CHAT, which has no chat, so no message can be merged.
        MsgMessageList list = how == QLatin1String("empty") ? MsgMessageList{s.list.last()} : s.list;
        IOS6MessageDb target(QDir(s.cache), QString(), false);
        RecordingProgressForm dialog(QStringLiteral("Start"));
        // Throws when the new manifest is about to be written, after the new files were put into
        // the folder, so the folder must be rolled back.
        if (how == QLatin1String("inject"))
            BackupFilePlacer::beforeStep = [](BackupFilePlacer::Step step, const QString&) {
                if (step == BackupFilePlacer::Step::WriteManifest)
                    throw std::runtime_error("injected");
            };
        // After every message's check, before the first write into the backup folder.
        if (how == QLatin1String("late cancel"))
            BackupFilePlacer::beforeStep = [&dialog](BackupFilePlacer::Step step, const QString&) {
                if (step == BackupFilePlacer::Step::Start)
                    QMetaObject::invokeMethod(&dialog, "cancel", Qt::BlockingQueuedConnection);
            };
        // The flag is set now, and the cancel call is queued for the event loop, so it is
        // delivered once the run is under way.
        if (how == QLatin1String("cancel")) {
            dialog.canceled = true;
            QMetaObject::invokeMethod(&dialog, "cancel", Qt::QueuedConnection);
        }
        IOS6RestoreMessagesThread worker(QString(), list, &target, QDir(s.backup), &dialog);
        const bool ok = runRecorded(dialog, worker);
        // Reset before any QVERIFY, because a failing check returns at once and would leave the
        // static hook active in later tests.
        BackupFilePlacer::beforeStep = nullptr;
        QVERIFY(!ok);
        if (error.isEmpty())
            QVERIFY(dialog.finals().isEmpty() || dialog.texts(RecordingProgressForm::Report::Succeed).isEmpty());
        else
            QVERIFY2(dialog.errorTexts().join(QLatin1Char('\n')).contains(error),
                     qPrintable(dialog.errorTexts().join(QLatin1Char('\n'))));
        QCOMPARE(snapshot(s.backup), before);
        QCOMPARE(QDir(s.backup).entryList(QDir::AllEntries | QDir::Hidden | QDir::System), entriesBefore);
        // The work copy is gone too.
        QCOMPARE(QDir(cacheFolderOf(s.cache)).entryList(QDir::Files | QDir::Hidden), cacheBefore);
    }

    // Each write point of a run under a full file system: the system's reason is reported and the
    // backup folder, the cache folder and the free space are as before.
    void fullDiskLeavesBackup_data()
    {
        // A step of -1 fills the disk before the run, so the work copy in the cache is the first
        // write to fail. The other rows fill it just before the placer's given step. file narrows
        // PutFile to the stored file whose path ends with that name.
        QTest::addColumn<int>("step");
        QTest::addColumn<QString>("file");
        QTest::newRow("work copy") << -1 << "";
        QTest::newRow("new sms.db") << int(BackupFilePlacer::Step::PutFile) << kSmsId;
        QTest::newRow("new attachment") << int(BackupFilePlacer::Step::PutFile) << kAttId;
        QTest::newRow("copy of the previous manifest") << int(BackupFilePlacer::Step::KeepManifest) << "";
        QTest::newRow("new manifest") << int(BackupFilePlacer::Step::WriteManifest) << "";
    }
    void fullDiskLeavesBackup()
    {
        QFETCH(int, step);
        QFETCH(QString, file);
        Setup s;
        QVERIFY(s.ok);
        // A separate small file system, so filling it affects only the copies placed in it.
        SmallDisk disk(s.dir.filePath(QStringLiteral("disk")));
        if (!disk.mounted)
            QSKIP("No private tmpfs here (needs root); the full-disk cases are skipped.");
        const QString backup = s.dir.filePath(QStringLiteral("disk/backup"));
        const QString cache = s.dir.filePath(QStringLiteral("disk/cache"));
        // cp -a copies both folders onto the small disk. All writes of the run then hit the file
        // system that gets filled.
        QCOMPARE(QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), s.backup, backup}), 0);
        QCOMPARE(QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), s.cache, cache}), 0);
        const auto before = snapshot(backup);
        const auto cacheBefore = snapshot(cache);

        if (step < 0)
            disk.fill();
        else
            BackupFilePlacer::beforeStep = [&](BackupFilePlacer::Step at, const QString& path) {
                if (int(at) == step && (file.isEmpty() || path.endsWith(file)))
                    disk.fill();
            };
        IOS6MessageDb target(QDir(cache), QString(), false);
        RecordingProgressForm dialog(QStringLiteral("Start"));
        IOS6RestoreMessagesThread worker(QString(), s.list, &target, QDir(backup), &dialog);
        const bool ok = runRecorded(dialog, worker);
        BackupFilePlacer::beforeStep = nullptr;
        // Removing the filler first frees the space again before the folders are compared.
        QVERIFY(QFile::remove(s.dir.filePath(QStringLiteral("disk/filler"))));
        QVERIFY(!ok);
        QVERIFY2(dialog.errorTexts().join(QLatin1Char('\n')).contains(QLatin1String("No space left on device")),
                 qPrintable(dialog.errorTexts().join(QLatin1Char('\n'))));
        QCOMPARE(snapshot(backup), before);
        QCOMPARE(snapshot(cache), cacheBefore);
    }

    // Merging a backup's own messages back changes no count; a new message from an e-mail handle
    // spelled in another letter case joins the existing handle.
    void handlesAsTheReaderSeesThem_data()
    {
        QTest::addColumn<bool>("ownMessages");
        QTest::addColumn<int>("added");
        QTest::newRow("the backup's own messages") << true << 0;
        QTest::newRow("e-mail id in another letter case") << false << 1;
    }
    void handlesAsTheReaderSeesThem()
    {
        QFETCH(bool, ownMessages);
        QFETCH(int, added);
        Setup s;
        QVERIFY(s.ok);
        const QString original = msgtest::smsDbPath(s.cache);
        const QString counts = QStringLiteral("select (select count(*) from handle)||' '||"
                                              "(select count(*) from chat_handle_join)||' '||"
                                              "(select count(*) from chat)");
        MsgStorePtr store = newMsgStore();
        MsgMessageList list;
        IOS6MessageDb reader(QDir(s.cache), QStringLiteral("310"), false);
        if (ownMessages) {
            // Reads every message of the backup's own sms.db and hands them all back, so nothing
            // should be added.
            reader.messages(store, 0);
            list = store->messages.values();
        } else {
            // Only chats are read. The handle spells the e-mail in another letter case and has a
            // rowid the backup does not hold, yet handles, joins and chats stay at their counts,
            // so it joins the existing handle.
            reader.chats(store);
            _MsgChat* team = nullptr;
            for (_MsgChat* c : std::as_const(store->chats))
                if (c->guid == QLatin1String("iMessage;+;chat42"))
                    team = c;
            QVERIFY(team);
            auto* h = new _MsgHandle;
            h->rowid = 77;
            h->id = QStringLiteral("ann@EXAMPLE.com");
            h->service = QStringLiteral("iMessage");
            store->handles.insert(h->rowid, h);
            auto* m = new _MsgMessage;
            m->rowid = m->src_rowid = 5000;
            m->guid = QStringLiteral("NEW-FROM-ANN");
            m->text = QStringLiteral("hi");
            m->date = 400000900;
            m->msgChat = team;
            m->msgHandle = h;
            store->messages.insert(m->rowid, m);
            list.append(m);
        }
        // The reader is closed before the target opens the same cache.
        reader.close();
        QVERIFY(!list.isEmpty());
        const QString countsBefore = msgtest::sqlite3(original, counts);
        const int messagesBefore = msgtest::sqlite3(original, QStringLiteral("select count(*) from message")).toInt();

        IOS6MessageDb target(QDir(s.cache), QString(), false);
        RecordingProgressForm dialog(QStringLiteral("Start"));
        IOS6RestoreMessagesThread worker(QString(), list, &target, QDir(s.backup), &dialog);
        QVERIFY2(runRecorded(dialog, worker), qPrintable(dialog.errorTexts().join(QLatin1Char('\n'))));
        const QString db = s.backup + QLatin1Char('/') + kSmsId;
        QCOMPARE(msgtest::sqlite3(db, counts), countsBefore);
        QCOMPARE(msgtest::sqlite3(db, QStringLiteral("select count(*) from message")).toInt(), messagesBefore + added);
        verifyBackupReads(s.backup);
    }

    // Once the first write into the backup folder has begun, Cancel is off and the run ends in
    // success.
    void noCancelOnceWriting()
    {
        Setup s;
        QVERIFY(s.ok);
        IOS6MessageDb target(QDir(s.cache), QString(), false);
        RecordingProgressForm dialog(QStringLiteral("Start"));
        // The progress form's button is the Cancel button the test watches.
        auto* button = dialog.findChild<QPushButton*>();
        QVERIFY(button);
        bool enabledWhileWriting = true;
        BackupFilePlacer::beforeStep = [&](BackupFilePlacer::Step step, const QString&) {
            if (step != BackupFilePlacer::Step::KeepAside)
                return;
            // The hook runs on the worker thread. The button state is read on the dialog's thread
            // through a blocking queued call before the cancel is sent the same way.
            QMetaObject::invokeMethod(
                &dialog, [&] { enabledWhileWriting = button->isEnabled(); }, Qt::BlockingQueuedConnection);
            QMetaObject::invokeMethod(&dialog, "cancel", Qt::BlockingQueuedConnection);
        };
        IOS6RestoreMessagesThread worker(QString(), s.list, &target, QDir(s.backup), &dialog);
        const bool ok = runRecorded(dialog, worker);
        BackupFilePlacer::beforeStep = nullptr;
        QVERIFY(ok);
        QVERIFY(!enabledWhileWriting);
        QCOMPARE(dialog.texts(RecordingProgressForm::Report::Succeed).size(), 1);
        verifyBackupReads(s.backup);
    }

    // Two merges in one second keep both previous manifests and both previous databases.
    void twoMergesInOneSecond()
    {
        Setup s;
        QVERIFY(s.ok);
        const QString manifest = s.backup + QStringLiteral("/Manifest.mbdb");
        const QString sms = s.backup + QLatin1Char('/') + kSmsId;
        QStringList replacedManifests;
        QStringList replacedDbs;
        // Waits until the current second is less than 50 ms old, so both runs will most likely
        // finish within it.
        while (QDateTime::currentMSecsSinceEpoch() % 1000 > 50)
            QThread::msleep(5);
        const qint64 start = QDateTime::currentSecsSinceEpoch();
        for (int run = 0; run < 2; ++run) {
            replacedManifests.append(s.dir.filePath(QStringLiteral("manifest%1").arg(run)));
            replacedDbs.append(s.dir.filePath(QStringLiteral("sms%1").arg(run)));
            QVERIFY(QFile::copy(manifest, replacedManifests.last()));
            QVERIFY(QFile::copy(sms, replacedDbs.last()));
            IOS6MessageDb target(QDir(s.cache), QString(), false);
            RecordingProgressForm dialog(QStringLiteral("Start"));
            IOS6RestoreMessagesThread worker(QString(), s.list, &target, QDir(s.backup), &dialog);
            QVERIFY2(runRecorded(dialog, worker), qPrintable(dialog.errorTexts().join(QLatin1Char('\n'))));
        }
        const bool sameSecond = QDateTime::currentSecsSinceEpoch() == start;
        QStringList kept = QDir(s.backup).entryList({QStringLiteral("Manifest.mbdb-*")}, QDir::Files, QDir::Name);
        QCOMPARE(kept.size(), 2);
        // In the same second, the second kept manifest gets the first one's name plus "-1", and
        // sorting by name puts it second.
        if (sameSecond)
            QCOMPARE(kept.at(1), kept.at(0) + QStringLiteral("-1"));
        QVERIFY(cmpEqual(s.backup + QLatin1Char('/') + kept.at(0), replacedManifests.at(0)));
        QVERIFY(cmpEqual(s.backup + QLatin1Char('/') + kept.at(1), replacedManifests.at(1)));
        kept = QDir(s.backup).entryList({kSmsId + QStringLiteral("-*")}, QDir::Files, QDir::Name);
        QCOMPARE(kept.size(), 2);
        QVERIFY(cmpEqual(s.backup + QLatin1Char('/') + kept.at(0), replacedDbs.at(0)));
        QVERIFY(cmpEqual(s.backup + QLatin1Char('/') + kept.at(1), replacedDbs.at(1)));
        verifyBackupReads(s.backup);
        if (!sameSecond)
            qInfo("The two merges ran in different seconds; the free-name rule went untested this time.");
    }

    // The program killed at each step of its write into the backup. Whatever it left, every file
    // the index lists is there and the stored sms.db holds the old messages or the new ones, never
    // none. The next open of the backup undoes a write killed before its list of renames was
    // written (the folder as it was, byte for byte) and finishes one killed after it (the new
    // sms.db and attachment under an index that describes them, the previous sms.db and index
    // kept beside), leaving none of the run's own files behind.
    void killedAtEachStep_data()
    {
        using Step = BackupFilePlacer::Step;
        // finished is true from the first Apply onward. A kill before that point must be undone by
        // the next open; a kill from Apply on must be carried through.
        QTest::addColumn<int>("step");
        QTest::addColumn<int>("occurrence");
        QTest::addColumn<bool>("finished");
        QTest::newRow("before the first write") << int(Step::Start) << 1 << false;
        QTest::newRow("keeping the previous index") << int(Step::KeepManifest) << 1 << false;
        QTest::newRow("keeping the previous sms.db") << int(Step::KeepAside) << 1 << false;
        QTest::newRow("writing the new sms.db") << int(Step::PutFile) << 1 << false;
        QTest::newRow("writing the new attachment") << int(Step::PutFile) << 2 << false;
        QTest::newRow("writing the new index") << int(Step::WriteManifest) << 1 << false;
        QTest::newRow("writing the list of renames") << int(Step::Commit) << 1 << false;
        QTest::newRow("putting sms.db in place") << int(Step::Apply) << 1 << true;
        QTest::newRow("putting the attachment in place") << int(Step::Apply) << 2 << true;
        QTest::newRow("putting the index in place") << int(Step::Apply) << 3 << true;
        QTest::newRow("removing the list of renames") << int(Step::Finish) << 1 << true;
        QTest::newRow("after removing the list of renames") << int(Step::Done) << 1 << true;
    }
    void killedAtEachStep()
    {
        QFETCH(int, step);
        QFETCH(int, occurrence);
        QFETCH(bool, finished);
        Setup s;
        QVERIFY(s.ok);
        // Taken before the child runs. It is the byte-for-byte state an undone write must restore.
        const auto before = snapshot(s.backup);
        const QByteArray oldSms = readAll(s.backup + QLatin1Char('/') + kSmsId);
        const QByteArray oldIndex = readAll(s.backup + QStringLiteral("/Manifest.mbdb"));
        QCOMPARE(newMessagesIn(s.backup), 0);

        QString why;
        // The arguments match restoreUntilKilled's root, step and occurrence, as main hands them
        // over.
        QVERIFY2(killedchild::run({s.dir.path(), QString::number(step), QString::number(occurrence)}, &why),
                 qPrintable(why));
        // The killed run left files of its own (its lock and notes at least) for the next open.
        QVERIFY(snapshot(s.backup) != before);
        verifyListedFilesThere(s.backup);
        const int left = newMessagesIn(s.backup);
        // Two means both new messages are present, 0 means neither. Any other value would be a
        // half-merged database.
        QVERIFY2(left == 0 || left == 2, qPrintable(QString::number(left)));

        // loadMbdb on the folder is the next open, which undoes or finishes the killed write.
        BackupManifest opened(s.backup);
        opened.loadMbdb();
        QVERIFY(opened.smsDb);
        if (!finished) {
            QCOMPARE(snapshot(s.backup), before);
            return;
        }
        QCOMPARE(newMessagesIn(s.backup), 2);
        QVERIFY(QFileInfo::exists(s.backup + QLatin1Char('/') + kAttId));
        // filesBefore + 3 counts the new attachment and the kept previous sms.db and manifest.
        verifyFinishedKeepingPrevious(s.backup, before.size(), oldSms, oldIndex);
    }

    // A write killed once its list of renames was written, then the open that finishes it killed
    // at each of its own steps: the open after that finishes it still, and the previous sms.db and
    // index the write kept stay beside the new ones.
    void finishingKilledAtEachStep_data()
    {
        using Step = BackupFilePlacer::Step;
        QTest::addColumn<int>("step");
        QTest::addColumn<int>("occurrence");
        QTest::newRow("putting sms.db in place") << int(Step::Apply) << 1;
        QTest::newRow("putting the attachment in place") << int(Step::Apply) << 2;
        QTest::newRow("putting the index in place") << int(Step::Apply) << 3;
        QTest::newRow("removing the list of renames") << int(Step::Finish) << 1;
        QTest::newRow("after removing the list of renames") << int(Step::Done) << 1;
    }
    void finishingKilledAtEachStep()
    {
        QFETCH(int, step);
        QFETCH(int, occurrence);
        Setup s;
        QVERIFY(s.ok);
        const auto before = snapshot(s.backup);
        const QByteArray oldSms = readAll(s.backup + QLatin1Char('/') + kSmsId);
        const QByteArray oldIndex = readAll(s.backup + QStringLiteral("/Manifest.mbdb"));
        QString why;
        // The first child is killed at the first Apply, after the list of renames was written. The
        // second child, with "open", is the recovering open, killed at the row's step.
        QVERIFY2(killedchild::run(
                     {s.dir.path(), QString::number(int(BackupFilePlacer::Step::Apply)), QStringLiteral("1")}, &why),
                 qPrintable(why));
        QVERIFY2(killedchild::run(
                     {s.dir.path(), QString::number(step), QString::number(occurrence), QStringLiteral("open")}, &why),
                 qPrintable(why));
        verifyListedFilesThere(s.backup);

        // This third open must finish the write however far the second one got.
        BackupManifest opened(s.backup);
        opened.loadMbdb();
        QCOMPARE(newMessagesIn(s.backup), 2);
        verifyFinishedKeepingPrevious(s.backup, before.size(), oldSms, oldIndex);
    }

private:
    // BACKUP reads whole with the new files in place, the previous sms.db and index beside them
    // under their time-suffixed names, and nothing else of the write left among its FILESBEFORE.
    static void verifyFinishedKeepingPrevious(const QString& backup, qsizetype filesBefore, const QByteArray& oldSms,
                                              const QByteArray& oldIndex)
    {
        verifyBackupReads(backup);
        // With the default sort by name, "Manifest.mbdb" comes before its time-suffixed copy, so
        // index.at(1) is the kept previous manifest. The same holds for sms.at(1).
        const QStringList index = QDir(backup).entryList({QStringLiteral("Manifest.mbdb*")}, QDir::Files);
        QCOMPARE(index.size(), 2);
        QCOMPARE(readAll(backup + QLatin1Char('/') + index.at(1)), oldIndex);
        const QStringList sms = QDir(backup).entryList({kSmsId + QLatin1Char('*')}, QDir::Files);
        QCOMPARE(sms.size(), 2);
        QCOMPARE(readAll(backup + QLatin1Char('/') + sms.at(1)), oldSms);
        QCOMPARE(QDir(backup).entryList(QDir::Files | QDir::Hidden).size(), filesBefore + 3);
    }

    static QByteArray readAll(const QString& path)
    {
        QFile f(path);
        // An empty array when the file cannot be opened, so a missing file fails the comparison
        // with the old bytes.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    Translator m_translator;
};

// The child: the restore merge of the sample messages into ROOT's backup, killed when the write
// into the backup reaches STEP for the OCCURRENCE-th time.
int restoreUntilKilled(const QString& root, int step, int occurrence)
{
    SampleMessages messages(root);
    IOS6MessageDb target(QDir(root + QStringLiteral("/cache")), QString(), false);
    RecordingProgressForm dialog(QStringLiteral("Start"));
    int seen = 0;
    // seen counts how often STEP has been reached. The child dies on the OCCURRENCE-th time, for
    // example on the second PutFile, which writes the attachment.
    BackupFilePlacer::beforeStep = [&](BackupFilePlacer::Step at, const QString&) {
        if (int(at) == step && ++seen == occurrence)
            killedchild::die();
    };
    IOS6RestoreMessagesThread worker(QString(), messages.list, &target, QDir(root + QStringLiteral("/backup")),
                                     &dialog);
    runRecorded(dialog, worker);
    // Reaching this line means the step was never reached often enough. The non-zero result
    // reports that to the parent.
    qWarning("The run ended before it was killed: %s", qPrintable(dialog.errorTexts().join(QLatin1Char('\n'))));
    return 1;
}

// The child: the next open of ROOT's backup, killed when its finishing of a left write reaches
// STEP for the OCCURRENCE-th time.
int openUntilKilled(const QString& root, int step, int occurrence)
{
    int seen = 0;
    // Counts STEP the same way during the recovery that loadMbdb runs on opening.
    BackupFilePlacer::beforeStep = [&](BackupFilePlacer::Step at, const QString&) {
        if (int(at) == step && ++seen == occurrence)
            killedchild::die();
    };
    BackupManifest opened(root + QStringLiteral("/backup"));
    opened.loadMbdb();
    qWarning("The open ended before it was killed");
    return 1;
}

int main(int argc, char* argv[])
{
    // Four arguments ending in "open" start openUntilKilled and three start restoreUntilKilled.
    // Any other child argument list returns 1.
    return killedchild::testMain<QApplication, TestRestoreMerge>(argc, argv, [](const QStringList& args) {
        if (args.size() == 4 && args.at(3) == QLatin1String("open"))
            return openUntilKilled(args.at(0), args.at(1).toInt(), args.at(2).toInt());
        return args.size() == 3 ? restoreUntilKilled(args.at(0), args.at(1).toInt(), args.at(2).toInt()) : 1;
    });
}
#include "tst_restoremerge.moc"
