/*
 * Tests the sqlite_qt wrapper (Sqlite3DB, Sqlite3Sql, Sqlite3Cursor, Sqlite3Row, _SqliteCol)
 * against SQLite itself and against the sqlite3 shell, which writes fixture databases and reads
 * back what the wrapper wrote. QTest calls init before each test function and each data row, and
 * cleanup after it, so every row gets a new temporary directory and no file carries over. Failures
 * are compared through the text of the std::runtime_error the wrapper throws, captured by errorOf,
 * and statements still held by cursors are counted on the public handle with sqlite3_next_stmt.
 * The groups cover opening, binding, statement errors, cursors and shared copies, reused prepared
 * statements, table info and affinity, INSERT building from rows, CLI round trips and nested
 * transactions.
 */
#include "sqlite_qt.h"

#include <QCryptographicHash>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <future>
#include <stdexcept>
#include <thread>

// Lets Sqlite3Sql values travel in QTest data columns, which needs it copyable and
// default-constructible.
Q_DECLARE_METATYPE(Sqlite3Sql)

namespace {

// Fixed absolute path; the tests that use the shell fail if it is not installed there.
const QString SqliteCli = QStringLiteral("/usr/bin/sqlite3");

// The text of the std::runtime_error that action throws, or a marker when it throws none.
QString errorOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const std::runtime_error& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        // Any other exception gives a marker no SQLite message contains, so a contains() check
        // fails on it.
        return QStringLiteral("<an exception other than std::runtime_error>");
    }
    return QStringLiteral("<no exception>");
}

struct CliResult
{
    // Stays -1 when the shell times out or crashes; out and err are trimmed of the trailing
    // newline.
    int exitCode = -1;
    QString out;
    QString err;
};

// The sqlite3 command-line shell, as an independent reader and writer of the same files.
CliResult runCli(const QString& database, const QString& sql)
{
    QProcess process;
    // -batch keeps the shell non-interactive and -bail makes it stop at the first failing
    // statement with a nonzero exit code; the SQL is a single argument and may hold several
    // statements.
    process.start(SqliteCli, {QStringLiteral("-batch"), QStringLiteral("-bail"), database, sql});
    CliResult result;
    // A timeout returns the defaults: exit code -1 and empty outputs.
    if (!process.waitForFinished(30000))
        return result;
    // A crash also reports -1, so callers can test exitCode == 0 alone.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    result.err = QString::fromUtf8(process.readAllStandardError()).trimmed();
    return result;
}

QByteArray fileDigest(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    // Used only to see whether any byte of a file changed; a file that cannot be read gives an
    // empty result.
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Md5).toHex();
}

// Each row of a query as its columns' texts joined by "|", the CLI's list mode.
QString wrapperRows(Sqlite3DB& db, const QString& sql)
{
    QStringList rows;
    // queryThrow throws on bad SQL, so a broken query fails the calling test. NULL reads as empty
    // text, which matches the shell printing nothing for it, so "text|41" compares equal on both
    // sides.
    Sqlite3Cursor cursor = db.queryThrow(Sqlite3Sql(sql));
    while (cursor.moveNext()) {
        QStringList columns;
        for (int i = 0; i < cursor.columnCount(); ++i)
            columns.append(cursor.getText(i));
        rows.append(columns.join(QLatin1Char('|')));
    }
    // No trailing newline, matching the trimmed shell output.
    return rows.join(QLatin1Char('\n'));
}

// The statements cursors hold: those kept to run again are dropped first (exec drops them).
int liveStatements(Sqlite3DB& db)
{
    QString error;
    // Empty SQL runs nothing but makes exec drop the kept statements, so the count below is only
    // statements that live cursors hold.
    db.exec(QString(), error);
    int n = 0;
    // sqlite3_next_stmt with null yields the connection's first prepared statement, then each next
    // one until null.
    for (sqlite3_stmt* s = sqlite3_next_stmt(db.handle, nullptr); s; s = sqlite3_next_stmt(db.handle, s))
        ++n;
    return n;
}

// The hex() SQLite gives a value: the bytes of its text form, or of the blob.
QString sqlHex(const QVariant& value)
{
    switch (value.typeId()) {
    // An invalid QVariant stands for NULL, whose hex() is an empty string.
    case QMetaType::UnknownType:
        return QString();
    case QMetaType::QByteArray:
        // Blob bytes in the uppercase hex that hex() prints, e.g. "\x00\x01\xff" gives "0001FF".
        return QString::fromLatin1(value.toByteArray().toHex().toUpper());
    default:
        // Anything else is hexed through its text form, as hex() does for numbers: -42 becomes
        // "-42", then "2D3432".
        return QString::fromLatin1(value.toString().toUtf8().toHex().toUpper());
    }
}

} // namespace

class TestSqliteQt : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void version();
    void openFlags_data();
    void openFlags();
    void openFailures_data();
    void openFailures();
    void closedConnection_data();
    void closedConnection();
    void busyTimeout();

    void bindings_data();
    void bindings();
    void statementErrors_data();
    void statementErrors();
    void execResults_data();
    void execResults();

    void columns_data();
    void columns();
    void invalidUtf8_data();
    void invalidUtf8();
    void cursorCopiesShare();
    void count_data();
    void count();
    void closeWithLiveCursor();
    void statementsRunAgain();

    void functionOnHandle();
    void tbInfo();
    void affinity_data();
    void affinity();
    void rowNames();
    void insertSql_data();
    void insertSql();

    void wrapperWritesCliReads_data() { crossCheckData(); }
    void wrapperWritesCliReads();
    void cliWritesWrapperReads_data() { crossCheckData(); }
    void cliWritesWrapperReads();

    void nesting_data();
    void nesting();

private:
    // Every file a test makes lives in the per-row directory, so cleanup deletes it.
    QString path(const QString& name) const { return m_dir->filePath(name); }
    // A small database written by the CLI: t(id, name) with five rows.
    QString makeDatabase(const QString& name);
    // Values as the CLI writes them and as the wrapper binds and reads them.
    static void crossCheckData();

    // A pointer so that init can create a new directory per row and cleanup can delete it with its
    // contents.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestSqliteQt::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestSqliteQt::cleanup()
{
    m_dir.reset();
}

QString TestSqliteQt::makeDatabase(const QString& name)
{
    const QString file = path(name);
    // The recursive CTE counts x from 1 to 5, giving rows (1,'n1') to (5,'n5'); ids start at 1,
    // which later checks rely on.
    const CliResult r = runCli(file, QStringLiteral("CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT);"
                                                    "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c "
                                                    "WHERE x < 5) INSERT INTO t SELECT x, 'n' || x FROM c;"));
    // Only warns and still returns the path; a test then fails on the missing table or rows.
    if (r.exitCode != 0)
        qWarning("sqlite3 failed: %s", qPrintable(r.err));
    return file;
}

void TestSqliteQt::version()
{
    // The wrapper reports this version number.
    QCOMPARE(sqlite_qt_version(), 6);
}

void TestSqliteQt::openFlags_data()
{
    QTest::addColumn<int>("flags");
    QTest::addColumn<bool>("existing");
    QTest::addColumn<QString>("openError");  // empty: opens
    QTest::addColumn<QString>("writeError"); // empty: writes
    // Whether a.db exists once the connection is closed.
    QTest::addColumn<bool>("fileAfter");

    const QString cannotOpen = QStringLiteral("unable to open database file");
    const QString readOnly = QStringLiteral("attempt to write a readonly database");
    // The flags go to openThrow unchanged; they are SQLite's open flags, where 1 is read-only, 2
    // read-write and 6 read-write with create (2|4). With 0 there is no access mode, and SQLite
    // refuses it as misuse.
    QTest::newRow("1 read-only, existing") << 1 << true << QString() << readOnly << true;
    QTest::newRow("1 read-only, missing") << 1 << false << cannotOpen << QString() << false;
    QTest::newRow("2 read-write, existing") << 2 << true << QString() << QString() << true;
    QTest::newRow("2 read-write, missing") << 2 << false << cannotOpen << QString() << false;
    QTest::newRow("6 create, existing") << 6 << true << QString() << QString() << true;
    QTest::newRow("6 create, missing") << 6 << false << QString() << QString() << true;
    QTest::newRow("0 no access mode") << 0 << false << "bad parameter or other API misuse" << QString() << false;
}

