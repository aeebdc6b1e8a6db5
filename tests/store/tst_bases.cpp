// The two database bases over the wrapper: opening on demand, transactions and whole-table reads,
// checked through the sqlite3 command-line tool where the file itself is the point.

#include "AbsDb.h"
#include "AbsLocalDb.h"

#include <TestEnvironment.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <stdexcept>

namespace {

// The child's foreign key is deferred, so an orphan row is accepted on insert and fails only at
// commit. failedCommitKeepsFlag relies on this.
const char kSchema[] = "create table item (id integer primary key, name text);"
                       "create table parent (id integer primary key);"
                       "create table child (id integer primary key,"
                       " parent_id integer references parent(id) deferrable initially deferred);";

class ItemStore : public AbsLocalDb
{
public:
    using AbsLocalDb::AbsLocalDb;
    void open() override
    {
        // The file's existence must be checked before opening, because opening creates the file.
        // Only a new file receives the schema.
        const bool fresh = !QFile::exists(path);
        db.openThrow(path, 6);
        QString error;
        if (fresh && db.exec(QString::fromLatin1(kSchema), error) != 0)
            throw std::runtime_error(error.toStdString());
        // Counts successful opens, so tests can tell whether the store reopened itself.
        ++opens;
    }
    int opens = 0;
};

class ItemDb : public AbsDb
{
public:
    explicit ItemDb(const QString& file) : m_file(file) {}
    // Returns early when already open. Otherwise it turns on foreign keys, which sqlite applies
    // per connection, and creates any missing tables; "if not exists" makes reopening an existing
    // file harmless.
    void open() override
    {
        if (isOpen())
            return;
        openThrow(m_file, 6);
        QString error;
        if (exec(QStringLiteral("pragma foreign_keys=on;") +
                     QString::fromLatin1(kSchema).replace(QStringLiteral("create table"),
                                                          QStringLiteral("create table if not exists")),
                 error) != 0)
            throw std::runtime_error(error.toStdString());
    }

private:
    QString m_file;
};

QString sqliteCli(const QString& file, const QString& sql)
{
    QProcess process;
    process.start(QStringLiteral("sqlite3"), {file, sql});
    // Any timeout or non-zero exit comes back as text that no expected value equals.
    if (!process.waitForFinished(30000) || process.exitCode() != 0)
        return QStringLiteral("sqlite3 failed: ") + QString::fromUtf8(process.readAllStandardError());
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

void insertItem(Sqlite3DB& db, const QString& name)
{
    // The name is bound as a parameter, so quotes inside it need no escaping.
    Sqlite3Sql sql(QStringLiteral("insert into item (name) values (?)"));
    sql.addTextParam(name);
    db.executeThrow(sql);
}

} // namespace

class TestBases : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void localTransactions_data();
    void localTransactions();
    void localEndTranOpensFirst();
    void endTransactionWithoutBegin();
    void transactionFlag();
    void failedCommitKeepsFlag();
    void failedBeginKeepsFlag();
    void insertAndReadTable();
    void readTableRefusesForeignNames_data();
    void readTableRefusesForeignNames();

private:
    QTemporaryDir m_dir;
    QString m_file;
};

void TestBases::init()
{
    QVERIFY(m_dir.isValid());
    // Each test function gets its own file. Data rows of the same function share a name, so the
    // leftover file from an earlier row is removed.
    m_file = m_dir.filePath(QStringLiteral("%1.db").arg(QTest::currentTestFunction()));
    QFile::remove(m_file);
}

void TestBases::localTransactions_data()
{
    QTest::addColumn<bool>("commit");
    QTest::addColumn<QString>("count");
    QTest::newRow("roll back leaves none") << false << "0";
    QTest::newRow("commit keeps all") << true << "3";
}

void TestBases::localTransactions()
{
    QFETCH(bool, commit);
    QFETCH(QString, count);
    {
        ItemStore store(m_file);
        QVERIFY(!store.isOpen());
        QVERIFY(!QFile::exists(m_file));
        // The store opens on demand: the first transaction opens the connection and creates the
        // file.
        store.beginTran();
        QVERIFY(store.isOpen());
        QVERIFY(QFile::exists(m_file));
        for (const char* name : {"a", "b", "c"})
            insertItem(store.db, QString::fromLatin1(name));
        store.endTran(commit);
        // Inserting through store.db does not reopen the store; one open covers the whole
        // transaction.
        QCOMPARE(store.opens, 1);
    }
    // Read after the store has left scope, so the sqlite3 tool sees what was committed or rolled
    // back.
    QCOMPARE(sqliteCli(m_file, QStringLiteral("select count(*) from item")), count);
}

