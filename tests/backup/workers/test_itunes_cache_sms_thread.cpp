// ITunesCacheSMSThread over generated backups: the reader's layout under fixed folder names,
// the date rule, a missing message folder, and what a cancel or a failure may remove.
#include "BackupCacheDb.h"
#include "BackupFixture.h"
#include "BackupManifest.h"
#include "ITunesCacheSMSThread.h"
#include "OpenGate.h"
#include "WorkerTestSupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace backupfixture;
using namespace workertest;

namespace {

// Root of the cached copies, relative to the cache folder; both the SMS and the AddressBook trees
// are checked beneath it.
const QString kTree = QStringLiteral("file-relay/var/mobile/Library/");

// Where the worker puts the copy of a backup path "Library/<top>/<rest>".
QString cachedPath(const QString& backupPath)
{
    // Strips "Library/", then splits at the first slash. For
    // "Library/SMS/Attachments/0b/empty.dat", rest becomes "SMS/Attachments/0b/empty.dat", slash
    // is 3, top is "SMS" and rest becomes "/Attachments/0b/empty.dat", giving kTree +
    // "SMS/Attachments/0b/empty.dat".
    QString rest = backupPath.mid(QStringLiteral("Library/").size());
    const int slash = rest.indexOf(QLatin1Char('/'));
    const QString top = rest.left(slash);
    // The remainder keeps its leading slash, so it joins straight onto the folder name chosen
    // below.
    rest = rest.mid(slash);
    // Any top folder matching "sms" in any letter case goes to "SMS"; every other top folder goes
    // to "AddressBook". This is only right because the callers pass paths under those two folders.
    return kTree +
           (top.compare(QLatin1String("sms"), Qt::CaseInsensitive) == 0 ? QStringLiteral("SMS")
                                                                        : QStringLiteral("AddressBook")) +
           rest;
}

} // namespace

// Runs the message cache worker against backups generated by the fixture. Each test reads the
// results from the recording dialog and from the files left on disk.
class TestITunesCacheSMSThread : public QObject
{
    Q_OBJECT

private:
    // Holds every generated source, backup and cache folder, and is removed with the test object.
    QTemporaryDir m_tmp;
    QString m_source;
    // Only ever grows, so every path fresh() hands out is new for the whole run.
    int m_serial = 0;

    // Example: the first call with "backup" gives "<tmp>/backup-1", and a later call with "cache"
    // gives "<tmp>/cache-2". The counter is shared across all names.
    QString fresh(const QString& what) { return m_tmp.filePath(QStringLiteral("%1-%2").arg(what).arg(++m_serial)); }

    // A device cache folder that already holds a store and a thumbnail of other parts.
    static void fillDeviceFolder(const QString& folder)
    {
        // Both entries lie outside the tree the worker fills, so the cancel and failure tests can
        // check they survive.
        writeTree(folder, {{QStringLiteral("contacts.db"), QByteArray("store")},
                           {QStringLiteral("thumbnails/IMG_0001.jpg"), QByteArray("thumb")}});
    }

