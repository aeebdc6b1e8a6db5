// ImportItunesBackupThread over generated backups: what each kind brings, a second run, a backup
// without messages, a cancel inside a step, a garbage database, and confined extraction.
#include "BackupFixture.h"
#include "BackupManifest.h"
#include "ITunesCacheSMSThread.h"
#include "ImportFixture.h"
#include "ImportItunesBackupThread.h"
#include "WorkerTestSupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace importfixture;
using namespace workertest;

namespace {

// Cancels the dialog, as its Cancel button would, when the run reaches one item of one step.
class CancelAt : public ImportItunesBackupThread
{
public:
    CancelAt(BackupManifest* backup, const QDir& folder, ProgressForm* dialog, Step step, qint64 item)
        : ImportItunesBackupThread(backup, folder, dialog), m_dialog(dialog), m_step(step), m_item(item)
    {
    }

protected:
    void beforeItem(Step step, qint64 item) override
    {
        if (step == m_step && item == m_item)
            cancelFrom(m_dialog);
    }

private:
    ProgressForm* m_dialog;
    Step m_step;
    qint64 m_item;
};

} // namespace

class TestImportItunesBackupThread : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_tmp;
    QString m_source;
    int m_serial = 0;

    QString fresh(const QString& what) { return m_tmp.filePath(QStringLiteral("%1-%2").arg(what).arg(++m_serial)); }

    std::unique_ptr<BackupManifest> backupOf(const QString& source, bool encrypted)
    {
        QString error;
        const QString dir = fresh(QStringLiteral("backup"));
        generateBackup(source, dir, encrypted, &error, {QStringLiteral("--name"), QStringLiteral("Ann's iPhone")});
        if (!error.isEmpty()) {
            qWarning("%s", qPrintable(error));
            return nullptr;
        }
        return openBackup(dir, encrypted);
    }

    // The cache step as the window runs it, then the import.
    static QList<Report> import(BackupManifest* backup, const QString& folder, bool cache = true)
    {
        if (cache) {
            RecordingProgressForm dialog;
            ITunesCacheSMSThread worker(backup, &dialog);
            if (!run(dialog, worker))
                return dialog.finals();
        }
        RecordingProgressForm dialog;
        ImportItunesBackupThread worker(backup, QDir(folder), &dialog);
        run(dialog, worker);
        return dialog.finals();
    }

    static QString callsIn(const QString& folder)
    {
        return sqlite(folder + QStringLiteral("/calls.db"), QStringLiteral("select count(*) from call"));
    }

    static QString contactsIn(const QString& folder)
    {
        return sqlite(folder + QStringLiteral("/contacts.db"), QStringLiteral("select count(*) from contact"));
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

    void importsAndReimports_data()
    {
        QTest::addColumn<bool>("encrypted");
        QTest::newRow("plain") << false;
        QTest::newRow("encrypted") << true;
    }

    void importsAndReimports()
    {
        QFETCH(bool, encrypted);
        auto backup = backupOf(m_source, encrypted);
        QVERIFY(backup);
        const QString folder = fresh(QStringLiteral("db"));
        QVERIFY(QDir().mkpath(folder));

        // Every message row arrives once (one in two chats is one row); item_type 4 rows are not
        // messages the reader gives.
        const QString sourceMessages = sqlite(m_source + QStringLiteral("/HomeDomain/Library/SMS/sms.db"),
                                              QStringLiteral("select count(*) from message where item_type <> 4"));
        for (int round = 1; round <= 2; ++round) {
            const QList<Report> finals = import(backup.get(), folder);
            QCOMPARE(finals.size(), 1);
            QCOMPARE(finals.first().kind, Report::Succeed);
            QCOMPARE(finals.first().text, QStringLiteral("Successfully imported data from iTunes Backup."));
            QVERIFY(sourceMessages.toInt() > 0);
            QCOMPARE(sqlite(messageDb(folder), QStringLiteral("select count(*) from message")), sourceMessages);
            QCOMPARE(contactsIn(folder), QStringLiteral("3"));
            QVERIFY(sourceCalls(m_source).toInt() > 0);
            QCOMPARE(callsIn(folder), sourceCalls(m_source));
            QCOMPARE(sqlite(folder + QStringLiteral("/calls.db"), QStringLiteral("pragma integrity_check")),
                     QStringLiteral("ok"));
            QCOMPARE(sqlite(folder + QStringLiteral("/contacts.db"), QStringLiteral("pragma integrity_check")),
                     QStringLiteral("ok"));
            QCOMPARE(sqlite(messageDb(folder), QStringLiteral("pragma integrity_check")), QStringLiteral("ok"));
            QVERIFY(!QFileInfo::exists(backupCacheRootDir().absoluteFilePath(backup->cacheKey())));
        }
        // Kinds whose readers this import does not run leave no store behind.
        QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/calendars.db")));
    }

    // The generator's own sample source, as the run command's first backup holds it.
    void sampleSourceImportsWhole()
    {
        const QString source = fresh(QStringLiteral("sample"));
        const QString error = backupfixture::makeSampleSource(source);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        auto backup = backupOf(source, false);
        QVERIFY(backup);
        const QString folder = fresh(QStringLiteral("db"));
        const QList<Report> finals = import(backup.get(), folder);
        QCOMPARE(finals.size(), 1);
        QVERIFY2(finals.first().kind == Report::Succeed, qPrintable(finals.first().text));
        QVERIFY(sqlite(messageDb(folder), messageCountSql()).toInt() > 0);
        QVERIFY(contactsIn(folder).toInt() > 0);
        QCOMPARE(callsIn(folder), sourceCalls(source));
    }

    void progressOfTheSteps()
    {
        auto backup = backupOf(m_source, false);
        QVERIFY(backup);
        {
            RecordingProgressForm cacheDialog;
            ITunesCacheSMSThread cache(backup.get(), &cacheDialog);
            QVERIFY(run(cacheDialog, cache));
        }
        RecordingProgressForm dialog;
        ImportItunesBackupThread worker(backup.get(), QDir(fresh(QStringLiteral("db"))), &dialog);
        QVERIFY(run(dialog, worker));
        QStringList titles;
        QStringList lastTexts;
        for (const Report& r : dialog.progress()) {
            if (!r.status.isEmpty()) {
                QCOMPARE(r.percent, -1);
                titles << r.status;
            } else if (r.text.startsWith(QLatin1String("Contacts: "))) {
                lastTexts << r.text;
            }
        }
        QCOMPARE(titles, QStringList({QStringLiteral("Loading iTunes Backup..."),
                                      QStringLiteral("Importing Messages now.Please wait..."),
                                      QStringLiteral("Importing Contacts now.Please wait..."),
                                      QStringLiteral("Importing Call history now.Please wait...")}));
        QCOMPARE(lastTexts, QStringList({QStringLiteral("Contacts: 1/3"), QStringLiteral("Contacts: 2/3"),
                                         QStringLiteral("Contacts: 3/3")}));
    }

    void backupWithoutMessages()
    {
        const QString source = m_tmp.filePath(QStringLiteral("no-messages"));
        const QString error = makeSource(source, false);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        auto backup = backupOf(source, false);
        QVERIFY(backup);
        QVERIFY(!ITunesCacheSMSThread::messageFolder(*backup));
        const QString folder = fresh(QStringLiteral("db"));
        const QList<Report> finals = import(backup.get(), folder, false);
        QCOMPARE(finals.size(), 1);
        QVERIFY2(finals.first().kind == Report::Succeed, qPrintable(finals.first().text));
        QCOMPARE(contactsIn(folder), QStringLiteral("3"));
        QVERIFY(!QFileInfo::exists(messageDb(folder)));
    }

    // Backups of iOS 8 and later hold their calls only in the store; older ones only in the database.
    void callsOfEitherLayout_data()
    {
        QTest::addColumn<QString>("version");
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
        QCOMPARE(backup->callHistoryStoreData != nullptr, version.startsWith(QLatin1Char('8')));
        const QString folder = fresh(QStringLiteral("db"));
        const QList<Report> finals = import(backup.get(), folder, false);
        QCOMPARE(finals.size(), 1);
        QVERIFY2(finals.first().kind == Report::Succeed, qPrintable(finals.first().text));
        QVERIFY(sourceCalls(source).toInt() > 0);
        QCOMPARE(callsIn(folder), sourceCalls(source));
    }

    void cancelInsideContactsKeepsMessages()
    {
        auto backup = backupOf(m_source, false);
        QVERIFY(backup);
        const QString folder = fresh(QStringLiteral("db"));
        {
            RecordingProgressForm cacheDialog;
            ITunesCacheSMSThread cache(backup.get(), &cacheDialog);
            QVERIFY(run(cacheDialog, cache));
        }
        RecordingProgressForm dialog;
        CancelAt worker(backup.get(), QDir(folder), &dialog, ImportItunesBackupThread::Contacts, 2);
        QVERIFY(!run(dialog, worker));
        QVERIFY(dialog.finals().isEmpty());
        QVERIFY(sqlite(messageDb(folder), messageCountSql()).toInt() > 0);
        QCOMPARE(contactsIn(folder), QStringLiteral("0"));
        QVERIFY(!QFileInfo::exists(backupCacheRootDir().absoluteFilePath(backup->cacheKey())));
    }

    void garbageAddressBook()
    {
        const QString source = m_tmp.filePath(QStringLiteral("garbage"));
        QString error = makeSource(source);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        writeTree(source + QStringLiteral("/HomeDomain"),
                  {{QStringLiteral("Library/AddressBook/AddressBook.sqlitedb"), QByteArray(4096, 'x')}});
        auto backup = backupOf(source, false);
        QVERIFY(backup);
        const QString folder = fresh(QStringLiteral("db"));
        const QList<Report> finals = import(backup.get(), folder);
        QCOMPARE(finals.size(), 1);
        QCOMPARE(finals.first().kind, Report::Exception);
        QVERIFY2(finals.first().text.contains(QLatin1String("not a database")), qPrintable(finals.first().text));
        QVERIFY(sqlite(messageDb(folder), messageCountSql()).toInt() > 0);
        QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/contacts.db")));
        QVERIFY(!QFileInfo::exists(backupCacheRootDir().absoluteFilePath(backup->cacheKey())));
    }

    void extractEntryConfinesNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("tree");
        const QStringList none{QStringLiteral("inner/")};
        QTest::newRow("plain name") << QStringLiteral("sub") << QStringList{"inner/", "inner/sub/", "inner/sub/%1"};
        QTest::newRow("dot dot refused") << QStringLiteral("..") << none;
        QTest::newRow("dot refused") << QStringLiteral(".") << none;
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
        _ManifestNode* folderNode = addNode(&backup->root, name, nullptr);
        folderNode->record.path.setBytes(QByteArray("Library/") + name.toUtf8());
        const QString fileName = backup->notesDb->record.path.toString().section(QLatin1Char('/'), -1);
        addNode(folderNode, fileName, backup->notesDb);
        tree.replaceInStrings(QStringLiteral("%1"), fileName);
        const QString target = fresh(QStringLiteral("extract"));
        QVERIFY(QDir().mkpath(target + QStringLiteral("/inner")));
        RecordingProgressForm dialog;
        ImportItunesBackupThread worker(backup.get(), QDir(fresh(QStringLiteral("db"))), &dialog);
        worker.extractEntry(QDir(target + QStringLiteral("/inner")), folderNode);
        QCOMPARE(listTree(target), tree);
    }
};

QTEST_MAIN(TestImportItunesBackupThread)
#include "test_import_itunes_backup_thread.moc"
