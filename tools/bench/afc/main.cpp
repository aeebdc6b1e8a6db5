// bench_afc [MiB]: the AFC download rate through the device stand-in, and the rate of a plain
// socket pair copy of the same bytes (a reader thread, 512 KiB pieces) as the baseline.

#include "AfcClient.h"
#include "AfcFile.h"
#include "CFType.h"
#include "MobileDeviceLibraries.h"
#include "MobileDeviceTypes.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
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
    QCoreApplication app(argc, argv);
    const int mib = argc > 1 ? atoi(argv[1]) : 200;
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
    AfcFile file;
    if (!client.openForRead("/big.bin", file))
        return 1;
    QByteArray buffer(kPiece, '\0');
    qint64 total = 0;
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        const int n = file.read(buffer.data(), kPiece);
        if (n <= 0)
            break;
        total += n;
    }
    const qint64 afcMs = timer.elapsed();
    if (total != data.size()) {
        std::fprintf(stderr, "AFC download gave %lld of %lld bytes\n", total, qint64(data.size()));
        return 1;
    }
    const qint64 rawMs = socketPairCopy(data);
    std::printf("AFC download of %d MiB through the stand-in: %lld ms, %.1f MiB/s\n", mib, afcMs, rate(total, afcMs));
    std::printf("baseline socket pair copy of the same bytes: %lld ms, %.1f MiB/s\n", rawMs, rate(total, rawMs));
    return 0;
}
