// The two call restore workers on backups written by the independent generators (calldb.py's
// source tree through backupgen.py): the merged file and its index record (read back by the
// generator's reader), the files kept aside, key order and storage classes (sqlite3 tool), the
// progress reports, a write-ahead companion, and failures and cancels that leave the backup as it
// was.

#include "BackupFilePlacer.h"
#include "BackupManifest.h"
#include "CallTestUtil.h"
#include "IOS8RestoreCallsThread.h"
#include "IOSCallHistoryDb.h"
#include "KilledChild.h"
#include "RecordingProgressForm.h"
#include "RestoreCallsThread.h"
#include "Translator.h"

#include <QApplication>
#include <QDirIterator>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using calltest::runPython;
using calltest::sha1Hex;
using calltest::sqliteCli;
using storetest::fileBytes;
using Report = RecordingProgressForm::Report;

namespace {

const QString kStorePath = QStringLiteral("Library/CallHistoryDB/CallHistory.storedata");
const QString kCallDbPath = QStringLiteral("Library/CallHistory/call_history.db");

// A backup of a calldb.py source tree, and a work folder holding copies of its call database and
// address book as the caching worker leaves them.
struct Setup
{
    explicit Setup(const QString& version, const QStringList& sourceOptions = {}, const QString& sourceSql = {},
                   const QStringList& backupOptions = {})
    {
        // The source tree is built under the temporary folder, and only the backup made from it
        // and the work copies are kept as members. Because every step below is chained on ok, the
        // first failure skips the rest and leaves ok false for the test's QVERIFY.
        const QString src = dir.filePath(QStringLiteral("src"));
        backup = dir.filePath(QStringLiteral("backup"));
        work = dir.filePath(QStringLiteral("work"));
        // Any version starting with 8 takes the store layout, so "8.1" picks the store and
        // "7.1.2", "6.1" or "5.1" pick the older call database.
        ios8 = version.startsWith(QLatin1Char('8'));
        fileId = ios8 ? IOSCallHistoryDb::kStoreFileId : IOSCallHistoryDb::kCallDbFileId;
        ok =
            !runPython(QStringLiteral("tools/sampledata/calldb.py"),
                       QStringList{QStringLiteral("source"), src, QStringLiteral("--version"), version} + sourceOptions)
                 .isNull();
        // The extra SQL runs on the source tree's database before the backup is generated, so the
        // backup's stored file, its index record and the work copies all carry the change. The
        // domain and path follow the same layout choice as fileId.
        if (ok && !sourceSql.isEmpty())
            ok = !sqliteCli(src + (ios8 ? QStringLiteral("/HomeDomain/") + kStorePath
                                        : QStringLiteral("/WirelessDomain/") + kCallDbPath),
                            sourceSql)
                      .startsWith(QLatin1String("sqlite3 failed"));
        ok = ok && !runPython(QStringLiteral("tools/backupgen/backupgen.py"),
                              QStringList{QStringLiteral("backup"), src, backup} + backupOptions)
                        .isNull();
        ok = ok && QDir().mkpath(work);
        // Only the call file and the address book are copied into the work folder, as the caching
        // worker would leave them; the older-layout worker reads its calls from these copies.
        for (const QString& id : {fileId, IOSCallHistoryDb::kAddressBookFileId})
            ok = ok && QFile::copy(backup + QLatin1Char('/') + id, work + QLatin1Char('/') + id);
    }

    // The path of the call file inside the backup folder, which is where the workers place their
    // result.
    QString stored() const { return backup + QLatin1Char('/') + fileId; }

    QTemporaryDir dir;
    QString backup;
    QString work;
    QString fileId;
    bool ios8 = false;
    bool ok = false;
};

// Every file below ROOT with its SHA-1.
QMap<QString, QByteArray> snapshot(const QString& root)
{
    QMap<QString, QByteArray> files;
    // Hidden and System are included so that dot files such as lock files or notes in the folder
    // also show up in the comparison.
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // Keys are paths relative to ROOT, so two snapshots of the same folder taken before and
        // after a run compare entry by entry, and any added, removed or changed file makes them
        // unequal.
        files.insert(QDir(root).relativeFilePath(path), sha1Hex(path));
    }
    return files;
}

// Builds a call at UNIX seconds in UTC with a fixed 30-second duration and country code; TYPE goes
// into the flags field unchanged, with 5 as the default.
_CallRecord newCall(const QString& address, qint64 unix, int type = 5)
{
    _CallRecord call;
    call.address = address;
    call.date = QDateTime::fromSecsSinceEpoch(unix, Qt::UTC);
    call.duration = 30;
    call.flags = type;
    call.cn = QStringLiteral("us");
    return call;
}

// Runs the worker of the setup's layout over CALLS.
std::unique_ptr<QThread> makeWorker(const Setup& s, const QList<_CallRecord>& calls, ProgressForm* dialog)
{
    // The iOS 8 worker reads and writes the backup folder directly, while the older-layout worker
    // also takes the work folder holding the cached copies.
    if (s.ios8)
        return std::make_unique<IOS8RestoreCallsThread>(calls, QDir(s.backup), dialog);
    return std::make_unique<RestoreCallsThread>(calls, QDir(s.work), QDir(s.backup), dialog);
}