void TestSqliteQt::openFlags()
{
    QFETCH(int, flags);
    QFETCH(bool, existing);
    QFETCH(QString, openError);
    QFETCH(QString, writeError);
    QFETCH(bool, fileAfter);

    // existing makes a shell-built database; otherwise only a path is given, with no file behind
    // it.
    const QString file = existing ? makeDatabase(QStringLiteral("a.db")) : path(QStringLiteral("a.db"));
    // Taken before opening so that a refused write can be shown to have changed no byte.
    const QByteArray before = fileDigest(file);

    Sqlite3DB db;
    // A failed open must leave the handle null and, as fileAfter shows, must create no file.
    const QString opened = errorOf([&] { db.openThrow(file, flags); });
    if (!openError.isEmpty()) {
        QVERIFY2(opened.contains(openError), qPrintable(opened));
        QVERIFY(!db.isOpen());
        QCOMPARE(db.handle, nullptr);
        QCOMPARE(QFileInfo::exists(file), fileAfter);
        return;
    }
    QCOMPARE(opened, QStringLiteral("<no exception>"));
    QVERIFY(db.isOpen());
    QCOMPARE(db.path(), file);

    const QString wrote = errorOf([&] {
        // IF NOT EXISTS lets the same statements run on the fixture, which has t already, and on a
        // newly created file.
        db.executeThrow("CREATE TABLE IF NOT EXISTS t(id INTEGER PRIMARY KEY, name TEXT)");
        db.executeThrow(Sqlite3Sql("INSERT INTO t(name) VALUES(?)").addTextParam(QStringLiteral("new")));
    });
    // Closed before the file checks, so the shell reads committed data and finds no lock.
    db.close();
    QVERIFY(!db.isOpen());
    QCOMPARE(QFileInfo::exists(file), fileAfter);
    if (!writeError.isEmpty()) {
        QVERIFY2(wrote.contains(writeError), qPrintable(wrote));
        QCOMPARE(fileDigest(file), before);
    } else {
        QCOMPARE(wrote, QStringLiteral("<no exception>"));
        // The fixture names are n1 to n5, so exactly one 'new' row means the insert landed once.
        QCOMPARE(runCli(file, QStringLiteral("SELECT count(*) FROM t WHERE name = 'new'")).out, QStringLiteral("1"));
    }
}

void TestSqliteQt::openFailures_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("flags");
    QTest::addColumn<QString>("error");

    QTest::newRow("text file, flag 2") << "text" << 2 << "file is not a database";
    QTest::newRow("text file, flag 6") << "text" << 6 << "file is not a database";
    // Even read-only, text where a database header should be is refused.
    QTest::newRow("text file, flag 1") << "text" << 1 << "file is not a database";
    // half: 2000 rows of 40 hex characters each, cut to half the file size; header: cut to 50
    // bytes.
    QTest::newRow("truncated to half") << "half" << 2 << "database disk image is malformed";
    QTest::newRow("truncated inside the header") << "header" << 2 << "database disk image is malformed";
    QTest::newRow("a folder") << "folder" << 6 << "unable to open database file";
}

void TestSqliteQt::openFailures()
{
    QFETCH(QString, kind);
    QFETCH(int, flags);
    QFETCH(QString, error);

    QString file = path(QStringLiteral("bad.db"));
    if (kind == QLatin1String("text")) {
        QFile text(file);
        QVERIFY(text.open(QIODevice::WriteOnly));
        QVERIFY(text.write(QByteArray("not a database at all\n").repeated(200)) > 0);
    } else if (kind == QLatin1String("folder")) {
        QVERIFY(QDir().mkpath(file));
    } else {
        const CliResult r = runCli(file, QStringLiteral("CREATE TABLE t(a, b);"
                                                        "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 "
                                                        "FROM c WHERE x < 2000) INSERT INTO t SELECT x, "
                                                        "hex(randomblob(20)) FROM c;"));
        QCOMPARE(r.exitCode, 0);
        QFile cut(file);
        // The size in the condition is read before the resize, so "half" keeps exactly half the
        // bytes.
        QVERIFY(cut.resize(kind == QLatin1String("half") ? cut.size() / 2 : 50));
    }
    // The failed open below must leave the damaged file unchanged and create no -journal or -wal
    // file beside it.
    const QByteArray before = fileDigest(file);

    // Opening again first closes the earlier connection, rolling back its open transaction.
    const QString good = makeDatabase(QStringLiteral("good.db"));
    // The same Sqlite3DB opens the good file, starts a transaction and empties t without
    // committing, then is told to open the bad file.
    Sqlite3DB db;
    db.openThrow(good, 2);
    db.beginTran();
    db.executeThrow("DELETE FROM t");
    const QString message = errorOf([&] { db.openThrow(file, flags); });
    // The earlier transaction is gone, and the shell still sees 5 rows, so the DELETE was rolled
    // back rather than committed.
    QCOMPARE(db.tranDepth(), 0);
    QCOMPARE(runCli(good, QStringLiteral("SELECT count(*) FROM t")).out, QStringLiteral("5"));
    QVERIFY2(message.contains(error), qPrintable(message));
    // The message names the file that failed.
    QVERIFY(message.contains(file));
    QCOMPARE(db.handle, nullptr);
    QCOMPARE(fileDigest(file), before);
    QVERIFY(!QFileInfo::exists(file + QLatin1String("-journal")));
    QVERIFY(!QFileInfo::exists(file + QLatin1String("-wal")));
}

void TestSqliteQt::closedConnection_data()
{
    QTest::addColumn<QString>("operation");
    // One row per operation, each run on the connection after it is closed.
    for (const char* op : {"executeThrow", "queryThrow", "beginTran", "commitTran", "rollbackTran", "tbInfo",
                           "lastInsertId", "changes", "cursor moveNext", "cursor count"})
        QTest::newRow(op) << QString::fromLatin1(op);
}

void TestSqliteQt::closedConnection()
{
    QFETCH(QString, operation);

    Sqlite3DB db;
    db.openThrow(makeDatabase(QStringLiteral("c.db")), 2);
    // The cursor is made and stepped while the connection is open, so the two cursor rows test a
    // cursor that outlives its connection.
    Sqlite3Cursor cursor = db.queryThrow("SELECT id FROM t");
    QVERIFY(cursor.moveNext());
    // The lambdas capture by reference; they are built before close and run after it.
    const std::map<QString, std::function<void()>> operations = {
        {"executeThrow", [&] { db.executeThrow("DELETE FROM t"); }},
        {"queryThrow", [&] { db.queryThrow("SELECT 1"); }},
        {"beginTran", [&] { db.beginTran(); }},
        {"commitTran", [&] { db.commitTran(); }},
        {"rollbackTran", [&] { db.rollbackTran(); }},
        {"tbInfo", [&] { db.tbInfo(QStringLiteral("t")); }},
        {"lastInsertId", [&] { db.lastInsertId(); }},
        {"changes", [&] { db.changes(); }},
        {"cursor moveNext", [&] { cursor.moveNext(); }},
        {"cursor count", [&] { cursor.count(); }},
    };
    db.close();

    const QString message = errorOf(operations.at(operation));
    // Exactly the same text for every operation, whether it is on the connection or on the cursor.
    QCOMPARE(message, QStringLiteral("The database connection is closed."));
    // A cursor of a closed connection has no row left to read.
    QCOMPARE(cursor.getInt(0), 0);

    Sqlite3DB neverOpened;
    QString error;
    // exec does not throw; it returns a nonzero code and puts the same text into error.
    QVERIFY(neverOpened.exec(QStringLiteral("SELECT 1"), error) != 0);
    QCOMPARE(error, QStringLiteral("The database connection is closed."));
    QVERIFY(errorOf([&] { neverOpened.executeThrow("SELECT 1"); }).contains(QLatin1String("closed")));
}

