// The deleted-row scans of both layouts on generated message databases with deletions (the
// recycle database checked with the sqlite3 shell), their protocol under the recording progress
// dialog, and the damaged files.

#include "IOS5MessageDb.h"
#include "IOS6MessageDb.h"
#include "RecordingProgressForm.h"
#include "RecoveryScan.h"
#include "RecoveryTestUtil.h"

#include <QDir>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

// Runs the deleted-row recovery of IOS6MessageDb and IOS5MessageDb on message databases built by
// generator scripts, then reads recycle.db with the sqlite3 shell to check which deleted rows came
// back, with which source rowid and chat, and that a second run adds nothing. Progress is captured
// by RecordingProgressForm, and its percent list is compared with page counts taken from dbstat
// and the freelist. CancellingForm sets canceled from inside updateProgress, because the scan
// reports on the calling thread. scanPages is also driven directly, with a ScanWork whose
// callbacks log each page, so that runs with workers can be compared line by line with the run on
// the calling thread. Damaged files and the fuzz corpus go through the fuzzer entry point declared
// here, which must return 0 for each whole file.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

// Passed unchanged to each IOS5MessageDb and IOS6MessageDb built in these tests.
const QString kHomeMcc = QStringLiteral("310");

// Path of the live message database inside a backup folder. The database objects open this file,
// and missingDatabaseCreatesNothing expects this absolute path in the open error.
QString smsDb(const QString& folder)
{
    return QDir(folder).absoluteFilePath(QStringLiteral("file-relay/var/mobile/Library/SMS/sms.db"));
}

// Where the scans store recovered rows: recycle.db directly inside the folder given to the
// database object.
QString recycleDb(const QString& folder)
{
    return QDir(folder).absoluteFilePath(QStringLiteral("recycle.db"));
}

// Returns the what() text of a std::runtime_error thrown by f, or an empty string if f returns
// normally. Other exception types propagate and fail the test.
QString throwText(const std::function<void()>& f)
{
    try {
        f();
    } catch (const std::runtime_error& e) {
        return QString::fromUtf8(e.what());
    }
    return QString();
}

// Splits shell output into rows. Empty output gives an empty list rather than a list holding one
// empty row, so an empty result counts as 0 rows.
QStringList lines(const QString& text)
{
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

// Cancels on the Nth progress report (the scan runs on this thread: reports arrive at once).
class CancellingForm : public RecordingProgressForm
{
    Q_OBJECT
public:
    explicit CancellingForm(int at) : cancelAt(at) {}
    // Number of recorded reports at which canceled is set; with 1, the first report cancels.
    const int cancelAt;

public slots:
    void updateProgress(QString status, int curProgress, QString progressText)
    {
        RecordingProgressForm::updateProgress(status, curProgress, progressText);
        // The report is recorded before cancelling, so the report that triggers the cancel is kept
        // and progress().size() equals cancelAt when the scan stops.
        if (progress().size() >= cancelAt)
            canceled = true;
    }
};

// Only the percent of each recorded report, in arrival order, so a whole sequence can be compared
// exactly.
QList<int> percents(const RecordingProgressForm& dialog)
{
    QList<int> out;
    for (const auto& report : dialog.progress())
        out << report.percent;
    return out;
}

} // namespace

class TestRecoveryScan : public QObject
{
    Q_OBJECT

private slots:
    void ios6Scan_data();
    void ios6Scan();
    void ios5Scan();
    void progressOverThreePages();
    void progressOverFreedAndLivePages();
    void cancelCommitsStoredRows();
    void workerThreadsKeepOrder();
    void missingTableCommits();
    void failureRollsBackOwnTransaction();
    void missingDatabaseCreatesNothing();
    void recycledChatsDropLiveGuids();
    void damagedFiles_data();
    void damagedFiles();
    void fuzzCorpus();
};