// The index record of FILEID, as the generator's reader prints it.
QJsonObject indexRecord(const QString& backup, const QString& fileId)
{
    // The record is read back by the generator's own reader, not by the program's parser, so the
    // index written by the worker is checked independently.
    const QByteArray out = runPython(QStringLiteral("tools/backupgen/backupgen.py"),
                                     {QStringLiteral("read-mbdb"), backup + QStringLiteral("/Manifest.mbdb")});
    for (const QJsonValue& v : QJsonDocument::fromJson(out).array())
        if (v.toObject().value(QStringLiteral("fileId")).toString() == fileId)
            return v.toObject();
    // An empty object is returned when no record carries FILEID, so every later value compares as
    // empty and the test fails.
    return {};
}

QStringList asideNames(const QString& backup, const QString& base)
{
    // Matches names kept aside for BASE, a dash and a number, with an optional second dash and
    // number; for example "Manifest.mbdb-1500000000" and "Manifest.mbdb-1500000000-2" both match.
    // Escaping is needed because BASE may hold a dot.
    return QDir(backup)
        .entryList(QDir::Files)
        .filter(QRegularExpression(QStringLiteral("^%1-\\d+(-\\d+)?$").arg(QRegularExpression::escape(base))));
}

} // namespace

class TestCallRestore : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void placedFile_data();
    void placedFile();
    void ios8Merge();
    void ios8OwnCallsAddNothing();
    void ios8Progress();
    void olderLayoutMerge();
    void olderLayoutEmptyList();
    void unknownCallerAddedOnce_data();
    void unknownCallerAddedOnce();
    void twoRunsInOneSecond_data();
    void twoRunsInOneSecond();
    void writeAheadLogFolded();
    void failuresLeaveBackup_data();
    void failuresLeaveBackup();
    void killedAtEachStep_data();
    void killedAtEachStep();

private:
    // Loaded once for the whole test case so that the worker's status and error texts compare
    // against their English wording.
    Translator m_translator;
};

void TestCallRestore::initTestCase()
{
    QVERIFY(m_translator.loadEnglish());
    QCoreApplication::installTranslator(&m_translator);
}

void TestCallRestore::cleanup()
{
    // The hooks are static and shared by every row; clearing them after each test keeps one row's
    // injected failure, cancel or kill out of the next row.
    BackupFilePlacer::beforeStep = nullptr;
    IOS8RestoreCallsThread::beforeEntry = nullptr;
    RestoreCallsThread::beforeCall = nullptr;
}

void TestCallRestore::placedFile_data()
{
    QTest::addColumn<QString>("version");
    QTest::newRow("iOS 8 store") << "8.1";
    QTest::newRow("iOS 7 call database") << "7.1.2";
    QTest::newRow("iOS 5 call database") << "5.1";
}

void TestCallRestore::placedFile()
{
    QFETCH(QString, version);
    Setup s(version);
    QVERIFY(s.ok);
    // The old file, the old index bytes and the old record are taken before the run, so the files
    // kept aside and the unchanged fields can be checked against them.
    const QByteArray oldFile = fileBytes(s.stored());
    const QByteArray oldIndex = fileBytes(s.backup + QStringLiteral("/Manifest.mbdb"));
    const QJsonObject oldRecord = indexRecord(s.backup, s.fileId);

    RecordingProgressForm dialog;
    auto worker = makeWorker(s, {newCall(QStringLiteral("+15550100001"), 1500000000)}, &dialog);
    QVERIFY(runRecorded(dialog, *worker));
    // A successful run reports exactly one success, with an empty text.
    QCOMPARE(dialog.texts(Report::Succeed), QStringList{QString()});

    // The record describes the placed file, under its own domain and path.
    const QJsonObject record = indexRecord(s.backup, s.fileId);
    const QFileInfo placed(s.stored());
    QCOMPARE(record.value(QStringLiteral("dataHash")).toString().toLatin1(), sha1Hex(s.stored()));
    // Size and mtime come back from the reader as JSON numbers, hence the conversion through
    // double before comparing with the placed file's own values.
    QCOMPARE(qint64(record.value(QStringLiteral("size")).toDouble()), placed.size());
    QCOMPARE(qint64(record.value(QStringLiteral("mtime")).toDouble()), placed.lastModified().toSecsSinceEpoch());
    // Domain and mode must be carried over from the previous record, while hash, size and mtime
    // must describe the new file.
    QCOMPARE(record.value(QStringLiteral("domain")).toString(), oldRecord.value(QStringLiteral("domain")).toString());
    QCOMPARE(record.value(QStringLiteral("path")).toString(), s.ios8 ? kStorePath : kCallDbPath);
    QCOMPARE(record.value(QStringLiteral("mode")), oldRecord.value(QStringLiteral("mode")));

    // The previous file and index stay, byte for byte.
    const QStringList fileAside = asideNames(s.backup, s.fileId);
    const QStringList indexAside = asideNames(s.backup, QStringLiteral("Manifest.mbdb"));
    // One run keeps exactly one previous copy of the call file and one of the index.
    QCOMPARE(fileAside.size(), 1);
    QCOMPARE(indexAside.size(), 1);
    QCOMPARE(fileBytes(s.backup + QLatin1Char('/') + fileAside.first()), oldFile);
    QCOMPARE(fileBytes(s.backup + QLatin1Char('/') + indexAside.first()), oldIndex);

    // Nothing else is left in the backup folder, and the placed file stands alone.
    for (const QString& name : QDir(s.backup).entryList(QDir::Files))
        QVERIFY2(!name.endsWith(QLatin1String(".tmp")) && !name.endsWith(QLatin1String("-wal")) &&
                     !name.endsWith(QLatin1String("-shm")) && !name.endsWith(QLatin1String("-journal")),
                 qPrintable(name));
    // The placed file is copied alone into a fresh folder, so sqlite3 can only see what is in the
    // file itself and not any companion left next to it in the backup.
    QTemporaryDir alone;
    QVERIFY(QFile::copy(s.stored(), alone.filePath(QStringLiteral("calls.db"))));
    QCOMPARE(sqliteCli(alone.filePath(QStringLiteral("calls.db")), QStringLiteral("pragma integrity_check")),
             QStringLiteral("ok"));
    QCOMPARE(sqliteCli(alone.filePath(QStringLiteral("calls.db")),
                       s.ios8 ? QStringLiteral("select count(*) from ZCALLRECORD where ZADDRESS='+15550100001'")
                              : QStringLiteral("select count(*) from call where address='+15550100001'")),
             QStringLiteral("1"));
}

