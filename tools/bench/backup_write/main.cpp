// bench_backup_write [--files N] [--size BYTES] [--dirty MiB] [--runs N] [--work DIR] [--keep]
//
// What a write into a backup waits for. Generates a small backup (tools/backupgen) and times two
// writes into fresh copies of it through BackupFilePlacer, from its opening to its end after
// commit(): (a) one small file replaced, as the export of one call does (CallHistory.storedata),
// and (b) a new sms.db through replaceFile and `files` small attachments (10,000; from 512 bytes
// to twice `size`, 8,192 on average) through addFile. Each runs once with nothing left to write
// on the work folder's file system ("clean") and once with `dirty` MiB (512) of another file
// written just before into that file system and left there unsynced, as another program leaves
// it. Beside each, in the same run and condition, the same files copied by cp into a folder of
// that file system and then put on the disk three ways, each timed apart from the cp: syncFiles
// (the program's way), "sync -f ." (syncfs of the whole file system: its former way) and
// "sync FILE... ." (one fsync after another). Prints the median of `runs` (3) with the fastest
// and slowest run, and the ratios. Aims: the small write with the dirty data costs about what it
// costs clean; syncFiles costs no more than sync -f. The work folder (a temporary folder unless
// --work names one, kept with --keep) must be on a disk: in memory (tmpfs) a sync costs nothing,
// which the program says.

#include <BackupFilePlacer.h>
#include <MbdbRecord.h>
#include <StorageKind.h>
#include <WholeFile.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

const QString kCallDomain = QStringLiteral("HomeDomain");
const QString kCallPath = QStringLiteral("Library/CallHistoryDB/CallHistory.storedata");
const QString kSmsPath = QStringLiteral("Library/SMS/sms.db");

[[noreturn]] void fail(const QString& text)
{
    throw std::runtime_error(text.toUtf8().toStdString());
}

void run(const QString& program, const QStringList& args, const QString& folder = QString())
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    if (!folder.isEmpty())
        process.setWorkingDirectory(folder);
    process.start(program, args);
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        fail(QStringLiteral("%1 %2 failed").arg(program, args.join(QLatin1Char(' ')).left(200)));
}

// Nothing left to write on the file system of FOLDER.
void settle(const QString& folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || ::syncfs(fd) != 0)
        fail(QStringLiteral("can not sync %1").arg(folder));
    ::close(fd);
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.flush())
        fail(QStringLiteral("can not write %1").arg(path));
}

// Another program's data: MIB MiB written into PATH and left for the system to write.
void leaveDirty(const QString& path, int mib)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        fail(QStringLiteral("can not write %1").arg(path));
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (int i = 0; i < mib; ++i) {
        std::fill(block.begin(), block.end(), char(i));
        if (file.write(block) != block.size())
            fail(QStringLiteral("can not write %1").arg(path));
    }
}

// Milliseconds of one run each, in the order measured.
struct Times
{
    std::vector<qint64> ms;

    qint64 median() const
    {
        std::vector<qint64> sorted = ms;
        std::sort(sorted.begin(), sorted.end());
        return sorted.empty() ? 0 : sorted.at(sorted.size() / 2);
    }
    QString text() const
    {
        if (ms.empty())
            return QStringLiteral("-");
        const auto [low, high] = std::minmax_element(ms.begin(), ms.end());
        return QStringLiteral("%1 ms (%2-%3)").arg(median()).arg(*low).arg(*high);
    }
};

// Two steps one after the other: their medians added (a median of sums needs pairs).
Times operator+(const Times& a, const Times& b)
{
    Times sum;
    sum.ms.push_back(a.median() + b.median());
    return sum;
}

QString ratio(const Times& a, const Times& b)
{
    return b.median() > 0 ? QString::number(double(a.median()) / double(b.median()), 'f', 2) : QStringLiteral("-");
}