// Page sizes 1024 and 4096, each with scattered deletions and a contiguous deleted range. The
// third row also passes wal to the generator.
void TestRecoveryScan::ios6Scan_data()
{
    QTest::addColumn<int>("pageSize");
    QTest::addColumn<QString>("modes");
    QTest::newRow("1024, scattered and range") << 1024 << QStringLiteral("scattered,range");
    QTest::newRow("4096, scattered and range") << 4096 << QStringLiteral("scattered,range");
    QTest::newRow("4096, only in the log") << 4096 << QStringLiteral("scattered,range,wal");
}

void TestRecoveryScan::ios6Scan()
{
    QFETCH(int, pageSize);
    QFETCH(QString, modes);
    QTemporaryDir dir;
    const QString json = dir.filePath(QStringLiteral("deleted.json"));
    // The generator writes sms.db under the temp folder, plus a JSON list of the deleted rows
    // giving their table, rowid, column values and a survives flag.
    QVERIFY(rectest::runGenerator(QStringLiteral("smsdb.py"),
                                  {dir.path(), QStringLiteral("--layout"), QStringLiteral("a"),
                                   QStringLiteral("--messages"), QStringLiteral("300"), QStringLiteral("--page-size"),
                                   QString::number(pageSize), QStringLiteral("--delete"), modes,
                                   QStringLiteral("--deleted-json"), json}));
    const QString live = smsDb(dir.path());
    // A live row takes the guid of a deleted one that stays on its live page: that one is not kept.
    rectest::sqlite3(live, QStringLiteral("PRAGMA secure_delete=OFF; UPDATE message SET guid='MSG-00000004' WHERE "
                                          "ROWID=5;"));
    // Texts of the live rows, used below: every stored text must belong either to a deleted row or
    // to a live one.
    const QStringList liveTexts = lines(rectest::sqlite3(live, QStringLiteral("SELECT text FROM message;")));

    QHash<QString, qint64> deletedRowid; // text -> rowid
    QSet<QString> surviving;
    QString deletedHandle;
    // A handle entry gives the deleted handle's id in values[0]. Message entries map their text
    // (values[1]) to their rowid. Surviving entries are expected in the recycle database, except
    // rowid 4, whose guid a live row now carries.
    for (const QJsonValue& v : rectest::readJson(json)) {
        const QJsonObject o = v.toObject();
        const QJsonArray values = o.value(QStringLiteral("values")).toArray();
        if (o.value(QStringLiteral("table")).toString() == QLatin1String("handle")) {
            deletedHandle = values.at(0).toString();
            continue;
        }
        const QString text = values.at(1).toString();
        deletedRowid.insert(text, o.value(QStringLiteral("rowid")).toInteger());
        if (o.value(QStringLiteral("survives")).toBool() && o.value(QStringLiteral("rowid")).toInteger() != 4)
            surviving.insert(text);
    }
    // Makes sure the generator left enough recoverable rows for the checks below to mean
    // something.
    QVERIFY(surviving.size() > 20);
    QCOMPARE(deletedHandle, QStringLiteral("+12015550104"));

    // chats() fills the store with the live chats, and those chats are then passed to the message
    // scan.
    IOS6MessageDb db(QDir(dir.path()), kHomeMcc, false);
    MsgStorePtr store = newMsgStore();
    db.chats(store);
    const QList<_MsgChat*> chats = store->chats.values();
    RecordingProgressForm dialog;
    // Handles are recovered first, with no dialog. Below, the recycle handle table must hold
    // exactly the one deleted SMS handle.
    db.recoverDeletedHandles(nullptr);
    db.recoverDeletedMessages(chats, &dialog);
    // The scan must end at 100 percent and leave no transaction open on the recycle database.
    QCOMPARE(percents(dialog).last(), 100);
    QCOMPARE(db.recycleBin.tranDepth(), 0);

    const QString recycle = recycleDb(dir.path());
    QCOMPARE(rectest::sqlite3(recycle, QStringLiteral("SELECT id FROM handle WHERE service='SMS';")),
             QStringLiteral("+12015550104"));
    // src_rowid may be NULL; ifnull turns it into 0, and those rows then skip the rowid
    // comparison.
    const QStringList rows =
        lines(rectest::sqlite3(recycle, QStringLiteral("SELECT text, ifnull(src_rowid, 0), chat_identifier FROM "
                                                       "message;")));
    QSet<QString> stored;
    for (const QString& row : rows) {
        const QString text = row.section(QLatin1Char('|'), 0, 0);
        const qint64 src = row.section(QLatin1Char('|'), 1, 1).toLongLong();
        QVERIFY2(deletedRowid.contains(text) || liveTexts.contains(text), qPrintable(row));
        // A stored row that has a source rowid and a deleted text must carry exactly the rowid the
        // generator deleted it from.
        if (src != 0 && deletedRowid.contains(text))
            QCOMPARE(src, deletedRowid.value(text));
        stored.insert(text);
    }
    for (const QString& text : surviving)
        QVERIFY2(stored.contains(text), qPrintable(text));
    // The group message whose text ends in U+FFFC must not appear among the stored rows.
    QVERIFY(!stored.contains(QStringLiteral("group hi\uFFFC")));

    // Attribution by the live chats: handle 1 has a one-to-one chat, handle 3 only the group.
    QCOMPARE(rectest::sqlite3(recycle, QStringLiteral("SELECT DISTINCT handle_id, chat_identifier FROM message WHERE "
                                                      "text LIKE 'generated%' ORDER BY 1;")),
             QStringLiteral("1|+12015550100\n3|chat42"));

    // A second run adds nothing.
    db.recoverDeletedHandles(nullptr);
    // Second run, with no dialog: the message row count and the single handle stay the same, so
    // rows already stored are skipped.
    db.recoverDeletedMessages(chats, nullptr);
    QCOMPARE(lines(rectest::sqlite3(recycle, QStringLiteral("SELECT text FROM message;"))).size(), rows.size());
    QCOMPARE(rectest::sqlite3(recycle, QStringLiteral("SELECT count(*) FROM handle;")), QStringLiteral("1"));
}