void TestSqliteQt::busyTimeout()
{
    const QString file = makeDatabase(QStringLiteral("busy.db"));
    Sqlite3DB db;
    db.openThrow(file, 2);

    // Another connection holds the write lock for a moment; the write must wait, not fail.
    std::promise<void> locked;
    // A separate raw connection on its own thread takes an exclusive lock and holds it for 400 ms
    // before committing.
    std::thread holder([&] {
        sqlite3* other = nullptr;
        sqlite3_open_v2(file.toUtf8().constData(), &other, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_exec(other, "BEGIN EXCLUSIVE; INSERT INTO t(name) VALUES('other')", nullptr, nullptr, nullptr);
        locked.set_value();
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close_v2(other);
    });
    // Without this wait the insert could run before the lock is taken, and nothing would be
    // tested.
    locked.get_future().wait();
    QElapsedTimer timer;
    timer.start();
    // The write must wait through the 400 ms instead of failing with a busy error.
    const QString message = errorOf([&] { db.executeThrow("INSERT INTO t(name) VALUES('mine')"); });
    const qint64 waited = timer.elapsed();
    holder.join();
    QCOMPARE(message, QStringLiteral("<no exception>"));
    // At least 200 ms proves it waited; no upper bound is checked.
    QVERIFY2(waited >= 200, qPrintable(QString::number(waited)));
    // ids 6 and 7 in that order show the other connection's insert committed first and this one
    // followed.
    QCOMPARE(wrapperRows(db, QStringLiteral("SELECT name FROM t WHERE id > 5 ORDER BY id")),
             QStringLiteral("other\nmine"));
}

void TestSqliteQt::bindings_data()
{
    QTest::addColumn<Sqlite3Sql>("insert");
    QTest::addColumn<QString>("type");
    // What hex(v) prints for the stored value; empty for NULL and for empty text or an empty blob.
    QTest::addColumn<QString>("hex");

    // Each row starts from its own copy of this statement, so parameters never build up across
    // rows.
    const Sqlite3Sql sql("INSERT INTO t(v) VALUES(?)");
    const QString hostile = QStringLiteral("it's \"x\"'); DROP TABLE t; --");
    QTest::newRow("text") << Sqlite3Sql(sql).addTextParam(QStringLiteral("Grüße ✓")) << "text"
                          << sqlHex(QStringLiteral("Grüße ✓"));
    QTest::newRow("null text binds empty text") << Sqlite3Sql(sql).addTextParam(QString()) << "text" << "";
    QTest::newRow("empty text") << Sqlite3Sql(sql).addTextParam(QLatin1String("")) << "text" << "";
    QTest::newRow("quotes in text") << Sqlite3Sql(sql).addTextParam(hostile) << "text" << sqlHex(hostile);
    QTest::newRow("int") << Sqlite3Sql(sql).addIntParam(-42) << "integer" << sqlHex("-42");
    // The largest int64 must bind and read back without loss.
    QTest::newRow("int64") << Sqlite3Sql(sql).addInt64Param(Q_INT64_C(9223372036854775807)) << "integer"
                           << sqlHex("9223372036854775807");
    QTest::newRow("double") << Sqlite3Sql(sql).addDoubleParam(1.5) << "real" << sqlHex("1.5");
    QTest::newRow("blob") << Sqlite3Sql(sql).addBlobParam(QByteArray("\x00\x01\xff", 3)) << "blob" << "0001FF";
    QTest::newRow("empty blob") << Sqlite3Sql(sql).addBlobParam(QByteArray("")) << "blob" << "";
    QTest::newRow("null blob binds NULL") << Sqlite3Sql(sql).addBlobParam(QByteArray()) << "null" << "";
    QTest::newRow("null") << Sqlite3Sql(sql).addNullParam() << "null" << "";
    // The ? that appendSql adds sits inside an SQL comment and is not a parameter, so one value
    // fits; 'a' || '-' stores "a-".
    QTest::newRow("placeholders in text order")
        << Sqlite3Sql("INSERT INTO t(v) VALUES(? || '-')").appendSql(QStringLiteral(" -- ?")).addTextParam("a")
        << "text" << sqlHex("a-");
}

void TestSqliteQt::bindings()
{
    QFETCH(Sqlite3Sql, insert);
    QFETCH(QString, type);
    QFETCH(QString, hex);

    Sqlite3DB db;
    // An in-memory database with flags 6, new for every row.
    db.openThrow(QStringLiteral(":memory:"), 6);
    db.executeThrow("CREATE TABLE t(v)");
    db.executeThrow(insert);
    QCOMPARE(db.changes(), 1);
    // The first row of an empty table gets rowid 1.
    QCOMPARE(db.lastInsertId(), 1);
    QCOMPARE(wrapperRows(db, QStringLiteral("SELECT typeof(v), hex(v) FROM t")), type + QLatin1Char('|') + hex);
}

void TestSqliteQt::statementErrors_data()
{
    QTest::addColumn<Sqlite3Sql>("sql");
    // A part of the message, matched with contains().
    QTest::addColumn<QString>("error");

    QTest::newRow("syntax error") << Sqlite3Sql("SELEC 1") << "syntax error";
    QTest::newRow("missing table") << Sqlite3Sql("SELECT * FROM nowhere") << "no such table: nowhere";
    // Placeholders and values must match in number before anything runs: two ? with one value
    // gives "2 parameters but 1 values".
    QTest::newRow("too few values") << Sqlite3Sql("SELECT ?, ?").addIntParam(1) << "2 parameters but 1 values";
    QTest::newRow("too many values") << Sqlite3Sql("SELECT ?").addIntParam(1).addIntParam(2)
                                     << "1 parameters but 2 values";
    QTest::newRow("values without placeholders") << Sqlite3Sql("SELECT 1").addNullParam()
                                                 << "0 parameters but 1 values";
    // executeThrow and queryThrow take a single statement; running several is left to exec.
    QTest::newRow("a second statement") << Sqlite3Sql("SELECT 1; DELETE FROM t") << "Only one SQL statement";
    // Text that holds only a comment is refused, not taken as a no-op.
    QTest::newRow("nothing to run") << Sqlite3Sql("  -- only a comment") << "Empty SQL statement";
    // The NUL is part of the text handed over, and it must produce an error instead of running.
    QTest::newRow("NUL in an identifier") << Sqlite3Sql(QStringLiteral("SELECT * FROM \"t") + QChar(0) + "x\"")
                                          << "unrecognized token";
}

void TestSqliteQt::statementErrors()
{
    QFETCH(Sqlite3Sql, sql);
    QFETCH(QString, error);

    Sqlite3DB db;
    db.openThrow(makeDatabase(QStringLiteral("e.db")), 2);
    // Both entry points must fail the same way.
    const QString executed = errorOf([&] { db.executeThrow(sql); });
    QVERIFY2(executed.contains(error), qPrintable(executed));
    const QString queried = errorOf([&] { db.queryThrow(sql); });
    QVERIFY2(queried.contains(error), qPrintable(queried));
    // All 5 rows remain, so nothing ran in part, such as the DELETE after the first statement.
    QCOMPARE(wrapperRows(db, QStringLiteral("SELECT count(*) FROM t")), QStringLiteral("5"));

    // A failing step throws too, after the rows before it.
    Sqlite3Cursor cursor = db.queryThrow("SELECT CASE WHEN id < 3 THEN id ELSE abs(-9223372036854775807 - 1) END FROM t");
    // Rows 1 and 2 return their id; row 3 takes abs of the smallest int64, which SQLite reports as
    // integer overflow while stepping.
    QVERIFY(cursor.moveNext());
    QVERIFY(cursor.moveNext());
    QVERIFY(errorOf([&] { cursor.moveNext(); }).contains(QLatin1String("integer overflow")));
    // After the failed step the cursor is finished, and moveNext returns false rather than
    // throwing again.
    QVERIFY(!cursor.moveNext());
}

void TestSqliteQt::execResults_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("error"); // empty: succeeds
    QTest::addColumn<QString>("rows");  // t's names afterwards

    // exec runs the statements in order; ids 3 to 5 go and row 1 is renamed, leaving "x,n2".
    QTest::newRow("several statements") << "UPDATE t SET name = 'x' WHERE id = 1; DELETE FROM t WHERE id > 2"
                                        << "" << "x,n2";
    QTest::newRow("syntax error") << "DELETE FRM t" << "syntax error" << "n1,n2,n3,n4,n5";
    // exec does not wrap the text in a transaction: the first DELETE stays applied, and the last
    // statement never runs.
    QTest::newRow("stops at the failing statement") << "DELETE FROM t WHERE id = 1; SELECT * FROM nowhere; DELETE FROM t"
                                                    << "no such table: nowhere" << "n2,n3,n4,n5";
    QTest::newRow("constraint") << "INSERT INTO t(id, name) VALUES(1, 'dup')" << "UNIQUE constraint failed"
                                << "n1,n2,n3,n4,n5";
}

