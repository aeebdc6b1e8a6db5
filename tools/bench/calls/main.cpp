// bench_calls [calls] [contacts] [rows] [new calls]
//
// Older layout: merges `calls` calls (default 10 000) into the iOS 7 call database of a generated
// backup whose address book holds `contacts` people (default 5 000), through RestoreCallsThread,
// beside Python's sqlite3 inserting the same calls with a key-to-person dict built first.
// iOS 8: rebuilds a generated store of `rows` rows (default 50 000) with `new calls` calls (default
// 1 000) through IOS8RestoreCallsThread, beside Python's sqlite3 doing the same steps; the sqlite3
// shell's INSERT ... SELECT ... ORDER BY of the rows alone is printed as the floor. The workers'
// figures include putting the file into the backup; the baselines' do not.

#include <IOS8RestoreCallsThread.h>
#include <IOSCallHistoryDb.h>
#include <ProgressForm.h>
#include <RestoreCallsThread.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTextStream>

#include <stdexcept>

namespace {

// Starts the program, writes `input` to its stdin and closes the channel so the child sees end of
// input. It then waits without a timeout. A crash or nonzero exit throws with the command line and
// stderr. Otherwise it returns everything the program printed.
QByteArray run(const QString& program, const QStringList& args, const QByteArray& input = QByteArray())
{
    QProcess p;
    p.start(program, args);
    if (!input.isEmpty())
        p.write(input);
    p.closeWriteChannel();
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        throw std::runtime_error((program + QLatin1Char(' ') + args.join(QLatin1Char(' '))).toStdString() +
                                 " failed: " + p.readAllStandardError().toStdString());
    return p.readAllStandardOutput();
}

// Runs a repository script, given relative to HC_SOURCE_DIR, with the HC_PYTHON interpreter,
// placing the script path before the other arguments.
QByteArray python(const QString& script, const QStringList& args)
{
    return run(QStringLiteral(HC_PYTHON), QStringList{QStringLiteral(HC_SOURCE_DIR "/") + script} + args);
}

// Creates the target's folder and deletes any existing target first, because QFile::copy fails
// when the destination already exists.
void copyInto(const QString& from, const QString& to)
{
    QDir().mkpath(QFileInfo(to).absolutePath());
    QFile::remove(to);
    if (!QFile::copy(from, to))
        throw std::runtime_error(("can not copy to " + to).toStdString());
}

// Generated call files in FOLDER, and a backup of them in FOLDER + "-backup".
QString makeBackup(const QString& folder, const QStringList& options, const QString& domain, const QString& path,
                   const QString& fileId)
{
    // calldb.py writes its files into FOLDER under their file ids. The chosen file is copied into
    // the domain/path tree of FOLDER-src. For example, "old" yields
    // old-src/WirelessDomain/Library/CallHistory/call_history.db. backupgen.py then builds the
    // backup from that tree.
    python(QStringLiteral("tools/sampledata/calldb.py"), QStringList{folder} + options);
    const QString src = folder + QStringLiteral("-src");
    copyInto(folder + QLatin1Char('/') + fileId, src + QLatin1Char('/') + domain + QLatin1Char('/') + path);
    const QString backup = folder + QStringLiteral("-backup");
    python(QStringLiteral("tools/backupgen/backupgen.py"), {QStringLiteral("backup"), src, backup});
    return backup;
}

QList<_CallRecord> makeCalls(int count, int contacts, qint64 base)
{
    // Fixed seed 5, so every run of the bench merges the same calls.
    QRandomGenerator rng(5);
    QList<_CallRecord> calls;
    for (int i = 0; i < count; ++i) {
        // n lies in [0, 2*contacts). The number is "+1303", then n/10000 padded to three digits,
        // then n%10000 padded to four. For example, n=12345 gives +13030012345.
        const int n = int(rng.bounded(quint32(contacts * 2)));
        _CallRecord call;
        call.address =
            QStringLiteral("+1303%1%2").arg(n / 10000, 3, 10, QLatin1Char('0')).arg(n % 10000, 4, 10, QLatin1Char('0'));
        // Calls are 37 s apart in ascending order, starting at `base`.
        call.date = QDateTime::fromSecsSinceEpoch(base + i * 37, Qt::UTC);
        call.duration = int(rng.bounded(600));
        call.flags = QList<int>{4, 5, 8}.at(int(rng.bounded(3)));
        call.cn = QStringLiteral("us");
        calls.append(call);
    }
    return calls;
}

// The same calls as JSON for baseline.py, with flags under "type". It returns the path so callers
// can use the result directly, and throws if the file cannot be opened or written.
QString writeCalls(const QString& path, const QList<_CallRecord>& calls)
{
    QJsonArray array;
    for (const _CallRecord& c : calls)
        array.append(QJsonObject{{QStringLiteral("address"), c.address},
                                 {QStringLiteral("unix"), c.date.toSecsSinceEpoch()},
                                 {QStringLiteral("duration"), c.duration},
                                 {QStringLiteral("type"), c.flags}});
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(QJsonDocument(array).toJson()) < 0)
        throw std::runtime_error("can not write the calls");
    return path;
}

