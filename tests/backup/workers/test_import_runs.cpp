// Imports of one backup that meet: a copy removed from outside before its step reads it, and two
// imports of one backup running at the same time, as two copies of the program run them.
#include "BackupManifest.h"
#include "DataFolders.h"
#include "ITunesCacheSMSThread.h"
#include "ImportFixture.h"
#include "ImportItunesBackupThread.h"
#include "WorkerTestSupport.h"

#include <QFile>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>

using namespace importfixture;
using namespace workertest;

namespace {

// The backup's file of a well-known slot, by the slot's name.
const _ManifestNode* slotNamed(const BackupManifest& backup, const QString& slot)
{
    const QList<QPair<QString, const _ManifestNode*>> wellKnown{
        {QStringLiteral("smsDb"), backup.smsDb},
        {QStringLiteral("addressBookDb"), backup.addressBookDb},
        {QStringLiteral("addressBookImagesDb"), backup.addressBookImagesDb},
        {QStringLiteral("calendarDb"), backup.calendarDb},
        {QStringLiteral("callHistoryDb"), backup.callHistoryDb},
        {QStringLiteral("notesDb"), backup.notesDb},
        {QStringLiteral("bookmarksDb"), backup.bookmarksDb}};
    for (const auto& entry : wellKnown) {
        if (entry.first == slot)
            return entry.second;
    }
    return nullptr;
}

// The index in cliCounts of what each step imports (none for the copy step).
int countOf(ImportItunesBackupThread::Step step)
{
    switch (step) {
    case ImportItunesBackupThread::Messages: return 0;
    case ImportItunesBackupThread::Contacts: return 1;
    case ImportItunesBackupThread::Calendars: return 2;
    case ImportItunesBackupThread::Notes: return 3;
    case ImportItunesBackupThread::Bookmarks: return 4;
    case ImportItunesBackupThread::Calls: return 5;
    case ImportItunesBackupThread::Files: break;
    }
    return -1;
}

} // namespace

