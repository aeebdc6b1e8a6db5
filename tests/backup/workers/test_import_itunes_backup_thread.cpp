// ImportItunesBackupThread over generated backups: what each kind brings, a second run, a backup
// without messages, a cancel inside a step, garbage databases, and confined extraction.
#include "BackupFixture.h"
#include "BackupManifest.h"
#include "ITunesCacheSMSThread.h"
#include "ImportFixture.h"
#include "ImportItunesBackupThread.h"
#include "MbdbRecord.h"
#include "WorkerTestSupport.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace importfixture;
using namespace workertest;

namespace {

// Cancels the dialog, as its Cancel button would, when the run reaches one item of one step.
void cancelAt(ProgressForm* dialog, ImportItunesBackupThread::Step at, qint64 atItem)
{
    // The hook is a static member, so it stays in force after this function returns and until
    // cleanup() clears it. It captures the dialog pointer, step and item by copy, so the lambda
    // does not depend on this function's locals. It cancels only on the one (step, item) pair
    // asked for and ignores every other call.
    ImportItunesBackupThread::beforeItem = [=](ImportItunesBackupThread::Step step, qint64 item) {
        if (step == at && item == atItem)
            cancelFrom(dialog);
    };
}

} // namespace

// The tests drive the worker the way the window does: an ITunesCacheSMSThread run into the
// worker's cacheDir() first, then the import itself. Each test then checks the stores written into
// a fresh folder and that the backup cache root is left empty.
class TestImportItunesBackupThread : public QObject
{
    Q_OBJECT

private:
    // Every source, backup, import folder and extract target the tests make sits below this
    // directory, which QTemporaryDir removes when the test object is destroyed.
    QTemporaryDir m_tmp;
    // The shared source tree, built once in initTestCase and reused by the tests that need no
    // special data.
    QString m_source;
    // Shared by every name fresh() builds, so two calls never give the same path, even with
    // different prefixes.
    int m_serial = 0;

    // Builds a path without creating it, and the counter runs across prefixes: the first call
    // fresh("db") gives "<tmp>/db-1", then fresh("backup") gives "<tmp>/backup-2".
    QString fresh(const QString& what) { return m_tmp.filePath(QStringLiteral("%1-%2").arg(what).arg(++m_serial)); }

    // Generates a backup of SOURCE into a fresh folder under the device name "Ann's iPhone", with
    // EXTRA appended to the generator's options, then opens it. It returns null when the generator
    // reports an error, so callers QVERIFY the result.
    std::unique_ptr<BackupManifest> backupOf(const QString& source, bool encrypted, const QStringList& extra = {})
    {
        QString error;
        const QString dir = fresh(QStringLiteral("backup"));
        generateBackup(source, dir, encrypted, &error,
                       QStringList{QStringLiteral("--name"), QStringLiteral("Ann's iPhone")} + extra);
        // The generator reports failure only through the error string, so that string is checked
        // here rather than a return value.
        if (!error.isEmpty()) {
            qWarning("%s", qPrintable(error));
            return nullptr;
        }
        return openBackup(dir, encrypted);
    }

    // The import of BACKUP into a new folder, which it gives, or empty when the import did not
    // succeed (its report is logged).
    QString importedInto(BackupManifest* backup)
    {
        // A fresh folder per call, so repeated imports in one test never share stores.
        const QString folder = fresh(QStringLiteral("db"));
        const QList<Report> finals = import(backup, folder);
        // Success needs exactly one final report, and it must be Succeed. Zero reports or several
        // reports count as failure.
        if (finals.size() == 1 && finals.first().kind == Report::Succeed)
            return folder;
        // With no final report there is no text to show, so the warning says so instead of reading
        // first() of an empty list.
        qWarning("import: %s", qPrintable(finals.isEmpty() ? QStringLiteral("no report") : finals.first().text));
        return QString();
    }

    // The message cache step as the window runs it, into the import's own folder.
    static bool cacheMessagesFor(BackupManifest* backup, const ImportItunesBackupThread& import)
    {
        // The cache worker gets the import worker's cacheDir(), so the import later runs against
        // the copies made here. Call this before running the import worker, in the same order
        // import() uses.
        RecordingProgressForm dialog;
        ITunesCacheSMSThread worker(backup, import.cacheDir(), &dialog);
        // Returns whether the cache run finished; the tests QVERIFY it before starting the import.
        return run(dialog, worker);
    }

    // The cache step as the window runs it, then the import.
    static QList<Report> import(BackupManifest* backup, const QString& folder, bool cache = true)
    {
        // The import worker is built before the cache step because its cacheDir() is the folder
        // the cache worker writes into.
        RecordingProgressForm dialog;
        ImportItunesBackupThread worker(backup, QDir(folder), &dialog);
        if (cache) {
            RecordingProgressForm cacheDialog;
            ITunesCacheSMSThread caching(backup, worker.cacheDir(), &cacheDialog);
            // A failed cache step returns that dialog's final reports, and the import never runs.
            // Tests with cache=false skip the step, as for backups that hold no message folder.
            if (!run(cacheDialog, caching))
                return cacheDialog.finals();
        }
        // The run result is dropped here; the caller reads the outcome only from the final
        // reports.
        run(dialog, worker);
        return dialog.finals();
    }