// How the copies of the baseline are put on the disk after cp.
enum class Sync { Files, FileSystem, OneByOne };

struct Bench
{
    QString work;
    QString backup;    // the generated backup, copied for each write
    QString local;     // the files to put, as a run has them before it writes
    QStringList names; // their names in LOCAL for the many-files write, sms.db first
    int dirtyMiB = 512;

    // One write through the program into a fresh copy of the backup; MANY: the many-files write.
    qint64 ours(bool many, bool dirty) const
    {
        const QString copy = work + QStringLiteral("/run-backup");
        QDir(copy).removeRecursively();
        run(QStringLiteral("cp"), {QStringLiteral("-a"), backup, copy});
        qint64 ms = 0;
        timed(copy, dirty, [&] {
            QElapsedTimer timer;
            timer.start();
            {
                BackupFilePlacer placer{QDir(copy)};
                if (!many) {
                    placer.replaceFile(local + QStringLiteral("/CallHistory.storedata"), kCallDomain, kCallPath);
                } else {
                    placer.replaceFile(local + QLatin1Char('/') + names.first(), kCallDomain, kSmsPath);
                    for (qsizetype i = 1; i < names.size(); ++i)
                        placer.addFile(local + QLatin1Char('/') + names.at(i), QStringLiteral("MediaDomain"),
                                       QStringLiteral("Library/SMS/Attachments/bench/") +
                                           QFileInfo(names.at(i)).fileName());
                }
                placer.commit();
            }
            ms = timer.elapsed();
        });
        return ms;
    }

    // The same files copied by cp into a fresh folder (CP gets its time), then put on the disk by
    // SYNC (its time returned).
    qint64 copied(bool many, bool dirty, Sync sync, qint64* cp) const
    {
        const QString folder = work + QStringLiteral("/run-copy");
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        const QStringList files = many ? names : QStringList{QStringLiteral("CallHistory.storedata")};
        QStringList copies;
        for (const QString& name : files)
            copies.append(folder + QLatin1Char('/') + name);
        qint64 ms = 0;
        timed(folder, dirty, [&] {
            QElapsedTimer timer;
            timer.start();
            run(QStringLiteral("cp"),
                QStringList{QStringLiteral("-r"), many ? QStringLiteral("sms.db") : files.first()} +
                    (many ? QStringList{QStringLiteral("attachments")} : QStringList()) + QStringList{folder},
                local);
            *cp = timer.elapsed();
            timer.restart();
            switch (sync) {
            case Sync::Files:
                syncFiles(copies);
                break;
            case Sync::FileSystem:
                run(QStringLiteral("sync"), {QStringLiteral("-f"), QStringLiteral(".")}, folder);
                break;
            case Sync::OneByOne:
                run(QStringLiteral("sync"),
                    files + (many ? QStringList{QStringLiteral("attachments")} : QStringList()) +
                        QStringList{QStringLiteral(".")},
                    folder);
                break;
            }
            ms = timer.elapsed();
        });
        return ms;
    }

    // Runs WRITE into TARGET on a file system with nothing left to write, or with another
    // program's data left there when DIRTY; then removes both and writes what is left.
    template <typename Write> void timed(const QString& target, bool dirty, const Write& write) const
    {
        const QString other = work + QStringLiteral("/other-program.bin");
        settle(work);
        if (dirty)
            leaveDirty(other, dirtyMiB);
        write();
        // Its pages go unwritten, and the written files with their folder: the next side starts clean.
        QFile::remove(other);
        QDir(target).removeRecursively();
        settle(work);
    }
};

} // namespace