void TestSqliteQt::execResults()
{
    QFETCH(QString, sql);
    QFETCH(QString, error);
    QFETCH(QString, rows);

    Sqlite3DB db;
    db.openThrow(makeDatabase(QStringLiteral("x.db")), 2);
    // Starts as "stale" to prove that exec overwrites the text, clearing it on success.
    QString text = QStringLiteral("stale");
    const int rc = db.exec(sql, text);
    QCOMPARE(rc != 0, !error.isEmpty());
    QVERIFY2(error.isEmpty() ? text.isEmpty() : text.contains(error), qPrintable(text));
    // group_concat over the names ordered by id, such as "n2,n3,n4,n5".
    QCOMPARE(wrapperRows(db, QStringLiteral("SELECT group_concat(name) FROM (SELECT name FROM t ORDER BY id)")), rows);
}

void TestSqliteQt::columns_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("number");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("null");

    // Columns are found by name without regard to case.
    QTest::newRow("exact case") << "Z_PK" << "7" << qint64(7) << QByteArray("7") << false;
    QTest::newRow("lower case") << "z_pk" << "7" << qint64(7) << QByteArray("7") << false;
    // The query names its rowid column "ROWID", so "rowid" finds it.
    QTest::newRow("rowid finds ROWID") << "rowid" << "1" << qint64(1) << QByteArray("1") << false;
    QTest::newRow("text column") << "ztext" << "abc" << qint64(0) << QByteArray("abc") << false;
    QTest::newRow("large integer") << "ZBIG" << "5000000000" << qint64(5000000000) << QByteArray("5000000000")
                                   << false;
    // A blob with an inner NUL reads as 3 characters of text; nothing is cut at the NUL.
    QTest::newRow("blob column") << "ZDATA" << QString::fromLatin1("A\0B", 3) << qint64(0) << QByteArray("A\0B", 3)
                                 << false;
    QTest::newRow("NULL") << "ZNOTHING" << "" << qint64(0) << QByteArray() << true;
    // A column the query lacks reads like NULL: empty text, 0, and isNull true.
    QTest::newRow("missing column") << "ZNEWER" << "" << qint64(0) << QByteArray() << true;
    // The query returns both "dup" (1) and "Dup" (2); a lookup in any case finds the first.
    QTest::newRow("first duplicate wins") << "dup" << "1" << qint64(1) << QByteArray("1") << false;
    QTest::newRow("first duplicate wins in any case") << "DUP" << "1" << qint64(1) << QByteArray("1") << false;
}

void TestSqliteQt::columns()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(qint64, number);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, null);

    Sqlite3DB db;
    db.openThrow(QStringLiteral(":memory:"), 6);
    db.executeThrow("CREATE TABLE m(Z_PK INTEGER, ZTEXT TEXT, ZBIG INTEGER, ZDATA BLOB, ZNOTHING)");
    db.executeThrow("INSERT INTO m VALUES(7, 'abc', 5000000000, x'410042', NULL)");
    // Eight result columns: ROWID, the five columns of m, dup and Dup.
    Sqlite3Cursor cursor = db.queryThrow("SELECT rowid AS ROWID, m.*, 1 AS dup, 2 AS Dup FROM m");

    // No row yet: everything reads empty.
    QCOMPARE(cursor.getText(name), QString());
    // Before moveNext the getters return defaults instead of throwing.
    QCOMPARE(cursor.getInt64(name), 0);

    QVERIFY(cursor.moveNext());
    QCOMPARE(cursor.getText(name), text);
    QCOMPARE(cursor.getInt64(name), number);
    // For ZBIG both sides reduce 5000000000 to the same int, 705032704.
    QCOMPARE(cursor.getInt(name), int(number));
    // Text such as "abc" reads as 0.0, matching the number column.
    QCOMPARE(cursor.getDouble(name), double(number));
    QCOMPARE(cursor.getBlob(name), bytes);
    QCOMPARE(cursor.isNull(name), null);
    // -1 when no column has the name; then only the name-based getters were checked.
    const int index = cursor.columnIndex(name);
    if (index >= 0)
        QCOMPARE(cursor.getInt64(index), number);

    const Sqlite3Row row = cursor.getRow();
    // The row drops "Dup" because its name matches "dup" without regard to case, leaving seven
    // names in column order.
    QCOMPARE(row.names(), QStringList({"ROWID", "Z_PK", "ZTEXT", "ZBIG", "ZDATA", "ZNOTHING", "dup"}));
    QCOMPARE(row.contains(name), index >= 0);

    QVERIFY(!cursor.moveNext());
    QCOMPARE(cursor.getText(name), QString());
    // After the end the cursor stays finished instead of running the query again.
    QVERIFY(!cursor.moveNext()); // a finished cursor does not start over
}

void TestSqliteQt::invalidUtf8_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QString>("read");

    // Each invalid sequence reads as U+FFFD; the cut sequence at the end gives two, as Qt's UTF-8
    // decoding produces.
    QTest::newRow("stray byte") << QByteArray("A\xff" "B") << QStringLiteral("A\uFFFDB");
    QTest::newRow("cut sequence at the end") << QByteArray("A\xe2\x82") << QStringLiteral("A\uFFFD\uFFFD");
    QTest::newRow("valid text around") << QByteArray("\xc3\xa9t\xc3\xa9\xfe") << QStringLiteral("été\uFFFD");
}

void TestSqliteQt::invalidUtf8()
{
    QFETCH(QByteArray, stored);
    QFETCH(QString, read);

    Sqlite3DB db;
    db.openThrow(QStringLiteral(":memory:"), 6);
    db.executeThrow("CREATE TABLE t(v TEXT)");
    // CAST of a bound blob stores the raw bytes as TEXT, bypassing any encoding of a QString.
    db.executeThrow(Sqlite3Sql("INSERT INTO t VALUES(CAST(? AS TEXT))").addBlobParam(stored));
    Sqlite3Cursor cursor = db.queryThrow("SELECT v, typeof(v) AS type FROM t");
    QVERIFY(cursor.moveNext());
    QCOMPARE(cursor.getText("type"), QStringLiteral("text"));
    QCOMPARE(cursor.getText("v"), read);
    // getRow decodes the same way, and the key "V" finds column "v".
    QCOMPARE(cursor.getRow().val("V").toString(), read);
    // getBlob returns the stored bytes undecoded.
    QCOMPARE(cursor.getBlob("v"), stored); // the stored bytes stay as they are
}

void TestSqliteQt::cursorCopiesShare()
{
    Sqlite3DB db;
    db.openThrow(makeDatabase(QStringLiteral("s.db")), 2);
    {
        Sqlite3Cursor first = db.queryThrow("SELECT id FROM t ORDER BY id");
        QVERIFY(first.moveNext());
        // A copy shares the statement and its position: stepping second moves first to id 2.
        Sqlite3Cursor second = first;
        QVERIFY(second.moveNext());
        QCOMPARE(first.getInt("id"), 2);
        Sqlite3Cursor third;
        QVERIFY(!third.moveNext());
        // A default cursor has no statement: moveNext is false and count is 0.
        QCOMPARE(third.count(), 0);
        third = second;
        // third now shares the same statement too; its step brings every copy to id 3, and only
        // one statement is live.
        QVERIFY(third.moveNext());
        QCOMPARE(first.getInt(0), 3);
        QCOMPARE(liveStatements(db), 1);

        // Assigning another query releases the old statement once no copy holds it.
        first = db.queryThrow("SELECT name FROM t");
        // first now holds the new query and second shares it; the old statement lives on in third
        // alone, so two are live until third lets go.
        second = first;
        QCOMPARE(liveStatements(db), 2);
        third = Sqlite3Cursor();
        QCOMPARE(liveStatements(db), 1);
        QVERIFY(second.moveNext());
        // second and first share the new query, so second's step shows on first.
        QCOMPARE(first.getText("name"), QStringLiteral("n1"));
    }
    // Leaving the scope drops every copy, and with them every statement.
    QCOMPARE(liveStatements(db), 0);
}