void TestCallRestore::ios8Merge()
{
    Setup s(QStringLiteral("8.1"));
    QVERIFY(s.ok);
    // The storage class of each column is collected per row, keyed by unique id, so the same query
    // after the merge can show that the rows already stored keep their classes.
    const QString typesSql = QStringLiteral(
        "select group_concat(x, ' ') from (select ZUNIQUE_ID||':'||typeof(ZDATE)||typeof(ZDURATION)||"
        "typeof(ZDEVICE_ID)||typeof(ZNAME)||typeof(ZFACE_TIME_DATA)||typeof(ZISO_COUNTRY_CODE)||typeof(Z_OPT) as x "
        "from ZCALLRECORD order by ZUNIQUE_ID)");
    const QString types = sqliteCli(s.stored(), typesSql);
    // Checks that the generated store really mixes real and integer values, so keeping the classes
    // is a meaningful check and not trivially true.
    QVERIFY(types.contains(QLatin1String(":real")) && types.contains(QLatin1String(":integer")));

    IOSCallHistoryDb reader{QDir(s.backup)};
    QList<_CallRecord> calls = reader.getCalls();
    reader.close();
    // The generated 8.1 store holds seven calls; they are passed back in together with three new
    // ones.
    QCOMPARE(calls.size(), 7);
    // Between stored calls, newer than all, and the same new call twice.
    calls.append(newCall(QStringLiteral("+15550100002"), 1400000250));
    calls.append(newCall(QStringLiteral("+15550100003"), 1400009000));
    calls.append(newCall(QStringLiteral("+15550100002"), 1400000250));

    RecordingProgressForm dialog;
    IOS8RestoreCallsThread worker(calls, QDir(s.backup), &dialog);
    QVERIFY(runRecorded(dialog, worker));
    // The count covers every entry handed to the worker, duplicates and calls already stored
    // included: 7 + 3 = 10.
    QCOMPARE(worker.count, 10);
    // Only nine rows remain, because the repeated new call is stored once, and the primary keys
    // are renumbered 1 to 9 with no gap.
    QCOMPARE(sqliteCli(s.stored(), QStringLiteral("select count(*), min(Z_PK), max(Z_PK) from ZCALLRECORD")),
             QStringLiteral("9|1|9"));
    // Keys follow date order, so the call at 1400000250, which sits between stored calls, takes
    // key 4 in the next check, after three earlier stored calls.
    QCOMPARE(sqliteCli(s.stored(), QStringLiteral("select group_concat(Z_PK) from (select Z_PK from ZCALLRECORD "
                                                  "order by ZDATE, Z_PK)")),
             QStringLiteral("1,2,3,4,5,6,7,8,9"));
    // The Core Data key counter for CallRecord must match the highest key after renumbering.
    QCOMPARE(sqliteCli(s.stored(), QStringLiteral("select Z_MAX from Z_PRIMARYKEY where Z_NAME='CallRecord'")),
             QStringLiteral("9"));
    QCOMPARE(sqliteCli(s.stored(), QStringLiteral("select Z_PK from ZCALLRECORD where ZADDRESS='+15550100002'")),
             QStringLiteral("4"));
    // The filter drops the two new addresses (the pattern matches +15550100002 and +15550100003),
    // leaving the seven stored rows, whose storage classes must equal those recorded before the
    // run.
    QCOMPARE(
        sqliteCli(s.stored(), QStringLiteral("select group_concat(x, ' ') from (select ZUNIQUE_ID||':'||"
                                             "typeof(ZDATE)||typeof(ZDURATION)||typeof(ZDEVICE_ID)||typeof(ZNAME)||"
                                             "typeof(ZFACE_TIME_DATA)||typeof(ZISO_COUNTRY_CODE)||typeof(Z_OPT) as x "
                                             "from ZCALLRECORD where ZADDRESS not like '+1555010000_' "
                                             "order by ZUNIQUE_ID)")),
        types);
}

