// bench_page_pauses [runs]
//
// The device pages that read a connected device off the GUI thread (music, voice memos, file
// system), built on a slow simulated device whose every reply waits: 1 ms for the music page's
// library of 1000 songs (one request per song), 150 ms for the others. For each page it prints
// the load (the page built, its list filled) and the longest pause of the window meanwhile: the
// longest gap between the ticks of a 20 ms GUI timer (tests/support/GapMeter.h). The baseline is
// the load itself, which a window frozen by the read would pause for; the aim is a pause below
// max(250 ms, load / 3). The longest of RUNS runs (default 3) counts for the pause, the shortest
// for the load.

#include "FileSysMainForm.h"
#include "GapMeter.h"
#include "IOSDevice.h"
#include "ItemModelMain.h"
#include "ItemNodeType.h"
#include "MobileDeviceLibraries.h"
#include "MobileDeviceTypes.h"
#include "MusicMainForm.h"
#include "MyTreeView.h"
#include "RecordingMainForm.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <thread>

namespace {

std::atomic<void*> g_device{nullptr};

void arrived(AMDeviceNotificationInfo* info, void*)
{
    if (info->message == kAMDeviceMessageConnected)
        g_device.store(info->device);
}

void run(const QString& program, const QStringList& arguments)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, arguments);
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        throw std::runtime_error(program.toStdString() + " failed: " + p.readAll().toStdString());
}

// Every reply of the device's file, container and application services waits MS milliseconds.
void slowDown(const QString& deviceFolder, int ms)
{
    QByteArray services;
    for (const char* service :
         {"com.apple.afc", "com.apple.mobile.house_arrest", "com.apple.mobile.installation_proxy"})
        services += QByteArray("<key>") + service + "</key><dict><key>ReplyDelayMs</key><integer>" +
                    QByteArray::number(ms) + "</integer></dict>";
    const QByteArray plist = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict><key>Services"
                             "</key><dict>" +
                             services + "</dict></dict></plist>";
    QFile file(deviceFolder + QStringLiteral("/faults.plist"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(plist) != plist.size())
        throw std::runtime_error("can not write faults.plist");
}

// Runs the event loop for a few ticks of the meter's timer.
void settle()
{
    QEventLoop loop;
    QTimer::singleShot(60, &loop, &QEventLoop::quit);
    loop.exec();
}

struct Page
{
    const char* name;
    int delayMs;
    std::function<QWidget*(_IOSDeviceItemNode* node, _RootDeviceItemNode* root)> make;
};

} // namespace

int main(int argc, char* argv[])
{
    QTemporaryDir root;
    // The device cache goes into the temporary folder, not the user's.
    qputenv("XDG_DATA_HOME", root.filePath(QStringLiteral("data")).toLocal8Bit());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int runs = std::max(1, argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 3);
    QTextStream out(stdout);
    try {
        const QString devices = root.filePath(QStringLiteral("devices"));
        const QString folder = devices + QStringLiteral("/slow");
        run(QStringLiteral(HC_PYTHON),
            {QStringLiteral(HC_SOURCE_DIR "/tools/sampledevice/sampledevice.py"), devices, "--folder", "slow", "--udid",
             "51051051", "--name", "Slow iPhone", "--mcc", "234", "--seed", "3", "--no-contacts", "--no-messages",
             "--contacts-media", "--content", "media", "--content", "plain-apps"});
        run(QStringLiteral(HC_PYTHON),
            {QStringLiteral(HC_SOURCE_DIR "/tools/sampledata/medialibrary.py"), folder + QStringLiteral("/media"),
             "--only", "library", "--songs", "1000", "--bytes-per-second", "0"});
        qputenv("HC_SIMULATED_DEVICES", devices.toLocal8Bit());
        QString error;
        if (!mobiledevice_load_libraries(error))
            throw std::runtime_error(error.toStdString());
        AMDeviceNotificationRef subscription = nullptr;
        HC_AMD_FUNCTION(AMDeviceNotificationSubscribe)(arrived, 0, 0, nullptr, &subscription);
        QElapsedTimer wait;
        wait.start();
        while (!g_device.load() && wait.elapsed() < 10000)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (!g_device.load())
            throw std::runtime_error("the simulated device did not arrive");

        _IOSDevice device;
        device.device = g_device.load();
        device.uniqueDeviceId = QStringLiteral("51051051");
        device.deviceName = QStringLiteral("Slow iPhone");
        _RootDeviceItemNode devicesRoot;
        auto* node = new _IOSDeviceItemNode(device, &devicesRoot);
        devicesRoot.children << node;
        const QList<Page> pages{
            {"music, 1000 songs", 1,
             [](_IOSDeviceItemNode* n, _RootDeviceItemNode* r) { return new MusicMainForm(NODE_MUSIC, n, r); }},
            {"voice memos", 150,
             [](_IOSDeviceItemNode* n, _RootDeviceItemNode* r) { return new RecordingMainForm(n, r); }},
            {"file system", 150,
             [](_IOSDeviceItemNode* n, _RootDeviceItemNode* r) { return new FileSysMainForm(n, r); }},
        };
        out << "a slow simulated device; per page the load, and the longest pause of the window during it\n";
        for (const Page& page : pages) {
            slowDown(folder, page.delayMs);
            qint64 load = std::numeric_limits<qint64>::max();
            qint64 pause = 0;
            int rows = 0;
            for (int i = 0; i < runs; ++i) {
                GapMeter meter;
                QElapsedTimer timer;
                timer.start();
                std::unique_ptr<QWidget> form(page.make(node, &devicesRoot));
                load = std::min(load, timer.elapsed());
                settle(); // the timer's tick after the build counts its last stretch
                pause = std::max(pause, meter.longest());
                auto* list = form->findChild<MyTreeView*>();
                rows = list && list->model() ? list->model()->rowCount() : -1;
            }
            const qint64 aim = std::max<qint64>(250, load / 3);
            out << page.name << " (" << page.delayMs << " ms a reply, " << rows << " rows):\n"
                << "  load:            " << load << " ms (a frozen window would pause as long)\n"
                << "  longest pause:   " << pause << " ms   aim: below " << aim
                << " ms: " << (pause < aim ? "yes" : "NO") << "\n"
                << "  pause / load:    " << QString::number(double(pause) / double(std::max<qint64>(load, 1)), 'f', 2)
                << "\n";
            out.flush();
        }
        slowDown(folder, 0);
    } catch (const std::exception& e) {
        out << "error: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