    // What the import workers left in the backup cache root: nothing once they are gone.
    static QStringList cacheRootEntries()
    {
        // Hidden entries are listed too and "." and ".." are not, so an empty list means the
        // workers left nothing behind.
        return backupCacheRootDir().entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    static QString callsIn(const QString& folder)
    {
        // The count comes back as text from the sqlite helper, so tests compare strings such as
        // "3" instead of integers.
        return sqlite(folder + QStringLiteral("/calls.db"), QStringLiteral("select count(*) from call"));
    }

    static QString contactsIn(const QString& folder)
    {
        return sqlite(folder + QStringLiteral("/contacts.db"), QStringLiteral("select count(*) from contact"));
    }

    // Rows of the calendar, notes and bookmark stores: events, notes and bookmarks (not folders).
    static QStringList pimRowsIn(const QString& folder)
    {
        // The order calendars, notes, bookmarks is fixed: badLaterKind uses the index 0, 1 or 2 of
        // this list as its kind column. type=0 keeps folders out of the bookmark count.
        return {sqlite(folder + QStringLiteral("/calendars.db"), QStringLiteral("select count(*) from events")),
                sqlite(folder + QStringLiteral("/notes.db"), QStringLiteral("select count(*) from notes")),
                sqlite(folder + QStringLiteral("/bookmarks.db"),
                       QStringLiteral("select count(*) from bookmarks where type=0"))};
    }

    // What the source's databases hold for those stores, by the sqlite3 CLI.
    static QStringList pimRowsOfSource(const QString& source)
    {
        // The source tree keeps each database under its domain folder, here HomeDomain/Library.
        // The SQL comes from the shared helpers, so source counts and imported counts use the same
        // selection.
        const QString home = source + QStringLiteral("/HomeDomain/Library/");
        return {sqlite(home + QStringLiteral("Calendar/Calendar.sqlitedb"), calendarEventsSql()),
                sqlite(home + QStringLiteral("Notes/Notes.SQLITE"), notesSql()),
                sqlite(home + QStringLiteral("Safari/Bookmarks.db"), bookmarksSql())};
    }

private slots:
    void initTestCase()
    {
        // Without a usable temporary directory no later path is valid, so the whole test case
        // stops here.
        QVERIFY(m_tmp.isValid());
        // The report texts below are compared as English strings, so the English translation is
        // installed before any worker runs.
        installEnglish();
        m_source = m_tmp.filePath(QStringLiteral("source"));
        // makeSource reports failure through a non-empty string. An empty string means the shared
        // source is ready for every test.
        const QString error = makeSource(m_source);
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }

    // Runs after every test function. Without it, a hook set by cancelAt would cancel the same
    // step and item in later tests.
    void cleanup() { ImportItunesBackupThread::beforeItem = nullptr; }

    void importsAndReimports_data()
    {
        // Each row chooses plain or encrypted generation plus extra generator options, all fed to
        // backupOf.
        QTest::addColumn<bool>("encrypted");
        QTest::addColumn<QStringList>("generatorOptions");
        QTest::newRow("plain") << false << QStringList();
        QTest::newRow("encrypted") << true << QStringList();
        // sms.db recorded smaller, the address book larger than the stored file: both come whole.
        QTest::newRow("encrypted, stale recorded sizes") << true << backupfixture::staleRecordSizes();
    }

    // The same backup is imported twice into one folder. The second round must give the same
    // counts as the first, so a reimport adds no duplicate rows.
    void importsAndReimports()
    {
        QFETCH(bool, encrypted);
        QFETCH(QStringList, generatorOptions);
        auto backup = backupOf(m_source, encrypted, generatorOptions);
        QVERIFY(backup);
        const QString folder = fresh(QStringLiteral("db"));
        // The folder is made before the first round, so both rounds import into an existing
        // folder.
        QVERIFY(QDir().mkpath(folder));

        // Every message row arrives once (one in two chats is one row); item_type 4 rows are not
        // messages the reader gives.
        const QString sourceMessages = sqlite(m_source + QStringLiteral("/HomeDomain/Library/SMS/sms.db"),
                                              QStringLiteral("select count(*) from message where item_type <> 4"));
        // Each round runs its own cache step and import through import(), so the cache must be
        // gone again after round one for round two to start clean.
        for (int round = 1; round <= 2; ++round) {
            const QList<Report> finals = import(backup.get(), folder);
            QCOMPARE(finals.size(), 1);
            QCOMPARE(finals.first().kind, Report::Succeed);
            QCOMPARE(finals.first().text, QStringLiteral("Successfully imported data from iTunes Backup."));
            // Guards the equality below against passing with both sides empty.
            QVERIFY(sourceMessages.toInt() > 0);
            QCOMPARE(sqlite(messageDb(folder), QStringLiteral("select count(*) from message")), sourceMessages);
            QCOMPARE(contactsIn(folder), QStringLiteral("3"));
            // As with messages, a non-zero source count keeps the call comparison from holding
            // trivially.
            QVERIFY(sourceCalls(m_source).toInt() > 0);
            QCOMPARE(callsIn(folder), sourceCalls(m_source));
            QCOMPARE(sqlite(folder + QStringLiteral("/calls.db"), QStringLiteral("pragma integrity_check")),
                     QStringLiteral("ok"));
            QCOMPARE(sqlite(folder + QStringLiteral("/contacts.db"), QStringLiteral("pragma integrity_check")),
                     QStringLiteral("ok"));
            QCOMPARE(sqlite(messageDb(folder), QStringLiteral("pragma integrity_check")), QStringLiteral("ok"));
            QCOMPARE(pimRowsIn(folder), pimRowsOfSource(m_source));
            for (const char* store : {"/calendars.db", "/notes.db", "/bookmarks.db"})
                QCOMPARE(sqlite(folder + QLatin1String(store), QStringLiteral("pragma integrity_check")),
                         QStringLiteral("ok"));
            // The cache copy keyed by this backup is removed after each import, and so is every
            // other entry under the cache root.
            QVERIFY(!QFileInfo::exists(backupCacheRootDir().absoluteFilePath(backup->cacheKey())));
            QCOMPARE(cacheRootEntries(), QStringList());
        }
        // Pins the source's counts of events, notes and bookmarks, so the equality checked in each
        // round cannot hold with empty stores.
        QCOMPARE(pimRowsOfSource(m_source), QStringList({"19", "7", "7"}));
        // The phone's default calendar under the name the phone shows.
        QCOMPARE(
            sqlite(folder + QStringLiteral("/calendars.db"),
                   QStringLiteral("select group_concat(name, ',') from (select name from calendars order by name)")),
            QStringLiteral("Calendar,Home,Travel – Reisen,US Holidays,Work"));
    }

    // A backup that comes with a killed write's notes it did not get from this program (a lock or
    // a list of renames naming its stored files and property lists, second names of its own or
    // the user's files, links, odd bytes): the import brings every message, and no file of the
    // backup or of the user changes.
    void plantedNotesLeaveTheBackupWhole_data()
    {
        // One row per planted-note case the fixture knows, named after the case.
        QTest::addColumn<QString>("plantCase");
        for (const QString& plantCase : backupfixture::plantedNoteCases())
            QTest::newRow(qPrintable(plantCase)) << plantCase;
    }
    void plantedNotesLeaveTheBackupWhole()
    {
        QFETCH(QString, plantCase);
        QString error;
        const QString dir = fresh(QStringLiteral("backup"));
        // An unencrypted backup, so the fixture can plant its files straight into the backup
        // folder.
        generateBackup(m_source, dir, false, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // A file outside the backup stands for the user's data. The 19 bytes written are the
        // length of "the user's own file".
        const QString outside = fresh(QStringLiteral("outside"));
        QFile user(outside);
        QVERIFY(user.open(QIODevice::WriteOnly) && user.write("the user's own file") == 19);
        user.close();
        // plantNotes returns the names of the files it added. Those files are left out of both
        // snapshots, so the comparison covers only the backup's own files.
        const QStringList planted = backupfixture::plantNotes(plantCase, dir, outside, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // Takes the map by value and returns a filtered copy, so the same lambda serves the
        // snapshot before and after the import.
        const auto unplanted = [&planted](QMap<QString, QByteArray> files) {
            for (const QString& name : planted)
                files.remove(name);
            return files;
        };
        // The snapshot is taken before the backup is even opened, so opening and importing are
        // both covered.
        const auto before = unplanted(backupfixture::filesBelow(dir));

        auto backup = openBackup(dir, false);
        QVERIFY(backup);
        const QString folder = importedInto(backup.get());
        QVERIFY(!folder.isEmpty());
        // Every message row that is not item_type 4 must arrive despite the planted notes.
        QCOMPARE(sqlite(messageDb(folder), QStringLiteral("select count(*) from message")),
                 sqlite(m_source + QStringLiteral("/HomeDomain/Library/SMS/sms.db"),
                        QStringLiteral("select count(*) from message where item_type <> 4")));
        // Every original file of the backup must be byte-for-byte as it was before opening.
        QCOMPARE(unplanted(backupfixture::filesBelow(dir)), before);
        // The outside file must keep its exact contents after the import.
        QCOMPARE(backupfixture::readFile(outside), QByteArray("the user's own file"));
    }

    // The generator's own sample source, as the run command's first backup holds it.
    void sampleSourceImportsWhole()
    {
        const QString source = fresh(QStringLiteral("sample"));
        // A source built by the generator's own sample maker rather than makeSource.
        const QString error = backupfixture::makeSampleSource(source);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        auto backup = backupOf(source, false);
        QVERIFY(backup);
        const QString folder = importedInto(backup.get());
        QVERIFY(!folder.isEmpty());
        // The sample's exact counts are not pinned here. The test only asks that messages and
        // contacts arrive and that calls match the source.
        QVERIFY(sqlite(messageDb(folder), messageCountSql()).toInt() > 0);
        QVERIFY(contactsIn(folder).toInt() > 0);
        QCOMPARE(callsIn(folder), sourceCalls(source));
    }

    void progressOfTheSteps()
    {
        auto backup = backupOf(m_source, false);
        QVERIFY(backup);
        RecordingProgressForm dialog;
        // The worker is built before the cache step so that cacheMessagesFor can pass it the
        // worker's cacheDir().
        ImportItunesBackupThread worker(backup.get(), QDir(fresh(QStringLiteral("db"))), &dialog);
        QVERIFY(cacheMessagesFor(backup.get(), worker));
        QVERIFY(run(dialog, worker));
        QStringList titles;
        QStringList lastTexts;
        QStringList bookmarkTexts;
        // Reports fall into three kinds. Step titles carry a status and percent -1, contact
        // reports carry "Contacts: n/total", and bookmark reports carry their text plus percent.
        for (const Report& r : dialog.progress()) {
            if (!r.status.isEmpty()) {
                QCOMPARE(r.percent, -1);
                titles << r.status;
            } else if (r.text.startsWith(QLatin1String("Contacts: "))) {
                lastTexts << r.text;
            } else if (r.text.startsWith(QLatin1String("Bookmarks: "))) {
                bookmarkTexts << QStringLiteral("%1 %2").arg(r.text).arg(r.percent);
            }
        }
        // The step titles must appear in this order, one per step: loading, then messages,
        // contacts, calendars, call history, notes and bookmarks.
        QCOMPARE(titles, QStringList({QStringLiteral("Loading iTunes Backup..."),
                                      QStringLiteral("Importing Messages now.Please wait..."),
                                      QStringLiteral("Importing Contacts now.Please wait..."),
                                      QStringLiteral("Importing Calendars now.Please wait..."),
                                      QStringLiteral("Importing Call history now.Please wait..."),
                                      QStringLiteral("Importing Notes now.Please wait..."),
                                      QStringLiteral("Importing Bookmarks now.Please wait...")}));
        // Every contact of the source's three gets its own report, in order.
        QCOMPARE(lastTexts, QStringList({QStringLiteral("Contacts: 1/3"), QStringLiteral("Contacts: 2/3"),
                                         QStringLiteral("Contacts: 3/3")}));
        // One report per top-level record, counting the bookmarks it brings: the top-level bookmark
        // itself, then the 5 below a folder, then 1.
        QCOMPARE(bookmarkTexts, QStringList({QStringLiteral("Bookmarks: 1/7 14"), QStringLiteral("Bookmarks: 6/7 85"),
                                             QStringLiteral("Bookmarks: 7/7 100")}));
    }

    // Bookmarks kept at the top level, as many a phone has them: each one counts.
    void topLevelBookmarksShowProgress()
    {
        const QString source = fresh(QStringLiteral("top-level"));
        // The same flag as in backupWithoutMessages gives a source without a message folder, so no
        // cache step runs before the import below.
        const QString error = makeSource(source, false);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        const QString bookmarks = source + QStringLiteral("/HomeDomain/Library/Safari/Bookmarks.db");
        QProcess shell;
        // Through the sqlite3 shell, this keeps only the row with id 0 and adds three bookmarks
        // whose parent is 0, at order 0, 1 and 2.
        shell.start(
            QStringLiteral("sqlite3"),
            {bookmarks, QStringLiteral("delete from bookmarks where id <> 0;"
                                       " insert into bookmarks (parent, type, title, url, order_index, external_uuid)"
                                       " values (0, 0, 'Apple', 'https://www.apple.com/', 0,"
                                       " '6C4A3A0E-1F3B-4E55-9C0D-1E0B8F5A2D11'),"
                                       " (0, 0, 'BBC News', 'https://www.bbc.co.uk/news', 1,"
                                       " '0F8E2B1C-7A44-4F0B-A3D6-5C2E9B7D4E22'),"
                                       " (0, 0, 'Wikipedia', 'https://en.m.wikipedia.org/', 2,"
                                       " 'B2D7C9E4-3A15-4C6F-8E01-7F3A6D2C5B33');")});
        // Waits up to 60 seconds. The exit code check fails the test when sqlite3 is missing or
        // the SQL errors.
        QVERIFY(shell.waitForFinished(60000));
        QCOMPARE(shell.exitCode(), 0);
        auto backup = backupOf(source, false);
        QVERIFY(backup);
        RecordingProgressForm dialog;
        const QString folder = fresh(QStringLiteral("db"));
        ImportItunesBackupThread worker(backup.get(), QDir(folder), &dialog);
        QVERIFY(run(dialog, worker));
        QStringList bookmarkTexts;
        for (const Report& r : dialog.progress()) {
            if (r.text.startsWith(QLatin1String("Bookmarks: ")))
                bookmarkTexts << QStringLiteral("%1 %2").arg(r.text).arg(r.percent);
        }
        // With three top-level bookmarks there is one report each: 100/3 truncates to 33, 200/3 to
        // 66, and the last to 100.
        QCOMPARE(bookmarkTexts, QStringList({QStringLiteral("Bookmarks: 1/3 33"), QStringLiteral("Bookmarks: 2/3 66"),
                                             QStringLiteral("Bookmarks: 3/3 100")}));
        // All three bookmarks reach the store, not only their progress reports.
        QCOMPARE(sqlite(folder + QStringLiteral("/bookmarks.db"),
                        QStringLiteral("select count(*) from bookmarks where type=0")),
                 QStringLiteral("3"));
    }

    void backupWithoutMessages()
    {
        // A fixed name, not fresh(), since only this test uses it.
        const QString source = m_tmp.filePath(QStringLiteral("no-messages"));
        const QString error = makeSource(source, false);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        auto backup = backupOf(source, false);
        QVERIFY(backup);
        // The generated backup has no message folder, so the import runs without the cache step
        // (cache=false).
        QVERIFY(!ITunesCacheSMSThread::messageFolder(*backup));
        const QString folder = fresh(QStringLiteral("db"));
        const QList<Report> finals = import(backup.get(), folder, false);
        QCOMPARE(finals.size(), 1);
        QVERIFY2(finals.first().kind == Report::Succeed, qPrintable(finals.first().text));
        QCOMPARE(contactsIn(folder), QStringLiteral("3"));
        // With no messages in the backup, no message database is created in the folder.
        QVERIFY(!QFileInfo::exists(messageDb(folder)));
    }

    // Backups of iOS 8 and later hold their calls only in the store; older ones only in the database.
    void callsOfEitherLayout_data()
    {
        QTest::addColumn<QString>("version");
        // The version string goes to makeSource. A version starting with '8' gives a backup with a
        // call history store, as checked below.
        QTest::newRow("store only") << QStringLiteral("8.1");
        QTest::newRow("database only") << QStringLiteral("7.1");
    }

    void callsOfEitherLayout()
    {
        QFETCH(QString, version);
        const QString source = fresh(QStringLiteral("calls-source"));
        const QString error = makeSource(source, false, version);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        auto backup = backupOf(source, false);
        QVERIFY(backup);
        // Asserts which layout the backup really has before comparing counts, so each row tests
        // the intended reader.
        QCOMPARE(backup->callHistoryStoreData != nullptr, version.startsWith(QLatin1Char('8')));
        const QString folder = fresh(QStringLiteral("db"));
        const QList<Report> finals = import(backup.get(), folder, false);
        QCOMPARE(finals.size(), 1);
        QVERIFY2(finals.first().kind == Report::Succeed, qPrintable(finals.first().text));
        QVERIFY(sourceCalls(source).toInt() > 0);
        QCOMPARE(callsIn(folder), sourceCalls(source));
    }

    // An iOS 7 call database whose flags carry more than the direction: every call is stored with
    // the direction of bit 0 (answered telling calls in from missed ones). Calls an earlier import
    // stored without direction take it when the backup is imported again, with no second row.
    void callDirectionsOnReimport()
    {
        const QString source = fresh(QStringLiteral("ios7-calls"));
        const QString error = makeSource(source, false, QStringLiteral("7.1.2"));
        QVERIFY2(error.isEmpty(), qPrintable(error));
        const QString callDb = source + QStringLiteral("/WirelessDomain/Library/CallHistory/call_history.db");
        // The expected type of each call, in date and address order: 5 when bit 0 of flags is set,
        // else 4 when answered, else 8. For example, flags 9 gives 5, and flags 0 with answered
        // set gives 4.
        const QString phoneTypes = sqlite(callDb, QStringLiteral("select date, address, case when flags & 1 then 5 "
                                                                 "when answered then 4 else 8 end from call order "
                                                                 "by date, address"));
        // The import stores the type in its own flags column, so this query lines up row for row
        // with the one above.
        const QString storedTypes = QStringLiteral("select date, address, flags from call order by date, address");
        auto backup = backupOf(source, false);
        QVERIFY(backup);
        const QString folder = fresh(QStringLiteral("db"));
        // First import into a fresh folder, without cache, since only calls are checked.
        QList<Report> finals = import(backup.get(), folder, false);
        QCOMPARE(finals.size(), 1);
        QVERIFY2(finals.first().kind == Report::Succeed, qPrintable(finals.first().text));
        const QString calls = folder + QStringLiteral("/calls.db");
        QCOMPARE(sqlite(calls, storedTypes), phoneTypes);

        // As an earlier import left them: the calls whose flags were neither 0 nor 9 as type 0, under
        // the identity hash of that type.
        QProcess python;
        // Merged channels put any traceback into the same output, so a failed script cannot be
        // mistaken for the expected count.
        python.setProcessChannelMode(QProcess::MergedChannels);
        // The script's arguments are the source dir (whose tools/sampledata gives identity_hash),
        // the phone's call db and the imported calls.db. For every phone call whose flags are not
        // 0 or 9, it sets stored flags to 0 and recomputes hash for type 0.
        python.start(testenv::python(),
                     {QStringLiteral("-c"),
                      QStringLiteral("import sqlite3, sys\n"
                                     "sys.path.insert(0, sys.argv[1] + '/tools/sampledata')\n"
                                     "from calldb import identity_hash\n"
                                     "phone = sqlite3.connect(sys.argv[2])\n"
                                     "odd = phone.execute('select date, address from call where flags not in (0, 9)')"
                                     ".fetchall()\n"
                                     "store = sqlite3.connect(sys.argv[3])\n"
                                     "for date, address in odd:\n"
                                     "    store.execute('update call set flags = 0, hash = ? where date = ? and "
                                     "address = ?', (identity_hash(date, address, 0), date, address))\n"
                                     "store.commit()\n"
                                     "print(len(odd))\n"),
                      testenv::sourceDir(), callDb, calls});
        QVERIFY(python.waitForFinished(60000) && python.exitCode() == 0);
        // The script prints how many calls it rewrote, and the source holds 8 such calls.
        QCOMPARE(QString::fromUtf8(python.readAll()).trimmed(), QStringLiteral("8"));
        // Confirms the rewrite changed the stored types, so the reimport below has something to
        // restore.
        QVERIFY(sqlite(calls, storedTypes) != phoneTypes);

        // The second import must give those calls their types back. The call count must stay equal
        // to the source's, so no second row is added.
        finals = import(backup.get(), folder, false);
        QCOMPARE(finals.size(), 1);
        QVERIFY2(finals.first().kind == Report::Succeed, qPrintable(finals.first().text));
        QCOMPARE(callsIn(folder), sourceCalls(source));
        QCOMPARE(sqlite(calls, storedTypes), phoneTypes);
    }

    void cancelInsideContactsKeepsMessages()
    {
        auto backup = backupOf(m_source, false);
        QVERIFY(backup);
        const QString folder = fresh(QStringLiteral("db"));
        RecordingProgressForm dialog;
        // The hook is installed before the run starts; it fires when the contacts step reaches
        // item 2.
        cancelAt(&dialog, ImportItunesBackupThread::Contacts, 2);
        ImportItunesBackupThread worker(backup.get(), QDir(folder), &dialog);
        QVERIFY(cacheMessagesFor(backup.get(), worker));
        // A cancelled run returns false and leaves no final report, unlike a failure, which
        // reports an Exception.
        QVERIFY(!run(dialog, worker));
        QVERIFY(dialog.finals().isEmpty());
        // Messages were imported in an earlier step and stay. Contacts were cut mid-step and none
        // are stored.
        QVERIFY(sqlite(messageDb(folder), messageCountSql()).toInt() > 0);
        QCOMPARE(contactsIn(folder), QStringLiteral("0"));
        QVERIFY(!QFileInfo::exists(backupCacheRootDir().absoluteFilePath(backup->cacheKey())));
        // Both the backup's cache copy and the worker's cache folder are removed even on cancel.
        QVERIFY(!QFileInfo::exists(worker.cacheDir().absolutePath()));
    }

    void garbageAddressBook()
    {
        const QString source = m_tmp.filePath(QStringLiteral("garbage"));
        QString error = makeSource(source);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // Overwrites the source's address book with 4096 bytes of 'x', so SQLite will not open it
        // as a database.
        writeTree(source + QStringLiteral("/HomeDomain"),
                  {{QStringLiteral("Library/AddressBook/AddressBook.sqlitedb"), QByteArray(4096, 'x')}});
        auto backup = backupOf(source, false);
        QVERIFY(backup);
        const QString folder = fresh(QStringLiteral("db"));
        const QList<Report> finals = import(backup.get(), folder);
        QCOMPARE(finals.size(), 1);
        // A failing reader ends the run with one Exception report rather than Succeed.
        QCOMPARE(finals.first().kind, Report::Exception);
        // The kind and the file's place in the backup, not the cache copy that is gone by now.
        QCOMPARE(finals.first().text,
                 QStringLiteral("Cannot import the contacts of the backup: file is not a database: "
                                "HomeDomain/Library/AddressBook/AddressBook.sqlitedb"));
        // Messages come before contacts, so they stay imported. No contacts.db is left in the
        // folder.
        QVERIFY(sqlite(messageDb(folder), messageCountSql()).toInt() > 0);
        QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/contacts.db")));
        QVERIFY(!QFileInfo::exists(backupCacheRootDir().absoluteFilePath(backup->cacheKey())));
        QCOMPARE(cacheRootEntries(), QStringList());
    }

    // Rows committed only to a database's write-ahead log come in with it: the calls of the store
    // and the messages of sms.db, as the sqlite3 shell reads the backup's own files.
    void writeAheadLogRowsImported()
    {
        const QString source = m_tmp.filePath(QStringLiteral("wal-source"));
        // This makeSource call, per the test's comment, gives a source whose store and sms.db have
        // rows committed only to their write-ahead logs.
        const QString error = makeSource(source, true, QStringLiteral("8.1"), true);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        auto backup = backupOf(source, false);
        QVERIFY(backup);
        const QString folder = importedInto(backup.get());
        QVERIFY(!folder.isEmpty());

        // The oracle: each stored file beside its stored log, under the names SQLite pairs.
        const QString oracle = fresh(QStringLiteral("oracle"));
        QVERIFY(QDir().mkpath(oracle));
        // Copies the stored file, found by its record's fileId, and its log, whose id mbdbFileId
        // builds from the same domain and path plus "-wal". They go into the oracle as NAME and
        // NAME-wal, the names SQLite opens together. Both copies must succeed.
        const auto pair = [&](const _ManifestNode* node, const QString& name) {
            const QString domain = node->record.domain.toString();
            const QString path = node->record.path.toString();
            return QFile::copy(backup->dir.filePath(node->record.fileId()), oracle + QLatin1Char('/') + name) &&
                   QFile::copy(backup->dir.filePath(mbdbFileId(domain, path + QStringLiteral("-wal"))),
                               oracle + QLatin1Char('/') + name + QStringLiteral("-wal"));
        };
        QVERIFY(pair(backup->callHistoryStoreData, QStringLiteral("calls")));
        QVERIFY(pair(backup->smsDb, QStringLiteral("sms")));
        // In LIKE, '_' matches one character, so this counts the calls to the ten numbers ending
        // 0900 to 0909. The oracle holds three.
        const QString inLog = QStringLiteral("select count(*) from ZCALLRECORD where ZADDRESS like '+1201555090_'");
        QCOMPARE(sqlite(oracle + QStringLiteral("/calls"), inLog), QStringLiteral("3"));
        // The oracle reads the backup's own files with their logs, so the imported count must
        // equal it, log-only rows included.
        QCOMPARE(callsIn(folder),
                 sqlite(oracle + QStringLiteral("/calls"), QStringLiteral("select count(*) from ZCALLRECORD")));
        QCOMPARE(sqlite(folder + QStringLiteral("/calls.db"),
                        QStringLiteral("select count(*) from call where address like '+1201555090_'")),
                 QStringLiteral("3"));
        const QString logTexts = QStringLiteral("select count(*) from message where text like 'Only in the log%'");
        QCOMPARE(sqlite(oracle + QStringLiteral("/sms"), logTexts), QStringLiteral("3"));
        QCOMPARE(sqlite(messageDb(folder), logTexts), QStringLiteral("3"));
        // As everywhere, item_type 4 rows are left out of the source count because the reader does
        // not give them.
        QCOMPARE(sqlite(messageDb(folder), QStringLiteral("select count(*) from message")),
                 sqlite(oracle + QStringLiteral("/sms"),
                        QStringLiteral("select count(*) from message where item_type <> 4")));
    }

    // The error of a damaged call database names the kind and the file as the backup lists it.
    void garbageCallHistoryNamed()
    {
        const QString source = fresh(QStringLiteral("bad-calls"));
        // 7.1.2 gives the database-only layout, so the garbage file below is the one the reader
        // opens.
        const QString made = makeSource(source, false, QStringLiteral("7.1.2"));
        QVERIFY2(made.isEmpty(), qPrintable(made));
        writeTree(source + QStringLiteral("/WirelessDomain"),
                  {{QStringLiteral("Library/CallHistory/call_history.db"), QByteArray(4096, 'x')}});
        auto backup = backupOf(source, false);
        QVERIFY(backup);
        // No cache step is needed, since the failure is in the call step.
        const QList<Report> finals = import(backup.get(), fresh(QStringLiteral("db")), false);
        QCOMPARE(finals.size(), 1);
        QCOMPARE(finals.first().kind, Report::Exception);
        // The message carries the backup-relative path, not a path under the cache root.
        QCOMPARE(finals.first().text, QStringLiteral("Cannot import the call history of the backup: file is not a "
                                                     "database: WirelessDomain/Library/CallHistory/call_history.db"));
    }

    // A cancel in the last step keeps every kind before it and no bookmark of this run.
    void cancelInsideBookmarksKeepsEarlierKinds()
    {
        auto backup = backupOf(m_source, false);
        QVERIFY(backup);
        const QString folder = fresh(QStringLiteral("db"));
        RecordingProgressForm dialog;
        // Cancels when the bookmarks step reaches item 6, as the hook numbers items.
        cancelAt(&dialog, ImportItunesBackupThread::Bookmarks, 6);
        ImportItunesBackupThread worker(backup.get(), QDir(folder), &dialog);
        QVERIFY(cacheMessagesFor(backup.get(), worker));
        QVERIFY(!run(dialog, worker));
        QVERIFY(dialog.finals().isEmpty());
        const QStringList source = pimRowsOfSource(m_source);
        // Calendars and notes are complete. Bookmarks are 0 because nothing from the cancelled
        // step stays.
        QCOMPARE(pimRowsIn(folder), QStringList({source.at(0), source.at(1), QStringLiteral("0")}));
        // Calls, imported before bookmarks, are kept in full.
        QCOMPARE(callsIn(folder), sourceCalls(m_source));
        QVERIFY(!QFileInfo::exists(backupCacheRootDir().absoluteFilePath(backup->cacheKey())));
        QVERIFY(!QFileInfo::exists(worker.cacheDir().absolutePath()));
    }

    // A garbage or tableless database of a later kind: the error box with the reader's text, the
    // kinds before it kept, no row of that kind.
    void badLaterKind_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("error");
        // 0 is calendars, 1 notes and 2 bookmarks, the order pimRowsIn gives.
        QTest::addColumn<int>("kind");      // index into pimRowsIn
        QTest::addColumn<QString>("named"); // how the error box begins
        const QByteArray garbage(4096, 'x');
        QTest::newRow("garbage calendar database")
            << QStringLiteral("Library/Calendar/Calendar.sqlitedb") << garbage
            << QStringLiteral("file is not a database: HomeDomain/Library/Calendar/Calendar.sqlitedb") << 0
            << QStringLiteral("Cannot import the calendars of the backup: ");
        QTest::newRow("garbage notes database")
            << QStringLiteral("Library/Notes/Notes.SQLITE") << garbage
            << QStringLiteral("file is not a database: HomeDomain/Library/Notes/Notes.SQLITE") << 1
            << QStringLiteral("Cannot import the notes of the backup: ");
        // An empty content column marks the case where the file is replaced by a real database
        // holding only an unrelated table, so the reader fails with "no such table".
        QTest::newRow("bookmarks without their table")
            << QStringLiteral("Library/Safari/Bookmarks.db") << QByteArray() << QStringLiteral("no such table") << 2
            << QStringLiteral("Cannot import the bookmarks (HomeDomain/Library/Safari/Bookmarks.db) of the backup: ");
    }

    void badLaterKind()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, content);
        QFETCH(QString, error);
        QFETCH(int, kind);
        QFETCH(QString, named);
        const QString source = fresh(QStringLiteral("bad-source"));
        const QString made = makeSource(source, false);
        QVERIFY2(made.isEmpty(), qPrintable(made));
        const QString file = source + QStringLiteral("/HomeDomain/") + path;
        // Removing the file first lets the sqlite3 shell create a new database instead of adding
        // to the old one.
        if (content.isEmpty()) {
            QVERIFY(QFile::remove(file));
            QCOMPARE(QProcess::execute(QStringLiteral("sqlite3"), {file, QStringLiteral("create table other (x);")}),
                     0);
        } else {
            writeTree(source + QStringLiteral("/HomeDomain"), {{path, content}});
        }
        auto backup = backupOf(source, false);
        QVERIFY(backup);
        const QString folder = fresh(QStringLiteral("db"));
        const QList<Report> finals = import(backup.get(), folder, false);
        QCOMPARE(finals.size(), 1);
        QCOMPARE(finals.first().kind, Report::Exception);
        // The error must begin with the step's own prefix and contain the reader's text.
        QVERIFY2(finals.first().text.startsWith(named) && finals.first().text.contains(error),
                 qPrintable(finals.first().text));
        // The error must not expose the path of the cache copy.
        QVERIFY2(!finals.first().text.contains(backupCacheRootDir().absolutePath()), qPrintable(finals.first().text));
        QCOMPARE(contactsIn(folder), QStringLiteral("3"));
        const QStringList rows = pimRowsIn(folder);
        // The failed kind may show as an empty table or as a store the sqlite helper cannot read
        // (text starting "error:"), but it holds no rows.
        QVERIFY2(rows.at(kind) == QLatin1String("0") || rows.at(kind).startsWith(QLatin1String("error:")),
                 qPrintable(rows.at(kind)));
        // Every kind before the failed one equals the source's counts.
        for (int earlier = 0; earlier < kind; ++earlier)
            QCOMPARE(rows.at(earlier), pimRowsOfSource(source).at(earlier));
        QVERIFY(!QFileInfo::exists(backupCacheRootDir().absoluteFilePath(backup->cacheKey())));
        QCOMPARE(cacheRootEntries(), QStringList());
    }

