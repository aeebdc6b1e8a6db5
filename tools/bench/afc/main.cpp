// bench_afc [MiB]: the AFC download and upload rates through the device stand-in, each as a bare
// AfcFile loop and through its worker (IOSDownloadAfcFilesThread, IOSUploadAfcFilesThread), beside
// the rate of a plain socket pair copy of the same bytes (a reader thread, 512 KiB pieces) as the
// baseline. Every figure is the best of three runs.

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

qint64 socketPairCopy(const QByteArray& data)
{
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return -1;
    QElapsedTimer timer;
    timer.start();
    std::thread writer([&] {
        qsizetype at = 0;
        while (at < data.size()) {
            const ssize_t n = ::send(ends[1], data.constData() + at, size_t(data.size() - at), MSG_NOSIGNAL);
            if (n <= 0)
                break;
            at += n;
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
    return total == data.size() ? timer.elapsed() : -1;
}

} // namespace

int main(int argc, char** argv)
{
    // The workers report to a progress dialog: widgets without a screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int mib = argc > 1 ? atoi(argv[1]) : 400;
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
    const auto best = [](const std::function<qint64()>& run) {
        qint64 ms = -1;
        for (int i = 0; i < 3; ++i) {
            const qint64 one = run();
            if (one < 0)
                return qint64(-1);
            ms = ms < 0 ? one : std::min(ms, one);
        }
        return ms;
    };
    // The bare loops do the same copy as the workers (device to a local file and back) with a
    // plain QFile, so the ratios show what the workers add.
    const QString local = root.filePath("local");
    QDir().mkpath(local);
    const qint64 bareDown = best([&]() -> qint64 {
        AfcFile file;
        if (!client.openForRead("/big.bin", file))
            return -1;
        QFile out(local + "/bare.bin");
        if (!out.open(QIODevice::WriteOnly))
            return -1;
        qint64 total = 0;
        QElapsedTimer timer;
        timer.start();
        for (;;) {
            const int n = file.read(buffer.data(), kPiece);
            if (n <= 0)
                break;
            if (out.write(buffer.constData(), n) != n)
                return -1;
            total += n;
        }
        out.close();
        return total == data.size() ? timer.elapsed() : -1;
    });
    const qint64 bareUp = best([&]() -> qint64 {
        AfcFile file;
        QFile in(local + "/bare.bin");
        if (!client.openForWrite("/bare-up.bin", file) || !in.open(QIODevice::ReadOnly))
            return -1;
        QElapsedTimer timer;
        timer.start();
        for (;;) {
            const qint64 n = in.read(buffer.data(), kPiece);
            if (n <= 0)
                break;
            if (file.write(buffer.constData(), int(n)) <= 0)
                return -1;
        }
        file.close();
        return timer.elapsed();
    });
    _IOSDevice record;
    record.device = g_device.load();
    record.uniqueDeviceId = QStringLiteral("bench");
    const qint64 workerDown = best([&]() -> qint64 {
        _FileEntry entry(nullptr, false, QStringLiteral("/big.bin"), QString(), true, true, true, QString());
        ProgressForm dialog(QStringLiteral("bench"));
        IOSDownloadAfcFilesThread worker(&record, {&entry}, QDir(local), &dialog);
        QElapsedTimer timer;
        timer.start();
        worker.start();
        worker.wait();
        const qint64 ms = timer.elapsed();
        return QFileInfo(local + "/big.bin").size() == data.size() ? ms : -1;
    });
    const qint64 workerUp = best([&]() -> qint64 {
        ProgressForm dialog(QStringLiteral("bench"));
        IOSUploadAfcFilesThread worker(&record, QStringLiteral("/up"), QString(), {QFileInfo(local + "/big.bin")},
                                       &dialog);
        client.makeDirectory("/up");
        QElapsedTimer timer;
        timer.start();
        worker.start();
        worker.wait();
        const qint64 ms = timer.elapsed();
        return QFileInfo(device + "/media/up/big.bin").size() == data.size() ? ms : -1;
    });
    const qint64 rawMs = best([&] { return socketPairCopy(data); });
    if (bareDown < 0 || bareUp < 0 || workerDown < 0 || workerUp < 0 || rawMs < 0) {
        std::fprintf(stderr, "a run failed\n");
        return 1;
    }
    const qint64 bytes = data.size();
    const auto line = [&](const char* what, qint64 ms) {
        std::printf("%-44s %7lld ms %8.1f MiB/s  %.2fx socket copy\n", what, ms, rate(bytes, ms),
                    double(rawMs) / double(ms));
    };
    std::printf("%d MiB, best of three\n", mib);
    line("AFC download, bare AfcFile loop", bareDown);
    line("AFC download, IOSDownloadAfcFilesThread", workerDown);
    line("AFC upload, bare AfcFile loop", bareUp);
    line("AFC upload, IOSUploadAfcFilesThread", workerUp);
    line("baseline socket pair copy", rawMs);
    std::printf("download worker / bare loop: %.2fx; upload worker / bare loop: %.2fx\n",
                double(bareDown) / double(workerDown), double(bareUp) / double(workerUp));
    return 0;
}
