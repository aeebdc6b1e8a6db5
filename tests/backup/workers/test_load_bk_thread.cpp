// LoadBkThread over generated backups, plain and encrypted: flat copies by file id, the date rule
// with its sound "cached" test, progress, cancel and the two error texts.
#include "BackupFixture.h"
#include "BackupManifest.h"
#include "DataFolders.h"
#include "LoadBkThread.h"
#include "OpenGate.h"
#include "WorkerTestSupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace backupfixture;
using namespace workertest;

class TestLoadBkThread : public QObject
{
    Q_OBJECT

private:
    // Every generated source, backup and cache folder lives under this one temporary folder, which
    // QTemporaryDir removes when the test object is destroyed.
    QTemporaryDir m_tmp;
    QString m_source;
    // Only grows, so each fresh() path gets a suffix no earlier call used.
    int m_serial = 0;

    // Builds a unique path such as "backup-3" or "cache-4" inside the temporary folder without
    // creating it, so each test starts from a folder that does not exist yet.
    QString fresh(const QString& what) { return m_tmp.filePath(QStringLiteral("%1-%2").arg(what).arg(++m_serial)); }

    // The dates the date cache file holds, as "fileId|date" lines, read by the sqlite3 shell.
    static QStringList storedDates(const QString& file)
    {
        // Ordering by the joined "fileId|date" text yields a sorted list, which is why callers
        // sort their expected lists before comparing.
        const QByteArray out =
            runTool(QStringLiteral("sqlite3"),
                    {file, QStringLiteral("select file_name||'|'||last_date from manifest order by 1")});
        // The shell ends its output with a newline, and SkipEmptyParts drops the empty piece after
        // it, so an empty table gives an empty list.
        return QString::fromUtf8(out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // The fixed order (messages, address book, voicemail, call history) is what the tests index by
    // and what gives the progress steps 25, 50, 75 and 100 for four entries; any entry may be null
    // when the backup lacks that record.
    static QList<_ManifestNode*> wellKnown(BackupManifest& backup)
    {
        return {backup.smsDb, backup.addressBookDb, backup.voicemailDb, backup.callHistoryStoreData};
    }

private slots:
    // Runs once before all tests; the shared sample source built here serves every test that does
    // not need a source of its own.
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        // The progress and error texts below are compared as English strings, so the translation
        // must be fixed first.
        installEnglish();
        m_source = m_tmp.filePath(QStringLiteral("source"));
        const QString error = makeSampleSource(m_source);
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }

    // Shared row set: the date-rule tests reuse it through their own _data functions so each runs
    // over both a plain and an encrypted backup.
    void layouts_data()
    {
        QTest::addColumn<bool>("encrypted");
        QTest::newRow("plain") << false;
        QTest::newRow("encrypted") << true;
    }

    void copiesFlatAndOnlyWhenChanged_data()
    {
        QTest::addColumn<bool>("encrypted");
        QTest::addColumn<QStringList>("generatorOptions");
        QTest::newRow("plain") << false << QStringList();
        QTest::newRow("encrypted") << true << QStringList();
        // sms.db recorded smaller, the address book larger than the stored file: both come whole.
        QTest::newRow("encrypted, stale recorded sizes") << true << staleRecordSizes();
    }

    void copiesFlatAndOnlyWhenChanged()
    {
        QFETCH(bool, encrypted);
        QFETCH(QStringList, generatorOptions);
        QString error;
        const QString dir = fresh(QStringLiteral("backup"));
        const QJsonObject expected = generateBackup(m_source, dir, encrypted, &error, generatorOptions);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        auto backup = openBackup(dir, encrypted);
        QVERIFY(backup);
        const QList<_ManifestNode*> records = wellKnown(*backup);
        for (const _ManifestNode* node : records)
            QVERIFY(node);
        // The cache path is nested one level inside a folder that does not exist yet, so the
        // constructor has to create parent folders too.
        const QString cache = fresh(QStringLiteral("cache")) + QStringLiteral("/device");

        RecordingProgressForm dialog;
        {
            // Each worker lives in its own block so it is destroyed before the cache folder and
            // its date file are inspected.
            LoadBkThread worker(backup.get(), records, QDir(cache), &dialog);
            QVERIFY(QFileInfo(cache).isDir()); // made by the constructor
            QVERIFY(run(dialog, worker));
        }
        QCOMPARE(dialog.finals().size(), 1);
        QCOMPARE(dialog.finals().first().kind, Report::Succeed);
        QCOMPARE(dialog.finals().first().text, QString());
        const QList<Report> progress = dialog.progress();
        // One progress report per entry: with four entries the percent climbs by 100/4 = 25 each
        // time, and the text names the entry just saved.
        QCOMPARE(progress.size(), 4);
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(progress[i].status, QStringLiteral("Loading iTunes Backup now. Please wait..."));
            QCOMPARE(progress[i].percent, (i + 1) * 25);
            QCOMPARE(progress[i].text, QStringLiteral("Saving cache files %1. Please wait...").arg(records[i]->name));
        }

        QStringList wantDates;
        // The cache must end up flat: the date file plus one copy per entry, named by file id
        // alone, with no domain or path folders.
        QStringList wantFiles{QStringLiteral("manifest2.db")};
        for (const _ManifestNode* node : records) {
            const QString fileId = node->record.fileId();
            const QJsonObject record =
                expectedRecord(expected, node->record.domain.toString(), node->record.path.toString());
            const QByteArray copy = readFile(QDir(cache).filePath(fileId));
            QCOMPARE(copy.size(), record.value(QStringLiteral("fileSize")).toInt());
            QCOMPARE(sha1Hex(copy), record.value(QStringLiteral("sha1")).toString().toLatin1());
            // Only these two copies are also checked with sqlite's integrity check; the size and
            // SHA-1 checks above already cover all four.
            if (node == backup->smsDb || node == backup->addressBookDb)
                QCOMPARE(integrityCheck(QDir(cache).filePath(fileId)), QStringLiteral("ok"));
            // The date stored for each copy is the record's mtime, written as a plain number.
            wantDates << fileId + QLatin1Char('|') + QString::number(node->record.mtime);
            wantFiles << fileId;
        }
        wantDates.sort();
        wantFiles.sort();
        QCOMPARE(storedDates(QDir(cache).filePath(QStringLiteral("manifest2.db"))), wantDates);
        QCOMPARE(listTree(cache), wantFiles);

        // A second run over the unchanged backup rewrites nothing.
        QMap<QString, QString> identity;
        // Snapshots each copy's identity so that any rewrite by a later run shows up as a
        // difference.
        for (const _ManifestNode* node : records)
            identity[node->record.fileId()] = fileIdentity(QDir(cache).filePath(node->record.fileId()));
        RecordingProgressForm again;
        {
            LoadBkThread worker(backup.get(), records, QDir(cache), &again);
            QVERIFY(run(again, worker));
        }
        // The second run still reports progress for every entry even though it copies nothing.
        QCOMPARE(again.progress().size(), 4);
        for (const _ManifestNode* node : records)
            QCOMPARE(fileIdentity(QDir(cache).filePath(node->record.fileId())), identity[node->record.fileId()]);

        // A changed date, a deleted copy and a date of 0 are each copied again; the rest stay.
        records[0]->record.mtime += 60;
        QVERIFY(QFile::remove(QDir(cache).filePath(records[1]->record.fileId())));
        records[2]->record.mtime = 0;
        RecordingProgressForm third;
        {
            LoadBkThread worker(backup.get(), records, QDir(cache), &third);
            QVERIFY(run(third, worker));
        }
        for (int i = 0; i < 4; ++i) {
            const QString path = QDir(cache).filePath(records[i]->record.fileId());
            QVERIFY(QFile::exists(path));
            // Only the fourth entry, whose date and copy were left untouched, keeps its old
            // identity; the first three must all have been rewritten.
            QCOMPARE(fileIdentity(path) == identity[records[i]->record.fileId()], i == 3);
        }
        // The date of 0 is now stored, and stored 0 with an existing copy is current.
        const QString zeroId = records[2]->record.fileId();
        // A zero date is stored as "|0" like any other date rather than being skipped.
        QVERIFY(
            storedDates(QDir(cache).filePath(QStringLiteral("manifest2.db"))).contains(zeroId + QStringLiteral("|0")));
        const QString zeroIdentity = fileIdentity(QDir(cache).filePath(zeroId));
        RecordingProgressForm fourth;
        {
            LoadBkThread worker(backup.get(), records, QDir(cache), &fourth);
            QVERIFY(run(fourth, worker));
        }
        // Stored date 0, record date 0 and an existing copy count as current, so this run leaves
        // the copy alone.
        QCOMPARE(fileIdentity(QDir(cache).filePath(zeroId)), zeroIdentity);
    }