void TestSqliteQt::count_data()
{
    QTest::addColumn<QString>("where");
    QTest::addColumn<int>("moves");
    QTest::addColumn<int>("rows");

    // Each row binds 0 to the ?, so "id > ?" matches all 5 rows and "id > ? + 3" only ids 4 and 5.
    QTest::newRow("before moveNext") << "id > ?" << 0 << 5;
    QTest::newRow("in the middle") << "id > ?" << 2 << 5;
    // Six moves over five rows: five count as seen, and the last one finds no row.
    QTest::newRow("at the end") << "id > ?" << 6 << 5;
    QTest::newRow("with a bound value") << "id > ? + 3" << 1 << 2;
    QTest::newRow("no rows") << "id < ?" << 0 << 0;
}

void TestSqliteQt::count()
{
    QFETCH(QString, where);
    QFETCH(int, moves);
    QFETCH(int, rows);

    Sqlite3DB db;
    db.openThrow(makeDatabase(QStringLiteral("n.db")), 2);
    Sqlite3Cursor cursor = db.queryThrow(
        Sqlite3Sql(QStringLiteral("SELECT id FROM t WHERE %1 ORDER BY id").arg(where)).addIntParam(0));
    int seen = 0;
    for (int i = 0; i < moves; ++i)
        seen += cursor.moveNext() ? 1 : 0;
    // 0 before the first row and after the last.
    const qint64 current = cursor.getInt64("id");

    QCOMPARE(cursor.count(), rows);
    // count is called twice and must give the same total both times, and the current row and the
    // rows still to come stay as they were.
    QCOMPARE(cursor.count(), rows);
    QCOMPARE(cursor.getInt64("id"), current);
    int rest = 0;
    while (cursor.moveNext())
        ++rest;
    QCOMPARE(seen + rest, rows);
    // Counting left no extra statement behind; only the cursor's own is live.
    QCOMPARE(liveStatements(db), 1);

    // Counting would run the write a second time.
    Sqlite3Cursor writing = db.queryThrow("DELETE FROM t WHERE id = 1 RETURNING id");
    // The statement deletes as it runs, and count refuses it with a message about a statement that
    // writes.
    QVERIFY(errorOf([&] { writing.count(); }).contains(QLatin1String("statement that writes")));
}

void TestSqliteQt::closeWithLiveCursor()
{
    const QString file = makeDatabase(QStringLiteral("l.db"));
    Sqlite3Cursor cursor;
    {
        Sqlite3DB db;
        db.openThrow(file, 2);
        db.beginTran();
        db.executeThrow("INSERT INTO t(name) VALUES('uncommitted')");
        // Opened inside the transaction, after the uncommitted insert.
        cursor = db.queryThrow("SELECT name FROM t ORDER BY id");
        QVERIFY(cursor.moveNext());
        // Closes while the cursor still holds its statement.
        db.close();
        QCOMPARE(db.tranDepth(), 0);
        // Rolled back and unlocked although the cursor still holds its statement.
        QCOMPARE(runCli(file, QStringLiteral("INSERT INTO t(name) VALUES('cli'); SELECT count(*) FROM t")).out,
                 QStringLiteral("6"));
        // After close the cursor has no current row, so getText returns an empty string.
        QCOMPARE(cursor.getText("name"), QString());
        QVERIFY(errorOf([&] { cursor.moveNext(); }).contains(QLatin1String("closed")));
    }
    // The Sqlite3DB object itself is gone, yet the cursor still reports a closed connection.
    QVERIFY(errorOf([&] { cursor.moveNext(); }).contains(QLatin1String("closed")));
    cursor = Sqlite3Cursor(); // the last copy releases the statement after its connection is gone
    // The uncommitted row never reached the file.
    QCOMPARE(runCli(file, QStringLiteral("SELECT count(*) FROM t WHERE name = 'uncommitted'")).out, QStringLiteral("0"));
}

void TestSqliteQt::statementsRunAgain()
{
    // A text run again reuses its prepared statement; results must not show it.
    const QString file = makeDatabase(QStringLiteral("s.db"));
    // The file carries the 5 fixture rows; the statements below run the same SQL texts again and
    // again.
    Sqlite3DB db;
    db.openThrow(file, 2);
    // The same text each call, with a new id bound.
    const auto namesFrom = [&db](int id) {
        return db.queryThrow(Sqlite3Sql("SELECT name FROM t WHERE id >= ? ORDER BY id").addIntParam(id));
    };
    // Takes the cursor by value and reads it to the end, so the cursor's statement is released
    // when the call returns.
    const auto all = [](Sqlite3Cursor cursor) {
        QStringList out;
        while (cursor.moveNext())
            out << cursor.getText(0);
        return out;
    };

    // The same text open twice at once: each cursor keeps its own place.
    Sqlite3Cursor outer = namesFrom(4);
    // outer stands at n4 while a second cursor with the same text runs through its own four rows.
    QVERIFY(outer.moveNext());
    QCOMPARE(outer.getText(0), QStringLiteral("n4"));
    QCOMPARE(all(namesFrom(2)), (QStringList{"n2", "n3", "n4", "n5"}));
    QVERIFY(outer.moveNext());
    QCOMPARE(outer.getText(0), QStringLiteral("n5"));
    // outer finished at n5 from where it stood, untouched by the other cursor.
    QVERIFY(!outer.moveNext());
    outer = Sqlite3Cursor();
    // Running the text again binds 5 anew and returns only n5.
    QCOMPARE(all(namesFrom(5)), (QStringList{"n5"}));

    // Values bound anew each run, in and out of a transaction.
    db.beginTran();
    // 35 inserts with one text inside a transaction, bringing t to 40 rows.
    for (int i = 6; i <= 40; ++i)
        db.executeThrow(Sqlite3Sql("INSERT INTO t(name) VALUES(?)").addTextParam(QStringLiteral("n%1").arg(i)));
    db.commitTran();
    db.executeThrow(Sqlite3Sql("INSERT INTO t(name) VALUES(?)").addTextParam(QStringLiteral("n41")));
    // 41 rows after the insert outside the transaction; max(name) compares text, so "n9" is above
    // "n41".
    QCOMPARE(runCli(file, QStringLiteral("SELECT count(*), max(name) FROM t")).out, QStringLiteral("41|n9"));

    // The schema changed here, then by another connection: kept statements still read right,
    // and "*" sees the new columns.
    db.executeThrow("ALTER TABLE t ADD COLUMN extra TEXT DEFAULT 'x'");
    // Row 42, inserted after this connection added the column, takes its default 'x'.
    db.executeThrow(Sqlite3Sql("INSERT INTO t(name) VALUES(?)").addTextParam(QStringLiteral("n42")));
    Sqlite3Cursor extra = db.queryThrow(Sqlite3Sql("SELECT name, extra FROM t WHERE id = ?").addIntParam(42));
    QVERIFY(extra.moveNext());
    QCOMPARE(extra.getText("extra"), QStringLiteral("x"));
    extra = Sqlite3Cursor(); // its read lock would keep the other connection out
    // The shell changes the schema through its own connection; the wrapper's kept statements must
    // not return stale results.
    QCOMPARE(runCli(file, QStringLiteral("ALTER TABLE t ADD COLUMN more INTEGER DEFAULT 7")).exitCode, 0);
    // The kept text of namesFrom still returns the right rows after the schema changed underneath
    // it.
    QCOMPARE(all(namesFrom(41)), (QStringList{"n41", "n42"}));
    Sqlite3Cursor star = db.queryThrow("SELECT * FROM t WHERE id = 1");
    QVERIFY(star.moveNext());
    // id, name, extra and more: four columns, with more at its default 7.
    QCOMPARE(star.columnCount(), 4);
    QCOMPARE(star.getInt("more"), 7);
    star = Sqlite3Cursor();

    // A dropped table fails where it failed before: on the statement that names it.
    QString error;
    // exec with two statements returns SQLITE_OK; u receives all 42 rows of t, ids included,
    // before t is dropped.
    QCOMPARE(db.exec(QStringLiteral("CREATE TABLE u AS SELECT * FROM t; DROP TABLE t;"), error), SQLITE_OK);
    // The kept text fails with the same message a newly prepared one would give, when the
    // statement is run.
    QVERIFY(errorOf([&] { namesFrom(1); }).contains(QLatin1String("no such table: t")));
    QVERIFY(errorOf([&] {
                db.executeThrow(Sqlite3Sql("INSERT INTO t(name) VALUES(?)").addTextParam(QStringLiteral("late")));
            }).contains(QLatin1String("no such table: t")));

    // More texts than are kept, then the first again; and a connection opened anew.
    for (int i = 0; i < 40; ++i) {
        // 40 different texts, "SELECT ? + 0" to "SELECT ? + 39", each bound to 1000.
        Sqlite3Cursor sum = db.queryThrow(Sqlite3Sql(QStringLiteral("SELECT ? + %1").arg(i)).addIntParam(1000));
        QVERIFY(sum.moveNext());
        QCOMPARE(sum.getInt(0), 1000 + i);
    }
    // The first text of the loop again, now bound to 5, must give 5 and not the 1000 it had
    // before.
    Sqlite3Cursor first = db.queryThrow(Sqlite3Sql("SELECT ? + 0").addIntParam(5));
    QVERIFY(first.moveNext());
    QCOMPARE(first.getInt(0), 5);
    db.close();
    // Closing makes the cursor fail with the closed message.
    QVERIFY(errorOf([&] { first.moveNext(); }).contains(QLatin1String("closed")));
    // Releasing the last cursor before the reopen below.
    first = Sqlite3Cursor();
    // The same object opens the file again; u kept ids 40 to 42, so three names come back.
    db.openThrow(file, 2);
    QCOMPARE(all(db.queryThrow(Sqlite3Sql("SELECT name FROM u WHERE id >= ? ORDER BY id").addIntParam(40))),
             (QStringList{"n40", "n41", "n42"}));
}