void TestCallRestore::ios8OwnCallsAddNothing()
{
    Setup s(QStringLiteral("8.1"));
    QVERIFY(s.ok);
    // Unique id, date and address of every stored row before the run; restoring the store's own
    // calls must leave exactly these rows.
    const QString rows = sqliteCli(s.stored(), QStringLiteral("select ZUNIQUE_ID, ZDATE, ZADDRESS from ZCALLRECORD "
                                                              "order by ZUNIQUE_ID"));
    IOSCallHistoryDb reader{QDir(s.backup)};
    const QList<_CallRecord> calls = reader.getCalls();
    reader.close();
    RecordingProgressForm dialog;
    IOS8RestoreCallsThread worker(calls, QDir(s.backup), &dialog);
    QVERIFY(runRecorded(dialog, worker));
    // Every passed call is counted even though none of them adds a row.
    QCOMPARE(worker.count, calls.size());
    QCOMPARE(sqliteCli(s.stored(), QStringLiteral("select ZUNIQUE_ID, ZDATE, ZADDRESS from ZCALLRECORD "
                                                  "order by ZUNIQUE_ID")),
             rows);
}

void TestCallRestore::ios8Progress()
{
    // Two stored rows and two new calls: four entries.
    Setup s(QStringLiteral("8.1"), {}, QStringLiteral("delete from ZCALLRECORD where Z_PK > 2"));
    QVERIFY(s.ok);
    RecordingProgressForm dialog;
    IOS8RestoreCallsThread worker(
        {newCall(QStringLiteral("+15550100004"), 1400000000), newCall(QStringLiteral("+15550100005"), 1400001000)},
        QDir(s.backup), &dialog);
    QVERIFY(runRecorded(dialog, worker));
    QList<int> percents;
    for (const Report& r : dialog.progress())
        percents.append(r.percent);
    // Four entries give four reports, each one below a quarter step of 100, so the last is 99
    // rather than 100.
    QCOMPARE(percents, (QList<int>{24, 49, 74, 99}));
}

void TestCallRestore::olderLayoutMerge()
{
    Setup s(QStringLiteral("7.1.2"));
    QVERIFY(s.ok);
    // The work folder is snapshotted so the run can be shown to leave the cached copies untouched.
    const auto workBefore = snapshot(s.work);
    IOSCallHistoryDb reader{QDir(s.work)};
    const QList<_CallRecord> own = reader.getCalls();
    reader.close();
    RecordingProgressForm dialog;
    // The first entry is already stored and the last two are the same call, so of the four entries
    // only two reach the database.
    RestoreCallsThread worker({own.first(), newCall(QStringLiteral("(201) 555-0100"), 1500000000),
                               newCall(QStringLiteral("+15550100006"), 1500000100, 8),
                               newCall(QStringLiteral("+15550100006"), 1500000100, 8)},
                              QDir(s.work), QDir(s.backup), &dialog);
    QVERIFY(runRecorded(dialog, worker));
    // The count covers all four entries, the stored one and the repeat included.
    QCOMPARE(worker.count, 4);
    QList<int> percents;
    for (const Report& r : dialog.progress()) {
        percents.append(r.percent);
        // Every progress report carries the same status text.
        QCOMPARE(r.status, QStringLiteral("Merging Call History..."));
    }
    // Four entries give four reports, rising in steps of about 12 and ending at 99, as in the iOS
    // 8 case.
    QCOMPARE(percents, (QList<int>{62, 74, 86, 99}));
    QCOMPARE(dialog.progress().last().text, QStringLiteral("Calls: 4 / 4"));
    // The expected rows are the values the worker writes for the two new calls in date order; the
    // repeated +15550100006 call appears once.
    QCOMPARE(sqliteCli(s.stored(), QStringLiteral("select address, id, flags, answered, country_code from call "
                                                  "where date>=1500000000 order by date")),
             QStringLiteral("(201) 555-0100|1|9|1|310\n+15550100006|-1|0|0|310"));
    // The phone's fifteen calls and the two new ones.
    QCOMPARE(sqliteCli(s.stored(), QStringLiteral("select count(*) from call")), QStringLiteral("17"));
    // The work folder's copies are untouched and no temporary folder is left in it.
    QCOMPARE(snapshot(s.work), workBefore);
    // The merge must not leave a temporary subfolder in the work folder.
    QCOMPARE(QDir(s.work).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList());
}

void TestCallRestore::olderLayoutEmptyList()
{
    Setup s(QStringLiteral("6.1"));
    QVERIFY(s.ok);
    const auto before = snapshot(s.backup);
    RecordingProgressForm dialog;
    RestoreCallsThread worker({}, QDir(s.work), QDir(s.backup), &dialog);
    // An empty list of calls fails the run instead of rewriting the backup.
    QVERIFY(!runRecorded(dialog, worker));
    QCOMPARE(dialog.errorTexts(), QStringList{QStringLiteral("Find no Call History to restore.")});
    // After the refusal the backup folder is byte for byte as it was.
    QCOMPARE(snapshot(s.backup), before);
}

void TestCallRestore::unknownCallerAddedOnce_data()
{
    QTest::addColumn<QString>("version");
    QTest::newRow("iOS 7 call database") << "7.1.2";
    QTest::newRow("iOS 5 call database") << "5.1";
}