// start() then wait(), so the figure covers the worker's whole run, with the main thread blocked
// meanwhile.
qint64 timeWorker(QThread& worker)
{
    QElapsedTimer timer;
    timer.start();
    worker.start();
    worker.wait();
    return timer.elapsed();
}

// For example, 300 and 150 give "2.00x". A zero or negative baseline, including unparsable script
// output that toLongLong reads as 0, gives "-".
QString ratio(qint64 a, qint64 b)
{
    return b > 0 ? QString::number(double(a) / double(b), 'f', 2) + QLatin1Char('x') : QStringLiteral("-");
}

} // namespace

int main(int argc, char* argv[])
{
    // The offscreen platform lets QApplication start without a display. It is set only when the
    // variable is unset or empty.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int callCount = args.size() > 1 ? args.at(1).toInt() : 10000;
    const int contacts = args.size() > 2 ? args.at(2).toInt() : 5000;
    const int rows = args.size() > 3 ? args.at(3).toInt() : 50000;
    const int newCalls = args.size() > 4 ? args.at(4).toInt() : 1000;
    QTextStream out(stdout);
    try {
        QTemporaryDir dir;
        if (!dir.isValid() || callCount <= 0 || contacts <= 0 || rows <= 0 || newCalls <= 0)
            throw std::runtime_error("usage: bench_calls [calls > 0] [contacts > 0] [rows > 0] [new calls > 0]");

        // Older layout.
        const QString old = dir.filePath(QStringLiteral("old"));
        const QString oldBackup =
            makeBackup(old,
                       {QStringLiteral("--layout"), QStringLiteral("ios7"), QStringLiteral("--contacts"),
                        QString::number(contacts)},
                       QStringLiteral("WirelessDomain"), QStringLiteral("Library/CallHistory/call_history.db"),
                       IOSCallHistoryDb::kCallDbFileId);
        const QList<_CallRecord> calls = makeCalls(callCount, contacts, 1500000000);
        const QString callsJson = writeCalls(dir.filePath(QStringLiteral("calls.json")), calls);
        const QString baselineDb = dir.filePath(QStringLiteral("baseline-call.db"));
        // The Python baseline gets its own copy of the untouched generated call database, so it
        // starts from the same rows as the worker.
        copyInto(old + QLatin1Char('/') + IOSCallHistoryDb::kCallDbFileId, baselineDb);
        ProgressForm form(QStringLiteral("bench"));
        RestoreCallsThread older(calls, QDir(old), QDir(oldBackup), &form);
        const qint64 olderMs = timeWorker(older);
        // The Python figure is the number the script prints on stdout, trimmed and parsed.
        const qint64 olderPy = python(QStringLiteral("tools/bench/calls/baseline.py"),
                                      {QStringLiteral("older"), baselineDb,
                                       old + QLatin1Char('/') + IOSCallHistoryDb::kAddressBookFileId, callsJson})
                                   .trimmed()
                                   .toLongLong();
        // The count is read from the backup's call database after the worker has run.
        const QByteArray check =
            run(QStringLiteral("sqlite3"),
                {QStringLiteral("-batch"), oldBackup + QLatin1Char('/') + IOSCallHistoryDb::kCallDbFileId,
                 QStringLiteral("select count(*) from call")})
                .trimmed();
        out << "older-layout merge of " << callCount << " calls, " << contacts << " contacts (" << check
            << " rows after): " << olderMs << " ms; python sqlite3 " << olderPy << " ms; ratio "
            << ratio(olderMs, olderPy) << " (aim: within 3x)\n";
        // Flushed so the older-layout line appears before the longer iOS 8 part starts.
        out.flush();

        // iOS 8.
        const QString store = dir.filePath(QStringLiteral("ios8"));
        const QString storeBackup =
            makeBackup(store,
                       {QStringLiteral("--layout"), QStringLiteral("ios8"), QStringLiteral("--calls"),
                        QString::number(rows), QStringLiteral("--no-addressbook")},
                       QStringLiteral("HomeDomain"), QStringLiteral("Library/CallHistoryDB/CallHistory.storedata"),
                       IOSCallHistoryDb::kStoreFileId);
        // New calls start at a later base, 1600000000, with the same address range as the older
        // part.
        const QList<_CallRecord> calls8 = makeCalls(newCalls, contacts, 1600000000);
        const QString calls8Json = writeCalls(dir.filePath(QStringLiteral("calls8.json")), calls8);
        const QString baselineStore = dir.filePath(QStringLiteral("baseline.storedata"));
        // Two separate copies of the generated store: one for Python and one for the shell floor.
        // Each starts from the same rows.
        const QString floorStore = dir.filePath(QStringLiteral("floor.storedata"));
        copyInto(store + QLatin1Char('/') + IOSCallHistoryDb::kStoreFileId, baselineStore);
        copyInto(store + QLatin1Char('/') + IOSCallHistoryDb::kStoreFileId, floorStore);
        IOS8RestoreCallsThread rebuild(calls8, QDir(storeBackup), &form);
        const qint64 ios8Ms = timeWorker(rebuild);
        const qint64 ios8Py =
            python(QStringLiteral("tools/bench/calls/baseline.py"), {QStringLiteral("ios8"), baselineStore, calls8Json})
                .trimmed()
                .toLongLong();
        QElapsedTimer timer;
        timer.start();
        // The floor copies the rows to a temp table and nulls Z_PK so reinsertion assigns fresh
        // keys in ZDATE order. It then empties and refills ZCALLRECORD and sets CallRecord's Z_MAX
        // to the new highest key, all in one transaction. The timer around it includes the shell's
        // start.
        run(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), floorStore},
            "BEGIN; CREATE TEMP TABLE t AS SELECT * FROM ZCALLRECORD; UPDATE t SET Z_PK=NULL; "
            "DELETE FROM ZCALLRECORD; INSERT INTO ZCALLRECORD SELECT * FROM t ORDER BY ZDATE; "
            "UPDATE Z_PRIMARYKEY SET Z_MAX=(SELECT max(Z_PK) FROM ZCALLRECORD) WHERE Z_NAME='CallRecord'; COMMIT;\n");
        const qint64 floorMs = timer.elapsed();
        const QByteArray check8 =
            run(QStringLiteral("sqlite3"),
                {QStringLiteral("-batch"), storeBackup + QLatin1Char('/') + IOSCallHistoryDb::kStoreFileId,
                 QStringLiteral("select count(*) from ZCALLRECORD")})
                .trimmed();
        out << "iOS 8 rebuild of " << rows + 7 << " rows plus " << newCalls << " calls (" << check8
            << " rows after): " << ios8Ms << " ms; python sqlite3 " << ios8Py << " ms; ratio " << ratio(ios8Ms, ios8Py)
            << " (aim: within 2x); sqlite3 shell INSERT ... SELECT ... ORDER BY of the rows " << floorMs
            << " ms (floor)\n";
    } catch (const std::exception& e) {
        // Any failure, including a failed tool or copy, prints its message and exits with 1.
        QTextStream(stderr) << e.what() << '\n';
        return 1;
    }
    return 0;
}
