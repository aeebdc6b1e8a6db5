// bench_message_export [--messages N] [--attachment-size BYTES] [--runs N] [--keep DIR]
//
// Generates an iOS 6+ sms.db of `messages` generated messages (default 20 000, every 10th with an
// attachment file) by tools/sampledata/smsdb.py, then reads it with IOS6MessageDb and exports every
// message as HTML through ExportMessagesThread (format 3): once with empty thumbnail and card caches
// (cold), then `runs` times with them filled (warm, best counts). Beside it, baseline.py writes the
// equivalent pages with Python's sqlite3, html.escape and shutil (best of `runs`). Our peak is the
// process's VmHWM, reset after the store is loaded, so it shows what the export adds to the store.
// No event loop runs, so the worker's queued progress reports count in that peak too. --keep moves
// the first warm export to DIR, to compare the output of two builds.

#include <ExportMessagesThread.h>
#include <IOS6MessageDb.h>
#include <MsgStore.h>
#include <ProgressForm.h>

#include <QApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <utility>

namespace {

QByteArray run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        throw std::runtime_error((program + QLatin1Char(' ') + args.join(QLatin1Char(' '))).toStdString() +
                                 " failed: " + p.readAllStandardError().toStdString());
    return p.readAllStandardOutput();
}

// A /proc/self/status figure in KiB ("VmRSS", "VmHWM").
qint64 statusKiB(const char* key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(line.indexOf(':') + 1).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

void resetPeak()
{
    // "5" resets VmHWM to the current resident size.
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (!f.open(QIODevice::WriteOnly) || f.write("5") != 1)
        throw std::runtime_error("can not reset the peak resident size");
}

// Pages and files below an export folder.
QString counted(const QString& folder)
{
    int pages = 0, files = 0;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++(it.fileName().endsWith(QLatin1String(".html")) ? pages : files);
    }
    return QStringLiteral("%1 pages, %2 other files").arg(pages).arg(files);
}

struct Run
{
    qint64 ms = 0;
    qint64 storeKiB = 0; // resident after the read
    qint64 peakKiB = 0;  // highest during the export
    qsizetype messages = 0;
};

Run exportOnce(const QString& folder, const QString& out)
{
    Run r;
    QElapsedTimer timer;
    timer.start();
    MsgStorePtr store = newMsgStore();
    IOS6MessageDb(QDir(folder), QStringLiteral("310"), false).messages(store, 0);
    MsgMessageList list;
    for (_MsgMessage* m : std::as_const(store->messages))
        list.append(m);
    r.messages = list.size();
    r.storeKiB = statusKiB("VmRSS:");
    resetPeak();
    ProgressForm form(QStringLiteral("bench"));
    ExportMessagesThread worker(list, out, 3, &form);
    worker.start();
    worker.wait();
    r.ms = timer.elapsed();
    r.peakKiB = statusKiB("VmHWM:");
    return r;
}

QString ratio(qint64 a, qint64 b)
{
    return b > 0 ? QString::number(double(a) / double(b), 'f', 2) + QLatin1Char('x') : QStringLiteral("-");
}

} // namespace

int main(int argc, char* argv[])
{
    QTemporaryDir dir;
    // Our own cache folder, so the first run finds no thumbnail or card.
    qputenv("XDG_CACHE_HOME", dir.filePath(QStringLiteral("cache")).toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    auto option = [&args](const char* name, int fallback) {
        const qsizetype i = args.indexOf(QLatin1String(name));
        return i > 0 && i + 1 < args.size() ? args.at(i + 1).toInt() : fallback;
    };
    const int messages = option("--messages", 20000);
    const int size = option("--attachment-size", 0);
    const int runs = option("--runs", 3);
    const qsizetype keepAt = args.indexOf(QLatin1String("--keep"));
    const QString keep = keepAt > 0 && keepAt + 1 < args.size() ? args.at(keepAt + 1) : QString();
    QTextStream out(stdout);
    try {
        if (!dir.isValid() || messages <= 0 || size < 0 || runs <= 0)
            throw std::runtime_error(
                "usage: bench_message_export [--messages N > 0] [--attachment-size BYTES] [--runs N > 0]");
        const QString folder = dir.filePath(QStringLiteral("set"));
        QStringList generate{QStringLiteral(HC_SOURCE_DIR "/tools/sampledata/smsdb.py"),
                             folder,
                             QStringLiteral("--layout"),
                             QStringLiteral("b"),
                             QStringLiteral("--messages"),
                             QString::number(messages),
                             QStringLiteral("--attachment-files"),
                             QStringLiteral("--attachment-every"),
                             QStringLiteral("10")};
        if (size > 0)
            generate << QStringLiteral("--attachment-size") << QString::number(size);
        run(QStringLiteral(HC_PYTHON), generate);

        const QString coldOut = dir.filePath(QStringLiteral("cold"));
        const Run cold = exportOnce(folder, coldOut);
        out << "messages: " << cold.messages << " (" << counted(coldOut) << ")\n";
        out << "cold caches:  read + HTML export " << cold.ms << " ms\n";
        out.flush();
        QDir(coldOut).removeRecursively();

        Run warm;
        warm.ms = std::numeric_limits<qint64>::max();
        qint64 pyMs = std::numeric_limits<qint64>::max(), pyPeak = 0;
        QString pyCount;
        for (int i = 0; i < runs; ++i) {
            const QString ours = dir.filePath(QStringLiteral("warm%1").arg(i));
            const Run r = exportOnce(folder, ours);
            if (r.ms < warm.ms)
                warm = r;
            warm.peakKiB = std::max(warm.peakKiB, r.peakKiB);
            if (i == 0 && !keep.isEmpty() && !QDir().rename(ours, keep))
                throw std::runtime_error("can not move the export to " + keep.toStdString());
            QDir(ours).removeRecursively();

            const QString theirs = dir.filePath(QStringLiteral("py%1").arg(i));
            const QList<QByteArray> figures =
                run(QStringLiteral(HC_PYTHON), {QStringLiteral(HC_SOURCE_DIR "/tools/bench/message_export/baseline.py"),
                                                folder, theirs, app.applicationDirPath()})
                    .trimmed()
                    .split(' ');
            pyMs = std::min(pyMs, figures.value(0).toLongLong());
            pyPeak = std::max(pyPeak, figures.value(1).toLongLong());
            pyCount = counted(theirs);
            QDir(theirs).removeRecursively();
        }
        out << "warm caches:  read + HTML export " << warm.ms << " ms (best of " << runs << ")\n"
            << "python baseline: " << pyMs << " ms (" << pyCount << ")\n"
            << "ratio (warm / python): " << ratio(warm.ms, pyMs) << " (aim: at most 2x)\n"
            << "ours: resident after the read " << warm.storeKiB / 1024 << " MiB, peak during the export "
            << warm.peakKiB / 1024 << " MiB, added " << QString::number((warm.peakKiB - warm.storeKiB) / 1024.0, 'f', 1)
            << " MiB (aim: under 64)\n"
            << "python peak resident: " << pyPeak / 1024 << " MiB\n";
    } catch (const std::exception& e) {
        QTextStream(stderr) << e.what() << '\n';
        return 1;
    }
    return 0;
}