void TestRecoveryScan::ios5Scan()
{
    QTemporaryDir dir;
    const QString json = dir.filePath(QStringLiteral("deleted.json"));
    // Generator for the older layout: 200 messages on 1024-byte pages.
    QVERIFY(rectest::runGenerator(QStringLiteral("sms5db.py"),
                                  {dir.path(), QStringLiteral("--messages"), QStringLiteral("200"),
                                   QStringLiteral("--page-size"), QStringLiteral("1024"), QStringLiteral("--delete"),
                                   QStringLiteral("scattered,range"), QStringLiteral("--deleted-json"), json}));
    // What the conversion keeps: SMS rows with an address, iMessage rows of the "Madrid" service.
    QSet<QString> surviving;
    QSet<QString> everDeleted;
    for (const QJsonValue& v : rectest::readJson(json)) {
        const QJsonArray values = v.toObject().value(QStringLiteral("values")).toArray();
        // values[2] is the text. values[28] equal to 1 marks an iMessage row, values[22] holds its
        // service name, and values[0] holds an SMS row's address; they are combined by the keep
        // rule in the comment above.
        everDeleted.insert(values.at(2).toString());
        const bool imessage = values.at(28).toInt() == 1;
        const bool kept =
            imessage ? values.at(22).toString() == QLatin1String("Madrid") : !values.at(0).toString().isEmpty();
        if (kept && v.toObject().value(QStringLiteral("survives")).toBool())
            surviving.insert(values.at(2).toString());
    }
    QVERIFY(surviving.size() > 20);
    const QStringList liveTexts =
        lines(rectest::sqlite3(smsDb(dir.path()), QStringLiteral("SELECT text FROM message;")));

    // Here recoverDeletedMessages takes only a dialog, with no chat list.
    IOS5MessageDb db(QDir(dir.path()), kHomeMcc);
    db.recoverDeletedMessages(nullptr);
    const QString recycle = recycleDb(dir.path());
    const QStringList rows = lines(rectest::sqlite3(recycle, QStringLiteral("SELECT text, service FROM message;")));
    QSet<QString> stored;
    for (const QString& row : rows) {
        const QString text = row.section(QLatin1Char('|'), 0, 0);
        // Every stored text was deleted at some point or is still live.
        QVERIFY2(everDeleted.contains(text) || liveTexts.contains(text), qPrintable(row));
        stored.insert(text);
    }
    for (const QString& text : surviving)
        QVERIFY2(stored.contains(text), qPrintable(text));
    // At least four stored rows have service iMessage, so recovery is not limited to SMS rows.
    QVERIFY(rows.filter(QStringLiteral("|iMessage")).size() > 3);
    // SMS rows get new guids on every run and still are stored once.
    db.recoverDeletedMessages(nullptr);
    QCOMPARE(lines(rectest::sqlite3(recycle, QStringLiteral("SELECT text FROM message;"))).size(), rows.size());

    // Reading the recycle database back gives one store message for each stored row.
    MsgStorePtr store = newMsgStore();
    db.recycledChats(store);
    QCOMPARE(store->messages.size(), rows.size());
}

