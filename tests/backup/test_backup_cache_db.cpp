// The date cache: its schema, the insert/update/no-write rule, lookups that fail soft, and the
// transaction it keeps, all checked from outside with the sqlite3 shell.
#include "BackupCacheDb.h"
#include "BackupFixture.h"
#include "DataFolders.h"
#include "TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QResource>
#include <QTemporaryDir>
#include <QtTest>

// The built-in schema resource's registration functions.
int qInitResources_hc_backup_schemas();
// Together with the init function, this lets withSchema swap the built-in schema resource for a
// test resource and put it back afterwards.
int qCleanupResources_hc_backup_schemas();

using namespace backupfixture;

namespace {

// Two fixed 40-character hex ids are used as cache keys.
const QString kIdA = QStringLiteral("0123456789abcdef0123456789abcdef01234567");
const QString kIdB = QStringLiteral("fedcba9876543210fedcba9876543210fedcba98");

// Output of the sqlite3 shell, trimmed; "<failed>" when it fails.
QString shell(const QString& file, const QString& command)
{
    const QByteArray out = runTool(QStringLiteral("sqlite3"), {file, command});
    // A null result means the tool failed. It is turned into a marker so that a failure can't be
    // mistaken for empty output.
    return out.isNull() ? QStringLiteral("<failed>") : QString::fromUtf8(out).trimmed();
}

// Runs BODY with the schema resource taken from the binary resource RCC (built beside the test).
void withSchema(const QString& rcc, const std::function<void()>& body)
{
    const QString file = testenv::binaryDir() + QStringLiteral("/tests/backup/") + rcc;
    QVERIFY2(QFile::exists(file), qPrintable(file));
    // The built-in resource is unregistered first, so the test resource is the one served at the
    // same path. It is registered again after the body runs.
    qCleanupResources_hc_backup_schemas();
    QVERIFY(QResource::registerResource(file));
    body();
    QVERIFY(QResource::unregisterResource(file));
    qInitResources_hc_backup_schemas();
}

} // namespace

class TestBackupCacheDb : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_tmp;
    int m_serial = 0;
    // Each call gives a new file (cache-1.db, cache-2.db, ...), so the tests never share a
    // database.
    QString freshPath() { return m_tmp.filePath(QStringLiteral("cache-%1.db").arg(++m_serial)); }