    // Copies are not synced one by one: a crash can leave a copy under its name that the system
    // had not written whole (shorter, empty), while the date cache kept its date; a copy can also
    // be found longer than the file it stands for. The next run takes neither for whole: it copies
    // it again, and leaves the whole copies beside it alone.
    void copyCutShortIsCopiedAgain_data()
    {
        QTest::addColumn<bool>("encrypted");
        QTest::addColumn<qint64>("change"); // bytes added to the copy (negative: cut off)
        for (bool encrypted : {false, true}) {
            const char* kind = encrypted ? "encrypted" : "plain";
            QTest::addRow("%s, emptied", kind) << encrypted << qint64(0);
            QTest::addRow("%s, cut to a page", kind) << encrypted << qint64(-4096);
            // Sixteen bytes is one block short, so an encrypted copy still ends on a block
            // boundary and only a size check against the stored file can catch it.
            QTest::addRow("%s, one block short", kind) << encrypted << qint64(-16);
            QTest::addRow("%s, one byte short", kind) << encrypted << qint64(-1);
            QTest::addRow("%s, one byte long", kind) << encrypted << qint64(1);
        }
    }
    void copyCutShortIsCopiedAgain()
    {
        QFETCH(bool, encrypted);
        QFETCH(qint64, change);
        QString error;
        const QString dir = fresh(QStringLiteral("backup"));
        // Recorded sizes that are stale, so only the stored file can tell the whole copy's size.
        const QJsonObject expected = generateBackup(m_source, dir, encrypted, &error, staleRecordSizes());
        QVERIFY2(error.isEmpty(), qPrintable(error));
        auto backup = openBackup(dir, encrypted);
        QVERIFY(backup);
        const QList<_ManifestNode*> records = wellKnown(*backup);
        const QString cache = fresh(QStringLiteral("cache"));
        RecordingProgressForm first;
        {
            LoadBkThread worker(backup.get(), records, QDir(cache), &first);
            QVERIFY(run(first, worker));
        }
        // Keeps the stored dates so the re-copy can be shown to leave them exactly as they were.
        const QStringList dates = storedDates(QDir(cache).filePath(QStringLiteral("manifest2.db")));
        QCOMPARE(dates.size(), records.size());
        QMap<QString, QString> identity;
        for (const _ManifestNode* node : records)
            identity[node->record.fileId()] = fileIdentity(QDir(cache).filePath(node->record.fileId()));

        // What a crash leaves of the message database's copy; its date stays recorded.
        const _ManifestNode* cut = backup->smsDb;
        const QString copy = QDir(cache).filePath(cut->record.fileId());
        {
            QFile file(copy);
            // For 0 the copy is truncated to nothing; otherwise the size moves by change, for
            // example a 20000-byte copy with -16 becomes 19984 bytes.
            QVERIFY(file.resize(change == 0 ? 0 : file.size() + change));
        }
        RecordingProgressForm again;
        {
            LoadBkThread worker(backup.get(), records, QDir(cache), &again);
            QVERIFY(run(again, worker));
        }
        // The repaired copy keeps its stored date; only the file itself was replaced.
        QCOMPARE(storedDates(QDir(cache).filePath(QStringLiteral("manifest2.db"))), dates);
        const QJsonObject record = expectedRecord(expected, cut->record.domain.toString(), cut->record.path.toString());
        const QByteArray bytes = readFile(copy);
        // The copy must match the stored file byte for byte, not the stale recorded size, so
        // toInteger compares against the generated file size as a 64-bit value.
        QCOMPARE(qint64(bytes.size()), record.value(QStringLiteral("fileSize")).toInteger());
        QCOMPARE(sha1Hex(bytes), record.value(QStringLiteral("sha1")).toString().toLatin1());
        // Besides matching bytes, the re-copied messages database must open clean in sqlite.
        QCOMPARE(integrityCheck(copy), QStringLiteral("ok"));
        for (const _ManifestNode* node : records) {
            // The whole copies beside the damaged one keep their identity, so the repair touched
            // only that one file.
            if (node != cut)
                QCOMPARE(fileIdentity(QDir(cache).filePath(node->record.fileId())), identity[node->record.fileId()]);
        }
    }