    // The senders whose numbers the address book writes nationally are named in the local
    // database: numbers read in the country the handles record, else in that of the phone's own
    // number (Info.plist); a number in no book stays unnamed. A later import names what an
    // earlier one left unnamed.
    void nationalNumbersNamed_data()
    {
        QTest::addColumn<QString>("country");
        QTest::addColumn<QString>("handleCountry");
        QTest::addColumn<QString>("phoneNumber"); // in Info.plist; null: none
        QTest::addColumn<QString>("handles");     // id|name of each handle, by id
        // The expected handle list for the Madagascar rows: each id with its name. The last number
        // has no entry in any book and stays unnamed.
        const QString mg = QStringLiteral("+261321123456|Voahangy Randrianarisoa\n+261331234567|Fara Andrianina\n"
                                          "+261340433511|Hery Rakotomalala\n+261342012345|Naina Rasoanaivo\n"
                                          "+261349876543|");
        // The handles record "mg" and no phone number is given, so numbers are read as Madagascan.
        QTest::newRow("Madagascar, recorded by the handles") << "mg"
                                                             << "mg" << QString() << mg;
        QTest::newRow("United Kingdom, recorded by the handles")
            << "gb"
            << "gb" << QString()
            << "+441134960000|\n+442079460958|Amelia Clarke\n+447400123456|Oliver Hughes\n"
               "+447723456789|Isla Morgan\n+447911123456|Harry Patel";
        // The handles record no country; the phone's own number, "+261 …", supplies it, giving the
        // same names as the first row.
        QTest::newRow("no country recorded, the phone's own number's") << "mg"
                                                                       << ""
                                                                       << "+261 34 11 222 33" << mg;
        // No country anywhere, so only the one handle whose book entry is already international is
        // named.
        QTest::newRow("no country recorded, no phone number")
            << "mg"
            << "" << QString()
            << "+261321123456|\n+261331234567|\n+261340433511|\n+261342012345|Naina Rasoanaivo\n+261349876543|";
        // A national phone number gives no country either, so the result matches the previous row.
        QTest::newRow("no country recorded, a national phone number")
            << "mg"
            << ""
            << "034 11 222 33"
            << "+261321123456|\n+261331234567|\n+261340433511|\n+261342012345|Naina Rasoanaivo\n+261349876543|";
    }
    void nationalNumbersNamed()
    {
        QFETCH(QString, country);
        QFETCH(QString, handleCountry);
        QFETCH(QString, phoneNumber);
        QFETCH(QString, handles);
        const QString source = fresh(QStringLiteral("national"));
        const QString made = makeNationalSource(source, country, handleCountry);
        QVERIFY2(made.isEmpty(), qPrintable(made));
        QString error;
        const QString dir = fresh(QStringLiteral("backup"));
        QStringList options{QStringLiteral("--name"), QStringLiteral("Hery's iPhone")};
        // A null phoneNumber means the option is left out, so Info.plist holds no number.
        if (!phoneNumber.isNull())
            options << QStringLiteral("--phone-number") << phoneNumber;
        generateBackup(source, dir, false, &error, options);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        auto backup = openBackup(dir, false);
        QVERIFY(backup);
        // The backup reads back exactly the number given, or an empty string when none was.
        QCOMPARE(backup->phoneNumber(), phoneNumber.isNull() ? QString() : phoneNumber);

        const QString folder = importedInto(backup.get());
        QVERIFY(!folder.isEmpty());
        // One "id|name" line per handle in id order. ifnull makes a missing name show as an empty
        // field, matching the expected lists.
        const QString named = QStringLiteral("select id || '|' || ifnull(_ct_name, '') from handle order by id");
        QCOMPARE(sqlite(messageDb(folder), named), handles);
        // The national source holds 10 messages in every row.
        QCOMPARE(sqlite(messageDb(folder), messageCountSql()), QStringLiteral("10"));

        // As an import without the phone's country left them; the next import names them again.
        QCOMPARE(QProcess::execute(QStringLiteral("sqlite3"),
                                   {messageDb(folder), QStringLiteral("update handle set _ct_name=''")}),
                 0);
        // The reimport must name them again without adding messages.
        const QList<Report> finals = import(backup.get(), folder);
        QCOMPARE(finals.size(), 1);
        QCOMPARE(finals.first().kind, Report::Succeed);
        QCOMPARE(sqlite(messageDb(folder), named), handles);
        QCOMPARE(sqlite(messageDb(folder), messageCountSql()), QStringLiteral("10"));
    }

