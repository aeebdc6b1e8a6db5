// bench_recovery [--size MIB] [--runs N] [--work DIR] [--threads K] [--no-recovery]
//
// Generates, once per size, an iOS 6+ sms.db of about MIB MiB (default 1024) with 4096-byte pages
// by tools/sampledata/smsdb.py into DIR (default /tmp/hc-bench-recovery; never part of the
// repository) and deletes about a third of its messages (every 7th and a run of a quarter, which
// frees whole pages). Then times the scan for deleted messages as the recovery runs it, without
// storing: the freelist walk, the carve list, carving with both message column lists and the
// conversion of every candidate, on as many worker threads as the recovery uses (--threads K:
// another number; 0 does it all on one thread). Beside it, in the same runs, `cat FILE >
// /dev/null` reads the warm file; the best of N runs (default 3) counts. Last, the full
// recovery (handles, then messages) into a fresh recycle.db, with the rows it stored.

#include <IOS6MessageDb.h>
#include <MsgStore.h>
#include <RecoveryScan.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTextStream>

#include <sys/resource.h>

#include <cstdio>
#include <limits>
#include <stdexcept>

namespace {

const QString kHomeMcc = QStringLiteral("310");
// Bytes of file per generated message (message row, join row and index entries), measured.
constexpr qint64 kBytesPerMessage = 206;

QString smsDbOf(const QString& work)
{
    return QDir(work).absoluteFilePath(QStringLiteral("file-relay/var/mobile/Library/SMS/sms.db"));
}

void runChecked(const QString& program, const QStringList& args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start(program, args);
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        throw std::runtime_error((program + QLatin1Char(' ') + args.join(QLatin1Char(' '))).toStdString() + " failed");
}

// The generated database for sizeMiB, made when the work folder holds another size or none.
void generate(const QString& work, int sizeMiB, QTextStream& out)
{
    QFile stamp(QDir(work).absoluteFilePath(QStringLiteral("size")));
    if (QFileInfo::exists(smsDbOf(work)) && stamp.open(QIODevice::ReadOnly) &&
        stamp.readAll().trimmed().toInt() == sizeMiB)
        return;
    stamp.close();
    if (!QDir(work).removeRecursively() || !QDir().mkpath(work))
        throw std::runtime_error("can not empty the work folder");
    const qint64 messages = qint64(sizeMiB) * 1024 * 1024 / kBytesPerMessage;
    out << "generating " << messages << " messages into " << work << " ...\n";
    out.flush();
    QElapsedTimer timer;
    timer.start();
    runChecked(QStringLiteral(HC_PYTHON),
               {QStringLiteral(HC_SOURCE_DIR "/tools/sampledata/smsdb.py"), work, QStringLiteral("--layout"),
                QStringLiteral("b"), QStringLiteral("--messages"), QString::number(messages), QStringLiteral("--chats"),
                QStringLiteral("40"), QStringLiteral("--page-size"), QStringLiteral("4096"), QStringLiteral("--delete"),
                QStringLiteral("scattered,range")});
    if (!stamp.open(QIODevice::WriteOnly) || stamp.write(QByteArray::number(sizeMiB)) <= 0)
        throw std::runtime_error("can not write the size stamp");
    out << "generated in " << timer.elapsed() / 1000 << " s\n";
}

// Processor time, in ms: of this process's threads (the scan's workers have ended by then), or
// of its finished children (cat's).
qint64 cpuMs(int who)
{
    rusage r{};
    getrusage(who, &r);
    return (qint64(r.ru_utime.tv_sec) + r.ru_stime.tv_sec) * 1000 + (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1000;
}

qint64 childrenCpuMs()
{
    return cpuMs(RUSAGE_CHILDREN);
}

struct Timing
{
    qint64 ms = 0;
    qint64 cpuMs = 0;
};

Timing timeCat(const QString& path)
{
    QElapsedTimer timer;
    timer.start();
    const qint64 cpu = childrenCpuMs();
    runChecked(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("cat \"$0\" > /dev/null"), path});
    return {timer.elapsed(), childrenCpuMs() - cpu};
}

struct Scan
{
    qint64 ms = 0;
    qint64 cpuMs = 0;
    qsizetype pages = 0;
    qsizetype messages = 0;
};

// The message scan of the recovery without its store: walk, carve, convert, on the worker
// threads the scan uses.
Scan timeScan(IOS6MessageDb& db, const QString& path, int threads)
{
    Scan scan;
    QElapsedTimer timer;
    timer.start();
    const qint64 cpu = cpuMs(RUSAGE_SELF);
    Sqlite3File raw(path);
    raw.open();
    ScanWork work;
    work.threads = threads;
    work.freedLeaf = [&scan](const Sqlite3File& file, const Sqlite3File::Page& leaf) -> PageStore {
        qsizetype found = 0;
        forEachRecord(file, leaf, [&found](const Sqlite3File::Record& record) {
            _MsgMessage m;
            if (IOS6MessageDb::messageFromRecord(record, m) && m.item_type == 0)
                ++found;
        });
        return [&scan, found] { scan.messages += found; };
    };
    work.carvePage = [&scan](const Sqlite3File& file, const Sqlite3File::Page& page) -> PageStore {
        const qsizetype found = IOS6MessageDb::carveMessages(file, page).size();
        return [&scan, found] {
            ++scan.pages;
            scan.messages += found;
        };
    };
    const auto rootPage = [&db] {
        Sqlite3Cursor root = db.queryThrow(Sqlite3Sql("select rootpage from sqlite_master where name='message'"));
        if (!root.moveNext())
            throw std::runtime_error("no message table");
        return root.getInt(0);
    };
    scanPages(
        path, raw, rootPage, work, [] { return false; }, [](int) {});
    scan.ms = timer.elapsed();
    scan.cpuMs = cpuMs(RUSAGE_SELF) - cpu;
    return scan;
}

QString rate(qint64 bytes, qint64 ms)
{
    return QString::number(double(bytes) / (1024.0 * 1024.0) / (double(qMax<qint64>(ms, 1)) / 1000.0), 'f', 0) +
           QStringLiteral(" MiB/s");
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    int sizeMiB = 1024;
    int runs = 3;
    bool recovery = true;
    int threads = recoveryThreads();
    QString work = QStringLiteral("/tmp/hc-bench-recovery");
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--size") && i + 1 < args.size())
            sizeMiB = args.at(++i).toInt();
        else if (args.at(i) == QLatin1String("--runs") && i + 1 < args.size())
            runs = args.at(++i).toInt();
        else if (args.at(i) == QLatin1String("--work") && i + 1 < args.size())
            work = args.at(++i);
        else if (args.at(i) == QLatin1String("--threads") && i + 1 < args.size())
            threads = args.at(++i).toInt();
        else if (args.at(i) == QLatin1String("--no-recovery"))
            recovery = false;
        else
            sizeMiB = 0;
    }
    if (sizeMiB <= 0 || runs <= 0 || threads < 0) {
        std::fprintf(stderr,
                     "usage: bench_recovery [--size MIB] [--runs N] [--work DIR] [--threads K] [--no-recovery]\n");
        return 2;
    }

