// Speed of the backup crypto beside openssl on the same input, in the same run:
//   decryptFile of one large stored file against "openssl enc -d -aes-256-cbc -nopad", both
//   writing into the work folder, whose file system is named (a folder in memory, such as tmpfs,
//   makes a sync cost nothing: the figure then says nothing of the disk), and
//   unlock at ITER 10,000 and 1,000,000 against "openssl kdf ... PBKDF2";
//   with --records N, reading a Manifest.mbdb of N records and building its tree against the
//   generator's reader of the same file, with the CPU time and peak memory of each.
// Usage: bench_backup [--size MiB] [--records N] [--runs N] [--work DIR] [--keep]

#include "BackupManifest.h"
#include "HeapTuning.h"
#include "MbdbFile.h"
#include "MbdbRecord.h"
#include "StorageKind.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <cstdio>
#include <limits>
#include <ctime>
#include <memory>

#include <sys/resource.h>

namespace {

const QString kPassword = QStringLiteral("benchmark password");

bool run(const QString &program, const QStringList &args, qint64 *ms = nullptr)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    process.start(program, args);
    const bool ok = process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    if (ms)
        *ms = timer.elapsed();
    if (!ok)
        std::fprintf(stderr, "%s failed\n", qPrintable(program));
    return ok;
}

bool generate(const QString &out, const QStringList &options)
{
    const QString script = QStringLiteral(HC_SOURCE_DIR "/tools/backupgen/backupgen.py");
    return run(QStringLiteral(HC_PYTHON), QStringList{script, QStringLiteral("backup"), QStringLiteral("-"), out,
                                                      QStringLiteral("--expected"), out + QStringLiteral(".json"),
                                                      QStringLiteral("--password"), kPassword}
                                              + options);
}

QJsonObject expected(const QString &out)
{
    QFile file(out + QStringLiteral(".json"));
    if (!file.open(QIODevice::ReadOnly))
        return QJsonObject();
    return QJsonDocument::fromJson(file.readAll()).object();
}

// Reads the file once so both contenders start from a warm cache.
void warm(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    while (file.read(buffer.data(), buffer.size()) > 0) {
    }
}

double mbPerSecond(qint64 bytes, qint64 ms)
{
    return ms > 0 ? bytes / 1048576.0 / (ms / 1000.0) : 0.0;
}

bool benchUnlock(const QString &work, quint32 iterations)
{
    const QString dir = work + QStringLiteral("/iter-%1").arg(iterations);
    if (!QFileInfo::exists(dir) && !generate(dir, {QStringLiteral("--iter"), QString::number(iterations)}))
        return false;
    BackupManifest backup(dir);
    backup.loadManifestPlist();
    QElapsedTimer timer;
    timer.start();
    const bool ok = backup.unlock(kPassword);
    const qint64 ours = timer.elapsed();
    if (!ok) {
        std::fprintf(stderr, "unlock failed\n");
        return false;
    }
    const QByteArray salt = backup.keyBag.attributes.value(QStringLiteral("SALT")).toHex();
    qint64 theirs = 0;
    if (!run(QStringLiteral("openssl"),
             {QStringLiteral("kdf"), QStringLiteral("-keylen"), QStringLiteral("32"), QStringLiteral("-kdfopt"),
              QStringLiteral("digest:SHA1"), QStringLiteral("-kdfopt"), QStringLiteral("pass:") + kPassword,
              QStringLiteral("-kdfopt"), QStringLiteral("hexsalt:") + QString::fromLatin1(salt), QStringLiteral("-kdfopt"),
              QStringLiteral("iter:%1").arg(iterations), QStringLiteral("PBKDF2")},
             &theirs))
        return false;
    std::printf("unlock ITER %-9u  ours %7lld ms   openssl kdf %7lld ms (process start included)%s\n", iterations,
                static_cast<long long>(ours), static_cast<long long>(theirs),
                iterations == 10000 ? "   <- password dialog freeze" : "");
    return true;
}