void TestSqliteQt::functionOnHandle()
{
    // Callers register SQL functions with SQLite's own calls on the public handle.
    Sqlite3DB db;
    db.openThrow(makeDatabase(QStringLiteral("f.db")), 2);
    // A captureless lambda converts to the C function pointer SQLite wants; it doubles the text of
    // its one argument.
    const auto twice = [](sqlite3_context* context, int, sqlite3_value** values) {
        const QByteArray text(reinterpret_cast<const char*>(sqlite3_value_text(values[0])));
        // SQLITE_TRANSIENT makes SQLite copy the bytes before the temporary QByteArray is
        // destroyed.
        sqlite3_result_text(context, (text + text).constData(), -1, SQLITE_TRANSIENT);
    };
    // One argument, any text encoding, no user data or destructor; the function stays on this
    // connection only.
    QCOMPARE(sqlite3_create_function_v2(db.handle, "twice", 1, SQLITE_ANY, nullptr, twice, nullptr, nullptr, nullptr),
             SQLITE_OK);
    QCOMPARE(wrapperRows(db, QStringLiteral("SELECT twice(name) FROM t WHERE id <= 2 ORDER BY id")),
             QStringLiteral("n1n1\nn2n2"));
}

void TestSqliteQt::tbInfo()
{
    // The name holds both a double and a single quote, so tbInfo must quote it as an identifier.
    const QString table = QStringLiteral("we\"ird 'name");
    Sqlite3DB db;
    db.openThrow(makeDatabase(QStringLiteral("i.db")), 2);
    db.executeThrow(Sqlite3Sql(QStringLiteral("CREATE TABLE \"we\"\"ird 'name\" (ID INTEGER PRIMARY KEY, "
                                              "title VARCHAR(20) NOT NULL DEFAULT '', \"da\"\"ta\" BLOB, "
                                              "amount REAL, loose)")));
    // Keyed by column name as declared, with the doubled quote undone: "da\"ta".
    const QHash<QString, _SqliteCol> info = db.tbInfo(table);
    QStringList names = info.keys();
    names.sort();
    QCOMPARE(names, QStringList({"ID", "amount", "da\"ta", "loose", "title"}));
    QVERIFY(info.value("ID").primaryKey);
    QVERIFY(info.value("ID").isInteger());
    // type is the declared text, size included.
    QCOMPARE(info.value("title").type, QStringLiteral("VARCHAR(20)"));
    QVERIFY(info.value("title").notNull);
    QVERIFY(info.value("title").hasDefault);
    QVERIFY(info.value("title").isText());
    QVERIFY(!info.value("amount").notNull);
    QVERIFY(!info.value("amount").hasDefault);
    QVERIFY(info.value("amount").isReal());
    QVERIFY(info.value("da\"ta").isBlob());
    // A column with no declared type has blob affinity.
    QVERIFY(info.value("loose").isBlob());

    // An unknown table gives an empty hash, not an exception.
    QVERIFY(db.tbInfo(QStringLiteral("missing")).isEmpty());
    // A name with quotes and SQL in it is only looked up as a name: nothing is found, and t still
    // has its 2 columns.
    QVERIFY(db.tbInfo(QStringLiteral("t\"); DROP TABLE t; --")).isEmpty());
    QCOMPARE(db.tbInfo(QStringLiteral("t")).size(), 2);
}

void TestSqliteQt::affinity_data()
{
    QTest::addColumn<QString>("declared");
    QTest::addColumn<QString>("affinity");

    // SQLite's affinity rules: a declared type containing "INT" is integer, "CHAR", "CLOB" or
    // "TEXT" is text, "BLOB" or no type is blob, "REAL", "FLOA" or "DOUB" is real, and anything
    // else is numeric.
    QTest::newRow("INTEGER") << "INTEGER" << "integer";
    QTest::newRow("BIGINT") << "BIGINT" << "integer";
    QTest::newRow("lower case int") << "int" << "integer";
    // "FLOATING POINT" contains "INT", and that rule comes first, so it is integer and not real.
    QTest::newRow("FLOATING POINT holds INT") << "FLOATING POINT" << "integer";
    QTest::newRow("VARCHAR(255)") << "VARCHAR(255)" << "text";
    QTest::newRow("CLOB") << "CLOB" << "text";
    QTest::newRow("TEXT") << "TEXT" << "text";
    QTest::newRow("BLOB") << "BLOB" << "blob";
    QTest::newRow("no type") << "" << "blob";
    QTest::newRow("REAL") << "REAL" << "real";
    QTest::newRow("DOUBLE PRECISION") << "DOUBLE PRECISION" << "real";
    QTest::newRow("FLOAT") << "FLOAT" << "real";
    QTest::newRow("NUMERIC") << "NUMERIC" << "numeric";
    QTest::newRow("DECIMAL(10,5)") << "DECIMAL(10,5)" << "numeric";
    // TIMESTAMP matches none of the earlier rules, so it is numeric.
    QTest::newRow("TIMESTAMP") << "TIMESTAMP" << "numeric";
}

void TestSqliteQt::affinity()
{
    QFETCH(QString, declared);
    QFETCH(QString, affinity);

    const _SqliteCol column(QStringLiteral("c"), declared, false, false, false);
    QStringList matches;
    if (column.isInteger())
        matches << "integer";
    if (column.isText())
        matches << "text";
    if (column.isBlob())
        matches << "blob";
    if (column.isReal())
        matches << "real";
    if (column.isNumeric())
        matches << "numeric";
    // Exactly one of the five predicates may be true.
    QCOMPARE(matches, QStringList{affinity});
}

void TestSqliteQt::rowNames()
{
    Sqlite3Row row;
    row["Z_PK"] = 1;
    row["ZDATE"] = 2.5;
    // Keys ignore case: "z_pk" replaces the value 1 but keeps the first spelling and place, so the
    // row still has 2 entries.
    row["z_pk"] = 5;
    QCOMPARE(row.size(), 2);
    QCOMPARE(row.names(), QStringList({"Z_PK", "ZDATE"}));
    QCOMPARE(row.val("Z_pk"), QVariant(5));
    QCOMPARE(row.val("zdate"), QVariant(2.5));
    QVERIFY(!row.val("missing").isValid());
    QVERIFY(!row.contains("missing"));
    QVERIFY(row.remove("z_PK"));
    // Removal ignores case too, and a second removal reports that nothing was removed.
    QVERIFY(!row.remove("z_pk"));
    QCOMPARE(row.names(), QStringList({"ZDATE"}));
    QCOMPARE(row.val("ZDATE"), QVariant(2.5));
    row["Z_PK"] = 9;
    // A key added again goes to the end, with its new spelling.
    QCOMPARE(row.names(), QStringList({"ZDATE", "Z_PK"}));

    const Sqlite3Sql all = row.insertSql(QStringLiteral("ZCALL"));
    // Table and column names are double-quoted, and the values follow names() order as ?
    // parameters.
    QCOMPARE(all.sql(), QStringLiteral("INSERT INTO \"ZCALL\" (\"ZDATE\", \"Z_PK\") VALUES (?, ?)"));
    QCOMPARE(all.params(), QVariantList({2.5, 9}));
    // The column list is matched without regard to case, and the row's own spelling is used.
    const Sqlite3Sql some = row.insertSql(QStringLiteral("ZCALL"), {QStringLiteral("z_pk")});
    QCOMPARE(some.sql(), QStringLiteral("INSERT INTO \"ZCALL\" (\"Z_PK\") VALUES (?)"));
    // An empty row inserts with DEFAULT VALUES.
    QCOMPARE(Sqlite3Row().insertSql("t").sql(), QStringLiteral("INSERT INTO \"t\" DEFAULT VALUES"));
}

