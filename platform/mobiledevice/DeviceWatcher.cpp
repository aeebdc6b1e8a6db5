// Device arrival and removal: one stand-in thread polls the folder named by
// HC_SIMULATED_DEVICES four times a second and calls every subscriber's callback with 1 when a
// device folder appears and 2 when it goes. A new subscriber first hears of the devices already
// present. All callbacks run on that one thread, in order.

#include "SimulatedDevice.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace hcmd;

namespace {

struct Subscription
{
    AMDeviceNotificationCallback callback;
    void* context;
    bool fresh = true;
};

// Kept for the life of the process: the thread runs until exit.
struct Watcher
{
    std::mutex mutex;
    std::condition_variable wake;
    std::vector<Subscription*> subscriptions;
    bool started = false;
    // Held while the thread scans and calls back; at exit the process takes it and stops the
    // thread, so no callback runs while static objects are being destroyed.
    std::mutex working;
    bool exiting = false;
    // Only the watcher thread touches these.
    std::map<std::string, Device*> present; // folder path -> live device
};

Watcher& watcher()
{
    static Watcher* w = new Watcher;
    return *w;
}

void send(const Subscription& s, Device* device, unsigned message)
{
    AMDeviceNotificationInfo info{reinterpret_cast<AMDeviceRef>(device), message,
                                  reinterpret_cast<AMDeviceNotificationRef>(const_cast<Subscription*>(&s))};
    s.callback(&info, s.context);
}

// Arrival, then the optional extra message that tests use to check that unknown messages are
// ignored.
void announce(const std::vector<Subscription*>& to, Device* device)
{
    if (to.empty())
        return;
    for (const Subscription* s : to)
        send(*s, device, kAMDeviceMessageConnected);
    journal(*device, "Notified(1)");
    const int64_t extra = readFaults(*device).extraNotification;
    if (extra != 0) {
        journal(*device, "ExtraNotification(" + std::to_string(extra) + ")");
        for (const Subscription* s : to)
            send(*s, device, unsigned(extra));
    }
}

std::vector<std::string> deviceFolders()
{
    std::vector<std::string> found;
    const char* root = std::getenv("HC_SIMULATED_DEVICES");
    if (!root || !*root)
        return found;
    std::error_code error;
    fs::directory_iterator it(root, error);
    if (error)
        return found;
    for (const fs::directory_entry& entry : it) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name[0] == '.' || !entry.is_directory(error))
            continue;
        found.push_back(fs::absolute(entry.path(), error).lexically_normal().string());
    }
    return found;
}

void scan(Watcher& w, const std::vector<Subscription*>& subscribers)
{
    const std::vector<std::string> folders = deviceFolders();
    std::map<std::string, bool> seen;
    for (const std::string& folder : folders)
        seen[folder] = true;

    // Removals first, so a folder replaced within one tick leaves and comes back with a new handle.
    for (auto it = w.present.begin(); it != w.present.end();) {
        std::error_code error;
        const bool stillThere =
            seen.count(it->first) && fs::is_regular_file(it->first + "/lockdown/default.plist", error);
        if (stillThere) {
            ++it;
            continue;
        }
        Device* device = it->second;
        device->gone.store(true);
        it = w.present.erase(it);
        for (const Subscription* s : subscribers)
            send(*s, device, kAMDeviceMessageDisconnected);
    }
    for (const std::string& folder : folders) {
        if (w.present.count(folder))
            continue;
        const std::string udid = readUdid(folder);
        if (udid.empty())
            continue;
        Device* device = registerDevice(folder, udid);
        w.present[folder] = device;
        announce(subscribers, device);
    }
}

void stopAtExit()
{
    Watcher& w = watcher();
    std::lock_guard<std::mutex> lock(w.working);
    w.exiting = true;
}

void run()
{
    Watcher& w = watcher();
    for (;;) {
        std::unique_lock<std::mutex> working(w.working);
        if (w.exiting)
            return;
        std::vector<Subscription*> fresh;
        std::vector<Subscription*> all;
        {
            std::lock_guard<std::mutex> lock(w.mutex);
            for (Subscription* s : w.subscriptions) {
                if (s->fresh)
                    fresh.push_back(s);
                s->fresh = false;
                all.push_back(s);
            }
        }
        for (const auto& entry : w.present)
            announce(fresh, entry.second);
        scan(w, all);
        working.unlock();
        std::unique_lock<std::mutex> lock(w.mutex);
        w.wake.wait_for(lock, std::chrono::milliseconds(250), [&w] {
            for (const Subscription* s : w.subscriptions)
                if (s->fresh)
                    return true;
            return false;
        });
    }
}

} // namespace

extern "C" unsigned int AMDeviceNotificationSubscribe(AMDeviceNotificationCallback callback, unsigned int, unsigned int,
                                                      void* context, AMDeviceNotificationRef* subscription)
{
    if (!callback)
        return kAMDInvalidArgumentError;
    auto* s = new Subscription{callback, context};
    Watcher& w = watcher();
    {
        std::lock_guard<std::mutex> lock(w.mutex);
        w.subscriptions.push_back(s);
        if (!w.started) {
            w.started = true;
            std::atexit(stopAtExit);
            std::thread(run).detach();
        }
    }
    w.wake.notify_all();
    if (subscription)
        *subscription = reinterpret_cast<AMDeviceNotificationRef>(s);
    return 0;
}
