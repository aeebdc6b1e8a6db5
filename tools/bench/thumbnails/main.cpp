// bench_thumbnails [count]: photos per second of IOSLoadThumbnailsThread over COUNT (100)
// generated 12-megapixel JPEGs on a simulated device without previews, beside ImageMagick's
// `convert FILE -thumbnail 128x128` run once per file on the same files. Median of three each.

#include "CFType.h"
#include "MobileDeviceLibraries.h"
#include "MobileDeviceTypes.h"

#include <IOSDevice.h>
#include <IOSLoadThumbnailsThread.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <thread>

namespace {

// Debian's ImageMagick by its full path: another "convert" may come first on PATH.
const QString kConvert = QStringLiteral("/usr/bin/convert");
// Written by the notification callback and polled from main, hence atomic; it stays null until a
// device arrives.
std::atomic<void*> g_device{nullptr};

// Only connected messages store a device; any other message leaves g_device as it is, and a later
// connection overwrites an earlier one.
void arrived(AMDeviceNotificationInfo* info, void*)
{
    if (info->message == kAMDeviceMessageConnected)
        g_device.store(info->device);
}

// Stderr is forwarded to the console while stdout stays in the unread QProcess buffer. Success
// means a normal exit with code 0.
bool run(const QString& program, const QStringList& arguments)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(program, arguments);
    return p.waitForFinished(-1) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// The median of three runs, -1 when one fails.
qint64 medianOfThree(const std::function<qint64()>& once)
{
    // The first failing run returns -1 at once, and the remaining runs are not made.
    qint64 runs[3];
    for (qint64& ms : runs) {
        ms = once();
        if (ms < 0)
            return -1;
    }
    std::sort(std::begin(runs), std::end(runs));
    // After sorting, the middle entry is the median: runs of 900, 1200 and 1000 ms give 1000.
    return runs[1];
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir root;
    // The device cache (and so the thumbnails) goes into the temporary folder, not the user's.
    qputenv("XDG_DATA_HOME", root.filePath("data").toLocal8Bit());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // atoi gives 0 for a non-numeric argument, so no photos are generated and the timings below
    // come out as failures.
    const int count = argc > 1 ? atoi(argv[1]) : 100;
    const QString devices = root.filePath("devices");
    const QString tools = QStringLiteral(HC_SOURCE_DIR "/tools/sampledevice/");
    std::printf("generating %d 12-megapixel JPEGs...\n", count);
    std::fflush(stdout);
    // Two generator steps: first the simulated device, then COUNT photos of 4000x3000 with
    // previews set to none. Either failing ends the benchmark with exit code 1.
    if (!run(HC_PYTHON, {tools + "sampledevice.py", devices, "--folder", "bench", "--udid", "bench", "--seed", "1"}) ||
        !run(HC_PYTHON, {tools + "photolibrary.py", devices + "/bench", "--previews", "none", "--bulk",
                         QString::number(count), "--bulk-size", "4000x3000"}))
        return 1;
    const QString folder = devices + "/bench/media/DCIM/102APPLE";
    const QStringList names = QDir(folder).entryList({"*.JPG"}, QDir::Files, QDir::Name);

    qputenv("HC_SIMULATED_DEVICES", devices.toLocal8Bit());
    QString error;
    if (!mobiledevice_load_libraries(error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    AMDeviceNotificationRef subscription = nullptr;
    HC_AMD_FUNCTION(AMDeviceNotificationSubscribe)(arrived, 0, 0, nullptr, &subscription);
    QElapsedTimer wait;
    wait.start();
    // Polls every 20 ms and gives up after 10 s.
    while (!g_device.load() && wait.elapsed() < 10000)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (!g_device.load()) {
        std::fprintf(stderr, "the simulated device did not arrive\n");
        return 1;
    }
    _IOSDevice device;
    device.device = g_device.load();
    device.uniqueDeviceId = QStringLiteral("bench");
    QList<_PhotoRecord> photos;
    for (const QString& name : names) {
        _PhotoRecord photo;
        photo.fileName = name;
        // The device-side path, taken from the DCIM root, of the same files listed from the
        // generated folder.
        photo.path = "/DCIM/102APPLE/" + name;
        photos.append(photo);
    }
    const QString thumbnails = device.cacheDir().filePath("thumbnails");
    const qint64 workerMs = medianOfThree([&]() -> qint64 {
        // The thumbnail folder is emptied before each run so every run writes all thumbnails
        // afresh. A run counts only if the folder then holds exactly one file per photo.
        QDir(thumbnails).removeRecursively();
        IOSLoadThumbnailsThread worker(&device);
        worker.photos = photos;
        QElapsedTimer timer;
        timer.start();
        worker.start();
        worker.wait();
        const qint64 ms = timer.elapsed();
        return QDir(thumbnails).entryList(QDir::Files).size() == photos.size() ? ms : -1;
    });
    const QString out = root.filePath("convert.jpg");
    const qint64 convertMs = medianOfThree([&]() -> qint64 {
        QElapsedTimer timer;
        timer.start();
        for (const QString& name : names)
            if (!run(kConvert, {folder + "/" + name, "-thumbnail", "128x128", out}))
                return -1;
        return timer.elapsed();
    });
    // A zero time is treated as failure too, which keeps the rate divisions below from dividing by
    // zero.
    if (workerMs <= 0 || convertMs <= 0) {
        std::fprintf(stderr, "a run failed\n");
        return 1;
    }
    // Photos per second, for example 100 photos in 2500 ms give 40.0.
    const double workerRate = names.size() * 1000.0 / double(workerMs);
    const double convertRate = names.size() * 1000.0 / double(convertMs);
    std::printf("%lld photos of 4000x3000, median of three\n", qint64(names.size()));
    std::printf("IOSLoadThumbnailsThread over AFC:   %7lld ms  %6.1f photos/s\n", workerMs, workerRate);
    std::printf("convert -thumbnail 128x128 per file: %7lld ms  %6.1f photos/s\n", convertMs, convertRate);
    // Above 1 the worker is faster than convert; below 1 it is slower.
    std::printf("worker / convert: %.2fx\n", workerRate / convertRate);
    return 0;
}