// A call without an address (an unknown caller, stored as NULL) restored twice, with the
// backup's own calls: the first run adds only the new one, the second nothing.
void TestCallRestore::unknownCallerAddedOnce()
{
    QFETCH(QString, version);
    Setup s(version, {},
            QStringLiteral("insert into call(address, date, duration, flags, id) values(NULL, 1450000000, 12, 4, -1)"));
    QVERIFY(s.ok);
    const QString countSql = QStringLiteral("select count(*), sum(address is null) from call");
    const QStringList before = sqliteCli(s.stored(), countSql).split(QLatin1Char('|'));
    QCOMPARE(before.value(1), QStringLiteral("1"));
    IOSCallHistoryDb reader{QDir(s.work)};
    QList<_CallRecord> calls = reader.getCalls();
    reader.close();
    calls.append(newCall(QString(), 1450000100, 8));
    // The expected result is one more row than before and two NULL-address rows, and both runs
    // must reach exactly this.
    const QString after = QStringLiteral("%1|2").arg(before.value(0).toInt() + 1);
    for (int run = 0; run < 2; ++run) {
        // The page caches the backup's current file before each run.
        QVERIFY(QFile::remove(s.work + QLatin1Char('/') + s.fileId) &&
                QFile::copy(s.stored(), s.work + QLatin1Char('/') + s.fileId));
        RecordingProgressForm dialog;
        RestoreCallsThread worker(calls, QDir(s.work), QDir(s.backup), &dialog);
        QVERIFY(runRecorded(dialog, worker));
        // The second run must find the new unknown caller already stored and add nothing, which is
        // why the count stays at the same value.
        QCOMPARE(sqliteCli(s.stored(), countSql), after);
    }
}

void TestCallRestore::twoRunsInOneSecond_data()
{
    // Reuses the three layouts of placedFile as rows.
    placedFile_data();
}

void TestCallRestore::twoRunsInOneSecond()
{
    QFETCH(QString, version);
    Setup s(version);
    QVERIFY(s.ok);
    const QByteArray original = fileBytes(s.stored());
    const QString countSql =
        s.ios8 ? QStringLiteral("select count(*) from ZCALLRECORD") : QStringLiteral("select count(*) from call");
    const int rows = sqliteCli(s.stored(), countSql).toInt();
    // Both runs take the second of the first, so the second one finds every name taken; they
    // start as a second begins.
    QThread::msleep(1000 - QDateTime::currentMSecsSinceEpoch() % 1000);
    const qint64 start = QDateTime::currentSecsSinceEpoch();
    for (int run = 0; run < 2; ++run) {
        // Only the older layout reads the work copy, so only it needs the backup's current file
        // cached again before each run.
        if (!s.ios8)
            QVERIFY(QFile::remove(s.work + QLatin1Char('/') + s.fileId) &&
                    QFile::copy(s.stored(), s.work + QLatin1Char('/') + s.fileId));
        RecordingProgressForm dialog;
        // Each run adds a different call at a different date, so both are new and the stored row
        // count grows by two.
        auto worker = makeWorker(s, {newCall(QStringLiteral("+1555020000%1").arg(run), 1500000000 + run)}, &dialog);
        QVERIFY(runRecorded(dialog, *worker));
    }
    // If the clock moved on, the kept names would carry different seconds and the check of a
    // second name would say nothing, so the row is skipped.
    if (QDateTime::currentSecsSinceEpoch() != start)
        QSKIP("the two runs did not fall into one second");
    // Two kept copies of the file and of the index within one second mean the second run chose a
    // different name from the first.
    QCOMPARE(asideNames(s.backup, s.fileId).size(), 2);
    QCOMPARE(asideNames(s.backup, QStringLiteral("Manifest.mbdb")).size(), 2);
    // The first run keeps the original file under the plain name with the start second, so the
    // second run's copy is the one carrying the extra number.
    QCOMPARE(fileBytes(s.stored() + QLatin1Char('-') + QString::number(start)), original);
    QCOMPARE(sqliteCli(s.stored(), countSql).toInt(), rows + 2);
}

void TestCallRestore::writeAheadLogFolded()
{
    Setup s(QStringLiteral("8.1"), {QStringLiteral("--wal")});
    QVERIFY(s.ok);
    // Backup file ids are the SHA-1 hex of the domain, a dash and the path; the companion's id
    // uses the store's path with "-wal" appended.
    const QString walId = QString::fromLatin1(
        QCryptographicHash::hash("HomeDomain-" + kStorePath.toUtf8() + "-wal", QCryptographicHash::Sha1).toHex());
    const QString wal = s.backup + QLatin1Char('/') + walId;
    const QByteArray oldWal = fileBytes(wal);
    // The generator's --wal option must have left a non-empty companion, or the test would prove
    // nothing about folding it.
    QVERIFY(oldWal.size() > 0);

    RecordingProgressForm dialog;
    IOS8RestoreCallsThread worker({newCall(QStringLiteral("+15550100007"), 1500000000)}, QDir(s.backup), &dialog);
    QVERIFY(runRecorded(dialog, worker));
    // The calls that were only in the companion are in the new store; the companion is empty.
    QTemporaryDir alone;
    QVERIFY(QFile::copy(s.stored(), alone.filePath(QStringLiteral("calls.db"))));
    // The pattern matches the addresses that were only in the companion; three of them must be
    // present among eleven rows in all.
    QCOMPARE(sqliteCli(alone.filePath(QStringLiteral("calls.db")),
                       QStringLiteral("select count(*), sum(ZADDRESS like '+1201555090_') from ZCALLRECORD")),
             QStringLiteral("11|3"));
    // Both the companion file and its index record must show it empty.
    QCOMPARE(QFileInfo(wal).size(), 0);
    QCOMPARE(qint64(indexRecord(s.backup, walId).value(QStringLiteral("size")).toDouble()), 0);
    // The companion's previous contents are kept aside once, unchanged.
    const QStringList aside = asideNames(s.backup, walId);
    QCOMPARE(aside.size(), 1);
    QCOMPARE(fileBytes(s.backup + QLatin1Char('/') + aside.first()), oldWal);
}