class TestImportRuns : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_tmp;
    QString m_source;
    int m_serial = 0;

    QString fresh(const QString& what) { return m_tmp.filePath(QStringLiteral("%1-%2").arg(what).arg(++m_serial)); }

    // One plain backup of the source, generated once; each call opens it afresh, as a program does.
    QString m_plainDir;
    std::unique_ptr<BackupManifest> plainBackup()
    {
        if (m_plainDir.isEmpty()) {
            QString error;
            const QString dir = fresh(QStringLiteral("backup"));
            generateBackup(m_source, dir, false, &error);
            if (!error.isEmpty()) {
                qWarning("%s", qPrintable(error));
                return nullptr;
            }
            m_plainDir = dir;
        }
        return openBackup(m_plainDir, false);
    }

    // The message cache step as the window runs it, into the import's own folder.
    static bool cacheMessagesFor(BackupManifest* backup, const ImportItunesBackupThread& import)
    {
        RecordingProgressForm dialog;
        ITunesCacheSMSThread worker(backup, import.cacheDir(), &dialog);
        return run(dialog, worker);
    }

    // What the import workers left in the backup cache root: nothing once they are gone.
    static QStringList cacheRootEntries()
    {
        return backupCacheRootDir().entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    // The import of BACKUP alone, with its cache step, into a new folder, which it gives; empty
    // when it did not succeed.
    QString importedInto(BackupManifest* backup)
    {
        const QString folder = fresh(QStringLiteral("db"));
        RecordingProgressForm dialog;
        ImportItunesBackupThread worker(backup, QDir(folder), &dialog);
        if (!cacheMessagesFor(backup, worker) || !run(dialog, worker))
            return QString();
        return folder;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        installEnglish();
        m_source = m_tmp.filePath(QStringLiteral("source"));
        const QString error = makeSource(m_source);
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }

    void cleanup() { ImportItunesBackupThread::beforeItem = nullptr; }

    // A copy removed from outside before its step reads it (the data folder deleted, the cache
    // cleared): the error names the kind and the backup's file, the kinds before it stay, none of
    // that kind is stored, and nothing is left in the cache.
    void missingCopyEndsTheImport_data()
    {
        QTest::addColumn<int>("step");
        QTest::addColumn<QString>("slot");  // the copy removed
        QTest::addColumn<bool>("wholeFolder"); // the run's whole cache folder removed
        QTest::addColumn<QString>("kind");
        using T = ImportItunesBackupThread;
        QTest::newRow("messages") << int(T::Messages) << "smsDb" << false << "messages";
        QTest::newRow("contacts") << int(T::Contacts) << "addressBookDb" << false << "contacts";
        QTest::newRow("contact photos") << int(T::Contacts) << "addressBookImagesDb" << false << "contacts";
        QTest::newRow("calendars") << int(T::Calendars) << "calendarDb" << false << "calendars";
        QTest::newRow("call history") << int(T::Calls) << "callHistoryDb" << false << "call history";
        QTest::newRow("notes") << int(T::Notes) << "notesDb" << false << "notes";
        QTest::newRow("bookmarks") << int(T::Bookmarks) << "bookmarksDb" << false << "bookmarks";
        QTest::newRow("whole cache folder, before the contacts")
            << int(T::Contacts) << "addressBookDb" << true << "contacts";
    }

    void missingCopyEndsTheImport()
    {
        QFETCH(int, step);
        QFETCH(QString, slot);
        QFETCH(bool, wholeFolder);
        QFETCH(QString, kind);
        auto backup = plainBackup();
        QVERIFY(backup);
        const _ManifestNode* node = slotNamed(*backup, slot);
        QVERIFY(node);
        const QString folder = fresh(QStringLiteral("db"));
        RecordingProgressForm dialog;
        ImportItunesBackupThread worker(backup.get(), QDir(folder), &dialog);
        QVERIFY(cacheMessagesFor(backup.get(), worker));
        const QString cache = worker.cacheDir().absolutePath();
        const QString copy = wholeFolder          ? cache
                             : slot == "smsDb" ? messageDb(cache)
                                               : cache + QLatin1Char('/') + node->record.fileId();
        std::atomic<bool> removed{false};
        ImportItunesBackupThread::beforeItem = [&](ImportItunesBackupThread::Step at, qint64 item) {
            if (int(at) == step && item == 0)
                removed = QFileInfo(copy).isFile() ? QFile::remove(copy) : removeDirRecursive(copy);
        };
        QVERIFY(!run(dialog, worker));
        QVERIFY(removed);
        const QList<Report> finals = dialog.finals();
        QCOMPARE(finals.size(), 1);
        QCOMPARE(finals.first().kind, Report::Exception);
        QCOMPARE(finals.first().text,
                 QStringLiteral("Cannot import the %1 of the backup: the copy of %2/%3 was removed from the cache "
                                "folder during the import")
                     .arg(kind, node->record.domain.toString(), node->record.path.toString()));
        // In the order the steps run: the kinds before the failing one are whole, none after it.
        const auto counts = cliCounts(folder);
        bool reached = false;
        for (ImportItunesBackupThread::Step each : {ImportItunesBackupThread::Messages, ImportItunesBackupThread::Contacts,
                                                    ImportItunesBackupThread::Calendars, ImportItunesBackupThread::Calls,
                                                    ImportItunesBackupThread::Notes, ImportItunesBackupThread::Bookmarks}) {
            reached = reached || int(each) == step;
            if (reached)
                QCOMPARE(counts[countOf(each)], 0);
            else
                QVERIFY2(counts[countOf(each)] > 0, qPrintable(QString::number(each)));
        }
        QVERIFY(!QFileInfo::exists(cache));
    }

    // A message database that no cache step of this run copied was never there to be removed: the
    // import skips the messages without a word and brings every other kind whole.
    void messagesNotCachedAreSkipped()
    {
        auto backup = plainBackup();
        QVERIFY(backup);
        QVERIFY(backup->smsDb);
        const QString whole = importedInto(backup.get());
        QVERIFY(!whole.isEmpty());
        const QString folder = fresh(QStringLiteral("db"));
        RecordingProgressForm dialog;
        ImportItunesBackupThread worker(backup.get(), QDir(folder), &dialog);
        QVERIFY(run(dialog, worker));
        const QList<Report> finals = dialog.finals();
        QCOMPARE(finals.size(), 1);
        QCOMPARE(finals.first().kind, Report::Succeed);
        auto expected = cliCounts(whole);
        QVERIFY(expected[countOf(ImportItunesBackupThread::Messages)] > 0);
        expected[countOf(ImportItunesBackupThread::Messages)] = 0;
        QCOMPARE(cliCounts(folder), expected);
        QVERIFY(!QFileInfo::exists(worker.cacheDir().absolutePath()));
    }

    // Two programs importing one backup at once, each into its own database: the one that runs
    // whole while the other waits at the start of a step takes nothing from it, and both end
    // whole, round after round.
    void twoImportsOfOneBackup_data()
    {
        QTest::addColumn<int>("heldAt"); // where the first waits for the second to end; -1: nowhere
        QTest::newRow("the first waits before its messages") << int(ImportItunesBackupThread::Messages);
        QTest::newRow("the first waits before its contacts") << int(ImportItunesBackupThread::Contacts);
        QTest::newRow("the first waits before its bookmarks") << int(ImportItunesBackupThread::Bookmarks);
        QTest::newRow("both run freely") << -1;
    }

    void twoImportsOfOneBackup()
    {
        QFETCH(int, heldAt);
        auto first = plainBackup();
        auto second = plainBackup();
        QVERIFY(first && second);
        QCOMPARE(first->cacheKey(), second->cacheKey());
        const QString alone = importedInto(first.get());
        QVERIFY(!alone.isEmpty());
        const auto whole = cliCounts(alone);
        for (int kind = 0; kind < 6; ++kind)
            QVERIFY2(whole[kind] > 0, qPrintable(QString::number(kind)));

        for (int round = 1; round <= 2; ++round) {
            const QString one = fresh(QStringLiteral("db"));
            const QString two = fresh(QStringLiteral("db"));
            RecordingProgressForm firstDialog;
            RecordingProgressForm secondDialog;
            ImportItunesBackupThread firstImport(first.get(), QDir(one), &firstDialog);
            ImportItunesBackupThread secondImport(second.get(), QDir(two), &secondDialog);
            QVERIFY(cacheMessagesFor(first.get(), firstImport));
            QSemaphore reached;
            QSemaphore go;
            ImportItunesBackupThread::beforeItem = [&](ImportItunesBackupThread::Step step, qint64 item) {
                if (QThread::currentThread() == &firstImport && int(step) == heldAt && item == 0) {
                    reached.release();
                    go.acquire();
                }
            };
            // Whatever fails, no worker is left waiting or running.
            auto stop = qScopeGuard([&] {
                go.release();
                firstImport.wait();
                secondImport.wait();
                ImportItunesBackupThread::beforeItem = nullptr;
            });
            firstImport.start();
            if (heldAt >= 0)
                QVERIFY(reached.tryAcquire(1, 120000));
            // The second program caches the messages and imports meanwhile.
            QVERIFY(cacheMessagesFor(second.get(), secondImport));
            secondImport.start();
            if (heldAt >= 0) {
                QVERIFY(secondImport.wait(240000));
                go.release();
            }
            QVERIFY(firstImport.wait(240000));
            QVERIFY(secondImport.wait(240000));
            QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
            for (RecordingProgressForm* dialog : {&firstDialog, &secondDialog}) {
                const QList<Report> finals = dialog->finals();
                QCOMPARE(finals.size(), 1);
                QVERIFY2(finals.first().kind == Report::Succeed, qPrintable(finals.first().text));
            }
            QCOMPARE(cliCounts(one), whole);
            QCOMPARE(cliCounts(two), whole);
            QVERIFY(!QFileInfo::exists(firstImport.cacheDir().absolutePath()));
            QVERIFY(!QFileInfo::exists(secondImport.cacheDir().absolutePath()));
        }
        QCOMPARE(cacheRootEntries(), QStringList());
    }

};

QTEST_MAIN(TestImportRuns)
#include "test_import_runs.moc"