    // Gives the same entries in listTree form: folders end in a slash, and the order matches the
    // sorted listing, so a QCOMPARE can use the list directly.
    static QStringList deviceFolderOthers()
    {
        return {QStringLiteral("contacts.db"), QStringLiteral("thumbnails/"),
                QStringLiteral("thumbnails/IMG_0001.jpg")};
    }

private slots:
    // Builds one sample source, which the tests that generate full backups share. Tests that need
    // a special layout write their own.
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        // Makes the worker's report texts compared below come out in English.
        installEnglish();
        m_source = m_tmp.filePath(QStringLiteral("source"));
        // An empty error string means the source was made; anything else stops every test.
        const QString error = makeSampleSource(m_source);
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }

    // Crosses plain and encrypted backups with and without the generator option, so the copy is
    // checked both through decryption and without it.
    void layout_data()
    {
        QTest::addColumn<bool>("encrypted");
        QTest::addColumn<QStringList>("generatorOptions");
        QTest::newRow("plain") << false << QStringList();
        QTest::newRow("encrypted") << true << QStringList();
        // sms.db recorded smaller, the address book larger than the stored file: both come whole.
        QTest::newRow("plain, stale recorded sizes") << false << staleRecordSizes();
        QTest::newRow("encrypted, stale recorded sizes") << true << staleRecordSizes();
    }

    // Checks where each copied file lands, that its bytes match, that the manifest records its
    // date, and that an unchanged second run rewrites nothing.
    void layout()
    {
        QFETCH(bool, encrypted);
        QFETCH(QStringList, generatorOptions);
        QString error;
        const QString dir = fresh(QStringLiteral("backup"));
        const QJsonObject expected = generateBackup(m_source, dir, encrypted, &error, generatorOptions);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        auto backup = openBackup(dir, encrypted);
        QVERIFY(backup);

        RecordingProgressForm dialog;
        QString cache;
        {
            // The constructor without a folder picks one from the backup's cacheKey. The block
            // destroys the worker before its reports are read.
            ITunesCacheSMSThread worker(backup.get(), &dialog);
            cache = worker.cacheDir().absolutePath();
            QCOMPARE(cache, backupCacheRootDir().absoluteFilePath(backup->cacheKey()));
            QVERIFY(!QFileInfo::exists(cache)); // the constructor makes nothing
            QVERIFY(run(dialog, worker));
        }
        QCOMPARE(dialog.finals().size(), 1);
        QCOMPARE(dialog.finals().first().kind, Report::Succeed);
        const QList<Report> progress = dialog.progress();
        // The first report is the loading step at 99 percent; the second carries the saving text.
        QCOMPARE(progress.first().status, QStringLiteral("Loading iTunes Backup..."));
        QCOMPARE(progress.first().percent, 99);
        QCOMPARE(progress.at(1).text, QStringLiteral("Saving SMS..."));

        // Every file under the two folders, of any domain, equals its plaintext.
        QStringList dates;
        int files = 0;
        // expectedFiles takes the generator's own record of each file under the prefix, so the
        // check does not rely on the worker's view of the backup.
        for (const QString& prefix : {QStringLiteral("Library/SMS/"), QStringLiteral("Library/AddressBook/")}) {
            for (const QJsonObject& record : expectedFiles(expected, prefix)) {
                const QString path = QDir(cache).filePath(cachedPath(record.value(QStringLiteral("path")).toString()));
                QVERIFY2(QFileInfo(path).isFile(), qPrintable(path));
                const QByteArray copy = readFile(path);
                // With stale recorded sizes, the generator's fileSize is the stored size. A match
                // here shows the copy follows the stored file and not the size the manifest
                // records.
                QCOMPARE(copy.size(), record.value(QStringLiteral("fileSize")).toInt());
                QCOMPARE(sha1Hex(copy), record.value(QStringLiteral("sha1")).toString().toLatin1());
                // Only the SQLite files by extension get an integrity check; attachments are
                // compared by hash alone.
                if (path.endsWith(QLatin1String(".db")) || path.endsWith(QLatin1String(".sqlitedb")))
                    QCOMPARE(integrityCheck(path), QStringLiteral("ok"));
                // Builds "fileId|mtime" strings in the same form the sqlite3 query below selects.
                dates << record.value(QStringLiteral("fileId")).toString() + QLatin1Char('|') +
                             QString::number(record.value(QStringLiteral("mtime")).toInteger());
                ++files;
            }
        }
        // A floor on the count, so an empty expected list cannot pass the loop without checking
        // anything.
        QVERIFY(files >= 9);
        QVERIFY(QFileInfo(QDir(cache).filePath(kTree + QStringLiteral("SMS/sms.db"))).isFile());
        // A zero-length attachment must still be created as a file.
        QVERIFY(QFileInfo(QDir(cache).filePath(kTree + QStringLiteral("SMS/Attachments/0b/empty.dat"))).isFile());
        dates.sort();
        // Reads manifest.db with the sqlite3 command-line tool. "order by 1" sorts the rows to
        // compare with the sorted dates list.
        const QByteArray stored = runTool(
            QStringLiteral("sqlite3"), {QDir(cache).filePath(QStringLiteral("manifest.db")),
                                        QStringLiteral("select file_name||'|'||last_date from manifest order by 1")});
        QCOMPARE(QString::fromUtf8(stored).split(QLatin1Char('\n'), Qt::SkipEmptyParts), dates);

        // A second run writes nothing.
        const QString smsDb = QDir(cache).filePath(kTree + QStringLiteral("SMS/sms.db"));
        // fileIdentity is taken before the second run, and it must be unchanged after it. The run
        // reuses the same cache folder and backup, so every recorded date still matches.
        const QString before = fileIdentity(smsDb);
        RecordingProgressForm again;
        {
            ITunesCacheSMSThread worker(backup.get(), QDir(cache), &again);
            QVERIFY(run(again, worker));
        }
        QCOMPARE(fileIdentity(smsDb), before);
    }

    // Folder names in other letter cases still land under "SMS" and "AddressBook". The attachment
    // subfolder "Ab" and file "Photo.JPG" keep the case the backup gave them.
    void caseVariantsAndNoAddressBook()
    {
        const QString source = fresh(QStringLiteral("source"));
        writeTree(source,
                  {{QStringLiteral("HomeDomain/LIBRARY/sms/sms.db"), QByteArray("messages")},
                   {QStringLiteral("HomeDomain/LIBRARY/sms/Attachments/Ab/Photo.JPG"), QByteArray("photo")},
                   {QStringLiteral("HomeDomain/LIBRARY/addressbook/AddressBook.sqlitedb"), QByteArray("book")}});
        QString error;
        const QString dir = fresh(QStringLiteral("backup"));
        generateBackup(source, dir, false, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        auto backup = openBackup(dir, false);
        const QString cache = fresh(QStringLiteral("cache"));
        RecordingProgressForm dialog;
        {
            ITunesCacheSMSThread worker(backup.get(), QDir(cache), &dialog);
            QVERIFY(run(dialog, worker));
        }
        QCOMPARE(listTree(QDir(cache).filePath(kTree)),
                 QStringList({QStringLiteral("AddressBook/"), QStringLiteral("AddressBook/AddressBook.sqlitedb"),
                              QStringLiteral("SMS/"), QStringLiteral("SMS/Attachments/"),
                              QStringLiteral("SMS/Attachments/Ab/"), QStringLiteral("SMS/Attachments/Ab/Photo.JPG"),
                              QStringLiteral("SMS/sms.db")}));

        // Without an address book the messages are cached alone.
        const QString smsOnly = fresh(QStringLiteral("source"));
        // A backup with only the message database, to show the AddressBook folder is not created
        // when the backup has none.
        writeTree(smsOnly, {{QStringLiteral("HomeDomain/Library/SMS/sms.db"), QByteArray("messages")}});
        const QString dir2 = fresh(QStringLiteral("backup"));
        generateBackup(smsOnly, dir2, false, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        auto backup2 = openBackup(dir2, false);
        const QString cache2 = fresh(QStringLiteral("cache"));
        RecordingProgressForm alone;
        {
            ITunesCacheSMSThread worker(backup2.get(), QDir(cache2), &alone);
            QVERIFY(run(alone, worker));
        }
        QCOMPARE(listTree(QDir(cache2).filePath(kTree)),
                 QStringList({QStringLiteral("SMS/"), QStringLiteral("SMS/sms.db")}));
    }

    // The databases the readers open by fixed names take those names, whatever letter case the
    // backup stores them in; files whose folders the backup does not list lie where those folders
    // would put them.
    void whereverTheBackupKeepsTheDatabases_data()
    {
        QTest::addColumn<QStringList>("files");   // in the source tree, each holding its own path
        QTest::addColumn<QStringList>("leftOut"); // records the file list does not hold
        QTest::addColumn<QStringList>("tree");    // "COPY=SOURCE FILE" below the cached Library
        // One database in each of three letter cases, and an attachment kept in another domain
        // than the databases.
        const QStringList files{"HomeDomain/Library/SMS/SMS.db", "MediaDomain/Library/SMS/Attachments/Ab/Photo.JPG",
                                "HomeDomain/Library/AddressBook/addressbook.SQLITEDB",
                                "HomeDomain/Library/AddressBook/ADDRESSBOOKIMAGES.sqlitedb"};
        // The sorted listing expected below kTree. The three databases take fixed names, sms.db,
        // AddressBook.sqlitedb and AddressBookImages.sqlitedb, while the attachment keeps its own
        // case.
        const QStringList tree{"AddressBook/",
                               "AddressBook/AddressBook.sqlitedb=HomeDomain/Library/AddressBook/addressbook.SQLITEDB",
                               "AddressBook/AddressBookImages.sqlitedb="
                               "HomeDomain/Library/AddressBook/ADDRESSBOOKIMAGES.sqlitedb",
                               "SMS/",
                               "SMS/Attachments/",
                               "SMS/Attachments/Ab/",
                               "SMS/Attachments/Ab/Photo.JPG=MediaDomain/Library/SMS/Attachments/Ab/Photo.JPG",
                               "SMS/sms.db=HomeDomain/Library/SMS/SMS.db"};
        QTest::newRow("names in another letter case") << files << QStringList() << tree;
        // Here the folder records are dropped, so the worker can place files only by their full
        // paths.
        QTest::newRow("no records for the two folders")
            << files
            << QStringList{"HomeDomain/Library/SMS", "MediaDomain/Library/SMS", "HomeDomain/Library/AddressBook"}
            << tree;
        QTest::newRow("no records for the message folder and the folders below it")
            << files
            << QStringList{"HomeDomain/Library/SMS", "MediaDomain/Library/SMS", "MediaDomain/Library/SMS/Attachments",
                           "MediaDomain/Library/SMS/Attachments/Ab"}
            << tree;
    }

    void whereverTheBackupKeepsTheDatabases()
    {
        QFETCH(QStringList, files);
        QFETCH(QStringList, leftOut);
        QFETCH(QStringList, tree);
        const QString source = fresh(QStringLiteral("source"));
        QList<QPair<QString, QByteArray>> content;
        // Each file's content is its own source path, so reading a copy shows which source file it
        // came from.
        for (const QString& file : files)
            content.append({file, file.toUtf8()});
        writeTree(source, content);
        QStringList options;
        // Each left-out record becomes a separate "--leave-out" pair for the generator.
        for (const QString& record : leftOut)
            options << QStringLiteral("--leave-out") << record;
        QString error;
        const QString dir = fresh(QStringLiteral("backup"));
        generateBackup(source, dir, false, &error, options);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        auto backup = openBackup(dir, false);
        QVERIFY(backup);
        const QString cache = fresh(QStringLiteral("cache"));
        RecordingProgressForm dialog;
        {
            ITunesCacheSMSThread worker(backup.get(), QDir(cache), &dialog);
            QVERIFY(run(dialog, worker));
        }
        QStringList cached;
        for (const QString& entry : listTree(QDir(cache).filePath(kTree))) {
            const QString path = QDir(cache).filePath(kTree + entry);
            // Folders are listed as they are; each file becomes "name=content", the same form as
            // the tree column.
            cached << (entry.endsWith(QLatin1Char('/')) ? entry
                                                        : entry + QLatin1Char('=') + QString::fromUtf8(readFile(path)));
        }
        QCOMPARE(cached, tree);
    }

    // A file under Media/SMS is not the message folder. The worker must report an Error and must
    // not create the cache folder it was given.
    void noMessageFolder()
    {
        const QString source = fresh(QStringLiteral("source"));
        writeTree(source, {{QStringLiteral("HomeDomain/Library/AddressBook/AddressBook.sqlitedb"), QByteArray("book")},
                           {QStringLiteral("MediaDomain/Media/SMS/x.txt"), QByteArray("not the folder")}});
        QString error;
        const QString dir = fresh(QStringLiteral("backup"));
        generateBackup(source, dir, false, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        auto backup = openBackup(dir, false);
        const QString cache = fresh(QStringLiteral("cache"));
        RecordingProgressForm dialog;
        {
            ITunesCacheSMSThread worker(backup.get(), QDir(cache), &dialog);
            QVERIFY(!run(dialog, worker));
        }
        QCOMPARE(dialog.finals().size(), 1);
        QCOMPARE(dialog.finals().first().kind, Report::Error);
        QCOMPARE(dialog.finals().first().text, QStringLiteral("Found no message database file in this iTunes backup."));
        QVERIFY(!QFileInfo::exists(cache));
    }

    // The cache folder already holds unrelated entries. A cancel during an attachment copy must
    // remove only what the worker added.
    void cancelRemovesOnlyWhatItFills()
    {
        QString error;
        const QString dir = fresh(QStringLiteral("backup"));
        generateBackup(m_source, dir, false, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        auto backup = openBackup(dir, false);
        const _ManifestNode* held =
            findNode(&backup->root, QStringLiteral("Library/SMS/Attachments/0a/10/IMG_0001.JPG"));
        QVERIFY(held);
        // The gate is set on the attachment's stored file, so the callback below runs when the
        // worker opens that file for reading.
        OpenGate gate(backup->dir.filePath(held->record.fileId()));
        const QString cache = fresh(QStringLiteral("device"));
        fillDeviceFolder(cache);

        RecordingProgressForm dialog;
        // The cancel comes from inside the read, so the worker is stopped partway through its
        // copying.
        gate.feed([&dialog] { cancelFrom(&dialog); });
        {
            ITunesCacheSMSThread worker(backup.get(), QDir(cache), &dialog);
            QVERIFY(!run(dialog, worker));
        }
        // Confirms the cancel happened during the copy and not after the run ended.
        QVERIFY(gate.readerCame());
        // A cancelled run sends no final report.
        QVERIFY(dialog.finals().isEmpty());
        QCOMPARE(listTree(cache), deviceFolderOthers());
    }

    // A first run fills the prefilled folder successfully. A second run then fails on one changed
    // attachment, and the test checks what that failure leaves behind.
    void failureRemovesOnlyWhatItFills()
    {
        QString error;
        const QString dir = fresh(QStringLiteral("backup"));
        generateBackup(m_source, dir, true, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        auto backup = openBackup(dir, true);
        QVERIFY(backup);
        const QString cache = fresh(QStringLiteral("device"));
        fillDeviceFolder(cache);
        RecordingProgressForm first;
        {
            ITunesCacheSMSThread worker(backup.get(), QDir(cache), &first);
            QVERIFY(run(first, worker));
        }
        QVERIFY(QFileInfo(QDir(cache).filePath(kTree + QStringLiteral("AddressBook"))).isDir());
        QVERIFY(QFileInfo(QDir(cache).filePath(QStringLiteral("manifest.db"))).isFile());

        // A changed attachment whose stored form no longer decrypts.
        _ManifestNode* broken =
            const_cast<_ManifestNode*>(findNode(&backup->root, QStringLiteral("Library/SMS/Parts/3f/01/12-2.txt")));
        QVERIFY(broken);
        // The bumped date no longer equals the date the first run recorded in manifest.db. The
        // worker must therefore read the file again instead of skipping it.
        broken->record.mtime += 1;
        QFile stored(backup->dir.filePath(broken->record.fileId()));
        // Cutting three bytes from the encrypted stored file makes the reread fail, and the error
        // text must name that file's id.
        QVERIFY(stored.resize(stored.size() - 3));
        RecordingProgressForm dialog;
        {
            ITunesCacheSMSThread worker(backup.get(), QDir(cache), &dialog);
            QVERIFY(!run(dialog, worker));
        }
        QCOMPARE(dialog.finals().size(), 1);
        QCOMPARE(dialog.finals().first().kind, Report::Exception);
        QVERIFY2(dialog.finals().first().text.contains(broken->record.fileId()),
                 qPrintable(dialog.finals().first().text));
        // The tree above the two folders existed before this run, so it stays.
        QStringList want =
            deviceFolderOthers() +
            QStringList({QStringLiteral("file-relay/"), QStringLiteral("file-relay/var/"),
                         QStringLiteral("file-relay/var/mobile/"), QStringLiteral("file-relay/var/mobile/Library/")});
        // Sorted to match listTree's order. The SMS and AddressBook folders and manifest.db from
        // the first run are all gone.
        want.sort();
        QCOMPARE(listTree(cache), want);
    }

    void hostileNamesStayInside()
    {
        QString error;
        const QString dir = fresh(QStringLiteral("backup"));
        generateBackup(m_source, dir, false, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        auto backup = openBackup(dir, false);
        _ManifestNode* sms = const_cast<_ManifestNode*>(findNode(&backup->root, QStringLiteral("Library/SMS")));
        const _ManifestNode* file = findNode(sms, QStringLiteral("sms.db"));
        QVERIFY(file);
        // A ".." folder holding a file, plus a chain of two more ".." levels below it. The test
        // then checks that neither file name appears anywhere in the tree.
        _ManifestNode* up = addNode(sms, QStringLiteral(".."), nullptr);
        addNode(up, QStringLiteral("escaped.db"), file);
        _ManifestNode* upUp = addNode(addNode(up, QStringLiteral(".."), nullptr), QStringLiteral(".."), nullptr);
        addNode(upUp, QStringLiteral("far.db"), file);
        addNode(sms, QStringLiteral("."), nullptr);
        addNode(sms, QStringLiteral(".."), file);
        addNode(sms, QStringLiteral("???"), file);
        addNode(sms, QStringLiteral("kept.db"), file);

        // The cache sits one level below a parent folder, so a write that climbs out of the cache
        // would show up as a new parent entry.
        const QString parent = fresh(QStringLiteral("parent"));
        const QString cache = parent + QStringLiteral("/cache");
        QVERIFY(QDir().mkpath(cache));
        const QStringList parentBefore = QDir(parent).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        for (const char* name : {"\\.\\.", "\\.", "\\.\\.", "\\?\\?\\?"})
            QTest::ignoreMessage(
                QtWarningMsg,
                QRegularExpression(
                    QStringLiteral("^Skipped the backup entry \"%1\" in .*/SMS: ").arg(QLatin1String(name))));
        RecordingProgressForm dialog;
        {
            ITunesCacheSMSThread worker(backup.get(), QDir(cache), &dialog);
            QVERIFY(run(dialog, worker));
        }
        QCOMPARE(QDir(parent).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), parentBefore);
        const QStringList tree = listTree(cache);
        // A plain name added the same way is copied, which shows the skipping is by name and not
        // by how the node was added.
        QVERIFY(tree.contains(kTree + QStringLiteral("SMS/kept.db")));
        for (const QString& path : tree)
            QVERIFY2(!path.contains(QStringLiteral("escaped")) && !path.contains(QStringLiteral("far.db")),
                     qPrintable(path));
        // Only Library stays under file-relay/var/mobile, so no ".." step out of SMS climbed two
        // levels and wrote a sibling folder.
        QCOMPARE(QDir(QDir(cache).filePath(QStringLiteral("file-relay/var/mobile")))
                     .entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("Library")});
    }
};

// Runs every private slot in order, with the data functions giving the rows. The moc include is
// needed because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestITunesCacheSMSThread)
#include "test_itunes_cache_sms_thread.moc"