    try {
        generate(work, sizeMiB, out);
        const QString path = smsDbOf(work);
        const qint64 bytes = QFileInfo(path).size();
        QFile::remove(QDir(work).absoluteFilePath(QStringLiteral("recycle.db")));
        IOS6MessageDb db(QDir(work), kHomeMcc, false);
        db.open();
        Sqlite3Cursor counts = db.queryThrow(
            Sqlite3Sql("select (select count(*) from message), (select freelist_count from pragma_freelist_count)"));
        counts.moveNext();
        out << "sms.db: " << bytes / (1024 * 1024) << " MiB, " << counts.getInt64(0) << " live messages, "
            << counts.getInt64(1) << " freed pages\n";
        out.flush();

        timeCat(path); // warms the page cache
        Timing bestCat{std::numeric_limits<qint64>::max(), 0};
        Scan best;
        best.ms = std::numeric_limits<qint64>::max();
        for (int run = 0; run < runs; ++run) {
            const Scan scan = timeScan(db, path, threads);
            if (scan.ms < best.ms)
                best = scan;
            const Timing cat = timeCat(path);
            if (cat.ms < bestCat.ms)
                bestCat = cat;
        }
        out << "scan (walk, carve, convert; " << threads << " worker threads): " << best.ms << " ms, "
            << rate(bytes, best.ms) << ", processor " << best.cpuMs << " ms (" << best.pages << " pages carved, "
            << best.messages << " candidate messages)\n";
        out << "cat FILE > /dev/null:        " << bestCat.ms << " ms, " << rate(bytes, bestCat.ms) << ", processor "
            << bestCat.cpuMs << " ms\n";
        out << "scan throughput / cat: "
            << QString::number(double(bestCat.ms) / double(qMax<qint64>(best.ms, 1)), 'f', 2)
            << "x (aim: at least 0.3x; best of " << runs << " runs each)\n";
        out.flush();

        if (recovery) {
            MsgStorePtr store = newMsgStore();
            db.chats(store);
            QElapsedTimer timer;
            timer.start();
            db.recoverDeletedHandles(nullptr);
            db.recoverDeletedMessages(store->chats.values(), nullptr);
            const qint64 ms = timer.elapsed();
            Sqlite3Cursor stored = db.recycleDb().queryThrow(
                Sqlite3Sql("select (select count(*) from message), (select count(*) from handle)"));
            stored.moveNext();
            out << "full recovery into a fresh recycle.db: " << ms << " ms, " << stored.getInt64(0) << " messages, "
                << stored.getInt64(1) << " handles stored\n";
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_recovery: %s\n", e.what());
        return 1;
    }
    return 0;
}