void TestBases::localEndTranOpensFirst()
{
    ItemStore store(m_file);
    store.beginTran();
    insertItem(store.db, QStringLiteral("kept"));
    store.endTran(true);
    store.close();
    QVERIFY(!store.isOpen());
    // A closed store opens again before it ends: the wrapper throws for the transaction it does
    // not have, not for a missing connection.
    QVERIFY_THROWS_EXCEPTION(std::exception, store.endTran(true));
    QVERIFY(store.isOpen());
    // The second open happened inside endTran. The row committed before closing is still there.
    QCOMPARE(store.opens, 2);
    QCOMPARE(sqliteCli(m_file, QStringLiteral("select name from item")), QStringLiteral("kept"));
}

void TestBases::endTransactionWithoutBegin()
{
    ItemDb db(m_file);
    // Ending without a begin does nothing, committing or not: no connection, no file and no flag.
    db.endTransaction(true);
    db.endTransaction(false);
    QVERIFY(!db.isOpen());
    QVERIFY(!QFile::exists(m_file));
    QVERIFY(!db.inTransaction);
}

void TestBases::transactionFlag()
{
    ItemDb db(m_file);
    QVERIFY(!db.inTransaction);
    db.beginTransaction();
    QVERIFY(db.inTransaction);
    Sqlite3Row row;
    row[QStringLiteral("name")] = QStringLiteral("dropped");
    db.insertRow(row, QStringLiteral("item"));
    db.endTransaction(false);
    QVERIFY(!db.inTransaction);
    // The rollback emptied the table, so the sqlite3 tool counts zero rows.
    db.endTransaction(true); // a second end after one begin does nothing
    QVERIFY(!db.inTransaction);
    QCOMPARE(sqliteCli(m_file, QStringLiteral("select count(*) from item")), QStringLiteral("0"));
}

void TestBases::failedCommitKeepsFlag()
{
    ItemDb db(m_file);
    db.beginTransaction();
    Sqlite3Row orphan;
    orphan[QStringLiteral("parent_id")] = qlonglong(99);
    db.insertRow(orphan, QStringLiteral("child"));
    // The deferred foreign key fails only at commit.
    QVERIFY_THROWS_EXCEPTION(std::exception, db.endTransaction(true));
    // The flag stays set after a failed commit, so the caller can still roll back, which clears
    // it.
    QVERIFY(db.inTransaction);
    db.endTransaction(false);
    QVERIFY(!db.inTransaction);
    db.close();
    QCOMPARE(sqliteCli(m_file, QStringLiteral("select count(*) from child")), QStringLiteral("0"));
}

void TestBases::failedBeginKeepsFlag()
{
    // The folder does not exist, so opening fails inside beginTransaction, which must throw and
    // leave the flag false.
    ItemDb db(m_dir.filePath(QStringLiteral("missing/folder/x.db")));
    QVERIFY_THROWS_EXCEPTION(std::exception, db.beginTransaction());
    QVERIFY(!db.inTransaction);
}

void TestBases::insertAndReadTable()
{
    ItemDb db(m_file);
    // Reading a table on a fresh database opens it and returns no rows.
    QVERIFY(db.readTable(QStringLiteral("item")).isEmpty());
    Sqlite3Row row;
    row[QStringLiteral("name")] = QStringLiteral("first");
    const qint64 first = db.insertRow(row, QStringLiteral("item"));
    row[QStringLiteral("name")] = QStringLiteral("it's \"second\"");
    const qint64 second = db.insertRow(row, QStringLiteral("item"));
    // Ids follow one another because id is the integer primary key and each insert takes the next
    // value.
    QCOMPARE(second, first + 1);
    const QList<Sqlite3Row> rows = db.readTable(QStringLiteral("item"));
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows.at(0).val(QStringLiteral("id")).toLongLong(), first);
    QCOMPARE(rows.at(1).val(QStringLiteral("name")).toString(), QStringLiteral("it's \"second\""));
    QCOMPARE(sqliteCli(m_file, QStringLiteral("select name from item where id=%1").arg(second)),
             QStringLiteral("it's \"second\""));
}

void TestBases::readTableRefusesForeignNames_data()
{
    QTest::addColumn<QString>("table");
    // Anything other than a plain table name must throw runtime_error. The later read of "item"
    // still works, which shows the appended drop statement never ran.
    QTest::newRow("statement appended") << "item; drop table item";
    QTest::newRow("quoted") << "\"item\"";
    QTest::newRow("empty") << "";
    QTest::newRow("subquery") << "(select 1)";
}

void TestBases::readTableRefusesForeignNames()
{
    QFETCH(QString, table);
    ItemDb db(m_file);
    db.open();
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, db.readTable(table));
    QCOMPARE(db.readTable(QStringLiteral("item")).size(), 0);
}

QTEST_GUILESS_MAIN(TestBases)
#include "tst_bases.moc"
