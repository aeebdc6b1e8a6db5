// bench_afc [MiB [ROUNDS]]: the AFC download and upload rates through the device stand-in, each
// as a bare AfcFile loop and through its worker (IOSDownloadAfcFilesThread,
// IOSUploadAfcFilesThread), beside the rate of a plain socket pair copy of the same bytes (a
// reader thread, 512 KiB pieces) as the baseline; then a folder of many small files downloaded
// by a bare loop and by the worker, for what each file costs. The sides run in turn, ROUNDS
// times (default 5); every figure is a side's best run, and every run of each side is printed.

#include "AfcClient.h"
#include "AfcFile.h"
#include "CFType.h"
#include "MobileDeviceLibraries.h"
#include "MobileDeviceTypes.h"

#include <FileEntry.h>
#include <IOSDevice.h>
#include <IOSDownloadAfcFilesThread.h>
#include <IOSUploadAfcFilesThread.h>
#include <ProgressForm.h>

#include <QApplication>

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <thread>

namespace {

constexpr int kPiece = 524288;
constexpr qint64 kMinRunMs = 300;
constexpr int kSmallFiles = 1000;
constexpr int kSmallSize = 32768;
std::atomic<void*> g_device{nullptr};

void arrived(AMDeviceNotificationInfo* info, void*)
{
    if (info->message == kAMDeviceMessageConnected)
        g_device.store(info->device);
}

double rate(qint64 bytes, qint64 ms)
{
    return ms > 0 ? double(bytes) / (1024.0 * 1024.0) / (double(ms) / 1000.0) : 0.0;
}

// Copies DATA PASSES times from a writer thread to a reader over a socket pair; the time in ms.
qint64 socketPairCopy(const QByteArray& data, int passes)
{
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return -1;
    QElapsedTimer timer;
    timer.start();
    std::thread writer([&] {
        for (int pass = 0; pass < passes; ++pass) {
            qsizetype at = 0;
            while (at < data.size()) {
                const ssize_t n = ::send(ends[1], data.constData() + at, size_t(data.size() - at), MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                at += n;
            }
        }
        ::close(ends[1]);
    });
    QByteArray buffer(kPiece, '\0');
    qint64 total = 0;
    for (;;) {
        const ssize_t n = ::recv(ends[0], buffer.data(), size_t(buffer.size()), 0);
        if (n <= 0)
            break;
        total += n;
    }
    writer.join();
    ::close(ends[0]);
    return total == data.size() * passes ? timer.elapsed() : -1;
}

} // namespace

int main(int argc, char** argv)
{
    // The workers report to a progress dialog: widgets without a screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int mib = argc > 1 ? atoi(argv[1]) : 400;
    const int rounds = argc > 2 ? std::max(1, atoi(argv[2])) : 5;
    QTemporaryDir root;
    const QString device = root.filePath("bench");
    QDir().mkpath(device + "/lockdown");
    QDir().mkpath(device + "/media");
    QFile lockdown(device + "/lockdown/default.plist");
    if (!lockdown.open(QIODevice::WriteOnly))
        return 1;
    lockdown.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                   "<key>UniqueDeviceID</key><string>bench</string></dict></plist>\n");
    lockdown.close();
    QByteArray data(qsizetype(mib) * 1024 * 1024, '\0');
    for (qsizetype i = 0; i < data.size(); i += 4096)
        data[i] = char(i / 4096);
    QFile big(device + "/media/big.bin");
    if (!big.open(QIODevice::WriteOnly) || big.write(data) != data.size())
        return 1;
    big.close();
    // Many small files show what each file costs beyond its bytes.
    QDir().mkpath(device + "/media/many");
    const QByteArray small = data.left(kSmallSize);
    for (int i = 0; i < kSmallFiles; ++i) {
        QFile one(device + QStringLiteral("/media/many/%1.bin").arg(i, 4, 10, QLatin1Char('0')));
        if (!one.open(QIODevice::WriteOnly) || one.write(small) != small.size())
            return 1;
    }