void TestRecoveryScan::progressOverThreePages()
{
    // Three table leaves of one row each and no freelist: a carve list of 3 pages.
    QTemporaryDir dir;
    QVERIFY(QDir().mkpath(QFileInfo(smsDb(dir.path())).absolutePath()));
    QVERIFY(rectest::runGenerator(QStringLiteral("deletions.py"),
                                  {QStringLiteral("generic"), smsDb(dir.path()), QStringLiteral("--page-size"),
                                   QStringLiteral("512"), QStringLiteral("--table"), QStringLiteral("message"),
                                   QStringLiteral("--rows"), QStringLiteral("3")}));
    // Padding each row past 300 bytes on 512-byte pages leaves room for only one row per leaf,
    // which the two checks below confirm.
    rectest::sqlite3(smsDb(dir.path()), QStringLiteral("UPDATE message SET e=printf('%.300c', 'x');"));
    QCOMPARE(rectest::sqlite3(smsDb(dir.path()),
                              QStringLiteral("SELECT count(*) FROM dbstat WHERE name='message' AND pagetype='leaf';")),
             QStringLiteral("3"));
    QCOMPARE(rectest::sqlite3(smsDb(dir.path()), QStringLiteral("PRAGMA freelist_count;")), QStringLiteral("0"));
    IOS6MessageDb db(QDir(dir.path()), kHomeMcc, false);
    RecordingProgressForm dialog;
    db.recoverDeletedMessages({}, &dialog);
    // Integer division over 3 pages: 1*100/3=33, 2*100/3=66, 3*100/3=100.
    QCOMPARE(percents(dialog), (QList<int>{33, 66, 100}));
    QVERIFY(dialog.errorTexts().isEmpty());
}

void TestRecoveryScan::progressOverFreedAndLivePages()
{
    // A deleted range of rows frees whole leaves: the carve list holds the freelist's pages first,
    // then the table's live leaves, and each page is one step of done / total x 100.
    QTemporaryDir dir;
    QVERIFY(
        rectest::runGenerator(QStringLiteral("smsdb.py"), {dir.path(), QStringLiteral("--layout"), QStringLiteral("a"),
                                                           QStringLiteral("--messages"), QStringLiteral("300"),
                                                           QStringLiteral("--page-size"), QStringLiteral("1024")}));
    const QString path = smsDb(dir.path());
    // With secure_delete off, the deleted bytes stay on the freed and live pages, so they can be
    // carved.
    rectest::sqlite3(path,
                     QStringLiteral("PRAGMA secure_delete=OFF; DELETE FROM message WHERE ROWID BETWEEN 60 AND 200;"));
    const int freed = rectest::sqlite3(path, QStringLiteral("PRAGMA freelist_count;")).toInt();
    const int leaves =
        rectest::sqlite3(path, QStringLiteral("SELECT count(*) FROM dbstat WHERE name='message' AND pagetype='leaf';"))
            .toInt();
    // Both counts must be above 5 so that freed pages and live leaves each add several steps.
    QVERIFY2(freed > 5 && leaves > 5, qPrintable(QStringLiteral("%1 freed, %2 leaves").arg(freed).arg(leaves)));
    IOS6MessageDb db(QDir(dir.path()), kHomeMcc, false);
    RecordingProgressForm dialog;
    db.recoverDeletedMessages({}, &dialog);
    QVERIFY(dialog.errorTexts().isEmpty());
    // Each step is done*100/total with integer division. For example, with total 40, step 1 is 2
    // and step 40 is 100.
    const int total = freed + leaves;
    QList<int> expected;
    for (int done = 1; done <= total; ++done)
        expected << done * 100 / total;
    QCOMPARE(percents(dialog), expected);
}