void TestCallRestore::failuresLeaveBackup_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("error"); // a part of the error text; empty for a cancel
    // The same failures are run for both the store layout and the older layout.
    for (const QString& version : {QStringLiteral("8.1"), QStringLiteral("7.1.2")}) {
        const QByteArray v = version.toLatin1();
        QTest::newRow(v + " missing index") << version << "no index"
                                            << "can not find ";
        QTest::newRow(v + " truncated index") << version << "truncated index"
                                              << "truncated";
        QTest::newRow(v + " failure keeping the index aside") << version << "keep index"
                                                              << "injected";
        QTest::newRow(v + " failure keeping the file aside") << version << "keep aside"
                                                             << "injected";
        QTest::newRow(v + " failure putting the file in") << version << "put file"
                                                          << "injected";
        QTest::newRow(v + " failed index write after the new file is written") << version << "index write"
                                                                               << "injected";
        QTest::newRow(v + " cancel at the first entry") << version << "cancel first"
                                                        << "";
        QTest::newRow(v + " cancel at the last entry") << version << "cancel last"
                                                       << "";
        QTest::newRow(v + " not a database") << version << "not a database"
                                             << "not a database";
        QTest::newRow(v + " encrypted backup") << version << "encrypted"
                                               << "is an encrypted backup";
        QTest::newRow(v + " truncated database") << version << "truncated database"
                                                 << "malformed";
        QTest::newRow(v + " call table missing") << version << "no table"
                                                 << "no such table";
    }
}

void TestCallRestore::failuresLeaveBackup()
{
    QFETCH(QString, version);
    QFETCH(QString, how);
    QFETCH(QString, error);
    // Options for the generator to write an encrypted backup, used only by the "encrypted" row.
    const QStringList encrypted = {QStringLiteral("--password"), QStringLiteral("secret"), QStringLiteral("--iter"),
                                   QStringLiteral("1")};
    Setup s(version, {}, {}, how == QLatin1String("encrypted") ? encrypted : QStringList());
    QVERIFY(s.ok);
    const QString index = s.backup + QStringLiteral("/Manifest.mbdb");
    if (how == QLatin1String("no index")) {
        QVERIFY(QFile::remove(index));
    } else if (how == QLatin1String("truncated index")) {
        QFile f(index);
        QVERIFY(f.resize(f.size() - 10));
    } else if (how == QLatin1String("not a database")) {
        // The backup file and its work copy are both damaged, because the iOS 8 worker reads the
        // backup while the older worker reads the work copy.
        for (const QString& path : {s.stored(), s.work + QLatin1Char('/') + s.fileId}) {
            QFile f(path);
            // The whole file is replaced with 8192 bytes of one repeated value.
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write(QByteArray(8192, '\x5a')) == 8192);
        }
    } else if (how == QLatin1String("truncated database")) {
        for (const QString& path : {s.stored(), s.work + QLatin1Char('/') + s.fileId}) {
            QFile f(path);
            // Cutting both copies to 8192 bytes leaves a file that is no longer a complete
            // database.
            QVERIFY(f.resize(8192));
        }
    } else if (how == QLatin1String("no table")) {
        // The call table is dropped in both copies; sqlite3 printing nothing means the drop
        // succeeded.
        for (const QString& path : {s.stored(), s.work + QLatin1Char('/') + s.fileId})
            QCOMPARE(
                sqliteCli(path, s.ios8 ? QStringLiteral("drop table ZCALLRECORD") : QStringLiteral("drop table call")),
                QString());
    }
    // Snapshots are taken after the damage, so they show the state that a failed or canceled run
    // must leave in place.
    const auto backupBefore = snapshot(s.backup);
    const auto workBefore = snapshot(s.work);

    // Rows that name a placer step are mapped here; other rows fail on their own without any
    // injected exception.
    const QHash<QString, BackupFilePlacer::Step> steps = {
        {QStringLiteral("keep index"), BackupFilePlacer::Step::KeepManifest},
        {QStringLiteral("keep aside"), BackupFilePlacer::Step::KeepAside},
        {QStringLiteral("put file"), BackupFilePlacer::Step::PutFile},
        {QStringLiteral("index write"), BackupFilePlacer::Step::WriteManifest}};
    const QByteArray storedSha1 = sha1Hex(s.stored());
    bool placedBeforeFailure = false;
    if (steps.contains(how)) {
        const BackupFilePlacer::Step at = steps.value(how);
        const QString stored = s.stored();
        // The hook throws at the chosen step, and first records whether the stored file has
        // already been replaced by then. The flag is captured by reference, so it is read after
        // the run.
        BackupFilePlacer::beforeStep = [at, stored, storedSha1, &placedBeforeFailure](BackupFilePlacer::Step step,
                                                                                      const QString&) {
            if (step == at) {
                placedBeforeFailure = QFileInfo::exists(stored) && sha1Hex(stored) != storedSha1;
                throw std::runtime_error("injected");
            }
        };
    }
    const QList<_CallRecord> calls = {newCall(QStringLiteral("+15550100008"), 1500000000),
                                      newCall(QStringLiteral("+15550100009"), 1500000100)};
    RecordingProgressForm dialog;
    // The iOS 8 merge walks the stored rows and the new calls together, 7 + 2 = 9 entries, while
    // the older worker walks only the two calls.
    const int last = s.ios8 ? 9 : 2; // seven stored rows and two calls; or the two calls
    if (how.startsWith(QLatin1String("cancel"))) {
        const int at = how == QLatin1String("cancel first") ? 1 : last;
        ProgressForm* form = &dialog;
        const auto cancelAt = [at, form](int k) {
            // The flag is set at once and the slot is queued, as a button press would do, so the
            // worker sees the cancel from the same entry on.
            if (k == at) { // as the Cancel button does
                form->canceled = true;
                QMetaObject::invokeMethod(form, "cancel", Qt::QueuedConnection);
            }
        };
        // The same lambda is set on both workers' hooks; only the worker that runs calls its own
        // hook.
        IOS8RestoreCallsThread::beforeEntry = cancelAt;
        RestoreCallsThread::beforeCall = cancelAt;
    }
    auto worker = makeWorker(s, calls, &dialog);
    QVERIFY(!runRecorded(dialog, *worker));
    if (error.isEmpty()) {
        QCOMPARE(dialog.finals().size(), 0);
        // A cancel at the first entry comes before any report, and a cancel at entry last comes
        // after last - 1 reports, so for iOS 8 that is 8.
        QCOMPARE(dialog.progress().size(), how == QLatin1String("cancel first") ? 0 : last - 1);
    } else {
        QCOMPARE(dialog.errorTexts().size(), 1);
        QVERIFY2(dialog.errorTexts().first().contains(error), qPrintable(dialog.errorTexts().first()));
    }
    // The new file waits beside its name until the index is written: a reader never meets it
    // under an index that does not describe it.
    QVERIFY(!placedBeforeFailure);
    // Every failure and cancel must leave the backup and the work folder byte for byte as they
    // were, with no temporary subfolder left.
    QCOMPARE(snapshot(s.backup), backupBefore);
    QCOMPARE(snapshot(s.work), workBefore);
    QCOMPARE(QDir(s.work).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList());
}