    qputenv("HC_SIMULATED_DEVICES", root.path().toLocal8Bit());
    QString error;
    if (!mobiledevice_load_libraries(error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    AMDeviceNotificationRef subscription = nullptr;
    HC_AMD_FUNCTION(AMDeviceNotificationSubscribe)(arrived, 0, 0, nullptr, &subscription);
    QElapsedTimer wait;
    wait.start();
    while (!g_device.load() && wait.elapsed() < 10000)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (!g_device.load()) {
        std::fprintf(stderr, "the simulated device did not arrive\n");
        return 1;
    }

    AfcClient client(g_device.load());
    client.open();
    QByteArray buffer(kPiece, '\0');
    // Each side is timed from its first request to its last byte, into a fresh file: the old
    // copy is removed outside the timing, so neither side pays for freeing a file the other
    // does not.
    const QString local = root.filePath("local");
    QDir().mkpath(local);
    const auto bareDown = [&]() -> qint64 {
        QFile::remove(local + "/bare.bin");
        QElapsedTimer timer;
        timer.start();
        AfcFile file;
        if (!client.openForRead("/big.bin", file))
            return -1;
        QFile out(local + "/bare.bin");
        if (!out.open(QIODevice::WriteOnly))
            return -1;
        qint64 total = 0;
        for (;;) {
            const int n = file.read(buffer.data(), kPiece);
            if (n <= 0)
                break;
            if (out.write(buffer.constData(), n) != n)
                return -1;
            total += n;
        }
        file.close();
        out.close();
        return total == data.size() ? timer.elapsed() : -1;
    };
    const auto bareUp = [&]() -> qint64 {
        client.remove("/bare-up.bin");
        QElapsedTimer timer;
        timer.start();
        AfcFile file;
        QFile in(local + "/bare.bin");
        if (!client.openForWrite("/bare-up.bin", file) || !in.open(QIODevice::ReadOnly))
            return -1;
        for (;;) {
            const qint64 n = in.read(buffer.data(), kPiece);
            if (n <= 0)
                break;
            if (file.write(buffer.constData(), int(n)) <= 0)
                return -1;
        }
        file.close();
        const qint64 ms = timer.elapsed();
        return QFileInfo(device + "/media/bare-up.bin").size() == data.size() ? ms : -1;
    };
    _IOSDevice record;
    record.device = g_device.load();
    record.uniqueDeviceId = QStringLiteral("bench");
    const auto workerDown = [&]() -> qint64 {
        QFile::remove(local + "/big.bin");
        _FileEntry entry(nullptr, false, QStringLiteral("/big.bin"), QString(), true, true, true, QString());
        ProgressForm dialog(QStringLiteral("bench"));
        IOSDownloadAfcFilesThread worker(&record, {&entry}, QDir(local), &dialog);
        QElapsedTimer timer;
        timer.start();
        worker.start();
        worker.wait();
        const qint64 ms = timer.elapsed();
        return QFileInfo(local + "/big.bin").size() == data.size() ? ms : -1;
    };
    const auto bareMany = [&]() -> qint64 {
        QDir(local + "/many-bare").removeRecursively();
        QElapsedTimer timer;
        timer.start();
        if (!QDir(local).mkdir("many-bare"))
            return -1;
        for (int i = 0; i < kSmallFiles; ++i) {
            const QString name = QStringLiteral("%1.bin").arg(i, 4, 10, QLatin1Char('0'));
            AfcFile file;
            if (!client.openForRead("/many/" + name, file))
                return -1;
            QFile out(local + "/many-bare/" + name);
            if (!out.open(QIODevice::WriteOnly))
                return -1;
            for (;;) {
                const int n = file.read(buffer.data(), kPiece);
                if (n <= 0)
                    break;
                if (out.write(buffer.constData(), n) != n)
                    return -1;
            }
            file.close();
            out.close();
        }
        return timer.elapsed();
    };
    const auto workerMany = [&]() -> qint64 {
        QDir(local + "/many").removeRecursively();
        auto* folder = new _FileEntry(nullptr, true, QStringLiteral("/many"), QString(), true, true, true, QString());
        for (int i = 0; i < kSmallFiles; ++i) {
            const QString name = QStringLiteral("%1.bin").arg(i, 4, 10, QLatin1Char('0'));
            folder->children.append(
                new _FileEntry(folder, false, "/many/" + name, QString(), true, true, true, QString()));
        }
        ProgressForm dialog(QStringLiteral("bench"));
        IOSDownloadAfcFilesThread worker(&record, {folder}, QDir(local), &dialog);
        QElapsedTimer timer;
        timer.start();
        worker.start();
        worker.wait();
        const qint64 ms = timer.elapsed();
        delete folder;
        return QDir(local + "/many").entryList(QDir::Files).size() == kSmallFiles ? ms : -1;
    };
    client.makeDirectory("/up");
    const auto workerUp = [&]() -> qint64 {
        client.remove("/up/big.bin");
        ProgressForm dialog(QStringLiteral("bench"));
        IOSUploadAfcFilesThread worker(&record, QStringLiteral("/up"), QString(), {QFileInfo(local + "/big.bin")},
                                       &dialog);
        QElapsedTimer timer;
        timer.start();
        worker.start();
        worker.wait();
        const qint64 ms = timer.elapsed();
        return QFileInfo(device + "/media/up/big.bin").size() == data.size() ? ms : -1;
    };
    // The socket copy moves the data several times per run, so that a run lasts long enough
    // (about kMinRunMs) to be timed as steadily as the AFC runs.
    int passes = 1;
    const qint64 once = socketPairCopy(data, 1);
    if (once < 0)
        return 1;
    while (once * passes < kMinRunMs)
        ++passes;
    const auto socketCopy = [&] { return socketPairCopy(data, passes); };

    // Interleaved rounds: a load that comes and goes touches every side alike, and the best run of
    // each side is the one least disturbed by it.
    struct Side
    {
        const char* name;
        std::function<qint64()> run;
        qint64 bytes;
        qint64 best = -1;
        QList<qint64> runs;
    };
    Side sides[] = {
        {"baseline socket pair copy", socketCopy, data.size() * passes, -1, {}},
        {"AFC download, bare AfcFile loop", bareDown, data.size(), -1, {}},
        {"AFC download, IOSDownloadAfcFilesThread", workerDown, data.size(), -1, {}},
        {"AFC upload, bare AfcFile loop", bareUp, data.size(), -1, {}},
        {"AFC upload, IOSUploadAfcFilesThread", workerUp, data.size(), -1, {}},
        {"AFC download of many files, bare loop", bareMany, qint64(kSmallFiles) * kSmallSize, -1, {}},
        {"AFC download of many files, worker", workerMany, qint64(kSmallFiles) * kSmallSize, -1, {}},
    };
    constexpr int kSides = int(sizeof sides / sizeof sides[0]);
    // Bare upload reads the bare download's file and worker upload the worker's: a first round
    // makes both (warming the device's and the local page cache alike) and is not counted.
    for (Side& side : sides) {
        if (side.run() < 0) {
            std::fprintf(stderr, "%s failed\n", side.name);
            return 1;
        }
    }
    for (int round = 0; round < rounds; ++round) {
        for (int k = 0; k < kSides; ++k) {
            // The order turns each round, so no side always follows the same one.
            Side& side = sides[(k + round) % kSides];
            const qint64 ms = side.run();
            if (ms < 0) {
                std::fprintf(stderr, "%s failed\n", side.name);
                return 1;
            }
            side.runs.append(ms);
            side.best = side.best < 0 ? ms : std::min(side.best, ms);
        }
    }
    const double socketRate = rate(sides[0].bytes, sides[0].best);
    std::printf("%d MiB file (and %d files of %d KiB) through a simulated device; each side timed %d times in "
                "interleaved rounds "
                "(after one uncounted round), best run shown.\n"
                "Baseline: the same bytes copied %d time(s) per run over a plain socket pair (a reader "
                "thread, %d KiB pieces), as a rate; ratios are rate / baseline rate.\n",
                mib, kSmallFiles, kSmallSize / 1024, rounds, passes, kPiece / 1024);
    for (const Side& side : sides) {
        QStringList all;
        for (qint64 ms : side.runs)
            all.append(QString::number(ms));
        const double r = rate(side.bytes, side.best);
        std::printf("%-42s %6lld ms %8.1f MiB/s  %.3fx socket copy  (runs: %s ms)\n", side.name,
                    static_cast<long long>(side.best), r, r / socketRate, qPrintable(all.join(QLatin1Char(' '))));
    }
    std::printf("download worker / bare loop: %.2fx; upload worker / bare loop: %.2fx; %d files of %d KiB, "
                "worker / bare loop: %.2fx (rates)\n",
                double(sides[1].best) / double(sides[2].best), double(sides[3].best) / double(sides[4].best),
                kSmallFiles, kSmallSize / 1024, double(sides[5].best) / double(sides[6].best));
    return 0;
}