void TestSqliteQt::insertSql_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("hex");

    const QString hostile = QStringLiteral("'); DROP TABLE \"we\"\"ird 'tab\"; --");
    QTest::newRow("QString") << QVariant(QStringLiteral("Grüße")) << "text" << sqlHex(QStringLiteral("Grüße"));
    QTest::newRow("quotes in a value") << QVariant(hostile) << "text" << sqlHex(hostile);
    QTest::newRow("null QString") << QVariant(QString()) << "text" << "";
    QTest::newRow("int") << QVariant(-7) << "integer" << sqlHex("-7");
    // bool binds as integer 1.
    QTest::newRow("bool") << QVariant(true) << "integer" << sqlHex("1");
    // 4000000000 does not fit an int; it must be stored as that positive integer.
    QTest::newRow("uint above INT_MAX") << QVariant(4000000000u) << "integer" << sqlHex("4000000000");
    QTest::newRow("qlonglong") << QVariant(qlonglong(-5000000000)) << "integer" << sqlHex("-5000000000");
    QTest::newRow("double") << QVariant(0.25) << "real" << sqlHex("0.25");
    QTest::newRow("QByteArray") << QVariant(QByteArray("\x00\x7f", 2)) << "blob" << "007F";
    QTest::newRow("empty QByteArray") << QVariant(QByteArray("")) << "blob" << "";
    // An empty QByteArray binds an empty blob, but a null one binds NULL, as does an invalid
    // QVariant.
    QTest::newRow("null QByteArray") << QVariant(QByteArray()) << "null" << "";
    QTest::newRow("invalid") << QVariant() << "null" << "";
    // A QDate binds its text, which in ISO form is "2024-02-29".
    QTest::newRow("date binds its text") << QVariant(QDate(2024, 2, 29)) << "text" << sqlHex("2024-02-29");
}

void TestSqliteQt::insertSql()
{
    QFETCH(QVariant, value);
    QFETCH(QString, type);
    QFETCH(QString, hex);

    Sqlite3DB db;
    db.openThrow(QStringLiteral(":memory:"), 6);
    // Table and column names with quotes in them test the quoting in insertSql.
    db.executeThrow("CREATE TABLE \"we\"\"ird 'tab\" (id INTEGER PRIMARY KEY, \"va\"\"l\")");
    Sqlite3Row row;
    row["ID"] = 3;
    row["va\"l"] = value;
    db.executeThrow(row.insertSql(QStringLiteral("we\"ird 'tab")));
    // The explicit ID 3 becomes the rowid.
    QCOMPARE(db.lastInsertId(), 3);
    QCOMPARE(wrapperRows(db, QStringLiteral("SELECT typeof(\"va\"\"l\"), hex(\"va\"\"l\") FROM \"we\"\"ird 'tab\"")),
             type + QLatin1Char('|') + hex);

    // A row read back inserts the same value again.
    Sqlite3Cursor cursor = db.queryThrow("SELECT * FROM \"we\"\"ird 'tab\"");
    QVERIFY(cursor.moveNext());
    // The copy carries the value as read back; only the id is changed, to avoid the key conflict.
    Sqlite3Row copy = cursor.getRow();
    copy["id"] = 4;
    db.executeThrow(copy.insertSql(QStringLiteral("we\"ird 'tab")));
    // One distinct quote() value means both rows hold the same value and type; for NULL this reads
    // "1null".
    QCOMPARE(wrapperRows(db, QStringLiteral("SELECT count(DISTINCT quote(\"va\"\"l\")) || typeof(\"va\"\"l\") "
                                            "FROM \"we\"\"ird 'tab\"")),
             QLatin1Char('1') + type);
}

void TestSqliteQt::crossCheckData()
{
    // SQL literal text, so strings carry their own quotes and doubled single quotes.
    QTest::addColumn<QString>("literal"); // as the CLI writes it
    QTest::addColumn<QVariant>("value");  // as the wrapper binds and reads it
    QTest::addColumn<QString>("type");

    // The shell stores every literal in a fresh database, and the wrapper reads it back as this
    // QVariant.
    QTest::newRow("integer") << "-42" << QVariant(qlonglong(-42)) << "integer";
    QTest::newRow("largest int64") << "9223372036854775807" << QVariant(qlonglong(Q_INT64_C(9223372036854775807)))
                                   << "integer";
    QTest::newRow("real") << "0.5" << QVariant(0.5) << "real";
    QTest::newRow("text with quotes") << "'it''s \"q\"; --'" << QVariant(QStringLiteral("it's \"q\"; --")) << "text";
    QTest::newRow("unicode text") << "'Grüße ✓ 😀'" << QVariant(QStringLiteral("Grüße ✓ 😀")) << "text";
    QTest::newRow("empty text") << "''" << QVariant(QLatin1String("")) << "text";
    QTest::newRow("blob") << "X'00FF10'" << QVariant(QByteArray("\x00\xff\x10", 3)) << "blob";
    QTest::newRow("empty blob") << "X''" << QVariant(QByteArray("")) << "blob";
    QTest::newRow("NULL") << "NULL" << QVariant() << "null";
}

void TestSqliteQt::wrapperWritesCliReads()
{
    QFETCH(QVariant, value);
    QFETCH(QString, type);

    const QString file = path(QStringLiteral("w.db"));
    {
        Sqlite3DB db;
        // The Sqlite3DB is destroyed at the end of the block, closing the file before the shell
        // reads it.
        db.openThrow(file, 6);
        db.executeThrow("CREATE TABLE v(id INTEGER PRIMARY KEY, v)");
        Sqlite3Row row;
        row["v"] = value;
        db.beginTran();
        db.executeThrow(row.insertSql(QStringLiteral("v")));
        db.commitTran();
    }
    const QString query = QStringLiteral("SELECT id, typeof(v), hex(v), length(v) FROM v");
    const CliResult cli = runCli(file, query);
    QCOMPARE(cli.exitCode, 0);
    // SQLite's length() counts characters for text, so code points are counted: "Grüße ✓ 😀" has 9,
    // though its UTF-16 form has 10. For other values it is half the hex length, so -42 gives 3,
    // and NULL prints nothing.
    const QString length = value.isValid() ? QString::number(value.typeId() == QMetaType::QString
                                                                 ? value.toString().toUcs4().size()
                                                                 : sqlHex(value).size() / 2)
                                           : QString();
    QCOMPARE(cli.out, QStringLiteral("1|%1|%2|%3").arg(type, sqlHex(value), length));

    Sqlite3DB db;
    // Opened read-only (flag 1); the wrapper's list form of the same query must equal the shell's
    // output.
    db.openThrow(file, 1);
    QCOMPARE(wrapperRows(db, query), cli.out);
}

void TestSqliteQt::cliWritesWrapperReads()
{
    QFETCH(QString, literal);
    QFETCH(QVariant, value);
    QFETCH(QString, type);

    const QString file = path(QStringLiteral("c.db"));
    const CliResult written = runCli(file, QStringLiteral("CREATE TABLE v(id INTEGER PRIMARY KEY, v);"
                                                          "INSERT INTO v(v) VALUES(%1);").arg(literal));
    QCOMPARE(written.exitCode, 0);

    Sqlite3DB db;
    db.openThrow(file, 2);
    Sqlite3Cursor cursor = db.queryThrow("SELECT v FROM v");
    QVERIFY(cursor.moveNext());
    // The QVariant type follows the stored type: integers as qlonglong, reals as double, text as
    // QString, blobs as QByteArray, and NULL as an invalid QVariant.
    const QVariant read = cursor.value(0);
    QCOMPARE(read.typeId(), value.typeId());
    QCOMPARE(read, value);
    QCOMPARE(cursor.isNull("v"), !value.isValid());
    if (type == QLatin1String("blob"))
        QCOMPARE(cursor.getBlob("v"), value.toByteArray());
    else
        QCOMPARE(cursor.getText("v"), value.toString());

    const QString query = QStringLiteral("SELECT typeof(v), hex(v) FROM v");
    QCOMPARE(wrapperRows(db, query), runCli(file, query).out);
}