namespace {

// The same id as in writeAheadLogFolded, needed here at namespace scope by newCallsIn.
const QString kWalId = QString::fromLatin1(
    QCryptographicHash::hash("HomeDomain-" + kStorePath.toUtf8() + "-wal", QCryptographicHash::Sha1).toHex());

// The calls of the backup's iOS 8 store with its write-ahead companion, read by sqlite3 from copies
// of their own: how many are the one a run puts in.
QString newCallsIn(const QString& backup)
{
    // Copies are read so that sqlite3 never opens, or folds a companion into, the backup's own
    // files.
    QTemporaryDir alone;
    const QString copy = alone.filePath(QStringLiteral("calls.db"));
    // The companion is copied only when it is non-empty; an empty or absent companion leaves the
    // store read alone.
    if (!QFile::copy(backup + QLatin1Char('/') + IOSCallHistoryDb::kStoreFileId, copy) ||
        (QFileInfo(backup + QLatin1Char('/') + kWalId).size() > 0 &&
         !QFile::copy(backup + QLatin1Char('/') + kWalId, copy + QStringLiteral("-wal"))))
        return QStringLiteral("no copy");
    return sqliteCli(copy, QStringLiteral("select count(*) from ZCALLRECORD where ZADDRESS='+15550100007'"));
}

} // namespace

// The program killed at each step of a call restore into an iOS 8 backup whose store has a
// write-ahead companion: the merge works on a copy in the backup folder, and two stored files and
// the index are replaced. Whatever the kill left, every file the index lists is there. The next
// open undoes a write killed before its list of renames was written (the folder as it was, byte
// for byte, work copy gone) and finishes one killed after it (the call in the store, an empty
// companion, both described by the index; the previous files kept beside).
void TestCallRestore::killedAtEachStep_data()
{
    using Step = BackupFilePlacer::Step;
    // Each row names the step where the child is killed and which occurrence of it; finished tells
    // whether the next open must complete the run or undo it.
    QTest::addColumn<int>("step"); // -1: an entry of the merge
    QTest::addColumn<int>("occurrence");
    QTest::addColumn<bool>("finished");
    // Killed at the third entry of the merge, while only the work copy has been written.
    QTest::newRow("merging in the work copy") << -1 << 3 << false;
    // Two files are replaced, so KeepAside and PutFile come twice, first for the store and then
    // for the companion, and Apply comes three times, with the index last.
    QTest::newRow("keeping the previous index") << int(Step::KeepManifest) << 1 << false;
    QTest::newRow("keeping the previous store") << int(Step::KeepAside) << 1 << false;
    QTest::newRow("writing the new store") << int(Step::PutFile) << 1 << false;
    QTest::newRow("keeping the previous companion") << int(Step::KeepAside) << 2 << false;
    QTest::newRow("writing the empty companion") << int(Step::PutFile) << 2 << false;
    // Up to and including the list of renames the next open undoes the run; from the first Apply
    // on it finishes it.
    QTest::newRow("writing the list of renames") << int(Step::Commit) << 1 << false;
    QTest::newRow("putting the store in place") << int(Step::Apply) << 1 << true;
    QTest::newRow("putting the companion in place") << int(Step::Apply) << 2 << true;
    QTest::newRow("putting the index in place") << int(Step::Apply) << 3 << true;
    QTest::newRow("removing the list of renames") << int(Step::Finish) << 1 << true;
}