int main(int argc, char** argv)
{
    int files = 10000;
    int size = 8192;
    int dirtyMiB = 512;
    int runs = 3;
    QString workArg;
    bool keep = false;
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        const bool value = i + 1 < argc;
        if (arg == "--files" && value)
            files = QByteArray(argv[++i]).toInt();
        else if (arg == "--size" && value)
            size = QByteArray(argv[++i]).toInt();
        else if (arg == "--dirty" && value)
            dirtyMiB = QByteArray(argv[++i]).toInt();
        else if (arg == "--runs" && value)
            runs = QByteArray(argv[++i]).toInt();
        else if (arg == "--work" && value)
            workArg = QString::fromLocal8Bit(argv[++i]);
        else if (arg == "--keep")
            keep = true;
        else
            files = -1;
    }
    if (files < 1 || size < 512 || dirtyMiB < 1 || runs < 1) {
        std::fprintf(stderr, "usage: bench_backup_write [--files N] [--size BYTES >= 512] [--dirty MiB] [--runs N] "
                             "[--work DIR] [--keep]\n");
        return 2;
    }
    QTemporaryDir temp(QDir::tempPath() + QStringLiteral("/bench_backup_write-XXXXXX"));
    temp.setAutoRemove(!keep);
    const QString work = QDir(workArg.isEmpty() ? temp.path() : workArg).absolutePath();
    QDir().mkpath(work);
    // The program key the placer seals its list of renames with, in a data folder of our own.
    qputenv("XDG_DATA_HOME", QFile::encodeName(work + QStringLiteral("/data")));
    QCoreApplication app(argc, argv);

    const QString storage = storageOf(work);
    std::printf("work folder %s, %s\n", qPrintable(work), qPrintable(storage));
    if (storage.startsWith(QLatin1String("in memory")))
        std::printf("  the work folder is in memory, where a sync costs nothing: give --work a folder on disk\n");
    try {
        Bench bench;
        bench.work = work;
        bench.backup = work + QStringLiteral("/backup");
        bench.local = work + QStringLiteral("/local");
        bench.dirtyMiB = dirtyMiB;
        const QString script = QStringLiteral(HC_SOURCE_DIR "/tools/backupgen/backupgen.py");
        if (!QFileInfo::exists(bench.backup)) {
            QDir(work + QStringLiteral("/source")).removeRecursively();
            run(QStringLiteral(HC_PYTHON), {script, QStringLiteral("sample-source"), work + QStringLiteral("/source")});
            run(QStringLiteral(HC_PYTHON),
                {script, QStringLiteral("backup"), work + QStringLiteral("/source"), bench.backup});
        }
        // The files a run puts: a changed call database and sms.db (the stored ones with a byte
        // more) and the attachments, each of its own bytes.
        QDir(bench.local).removeRecursively();
        QDir().mkpath(bench.local + QStringLiteral("/attachments"));
        for (const QString& path : {kCallPath, kSmsPath}) {
            QFile stored(bench.backup + QLatin1Char('/') + mbdbFileId(kCallDomain, path));
            if (!stored.open(QIODevice::ReadOnly))
                fail(QStringLiteral("the generated backup has no %1").arg(path));
            writeFile(bench.local + QLatin1Char('/') + QFileInfo(path).fileName(), stored.readAll() + '\n');
        }
        bench.names.append(QStringLiteral("sms.db"));
        qint64 bytes = 0;
        for (int i = 0; i < files; ++i) {
            const int length = 512 + int((qint64(i) * 7919) % (2 * size - 511));
            QByteArray content(length, char(i));
            std::memcpy(content.data(), &i, sizeof i); // no two alike
            const QString name = QStringLiteral("attachments/%1.jpg").arg(i);
            writeFile(bench.local + QLatin1Char('/') + name, content);
            bench.names.append(name);
            bytes += length;
        }
        settle(work);
        std::printf("a sample backup; the small write replaces %s (%lld bytes); the large one puts sms.db (%lld "
                    "bytes) and %d attachments (%.1f MiB); dirty: %d MiB of another file; median of %d runs "
                    "(fastest-slowest)\n",
                    qPrintable(kCallPath), QFileInfo(bench.local + QStringLiteral("/CallHistory.storedata")).size(),
                    QFileInfo(bench.local + QStringLiteral("/sms.db")).size(), files, bytes / 1048576.0, dirtyMiB,
                    runs);
        std::fflush(stdout);

        struct Row
        {
            bool many;
            bool dirty;
            Times ours;
            Times cp;
            Times files;
            Times fileSystem;
            Times oneByOne;
        };
        // What starting sync costs, inside its figures and not inside syncFiles'.
        Times start;
        std::vector<Row> rows{{false, false, {}, {}, {}, {}, {}},
                              {false, true, {}, {}, {}, {}, {}},
                              {true, false, {}, {}, {}, {}, {}},
                              {true, true, {}, {}, {}, {}, {}}};
        for (int r = 0; r < runs; ++r) {
            for (Row& row : rows) {
                row.ours.ms.push_back(bench.ours(row.many, row.dirty));
                for (const auto& [sync, times] :
                     {std::make_pair(Sync::Files, &row.files), std::make_pair(Sync::FileSystem, &row.fileSystem),
                      std::make_pair(Sync::OneByOne, &row.oneByOne)}) {
                    qint64 cp = 0;
                    times->ms.push_back(bench.copied(row.many, row.dirty, sync, &cp));
                    row.cp.ms.push_back(cp);
                }
                QElapsedTimer timer;
                timer.start();
                run(QStringLiteral("sync"), {QStringLiteral("--version")});
                start.ms.push_back(timer.elapsed());
            }
        }
        std::printf("%-30s %-20s | %-18s then: %-18s %-18s %-18s\n", "", "ours", "cp", "syncFiles", "sync -f",
                    "sync FILES");
        for (const Row& row : rows) {
            const QString what = QStringLiteral("%1, %2").arg(
                row.many ? QStringLiteral("%1 files").arg(files + 1) : QStringLiteral("one small file"),
                row.dirty ? QStringLiteral("%1 MiB dirty").arg(dirtyMiB) : QStringLiteral("clean"));
            std::printf("%-30s %-20s | %-18s       %-18s %-18s %-18s\n", qPrintable(what), qPrintable(row.ours.text()),
                        qPrintable(row.cp.text()), qPrintable(row.files.text()), qPrintable(row.fileSystem.text()),
                        qPrintable(row.oneByOne.text()));
        }
        std::printf("starting the sync program costs %s of its figures\n", qPrintable(start.text()));
        std::printf("one small file, dirty / clean: ours %s (aim: about 1), cp + sync -f %s\n",
                    qPrintable(ratio(rows[1].ours, rows[0].ours)),
                    qPrintable(ratio(rows[1].cp + rows[1].fileSystem, rows[0].cp + rows[0].fileSystem)));
        std::printf("one small file, dirty: ours / (cp + sync -f) %s\n",
                    qPrintable(ratio(rows[1].ours, rows[1].cp + rows[1].fileSystem)));
        std::printf("%d files, syncFiles / sync -f after the same cp: clean %s, dirty %s (aim: at most 1); "
                    "/ sync FILES: clean %s, dirty %s\n",
                    files + 1, qPrintable(ratio(rows[2].files, rows[2].fileSystem)),
                    qPrintable(ratio(rows[3].files, rows[3].fileSystem)),
                    qPrintable(ratio(rows[2].files, rows[2].oneByOne)),
                    qPrintable(ratio(rows[3].files, rows[3].oneByOne)));
        std::printf("%d files, ours / (cp + sync -f): clean %s, dirty %s (ours also hashes each file and writes the "
                    "index, whichever sync it uses)\n",
                    files + 1, qPrintable(ratio(rows[2].ours, rows[2].cp + rows[2].fileSystem)),
                    qPrintable(ratio(rows[3].ours, rows[3].cp + rows[3].fileSystem)));
        // A work folder named by --work keeps the generated backup for the next run.
        if (!keep)
            QDir(bench.local).removeRecursively();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