void TestRecoveryScan::cancelCommitsStoredRows()
{
    QTemporaryDir dir;
    QVERIFY(
        rectest::runGenerator(QStringLiteral("smsdb.py"), {dir.path(), QStringLiteral("--layout"), QStringLiteral("a"),
                                                           QStringLiteral("--messages"), QStringLiteral("300"),
                                                           QStringLiteral("--page-size"), QStringLiteral("1024")}));
    // A dropped copy of the table leaves freed pages whose rows come back whole from the freelist.
    rectest::sqlite3(smsDb(dir.path()), QStringLiteral("PRAGMA secure_delete=OFF; CREATE TABLE old AS SELECT * FROM "
                                                       "message; DROP TABLE old;"));
    {
        // Cancelled before the start: nothing is posted, the scan returns and its (empty) work is committed.
        IOS6MessageDb db(QDir(dir.path()), kHomeMcc, false);
        RecordingProgressForm dialog;
        dialog.canceled = true;
        db.recoverDeletedMessages({}, &dialog);
        // A dialog already cancelled receives no report of any kind.
        QVERIFY(dialog.reports.isEmpty());
        // Even after a cancel, the recycle transaction is closed.
        QCOMPARE(db.recycleBin.tranDepth(), 0);
        QCOMPARE(rectest::sqlite3(recycleDb(dir.path()), QStringLiteral("SELECT count(*) FROM message;")),
                 QStringLiteral("0"));
    }
    // Cancelled at the first carved page: the rows of the freed pages are kept.
    IOS6MessageDb db(QDir(dir.path()), kHomeMcc, false);
    CancellingForm dialog(1);
    db.recoverDeletedMessages({}, &dialog);
    // The scan stops right after the first report, so exactly one is recorded.
    QCOMPARE(dialog.progress().size(), 1);
    QCOMPARE(db.recycleBin.tranDepth(), 0);
    // The rows stored before the cancel were committed, not rolled back.
    QVERIFY(rectest::sqlite3(recycleDb(dir.path()), QStringLiteral("SELECT count(*) FROM message;")).toInt() > 0);
}