// A /proc/self/status figure in KiB ("VmHWM").
qint64 statusKiB(const char *key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(line.indexOf(':') + 1).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

qint64 cpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Wall and CPU time of one step and the peak resident size of the process that ran it.
struct Step {
    qint64 wallMs = std::numeric_limits<qint64>::max();
    qint64 cpuMs = 0;
    qint64 peakKiB = 0;
};

// Child mode: one step on a fresh heap, as when a user opens a backup, printed as
// "wall cpu peak". A second run in one process would reuse the first one's freed pages.
int runMbdbStep(const QString &step, const QString &dir)
{
    const QString mbdb = dir + QStringLiteral("/Manifest.mbdb");
    BackupManifest backup(dir);
    MbdbFile::Records records;
    const qint64 cpu = cpuMs();
    QElapsedTimer timer;
    timer.start();
    try {
        if (step == QLatin1String("read"))
            records = MbdbFile::read(mbdb);
        else
            backup.loadMbdb();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    std::printf("%lld %lld %lld\n", static_cast<long long>(timer.elapsed()), static_cast<long long>(cpuMs() - cpu),
                static_cast<long long>(statusKiB("VmHWM:")));
    std::fflush(stdout);
    // Freeing is not part of opening a backup.
    std::_Exit(0);
}

// Runs PROGRAM ARGS, which prints "wall cpu peak", RUNS times and keeps the fastest run.
bool bestOf(int runs, const QString &program, const QStringList &args, Step *best,
            const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
{
    for (int run = 0; run < runs; ++run) {
        QProcess child;
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QElapsedTimer timer;
        timer.start();
        child.start(program, args);
        if (!child.waitForFinished(-1) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
            std::fprintf(stderr, "%s failed\n", qPrintable(program));
            return false;
        }
        const QList<QByteArray> figures = child.readAllStandardOutput().trimmed().split(' ');
        // Without its own wall time (the python reader), the child's is measured from here.
        Step step;
        step.wallMs = figures.size() == 3 ? figures.at(0).toLongLong() : timer.elapsed();
        step.cpuMs = figures.value(figures.size() - 2).toLongLong();
        step.peakKiB = figures.value(figures.size() - 1).toLongLong();
        if (step.wallMs < best->wallMs)
            *best = step;
    }
    return true;
}

bool benchMbdb(const QString &work, int records, int runs)
{
    const QString dir = work + QStringLiteral("/records-%1").arg(records);
    if (!QFileInfo::exists(dir)) {
        std::printf("generating a backup of %d records...\n", records);
        std::fflush(stdout);
        if (!generate(dir, {QStringLiteral("--iter"), QStringLiteral("1"), QStringLiteral("--records"), QString::number(records)}))
            return false;
    }
    const QString mbdb = dir + QStringLiteral("/Manifest.mbdb");
    warm(mbdb);
    const QString self = QCoreApplication::applicationFilePath();
    // Our steps run with the heap the program gives itself at start; the python reader as Python runs.
    QProcessEnvironment program = QProcessEnvironment::systemEnvironment();
    program.insert(QStringLiteral("GLIBC_TUNABLES"), QString::fromLatin1(heaptuning::kTunables));
    Step read;
    Step tree;
    if (!bestOf(runs, self, {QStringLiteral("--mbdb-step"), QStringLiteral("read"), dir}, &read, program)
        || !bestOf(runs, self, {QStringLiteral("--mbdb-step"), QStringLiteral("tree"), dir}, &tree, program))
        return false;
    // The generator's reader in its own interpreter, whose start counts against it; it reports
    // its CPU time and peak itself, as ru_maxrss after fork and exec would still hold ours.
    const QString code = QStringLiteral(
        "import resource, sys; sys.path.insert(0, sys.argv[1]); import backupgen; "
        "backupgen.read_mbdb(sys.argv[2]); u = resource.getrusage(resource.RUSAGE_SELF); "
        "peak = next(int(l.split()[1]) for l in open('/proc/self/status') if l.startswith('VmHWM:')); "
        "print(int((u.ru_utime + u.ru_stime) * 1000), peak)");
    Step python;
    if (!bestOf(runs, QStringLiteral(HC_PYTHON),
                {QStringLiteral("-c"), code, QStringLiteral(HC_SOURCE_DIR "/tools/backupgen"), mbdb}, &python))
        return false;

    const auto line = [](const char *what, const Step &step) {
        std::printf("  %-26s %7lld ms (cpu %7lld ms)  process peak %8.1f MiB\n", what,
                    static_cast<long long>(step.wallMs), static_cast<long long>(step.cpuMs), step.peakKiB / 1024.0);
    };
    std::printf("Manifest.mbdb, %d records (%.1f MB), best of %d fresh processes each:\n", records,
                QFileInfo(mbdb).size() / 1e6, runs);
    line("MbdbFile::read", read);
    line("BackupManifest::loadMbdb", tree);
    line("python reader (whole run)", python);
    std::printf("  read + tree / python: %.2f wall, %.2f cpu (target <= 0.25)\n",
                double(read.wallMs + tree.wallMs) / qMax<qint64>(1, python.wallMs),
                double(read.cpuMs + tree.cpuMs) / qMax<qint64>(1, python.cpuMs));
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    qint64 sizeMiB = 1024;
    int records = 0;
    int runs = 3;
    QString workArg;
    bool keep = false;
    const QStringList args = app.arguments();
    if (args.size() == 4 && args.at(1) == QLatin1String("--mbdb-step"))
        return runMbdbStep(args.at(2), args.at(3));
    for (int i = 1; i < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--size") && i + 1 < args.size())
            sizeMiB = args.at(++i).toLongLong();
        else if (args.at(i) == QLatin1String("--records") && i + 1 < args.size())
            records = args.at(++i).toInt();
        else if (args.at(i) == QLatin1String("--runs") && i + 1 < args.size())
            runs = qMax(1, args.at(++i).toInt());
        else if (args.at(i) == QLatin1String("--work") && i + 1 < args.size())
            workArg = args.at(++i);
        else if (args.at(i) == QLatin1String("--keep"))
            keep = true;
        else {
            std::fprintf(stderr, "usage: bench_backup [--size MiB] [--records N] [--runs N] [--work DIR] [--keep]\n");
            return 2;
        }
    }
    QTemporaryDir temp(QDir::tempPath() + QStringLiteral("/bench_backup-XXXXXX"));
    temp.setAutoRemove(!keep);
    const QString work = workArg.isEmpty() ? temp.path() : workArg;
    QDir().mkpath(work);
    const QString storage = storageOf(work);
    std::printf("work folder %s, %s\n", qPrintable(work), qPrintable(storage));
    if (storage.startsWith(QLatin1String("in memory")))
        std::printf("  the work folder is in memory, where writing to the disk costs nothing: give --work a folder on "
                    "disk to measure decryptFile as users meet it\n");

    // Decryption of one large file.
    const QString big = work + QStringLiteral("/big-%1").arg(sizeMiB);
    if (!QFileInfo::exists(big)) {
        std::printf("generating a %lld MiB encrypted file...\n", static_cast<long long>(sizeMiB));
        std::fflush(stdout);
        if (!generate(big, {QStringLiteral("--iter"), QStringLiteral("1"), QStringLiteral("--big-file"),
                            QString::number(sizeMiB * 1048576)}))
            return 1;
    }
    const QJsonObject record = expected(big).value(QStringLiteral("records")).toArray().last().toObject();
    BackupManifest backup(big);
    try {
        backup.loadManifestPlist();
        if (!backup.unlock(kPassword)) {
            std::fprintf(stderr, "unlock failed\n");
            return 1;
        }
        backup.loadMbdb();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    const _ManifestNode *node = nullptr;
    for (const _ManifestNode *n = &backup.root; n;) {
        if (n->record.path.toString() == QLatin1String("Media/Big/big.bin")) {
            node = n;
            break;
        }
        n = n->children.isEmpty() ? nullptr : n->children.last();
    }
    if (!node) {
        std::fprintf(stderr, "no big file in the backup\n");
        return 1;
    }
    const QString stored = backup.dir.filePath(node->record.fileId());
    const qint64 bytes = QFileInfo(stored).size();
    const QString outDir = work + QStringLiteral("/out");
    QDir().mkpath(outDir);
    warm(stored);

    // CPU time beside the wall clock: on a loaded machine the wall clock of either side is stretched
    // by whatever else runs at that moment.
    const auto childrenCpuMs = [] {
        rusage usage = {};
        getrusage(RUSAGE_CHILDREN, &usage);
        return qint64(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000
               + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000;
    };
    const qint64 oursCpuStart = cpuMs();
    QElapsedTimer timer;
    timer.start();
    try {
        backup.decryptFile(node, outDir + QStringLiteral("/ours.bin"));
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    const qint64 ours = timer.elapsed();
    const qint64 oursCpu = cpuMs() - oursCpuStart;
    const qint64 theirCpuStart = childrenCpuMs();
    qint64 theirs = 0;
    if (!run(QStringLiteral("openssl"),
             {QStringLiteral("enc"), QStringLiteral("-d"), QStringLiteral("-aes-256-cbc"), QStringLiteral("-nopad"),
              QStringLiteral("-K"), record.value(QStringLiteral("fileKey")).toString(), QStringLiteral("-iv"),
              QString(32, QLatin1Char('0')), QStringLiteral("-in"), stored, QStringLiteral("-out"),
              outDir + QStringLiteral("/openssl.bin")},
             &theirs))
        return 1;
    const double oursRate = mbPerSecond(bytes, ours);
    const double theirRate = mbPerSecond(bytes, theirs);
    std::printf("decryptFile %lld MiB into a folder %s\n  ours %8.1f MB/s (%lld ms)   openssl enc %8.1f MB/s (%lld ms)   "
                "ratio %.2f (aim <= 1.25)\n",
                static_cast<long long>(bytes >> 20), qPrintable(storage), oursRate, static_cast<long long>(ours),
                theirRate, static_cast<long long>(theirs), oursRate > 0 ? theirRate / oursRate : 0.0);
    const qint64 theirCpu = childrenCpuMs() - theirCpuStart;
    std::printf("  cpu: ours %lld ms, openssl %lld ms (process start included)   ratio %.2f\n",
                static_cast<long long>(oursCpu), static_cast<long long>(theirCpu),
                double(oursCpu) / double(qMax<qint64>(1, theirCpu)));
    QFile::remove(outDir + QStringLiteral("/ours.bin"));
    QFile::remove(outDir + QStringLiteral("/openssl.bin"));

    if (!benchUnlock(work, 10000) || !benchUnlock(work, 1000000))
        return 1;
    if (records > 0 && !benchMbdb(work, records, runs))
        return 1;
    return 0;
}