void TestCallRestore::killedAtEachStep()
{
    QFETCH(int, step);
    QFETCH(int, occurrence);
    QFETCH(bool, finished);
    Setup s(QStringLiteral("8.1"), {QStringLiteral("--wal")});
    QVERIFY(s.ok);
    const auto before = snapshot(s.backup);
    const QByteArray oldStore = fileBytes(s.stored());
    // Before the run the call to be added is in neither the store nor its companion.
    QCOMPARE(newCallsIn(s.backup), QStringLiteral("0"));

    QString why;
    // The child process runs restoreUntilKilled with these three arguments; why receives the
    // reason when it is not killed as expected.
    QVERIFY2(killedchild::run({s.backup, QString::number(step), QString::number(occurrence)}, &why), qPrintable(why));
    // The killed run left files of its own (its lock and notes at least) for the next open.
    QVERIFY(snapshot(s.backup) != before);
    const QByteArray listed = runPython(QStringLiteral("tools/backupgen/backupgen.py"),
                                        {QStringLiteral("read-mbdb"), s.backup + QStringLiteral("/Manifest.mbdb")});
    for (const QJsonValue& v : QJsonDocument::fromJson(listed).array()) {
        const QJsonObject r = v.toObject();
        // Only records whose POSIX file-type bits mark a regular file are checked; folders in the
        // index have no file in the backup.
        if ((r.value(QStringLiteral("mode")).toInt() & 0xF000) == 0x8000)
            QVERIFY2(QFileInfo(s.backup + QLatin1Char('/') + r.value(QStringLiteral("fileId")).toString()).isFile(),
                     qPrintable(r.value(QStringLiteral("path")).toString()));
    }

    // Loading the index is the next open, which must undo or finish the killed run before the
    // store is found.
    BackupManifest opened(s.backup);
    opened.loadMbdb();
    QVERIFY(opened.callHistoryStoreData);
    if (!finished) {
        // An undone run returns the folder to its exact earlier snapshot, so the work copy, lock
        // and notes are all gone.
        QCOMPARE(snapshot(s.backup), before);
        QCOMPARE(newCallsIn(s.backup), QStringLiteral("0"));
        return;
    }
    QCOMPARE(newCallsIn(s.backup), QStringLiteral("1"));
    QCOMPARE(QFileInfo(s.backup + QLatin1Char('/') + kWalId).size(), 0);
    // After a finished run, the store and the companion are each described by their index record
    // and each has exactly one copy kept aside.
    for (const QString& id : {s.fileId, kWalId}) {
        const QJsonObject record = indexRecord(s.backup, id);
        QCOMPARE(record.value(QStringLiteral("dataHash")).toString().toLatin1(), sha1Hex(s.backup + '/' + id));
        QCOMPARE(qint64(record.value(QStringLiteral("size")).toDouble()), QFileInfo(s.backup + '/' + id).size());
        QCOMPARE(asideNames(s.backup, id).size(), 1);
    }
    QCOMPARE(fileBytes(s.backup + QLatin1Char('/') + asideNames(s.backup, s.fileId).first()), oldStore);
    QCOMPARE(asideNames(s.backup, QStringLiteral("Manifest.mbdb")).size(), 1);
    // A finished run adds exactly three files: the kept store, the kept companion and the kept
    // index.
    QCOMPARE(QDir(s.backup).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), before.size() + 3);
}

// The child: the iOS 8 worker putting one call into BACKUP, killed when its write into the backup
// reaches STEP (-1: an entry of its merge) for the OCCURRENCE-th time.
int restoreUntilKilled(const QString& backup, int step, int occurrence)
{
    RecordingProgressForm dialog;
    int seen = 0;
    // Shared by both hooks: seen counts only hits of the chosen step, and the process dies at the
    // OCCURRENCE-th one.
    const auto dieAt = [&](int at) {
        if (at == step && ++seen == occurrence)
            killedchild::die();
    };
    BackupFilePlacer::beforeStep = [&](BackupFilePlacer::Step at, const QString&) { dieAt(int(at)); };
    // Every merge entry reports -1, so a row with step -1 counts entries.
    IOS8RestoreCallsThread::beforeEntry = [&](int) { dieAt(-1); };
    IOS8RestoreCallsThread worker({newCall(QStringLiteral("+15550100007"), 1500000000)}, QDir(backup), &dialog);
    // If the run returns, the chosen step was never reached that many times; the warning shows the
    // errors, and returning 1 tells the parent that no kill happened.
    runRecorded(dialog, worker);
    qWarning("The run ended before it was killed: %s", qPrintable(dialog.errorTexts().join(QLatin1Char('\n'))));
    return 1;
}

int main(int argc, char* argv[])
{
    // With three arguments the executable acts as the child of killedAtEachStep; any other count
    // of arguments passed to the child callback gives 1.
    return killedchild::testMain<QApplication, TestCallRestore>(argc, argv, [](const QStringList& args) {
        return args.size() == 3 ? restoreUntilKilled(args.at(0), args.at(1).toInt(), args.at(2).toInt()) : 1;
    });
}
#include "tst_callrestore.moc"