void TestRecoveryScan::workerThreadsKeepOrder()
{
    QTemporaryDir dir;
    QVERIFY(
        rectest::runGenerator(QStringLiteral("smsdb.py"),
                              {dir.path(), QStringLiteral("--layout"), QStringLiteral("a"),
                               QStringLiteral("--messages"), QStringLiteral("3000"), QStringLiteral("--page-size"),
                               QStringLiteral("1024"), QStringLiteral("--delete"), QStringLiteral("scattered,range")}));
    const QString path = smsDb(dir.path());
    // Root page of the live message table, handed to scanPages through a callback.
    const int root =
        rectest::sqlite3(path, QStringLiteral("SELECT rootpage FROM sqlite_master WHERE name='message';")).toInt();
    QVERIFY(root > 0);

    // What each page gave, in the order stored, with the progress between; a carve of failAt throws.
    const auto scan = [&](int threads, int failAt, QString* error) {
        // Each scan opens its own Sqlite3File on the same path.
        Sqlite3File raw(path);
        raw.open();
        QStringList log;
        // The run with threads 0 is the reference log that the runs with 1 and 3 threads must
        // match.
        ScanWork work;
        work.threads = threads;
        // freedLeaf decodes the records of a freed page still laid out as a table leaf and returns
        // a PageStore closure. Only that closure writes to log, so the log order is the order in
        // which scanPages runs the stores, whatever order the pages were parsed in.
        work.freedLeaf = [&log](const Sqlite3File& file, const Sqlite3File::Page& leaf) -> PageStore {
            QStringList guids;
            forEachRecord(file, leaf, [&guids](const Sqlite3File::Record& record) {
                _MsgMessage m;
                if (IOS6MessageDb::messageFromRecord(record, m))
                    guids << m.guid;
            });
            return [&log, page = leaf.pageNumber, guids] {
                log << QStringLiteral("intact %1: %2").arg(page).arg(guids.join(QLatin1Char(' ')));
            };
        };
        // carvePage carves messages out of any other page. Throwing on page failAt gives a page
        // that fails inside whichever thread parses it.
        work.carvePage = [&log, failAt](const Sqlite3File& file, const Sqlite3File::Page& page) -> PageStore {
            if (page.pageNumber == failAt)
                throw std::runtime_error("failed at " + std::to_string(failAt));
            QStringList guids;
            for (const _MsgMessage& m : IOS6MessageDb::carveMessages(file, page))
                guids << m.guid;
            return [&log, number = page.pageNumber, guids] {
                log << QStringLiteral("carved %1: %2").arg(number).arg(guids.join(QLatin1Char(' ')));
            };
        };
        // The root comes from a callback, cancel is never requested, and each progress percent is
        // logged between the page stores.
        const auto rootPage = [root] { return root; };
        const auto never = [] { return false; };
        const auto progress = [&log](int percent) { log << QString::number(percent); };
        *error = throwText([&] { scanPages(path, raw, rootPage, work, never, progress); });
        return log;
    };

    QString error;
    const QStringList alone = scan(0, 0, &error);
    QVERIFY(error.isEmpty());
    // Enough pages for several batches of both kinds, and rows found in both.
    QVERIFY(alone.filter(QStringLiteral("intact ")).size() > 10);
    QVERIFY(alone.filter(QStringLiteral("carved ")).size() > 300);
    // More than 10 carved pages yielded at least one guid.
    QVERIFY(alone.filter(QRegularExpression(QStringLiteral("^carved \\d+: \\S"))).size() > 10);
    // Each page's progress comes before what it gave: the last page reports 100.
    QCOMPARE(alone.filter(QRegularExpression(QStringLiteral("^\\d+$"))).last(), QStringLiteral("100"));
    QVERIFY(alone.last().startsWith(QLatin1String("carved ")));
    // One and three worker threads must reproduce the reference log line for line, progress
    // included.
    for (int threads : {1, 3}) {
        QCOMPARE(scan(threads, 0, &error), alone);
        QVERIFY(error.isEmpty());
    }

    // A page that fails on a worker fails the scan here, with the pages before it stored and none after.
    const QStringList carved = alone.filter(QStringLiteral("carved "));
    // A carved page two thirds of the way through the carved lines. Its number is the second word
    // of "carved N: ...", with the trailing colon chopped.
    const QString failing = carved.at(carved.size() * 2 / 3);
    const int failAt = failing.section(QLatin1Char(' '), 1, 1).chopped(1).toInt();
    // The expected log is the reference log cut just before the failing page's line.
    const QStringList before = alone.mid(0, alone.indexOf(failing));
    // On the calling thread and with workers alike, the scan stops there and rethrows the page's
    // message.
    for (int threads : {0, 3}) {
        QCOMPARE(scan(threads, failAt, &error), before);
        QCOMPARE(error, QStringLiteral("failed at %1").arg(failAt));
    }
}