    // A device backed up again into the same folder within one second can store a changed file
    // under a record of the same date and size: the copy made from the old file is not current.
    void fileStoredAgainIsCopiedAgain_data() { layouts_data(); }
    void fileStoredAgainIsCopiedAgain()
    {
        QFETCH(bool, encrypted);
        QString error;
        const QString dir = fresh(QStringLiteral("backup"));
        generateBackup(m_source, dir, encrypted, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        auto backup = openBackup(dir, encrypted);
        QVERIFY(backup);
        const QList<_ManifestNode*> records = wellKnown(*backup);
        const QString cache = fresh(QStringLiteral("cache"));
        RecordingProgressForm first;
        {
            LoadBkThread worker(backup.get(), records, QDir(cache), &first);
            QVERIFY(run(first, worker));
        }
        const _ManifestNode* changed = backup->smsDb;
        const QString copy = QDir(cache).filePath(changed->record.fileId());
        const QByteArray before = readFile(copy);
        QMap<QString, QString> identity;
        for (const _ManifestNode* node : records)
            identity[node->record.fileId()] = fileIdentity(QDir(cache).filePath(node->record.fileId()));

        // Stored anew as a backup tool stores a file (a new file renamed into place), one byte
        // changed away from the last block, so an encrypted file keeps its padding.
        const QString stored = backup->dir.filePath(changed->record.fileId());
        QByteArray bytes = readFile(stored);
        // Ensures byte 20 lies well before the final 16-byte block, so padding is untouched.
        QVERIFY(bytes.size() > 64);
        // Flipping bits in one byte keeps the size the same, so the record's date and size give no
        // sign of the change.
        bytes[20] = char(bytes[20] ^ 0x5a);
        {
            QFile next(stored + QStringLiteral(".new"));
            QVERIFY(next.open(QIODevice::WriteOnly));
            QCOMPARE(next.write(bytes), qint64(bytes.size()));
        }
        // POSIX rename swaps the new file in with one step, replacing the old stored file under
        // the same name just as the comment above describes.
        QVERIFY(::rename(QFile::encodeName(stored + QStringLiteral(".new")).constData(),
                         QFile::encodeName(stored).constData()) == 0);
        RecordingProgressForm again;
        {
            LoadBkThread worker(backup.get(), records, QDir(cache), &again);
            QVERIFY(run(again, worker));
        }
        const QByteArray after = readFile(copy);
        QCOMPARE(after.size(), before.size());
        QVERIFY(after != before);
        // A plain copy is the stored bytes themselves; an encrypted copy is compared only for size
        // and difference, since its stored bytes are not what lands in the cache.
        if (!encrypted)
            QCOMPARE(after, bytes);
        for (const _ManifestNode* node : records) {
            if (node != changed)
                QCOMPARE(fileIdentity(QDir(cache).filePath(node->record.fileId())), identity[node->record.fileId()]);
        }
    }

    // A database comes with the write-ahead log the backup lists beside it (its rows read as the
    // reader sees them); a log the backup no longer lists goes from the cache with the next run.
    void companionsFollowTheirDatabase_data() { layouts_data(); }
    void companionsFollowTheirDatabase()
    {
        QFETCH(bool, encrypted);
        const QString withLog = fresh(QStringLiteral("wal-source"));
        // The generator returns an empty string on success; the only difference between the two
        // sources is the --wal option.
        QCOMPARE(runGenerator({QStringLiteral("sample-source"), withLog, QStringLiteral("--version"),
                               QStringLiteral("8.1"), QStringLiteral("--wal")}),
                 QString());
        const QString withoutLog = fresh(QStringLiteral("source"));
        QCOMPARE(runGenerator(
                     {QStringLiteral("sample-source"), withoutLog, QStringLiteral("--version"), QStringLiteral("8.1")}),
                 QString());
        const QString dir = fresh(QStringLiteral("backup"));
        const QString cache = fresh(QStringLiteral("cache"));
        // Each call rebuilds the backup in the same folder but keeps the cache, so the second call
        // shows what happens to a log left over from the first.
        const auto load = [&](const QString& source) {
            QString error;
            removeDirRecursive(dir);
            generateBackup(source, dir, encrypted, &error);
            if (!error.isEmpty())
                return QStringLiteral("backup: ") + error;
            auto backup = openBackup(dir, encrypted);
            RecordingProgressForm dialog;
            // Only the call history record is loaded, so the cache holds just its copy, a possible
            // log and the date file.
            LoadBkThread worker(backup.get(), {backup->callHistoryStoreData}, QDir(cache), &dialog);
            if (!run(dialog, worker))
                return QStringLiteral("run failed");
            const QString copy = QDir(cache).filePath(backup->callHistoryStoreData->record.fileId());
            const bool log = QFileInfo::exists(copy + QStringLiteral("-wal"));
            const QByteArray out =
                runTool(QStringLiteral("sqlite3"), {QStringLiteral("-readonly"), copy,
                                                    QStringLiteral("select count(*), sum(ZADDRESS like '+1201555090_') "
                                                                   "from ZCALLRECORD")});
            return QString::fromUtf8(out).trimmed() + (log ? QStringLiteral(" with log") : QString());
        };
        // With the log beside it the copy shows 10 rows, 3 of them matching the pattern, and the
        // log file exists in the cache.
        QCOMPARE(load(withLog), QStringLiteral("10|3 with log"));
        // From the backup without a log the copy shows 7 rows and none matching, and the earlier
        // log is gone from the cache.
        QCOMPARE(load(withoutLog), QStringLiteral("7|0"));
    }

    void missingEntriesAndEmptyList()
    {
        QString error;
        const QString dir = fresh(QStringLiteral("backup"));
        generateBackup(m_source, dir, false, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        auto backup = openBackup(dir, false);
        // The voicemail record stays listed but its stored file is gone, so that entry cannot be
        // copied.
        QVERIFY(QFile::remove(backup->dir.filePath(backup->voicemailDb->record.fileId())));
        const QString cache = fresh(QStringLiteral("cache"));

        RecordingProgressForm dialog;
        {
            // A null entry and an entry with no stored file are both skipped without failing the
            // run.
            LoadBkThread worker(backup.get(), {backup->smsDb, nullptr, backup->voicemailDb}, QDir(cache), &dialog);
            QVERIFY(run(dialog, worker));
        }
        QCOMPARE(dialog.progress().size(), 1);
        // Only the messages entry produced progress, yet the percent counts all three list
        // entries: 1 * 100 / 3 gives 33.
        QCOMPARE(dialog.progress().first().percent, 33);
        QCOMPARE(dialog.finals().size(), 1);
        QCOMPARE(dialog.finals().first().kind, Report::Succeed);
        // Only the one copied entry has a stored date; skipped entries record nothing.
        QCOMPARE(storedDates(QDir(cache).filePath(QStringLiteral("manifest2.db"))).size(), 1);

        RecordingProgressForm empty;
        {
            // An empty list in a new cache folder still runs to completion.
            LoadBkThread worker(backup.get(), {}, QDir(fresh(QStringLiteral("cache"))), &empty);
            QVERIFY(run(empty, worker));
        }
        // With nothing to load there is no progress at all, just the one success report.
        QCOMPARE(empty.reports.size(), 1);
        QCOMPARE(empty.reports.first().kind, Report::Succeed);
    }

    void cancelKeepsWhatWasCopied()
    {
        QString error;
        const QString dir = fresh(QStringLiteral("backup"));
        generateBackup(m_source, dir, false, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        auto backup = openBackup(dir, false);
        const QList<_ManifestNode*> records = wellKnown(*backup);
        // Watches the second entry's stored file so the test can act at the moment the worker
        // opens it.
        OpenGate gate(backup->dir.filePath(records[1]->record.fileId()));
        const QString cache = fresh(QStringLiteral("cache"));

        RecordingProgressForm dialog;
        // The fed callback presses Cancel on the dialog once the worker reaches the gated file.
        gate.feed([&dialog] { cancelFrom(&dialog); });
        {
            LoadBkThread worker(backup.get(), records, QDir(cache), &dialog);
            // A cancelled run reports failure to the caller.
            QVERIFY(!run(dialog, worker));
        }
        QVERIFY(gate.readerCame());
        // Cancel ends the run without any final success or error report.
        QVERIFY(dialog.finals().isEmpty());
        // What was copied stays; the file being copied when Cancel came stops at its first piece
        // and leaves nothing, and the next entry is not started.
        QVERIFY(QFile::exists(QDir(cache).filePath(records[0]->record.fileId())));
        QVERIFY(!QFile::exists(QDir(cache).filePath(records[1]->record.fileId())));
        QVERIFY(!QFile::exists(QDir(cache).filePath(records[2]->record.fileId())));
        // Only the entry finished before Cancel has a stored date.
        QCOMPARE(storedDates(QDir(cache).filePath(QStringLiteral("manifest2.db"))).size(), 1);
    }

    void errors()
    {
        QString error;
        const QString dir = fresh(QStringLiteral("backup"));
        generateBackup(m_source, dir, true, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        auto backup = openBackup(dir, true);
        QVERIFY(backup);
        const QList<_ManifestNode*> records = wellKnown(*backup);

        // A date cache that cannot be created: a link into a missing folder stands in its place.
        const QString noCache = fresh(QStringLiteral("cache"));
        QVERIFY(QDir().mkpath(noCache));
        // A dangling symlink takes the date file's name, so opening or creating it fails while the
        // name still exists.
        QVERIFY(QFile::link(m_tmp.filePath(QStringLiteral("missing/folder/x.db")),
                            QDir(noCache).filePath(QStringLiteral("manifest2.db"))));
        RecordingProgressForm dialog;
        {
            LoadBkThread worker(backup.get(), records, QDir(noCache), &dialog);
            QVERIFY(!run(dialog, worker));
        }
        // The failure to open the date file is the only report: no progress, since no entry was
        // started.
        QCOMPARE(dialog.reports.size(), 1);
        QCOMPARE(dialog.reports.first().kind, Report::Exception);
        QVERIFY2(dialog.reports.first().text.startsWith(QStringLiteral("open cache DB error.")),
                 qPrintable(dialog.reports.first().text));
        // Nothing besides the link was written, so the open failure comes before any copy.
        QCOMPARE(listTree(noCache), QStringList{QStringLiteral("manifest2.db")});

        // A stored file cut inside a block: the copy fails, leaves nothing, stores no date.
        const QString broken = records[2]->record.fileId();
        {
            QFile stored(backup->dir.filePath(broken));
            // Dropping 5 bytes leaves the encrypted file ending in a partial block, which
            // decryption cannot complete.
            QVERIFY(stored.resize(stored.size() - 5));
        }
        const QString cache = fresh(QStringLiteral("cache"));
        RecordingProgressForm failing;
        {
            LoadBkThread worker(backup.get(), records, QDir(cache), &failing);
            // A copy error makes the run report failure.
            QVERIFY(!run(failing, worker));
        }
        QCOMPARE(failing.finals().size(), 1);
        QCOMPARE(failing.finals().first().kind, Report::Exception);
        QVERIFY2(failing.finals().first().text.startsWith(QStringLiteral("Copy %1 error. ").arg(broken)),
                 qPrintable(failing.finals().first().text));
        // The two entries before the broken one were copied, and the one after it was never
        // started, so the run stops at the first failure.
        QStringList want{QStringLiteral("manifest2.db"), records[0]->record.fileId(), records[1]->record.fileId()};
        want.sort();
        QCOMPARE(listTree(cache), want);
        const QStringList dates = storedDates(QDir(cache).filePath(QStringLiteral("manifest2.db")));
        QCOMPARE(dates.size(), 2);
        // No date is stored for the file whose copy failed, so the next run will try it again.
        QVERIFY(!dates.join(QLatin1Char(',')).contains(broken));
    }

    void unreadableDateCacheCopiesEverything()
    {
        QString error;
        const QString dir = fresh(QStringLiteral("backup"));
        generateBackup(m_source, dir, false, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        auto backup = openBackup(dir, false);
        const QString cache = fresh(QStringLiteral("cache"));
        QVERIFY(QDir().mkpath(cache));
        // About 1100 bytes of text that sqlite cannot open as a database.
        const QByteArray junk = QByteArray("not a database at all\n").repeated(50);
        QFile file(QDir(cache).filePath(QStringLiteral("manifest2.db")));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(junk) == junk.size());
        file.close();

        // Both rounds rewrite the messages copy, so no date is ever read from or stored in the
        // unreadable file; in the first round no copy exists yet.
        for (int round = 0; round < 2; ++round) {
            const QString copy = QDir(cache).filePath(backup->smsDb->record.fileId());
            const QString before = fileIdentity(copy);
            RecordingProgressForm dialog;
            {
                LoadBkThread worker(backup.get(), wellKnown(*backup), QDir(cache), &dialog);
                QVERIFY(run(dialog, worker));
            }
            QCOMPARE(dialog.finals().size(), 1);
            QCOMPARE(dialog.finals().first().kind, Report::Succeed);
            // An unreadable date file means nothing is taken as current, so every copy is made
            // anew.
            QVERIFY(fileIdentity(copy) != before);
        }
        // The worker leaves the unreadable date file exactly as it was rather than overwriting it.
        QCOMPARE(readFile(file.fileName()), junk);
    }
};

// QTEST_MAIN supplies main and the application object; the .moc include is needed because the
// Q_OBJECT class is declared in this source file.
QTEST_MAIN(TestLoadBkThread)
#include "test_load_bk_thread.moc"