    void extractEntryConfinesNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("tree");
        // For refused names, only the pre-made "inner/" exists afterwards.
        const QStringList none{QStringLiteral("inner/")};
        // Each tree entry is a path under the target, with "%1" standing for the notes file name
        // until the test replaces it.
        QTest::newRow("plain name") << QStringLiteral("sub") << QStringList{"inner/", "inner/sub/", "inner/sub/%1"};
        QTest::newRow("dot dot refused") << QStringLiteral("..") << none;
        QTest::newRow("dot refused") << QStringLiteral(".") << none;
        // The ':' is dropped, so "a:b" is extracted as folder "ab".
        QTest::newRow("forbidden characters cleaned")
            << QStringLiteral("a:b") << QStringList{"inner/", "inner/ab/", "inner/ab/%1"};
    }

    // A folder node named from outside data, holding the backup's notes file.
    void extractEntryConfinesNames()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, tree);
        auto backup = backupOf(m_source, false);
        QVERIFY(backup);
        QVERIFY(backup->notesDb);
        // Adds a folder node named NAME under the root, with no record node of its own, and sets
        // its record path under Library.
        _ManifestNode* folderNode = addNode(&backup->root, name, nullptr);
        folderNode->record.path.setBytes(QByteArray("Library/") + name.toUtf8());
        const QString fileName = backup->notesDb->record.path.toString().section(QLatin1Char('/'), -1);
        // The child node borrows the notes database's record, so extraction has a real stored file
        // to copy.
        addNode(folderNode, fileName, backup->notesDb);
        tree.replaceInStrings(QStringLiteral("%1"), fileName);
        const QString target = fresh(QStringLiteral("extract"));
        // Extraction goes into "inner", so a name that climbs out would show up as an extra entry
        // beside it in the listed tree.
        QVERIFY(QDir().mkpath(target + QStringLiteral("/inner")));
        RecordingProgressForm dialog;
        ImportItunesBackupThread worker(backup.get(), QDir(fresh(QStringLiteral("db"))), &dialog);
        // Called directly, without run(), to test only the confinement of the names it writes.
        worker.extractEntry(QDir(target + QStringLiteral("/inner")), folderNode);
        // The listing covers all of TARGET, so anything written above "inner" would appear here
        // and fail the comparison.
        QCOMPARE(listTree(target), tree);
    }
};

// Builds the test executable's main(), which runs every private slot above in order, with the init
// and cleanup slots around them.
QTEST_MAIN(TestImportItunesBackupThread)
#include "test_import_itunes_backup_thread.moc"