void TestRecoveryScan::missingTableCommits()
{
    QTemporaryDir dir;
    QVERIFY(
        rectest::runGenerator(QStringLiteral("smsdb.py"), {dir.path(), QStringLiteral("--layout"), QStringLiteral("a"),
                                                           QStringLiteral("--messages"), QStringLiteral("200"),
                                                           QStringLiteral("--page-size"), QStringLiteral("1024")}));
    // Dropping the table frees its pages: their rows come back whole from the freelist.
    rectest::sqlite3(smsDb(dir.path()), QStringLiteral("PRAGMA secure_delete=OFF; DROP TABLE message;"));
    IOS6MessageDb db(QDir(dir.path()), kHomeMcc, false);
    RecordingProgressForm dialog;
    db.recoverDeletedMessages({}, &dialog);
    // With the table dropped no progress is reported, yet over 100 rows from its freed pages are
    // stored and the transaction is closed.
    QVERIFY(dialog.progress().isEmpty());
    QCOMPARE(db.recycleBin.tranDepth(), 0);
    QVERIFY(rectest::sqlite3(recycleDb(dir.path()), QStringLiteral("SELECT count(*) FROM message;")).toInt() > 100);
}

void TestRecoveryScan::failureRollsBackOwnTransaction()
{
    QTemporaryDir dir;
    QVERIFY(
        rectest::runGenerator(QStringLiteral("smsdb.py"),
                              {dir.path(), QStringLiteral("--layout"), QStringLiteral("a"),
                               QStringLiteral("--messages"), QStringLiteral("200"), QStringLiteral("--page-size"),
                               QStringLiteral("1024"), QStringLiteral("--delete"), QStringLiteral("scattered,range")}));
    IOS6MessageDb db(QDir(dir.path()), kHomeMcc, false);
    // Opens the recycle database first so that the trigger can be added to it from the shell.
    db.recycleBin.open();
    const QString recycle = recycleDb(dir.path());
    // The trigger aborts any insert made once 3 rows exist, so the fourth stored row fails the
    // scan.
    rectest::sqlite3(recycle, QStringLiteral("CREATE TRIGGER boom BEFORE INSERT ON message WHEN "
                                             "(SELECT count(*) FROM message) >= 3 BEGIN SELECT RAISE(ABORT, "
                                             "'injected'); END;"));
    // The RAISE message reaches the caller as the exception text.
    QCOMPARE(throwText([&] { db.recoverDeletedMessages({}, nullptr); }), QStringLiteral("injected"));
    QCOMPARE(db.recycleBin.tranDepth(), 0);
    // The three rows already inserted were rolled back together with the scan's own transaction.
    QCOMPARE(rectest::sqlite3(recycle, QStringLiteral("SELECT count(*) FROM message;")), QStringLiteral("0"));
    rectest::sqlite3(recycle, QStringLiteral("DROP TRIGGER boom;"));
    // With the trigger dropped, the same object scans again and commits.
    db.recoverDeletedMessages({}, nullptr);
    // Seen by another connection while this one is still open: committed.
    QVERIFY(rectest::sqlite3(recycle, QStringLiteral("SELECT count(*) FROM message;")).toInt() > 20);
}

