// bench_sqlite_cursor [rows] [runs]
//
// Builds a table of `rows` rows (default 1 000 000) by 10 columns, reads every row by column name
// through Sqlite3Cursor, and times the sqlite3 shell running the same query with its output
// thrown away. Both read the same file from a warm page cache; the best of `runs` runs counts.

#include "sqlite_qt.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include <cstdio>
#include <exception>
#include <limits>

namespace {

// The same text is handed to the cursor and, through fromLatin1, to the shell, so both readers
// fetch the same ten columns of the same table in the same order.
const char* const Query = "SELECT id, n1, n2, d1, d2, s1, s2, s3, s4, b1 FROM t";

// Running sums of every value read, so each column really is fetched and converted on every row;
// rows is also checked against the number built.
struct Totals
{
    qint64 rows = 0;
    qint64 numbers = 0;
    double reals = 0;
    qint64 textChars = 0;
    qint64 blobBytes = 0;
};

// The ten column names are built once, before the loop, so each row pays only for the cursor's
// lookup by name and not for making the name strings.
Totals readThroughCursor(Sqlite3DB& db)
{
    const QString id = QStringLiteral("id"), n1 = QStringLiteral("n1"), n2 = QStringLiteral("n2");
    const QString d1 = QStringLiteral("d1"), d2 = QStringLiteral("d2"), s1 = QStringLiteral("s1");
    const QString s2 = QStringLiteral("s2"), s3 = QStringLiteral("s3"), s4 = QStringLiteral("s4");
    const QString b1 = QStringLiteral("b1");
    Totals totals;
    Sqlite3Cursor cursor = db.queryThrow(Sqlite3Sql(Query));
    while (cursor.moveNext()) {
        ++totals.rows;
        // n1 holds x % 1000 and fits getInt, but id and n2 go through getInt64: n2 is x * 7919,
        // which passes 2^31 - 1 from x = 271 182, and at the default 1 000 000 rows reaches 7 919
        // 000 000.
        totals.numbers += cursor.getInt64(id) + cursor.getInt(n1) + cursor.getInt64(n2);
        totals.reals += cursor.getDouble(d1) + cursor.getDouble(d2);
        // QString size counts UTF-16 units, so 'Grüße 3' adds 7 characters, not its UTF-8 byte
        // count.
        totals.textChars += cursor.getText(s1).size() + cursor.getText(s2).size() + cursor.getText(s3).size()
            + cursor.getText(s4).size();
        totals.blobBytes += cursor.getBlob(b1).size();
    }
    return totals;
}

// The time covers the shell's process start as well as the query; stdout goes to the null device,
// so the shell still formats every row but nothing is piped back.
qint64 runShell(const QString& database)
{
    QProcess shell;
    shell.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    shell.start(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), database, QString::fromLatin1(Query)});
    if (!shell.waitForFinished(-1) || shell.exitStatus() != QProcess::NormalExit || shell.exitCode() != 0)
        throw std::runtime_error("the sqlite3 shell failed: " + shell.readAllStandardError().toStdString());
    return timer.elapsed();
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // A non-numeric argument makes toLongLong return 0, which the rows <= 0 check below turns into
    // the usage error.
    const qint64 rows = args.size() > 1 ? args.at(1).toLongLong() : 1000000;
    const int runs = args.size() > 2 ? args.at(2).toInt() : 3;
    QTextStream out(stdout);

    try {
        QTemporaryDir dir;
        if (!dir.isValid() || rows <= 0 || runs <= 0)
            throw std::runtime_error("usage: bench_sqlite_cursor [rows > 0] [runs > 0], with a writable temporary folder");
        const QString database = dir.filePath(QStringLiteral("bench.db"));

        Sqlite3DB db;
        db.openThrow(database, 6);
        QElapsedTimer timer;
        timer.start();
        QString error;
        // A single exec creates the table and fills it inside one BEGIN/COMMIT. The recursive CTE
        // yields x = 1..rows; for example, x = 10 gives n1 = 10, n2 = 79190, d1 = 3.33…, d2 = 2.5,
        // s4 = 'Grüße 10' and 16 random bytes for b1.
        const QString build =
            QStringLiteral("CREATE TABLE t(id INTEGER PRIMARY KEY, n1 INTEGER, n2 INTEGER, d1 REAL, d2 REAL, s1 TEXT,"
                           " s2 TEXT, s3 TEXT, s4 TEXT, b1 BLOB);"
                           "BEGIN;"
                           "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < ")
            + QString::number(rows)
            + QStringLiteral(") INSERT INTO t SELECT x, x % 1000, x * 7919, x / 3.0, x * 0.25, 'name ' || x,"
                             " 'Street ' || (x % 500) || ', City ' || (x % 97), printf('%08X', x * 31),"
                             " 'Grüße ' || (x % 13), randomblob(16) FROM c;"
                             "COMMIT;");
        if (db.exec(build, error) != 0)
            throw std::runtime_error(error.toStdString());
        out << "built " << rows << " rows x 10 columns in " << timer.elapsed() << " ms\n";
        out.flush();

        // This first shell run is not counted; it only brings the file into the page cache, so no
        // timed run pays for cold reads.
        runShell(database); // warms the page cache for both readers
        qint64 bestCursor = std::numeric_limits<qint64>::max();
        qint64 bestShell = std::numeric_limits<qint64>::max();
        Totals totals;
        // Each run times the cursor and then the shell, so both see the same cache state; totals
        // keeps the last cursor run's sums.
        for (int run = 0; run < runs; ++run) {
            timer.restart();
            totals = readThroughCursor(db);
            bestCursor = qMin(bestCursor, timer.elapsed());
            bestShell = qMin(bestShell, runShell(database));
        }
        if (totals.rows != rows)
            throw std::runtime_error("the cursor read a different number of rows");

        out << "query: " << Query << "\n";
        out << "Sqlite3Cursor, every column by name: " << bestCursor << " ms (" << totals.rows << " rows, "
            << totals.textChars << " text characters, " << totals.blobBytes << " blob bytes)\n";
        out << "sqlite3 shell, output to /dev/null:  " << bestShell << " ms\n";
        // qMax keeps the division defined when the shell finishes in under 1 ms.
        out << "ratio cursor / shell: " << QString::number(double(bestCursor) / double(qMax<qint64>(bestShell, 1)), 'f', 2)
            << " (best of " << runs << " runs each)\n";
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_sqlite_cursor: %s\n", e.what());
        return 1;
    }
    return 0;
}