void TestSqliteQt::nesting_data()
{
    // Steps: b begin, c commit, r rollback (a trailing ! expects a throw); i inserts the next
    // number; X runs a raw "ROLLBACK" on the handle; K inserts a duplicate with OR ROLLBACK, so
    // SQLite ends the transaction itself; F inserts a child without its parent (a deferred
    // foreign key); P inserts that parent; close closes and reopens; @n checks the depth; =n
    // checks the rows another connection sees.
    QTest::addColumn<QString>("steps");
    // The values of t the shell sees once everything is closed, ascending and comma-joined.
    QTest::addColumn<QString>("committed");
    // Rows in child after the run.
    QTest::addColumn<int>("children");

    QTest::newRow("flat commit") << "b i @1 c @0" << "1" << 0;
    QTest::newRow("inner begin never fails") << "b b b @3 r r r @0" << "" << 0;
    QTest::newRow("inner commit keeps the outer") << "b i b i c @1 =0 c @0 =2" << "1,2" << 0;
    QTest::newRow("three levels") << "b i b i b i c c @1 =0 c @0 =3" << "1,2,3" << 0;
    QTest::newRow("outer rollback undoes inner commits") << "b i b i c r @0" << "" << 0;
    // An inner rollback dooms the whole transaction: the depth stays 1, the outer commit throws
    // and ends it, and no row is kept.
    QTest::newRow("inner rollback dooms the outer commit") << "b i b i r @1 c! @0" << "" << 0;
    // After an inner rollback the outer rollback succeeds; the last i runs in autocommit mode and
    // keeps 2.
    QTest::newRow("inner rollback, then outer rollback") << "b i b r @1 r @0 i" << "2" << 0;
    // After an inner rollback a nested begin throws, and the depth falls to 0; the last i inserts
    // 2 on its own.
    QTest::newRow("inner rollback, then a nested begin throws") << "b b i r b! @0 i" << "2" << 0;
    QTest::newRow("close rolls back") << "b i b i c close @0 =0" << "" << 0;
    // The raw ROLLBACK ends SQLite's transaction, so the inner commit throws and the depth goes to
    // 0; 3 is then committed on its own, and a further commit at depth 0 throws.
    QTest::newRow("raw ROLLBACK, then inner commit throws") << "b i b i X c! @0 i c! @0" << "3" << 0;
    QTest::newRow("raw ROLLBACK, then outer commit throws") << "b i b i c X c! @0" << "" << 0;
    QTest::newRow("raw ROLLBACK, then begin throws") << "b i X b! @0 r @0" << "" << 0;
    QTest::newRow("SQLite rolls back on conflict") << "b i K c! @0" << "" << 0;
    QTest::newRow("lost work, then a fresh transaction") << "b i X c! b i c @0" << "2" << 0;
    // Commit at depth 0 throws, while rollback at depth 0 (next row) is quietly ignored.
    QTest::newRow("commit at depth 0 throws") << "c! @0 i" << "1" << 0;
    QTest::newRow("rollback at depth 0 does nothing") << "r @0 i" << "1" << 0;
    // The deferred foreign key makes COMMIT fail, yet the transaction stays open at depth 1 and
    // nothing is visible to another reader until the rollback.
    QTest::newRow("refused commit keeps the transaction") << "b i F c! @1 =0 r @0" << "" << 0;
    // Inserting parent 77 repairs the key, and the second commit keeps one row in t and one child.
    QTest::newRow("refused commit, mended, commits") << "b i F c! @1 P c @0" << "1" << 1;
}

void TestSqliteQt::nesting()
{
    QFETCH(QString, steps);
    QFETCH(QString, committed);
    QFETCH(int, children);

    const QString file = path(QStringLiteral("tran.db"));
    const CliResult made = runCli(file, QStringLiteral(
        "CREATE TABLE t(v INTEGER UNIQUE); CREATE TABLE parent(id INTEGER PRIMARY KEY);"
        "CREATE TABLE child(pid INTEGER REFERENCES parent(id) DEFERRABLE INITIALLY DEFERRED);"));
    QCOMPARE(made.exitCode, 0);

    Sqlite3DB db;
    // foreign_keys applies to a single connection, so every reopen has to turn it on again.
    const auto open = [&] {
        db.openThrow(file, 2);
        db.executeThrow("PRAGMA foreign_keys = ON");
    };
    open();
    // Counts every i, including those later rolled back, so committed shows which numbers
    // survived.
    int next = 0;
    const QString none = QStringLiteral("<no exception>");
    for (const QString& step : steps.split(QLatin1Char(' '))) {
        // Names the step and the whole sequence in failure messages.
        const QByteArray where = QStringLiteral("step %1 of %2").arg(step, steps).toUtf8();
        const bool throws = step.endsWith(QLatin1Char('!'));
        const QString op = throws ? step.chopped(1) : step;
        QString message = none;
        if (op == QLatin1String("b")) {
            message = errorOf([&] { db.beginTran(); });
        } else if (op == QLatin1String("c")) {
            message = errorOf([&] { db.commitTran(); });
        } else if (op == QLatin1String("r")) {
            message = errorOf([&] { db.rollbackTran(); });
        } else if (op == QLatin1String("i")) {
            db.executeThrow(Sqlite3Sql("INSERT INTO t(v) VALUES(?)").addIntParam(++next));
        } else if (op == QLatin1String("X")) {
            QString error;
            QVERIFY2(db.exec(QStringLiteral("ROLLBACK"), error) == 0, qPrintable(error));
        } else if (op == QLatin1String("K")) {
            const QString conflict = errorOf([&] { db.executeThrow("INSERT OR ROLLBACK INTO t(v) VALUES(1)"); });
            QVERIFY2(conflict.contains(QLatin1String("UNIQUE")), qPrintable(conflict));
        } else if (op == QLatin1String("F")) {
            db.executeThrow("INSERT INTO child(pid) VALUES(77)");
        } else if (op == QLatin1String("P")) {
            db.executeThrow("INSERT INTO parent(id) VALUES(77)");
        } else if (op == QLatin1String("close")) {
            db.close();
            open();
        } else if (op.startsWith(QLatin1Char('@'))) {
            // Checks the wrapper's own depth counter at this point of the sequence.
            QVERIFY2(db.tranDepth() == op.mid(1).toInt(),
                     qPrintable(QStringLiteral("%1: depth %2").arg(QString::fromUtf8(where)).arg(db.tranDepth())));
            // Levels above a rollback stay open (their commit throws); depth 0 means no transaction.
            if (db.tranDepth() == 0)
                QVERIFY(sqlite3_get_autocommit(db.handle));
        } else if (op.startsWith(QLatin1Char('='))) {
            // A second, read-only connection sees only committed rows.
            Sqlite3DB other;
            other.openThrow(file, 1);
            QVERIFY2(wrapperRows(other, QStringLiteral("SELECT count(*) FROM t")) == op.mid(1), where.constData());
        } else {
            // An unknown step fails the row instead of being skipped.
            QFAIL(where.constData());
        }
        if (throws)
            QVERIFY2(message != none, where.constData());
        else
            QVERIFY2(message == none, qPrintable(QString::fromUtf8(where) + QLatin1String(": ") + message));
    }
    db.close();

    // ifnull turns an empty table into '', matching an empty committed column.
    QCOMPARE(runCli(file, QStringLiteral("SELECT ifnull(group_concat(v), '') FROM (SELECT v FROM t ORDER BY v)")).out,
             committed);
    QCOMPARE(runCli(file, QStringLiteral("SELECT count(*) FROM child")).out, QString::number(children));
}

QTEST_GUILESS_MAIN(TestSqliteQt)
#include "test_sqlite_qt.moc"