void TestRecoveryScan::missingDatabaseCreatesNothing()
{
    QTemporaryDir dir;
    IOS6MessageDb db(QDir(dir.path()), kHomeMcc, false);
    const QString error = throwText([&] { db.recoverDeletedMessages({}, nullptr); });
    // The error begins with "open <path> failed. ", followed by more detail.
    QVERIFY2(error.startsWith(QStringLiteral("open %1 failed. ").arg(smsDb(dir.path()))), qPrintable(error));
    // Handle recovery and the scan of the older layout fail with exactly the same text.
    QCOMPARE(throwText([&] { db.recoverDeletedHandles(nullptr); }), error);
    IOS5MessageDb db5(QDir(dir.path()), kHomeMcc);
    QCOMPARE(throwText([&] { db5.recoverDeletedMessages(nullptr); }), error);
    // When the source database cannot be opened, no recycle.db or any other file is created in the
    // folder.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

void TestRecoveryScan::recycledChatsDropLiveGuids()
{
    QTemporaryDir dir;
    QVERIFY(rectest::runGenerator(QStringLiteral("smsdb.py"),
                                  {dir.path(), QStringLiteral("--layout"), QStringLiteral("a")}));
    IOS6MessageDb db(QDir(dir.path()), kHomeMcc, false);
    _MsgMessage m;
    m.guid = QStringLiteral("AAAAAAAA-1111-2222-3333-444444444444");
    m.text = QStringLiteral("back again");
    m.service = QStringLiteral("SMS");
    // Two recycled SMS rows for the same identifier; then live message 1 takes the first row's
    // guid.
    db.recycleBin.insertMessage(m, QStringLiteral("+12015550100"), QString(), 0);
    m.guid = QStringLiteral("BBBBBBBB-1111-2222-3333-444444444444");
    m.text = QStringLiteral("still gone");
    db.recycleBin.insertMessage(m, QStringLiteral("+12015550100"), QString(), 0);
    rectest::sqlite3(smsDb(dir.path()),
                     QStringLiteral("UPDATE message SET guid='AAAAAAAA-1111-2222-3333-444444444444' WHERE ROWID=1;"));
    MsgStorePtr store = newMsgStore();
    db.chats(store);
    const int liveChats = int(store->chats.size());
    db.recycledChats(store);
    // recycledChats leaves out the recycled row whose guid is now live.
    QCOMPARE(store->messages.size(), 1);
    QCOMPARE(store->messages.begin().value()->text, QStringLiteral("still gone"));
    // The live SMS chat of that identifier takes it; the recycle database keeps both rows.
    QCOMPARE(int(store->chats.size()), liveChats);
    QCOMPARE(rectest::sqlite3(recycleDb(dir.path()), QStringLiteral("SELECT count(*) FROM message;")),
             QStringLiteral("2"));
}

void TestRecoveryScan::damagedFiles_data()
{
    QTest::addColumn<QString>("damage");
    // Each kind is passed to the generator's --damage option.
    for (const char* kind : {"freeblock-back", "child-ancestor", "trunk-cycle", "leaf-count", "overflow-cycle",
                             "cell-past-page", "truncated"})
        QTest::newRow(kind) << QString::fromLatin1(kind);
}

void TestRecoveryScan::damagedFiles()
{
    QFETCH(QString, damage);
    QTemporaryDir dir;
    const QString path = smsDb(dir.path());
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    QVERIFY(
        rectest::runGenerator(QStringLiteral("deletions.py"),
                              {QStringLiteral("generic"), path, QStringLiteral("--page-size"), QStringLiteral("1024"),
                               QStringLiteral("--table"), QStringLiteral("message"), QStringLiteral("--delete"),
                               QStringLiteral("scattered,range"), QStringLiteral("--damage"), damage}));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // The fuzz entry point must return 0 for each damaged file.
    QCOMPARE(LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size())), 0);

    // The scans end on it too; the reader only opens it (SQLite may refuse it for the live queries).
    IOS6MessageDb db(QDir(dir.path()), kHomeMcc, false);
    RecordingProgressForm dialog;
    const QString error = throwText([&] { db.recoverDeletedMessages({}, &dialog); });
    // The scan may throw on the damaged file, but never with an invalid page size error, and it
    // must leave no transaction open.
    QVERIFY2(error.isEmpty() || !error.contains(QLatin1String("invalid page size")), qPrintable(error));
    QCOMPARE(db.recycleBin.tranDepth(), 0);
}

void TestRecoveryScan::fuzzCorpus()
{
    // Seed files kept in the source tree; the corpus must not be empty.
    QDir corpus(testenv::sourceDir() + QStringLiteral("/tests/fuzz/corpus/sqlite3file"));
    const QStringList seeds = corpus.entryList(QDir::Files);
    QVERIFY(!seeds.isEmpty());
    for (const QString& name : seeds) {
        QFile f(corpus.filePath(name));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        // Whole seeds must return 0. The prefixes below are clamped to the seed size, so for a
        // 300-byte seed, 511, 512 and 513 all become 300; for those prefixes only that the call
        // returns is checked.
        QCOMPARE(LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size())), 0);
        // Every cut of the seed too: short files, truncated pages.
        for (int cut : {0, 17, 18, 100, 511, 512, 513, int(bytes.size()) - 1})
            LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.constData()),
                                   size_t(qBound(0, cut, int(bytes.size()))));
    }
}

QTEST_MAIN(TestRecoveryScan)
#include "tst_recoveryscan.moc"