private slots:
    void rootFolderIsInTheDataFolder()
    {
        const QDir root = backupCacheRootDir();
        QVERIFY(root.isAbsolute());
        QCOMPARE(root.dirName(), QStringLiteral("itunes_cache"));
        QCOMPARE(QFileInfo(root.absolutePath()).absolutePath(), dataDir().absolutePath());
        // Asking for the folder does not create it.
        QVERIFY(!root.exists());
    }

    void missingFileIsCreatedWithTheTable()
    {
        const QString path = freshPath();
        {
            BackupCacheDb cache(path);
            // Construction alone does not create the file; the first lookup does.
            QVERIFY(!QFile::exists(path));
            QCOMPARE(cache.lastDate(kIdA), 0);
            QVERIFY(!cache.storedDate(kIdA).has_value());
            QVERIFY(QFile::exists(path));
        }
        QCOMPARE(shell(path, QStringLiteral(".schema manifest")),
                 QStringLiteral("CREATE TABLE manifest (file_name VARCHAR PRIMARY KEY, last_date INTEGER NOT NULL);"));
    }

    void storeRules()
    {
        // A trigger log shows every write the cache makes, so "writes nothing" is seen directly.
        const QString path = freshPath();
        QCOMPARE(
            shell(path, QStringLiteral(
                            "CREATE TABLE manifest (file_name VARCHAR PRIMARY KEY, last_date INTEGER NOT NULL);"
                            "CREATE TABLE log (what TEXT);"
                            "CREATE TRIGGER i AFTER INSERT ON manifest BEGIN INSERT INTO log VALUES('insert'); END;"
                            "CREATE TRIGGER u AFTER UPDATE ON manifest BEGIN INSERT INTO log VALUES('update'); END;"
                            "CREATE TRIGGER d AFTER DELETE ON manifest BEGIN INSERT INTO log VALUES('delete'); END;")),
            QString());
        {
            BackupCacheDb cache(path);
            // The log records an insert here. Setting the same value again writes nothing, and the
            // new value records an update.
            cache.setLastDate(kIdA, 1368523815);
            QCOMPARE(cache.lastDate(kIdA), 1368523815);
            cache.setLastDate(kIdA, 1368523815);
            cache.setLastDate(kIdA, 1400000000);
            QCOMPARE(cache.lastDate(kIdA), 1400000000);
            QCOMPARE(cache.lastDate(kIdA.toUpper()), 1400000000); // LIKE ignores letter case
            // A stored 0 is different from having no row: storedDate returns 0 rather than an
            // empty optional.
            cache.setLastDate(kIdB, 0);
            QCOMPARE(cache.storedDate(kIdB), std::optional<int>(0));
            // Removing an id that isn't stored writes nothing; removing kIdB records the one
            // delete.
            cache.remove(QStringLiteral("1111111111111111111111111111111111111111"));
            cache.remove(kIdB);
            QVERIFY(!cache.storedDate(kIdB).has_value());
        }
        QCOMPARE(shell(path, QStringLiteral("select group_concat(what) from log")),
                 QStringLiteral("insert,update,insert,delete"));
        QCOMPARE(shell(path, QStringLiteral("select file_name||'|'||last_date from manifest")),
                 kIdA + QStringLiteral("|1400000000"));
    }

    void openKeepsOneTransactionUntilClose()
    {
        const QString path = freshPath();
        BackupCacheDb cache(path);
        cache.setLastDate(kIdA, 7);
        QVERIFY(cache.isOpen());
        // Another connection sees nothing before the commit.
        QCOMPARE(shell(path, QStringLiteral("select count(*) from manifest")), QStringLiteral("0"));
        cache.close();
        QCOMPARE(shell(path, QStringLiteral("select last_date from manifest")), QStringLiteral("7"));
        // After close, the next write opens the file again and starts a new transaction, which the
        // second close commits.
        cache.setLastDate(kIdB, 8); // opens again
        cache.close();
        QCOMPARE(shell(path, QStringLiteral("select count(*) from manifest")), QStringLiteral("2"));
    }

    void afterCreateSchemaEachWriteCommits()
    {
        const QString path = freshPath();
        BackupCacheDb cache(path);
        // Once createSchema has run, each write is committed at once, which the shell can see
        // before close.
        cache.createSchema();
        cache.setLastDate(kIdA, 9);
        QCOMPARE(shell(path, QStringLiteral("select last_date from manifest")), QStringLiteral("9"));
        cache.close(); // nothing to commit: must not fail
        QVERIFY(!cache.isOpen());
    }

    void badFilesCountAsNotCached_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("sql");
        QTest::newRow("not a database") << QByteArray("this is no database\n").repeated(40) << QString();
        QTest::newRow("table missing") << QByteArray() << QStringLiteral("CREATE TABLE other (x);");
        QTest::newRow("column missing") << QByteArray() << QStringLiteral("CREATE TABLE manifest (file_name);");
    }

    void badFilesCountAsNotCached()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, sql);
        const QString path = freshPath();
        if (!sql.isEmpty()) {
            QCOMPARE(shell(path, sql), QString());
        } else {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(content), content.size());
        }
        const QByteArray before = readFile(path);
        {
            BackupCacheDb cache(path);
            // One line in the log, not one per file.
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Date cache lookup failed")));
            QTest::failOnWarning(QRegularExpression(QStringLiteral("^Date cache")));
            QCOMPARE(cache.lastDate(kIdA), 0);
            // On a bad file the write is dropped, and the file bytes are compared with the earlier
            // copy to prove it.
            cache.setLastDate(kIdA, 5);
            QVERIFY(!cache.storedDate(kIdA).has_value());
        }
        QCOMPARE(readFile(path), before);
    }

    void schemaStopsAtTheFirstNul()
    {
        const QString path = freshPath();
        withSchema(QStringLiteral("cache_db_nul.rcc"), [&] {
            BackupCacheDb cache(path);
            cache.createSchema();
        });
        // The statement after the NUL would have dropped the table again.
        QCOMPARE(shell(path, QStringLiteral(".tables")), QStringLiteral("manifest"));
        // After withSchema, the built-in resource is in place again and does not contain the test
        // resource's extra text.
        QFile builtIn(QStringLiteral(":res/cache_db.sql"));
        QVERIFY(builtIn.open(QIODevice::ReadOnly));
        QVERIFY(!builtIn.readAll().contains("not SQL"));
    }

    void failedSchemaLeavesNoFile()
    {
        const QString path = freshPath();
        QString error;
        withSchema(QStringLiteral("cache_db_bad.rcc"), [&] {
            BackupCacheDb cache(path);
            try {
                // The bad schema makes createSchema throw a std::runtime_error, and its message
                // carries the SQL error.
                cache.createSchema();
            } catch (const std::runtime_error& e) {
                error = QString::fromUtf8(e.what());
            }
        });
        QVERIFY2(error.contains(QStringLiteral("syntax error")), qPrintable(error));
        // A failed schema must not leave a half-made file behind.
        QVERIFY(!QFile::exists(path));
    }
};

QTEST_GUILESS_MAIN(TestBackupCacheDb)
#include "test_backup_cache_db.moc"
