/*
 * Models simulated devices and the CoreFoundation and file helpers around them. registerDevice
 * heap-allocates a Device and adds its address to a registry set. findDevice checks that set under
 * its mutex before casting a handle back, then turns away a device marked gone with its own code.
 * readFaults re-reads faults.plist on every call and sorts its keys into step codes, per-service
 * codes, a Paired flag and an extra notification message. journal appends lines under one
 * process-wide mutex, and writePlistFile replaces files through a temporary file and a rename.
 */
#include "SimulatedDevice.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <vector>

namespace hcmd {

namespace {

// Kept on the heap for the life of the process: the watcher thread may still run while static
// destructors do.
struct Registry
{
    std::mutex mutex;
    std::set<const void*> handles;
};

Registry& registry()
{
    static Registry* r = new Registry;
    return *r;
}

std::mutex& journalMutex()
{
    static std::mutex* m = new std::mutex;
    return *m;
}

// Partial writes are resumed and EINTR retried. A return of 0 counts as failure, so the loop
// cannot spin.
bool writeAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

int64_t numberValue(CFTypeRef value, bool* ok)
{
    int64_t n = 0;
    *ok = value && CFGetTypeID(value) == CFNumberGetTypeID() &&
          CFNumberGetValue(static_cast<CFNumberRef>(value), kCFNumberSInt64Type, &n);
    return n;
}

} // namespace

int Faults::code(const char* name) const
{
    const auto it = codes.find(name);
    // Values are kept as int64 and cut to 32 bits before becoming int. A code written as
    // 3892314113 (high bit set) therefore comes back as -402653183, and a missing name gives 0.
    return it == codes.end() ? 0 : int(uint32_t(it->second));
}

Device* registerDevice(const std::string& folder, const std::string& udid)
{
    auto* device = new Device;
    device->folder = folder;
    device->udid = udid;
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    // Never erased and never deleted, so a handle once given out stays answerable for the life of
    // the process.
    r.handles.insert(device);
    return device;
}

Device* findDevice(const void* handle, int& code)
{
    if (!handle) {
        code = int(kAMDInvalidHandleError);
        return nullptr;
    }
    Registry& r = registry();
    {
        // Membership is checked before the cast below, so an unknown pointer is rejected without
        // being read. The lock is dropped before gone is read, which is atomic.
        std::lock_guard<std::mutex> lock(r.mutex);
        if (!r.handles.count(handle)) {
            code = int(kAMDInvalidHandleError);
            return nullptr;
        }
    }
    auto* device = static_cast<Device*>(const_cast<void*>(handle));
    if (device->gone.load()) {
        code = int(kAMDDeviceGoneError);
        return nullptr;
    }
    code = 0;
    return device;
}

void journal(const Device& device, const std::string& line)
{
    const std::string path = device.folder + "/journal.log";
    const std::string text = line + "\n";
    std::lock_guard<std::mutex> lock(journalMutex());
    // The file is opened afresh for each line with O_APPEND, so if the folder was removed, open
    // fails and the line is dropped. The mutex keeps lines from this process's threads from
    // interleaving.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    writeAll(fd, text.data(), text.size());
    ::close(fd);
}

Faults readFaults(const Device& device)
{
    Faults faults;
    const std::string path = device.folder + "/faults.plist";
    bool unparsable = false;
    // A missing file gives default Faults silently. An unparsable one is also ignored, but
    // journalled first.
    CFPropertyListRef root = readPlistFile(path, &unparsable);
    if (!root) {
        if (unparsable)
            journal(device, "faults.plist unreadable: ignored");
        return faults;
    }
    if (!isDictionary(root)) {
        journal(device, "faults.plist is not a dictionary: ignored");
        CFRelease(root);
        return faults;
    }
    auto dict = static_cast<CFDictionaryRef>(root);
    const CFIndex count = CFDictionaryGetCount(dict);
    std::vector<const void*> keys(size_t(count > 0 ? count : 0));
    CFDictionaryGetKeysAndValues(dict, keys.data(), nullptr);
    for (const void* key : keys) {
        const std::string name = toStdString(key);
        CFTypeRef value = CFDictionaryGetValue(dict, key);
        bool ok = false;
        // Entries of StartServiceError whose values are not numbers are skipped. A
        // StartServiceError that is a plain number is not a dictionary, so it falls to the last
        // branch and lands in codes.
        if (name == "StartServiceError" && isDictionary(value)) {
            auto services = static_cast<CFDictionaryRef>(value);
            std::vector<const void*> names(size_t(CFDictionaryGetCount(services)));
            CFDictionaryGetKeysAndValues(services, names.data(), nullptr);
            for (const void* service : names) {
                const int64_t code = numberValue(CFDictionaryGetValue(services, service), &ok);
                if (ok)
                    faults.serviceCodes[toStdString(service)] = code;
            }
        } else if (name == "Paired") {
            // Only an explicit boolean false marks the device unpaired. True, a number or any
            // other value leaves it paired.
            faults.unpaired = value == static_cast<CFTypeRef>(kCFBooleanFalse);
        } else if (name == "ExtraNotification") {
            const int64_t message = numberValue(value, &ok);
            if (ok)
                faults.extraNotification = message;
        } else {
            // Any other key counts only with a numeric value: ConnectError = 5 stores
            // codes["ConnectError"] = 5. A non-string key is stored under the empty name.
            const int64_t code = numberValue(value, &ok);
            if (ok)
                faults.codes[name] = code;
        }
    }
    CFRelease(root);
    return faults;
}

std::string readUdid(const std::string& folder)
{
    CFPropertyListRef root = readPlistFile(folder + "/lockdown/default.plist");
    if (!root)
        return {};
    std::string udid;
    if (isDictionary(root)) {
        CFStringRef key = newString("UniqueDeviceID");
        udid = toStdString(CFDictionaryGetValue(static_cast<CFDictionaryRef>(root), key));
        CFRelease(key);
    }
    CFRelease(root);
    return udid;
}

std::string domainFile(const Device& device, const std::string& domain)
{
    const std::string name = domain.empty() ? std::string("default") : domain;
    // A leading dot rules out ".", ".." and hidden names. The empty domain maps to default, and
    // "x.y" gives <folder>/lockdown/x.y.plist.
    if (name[0] == '.' || name.find_first_of(std::string("/\\\0", 3)) != std::string::npos)
        return {};
    return device.folder + "/lockdown/" + name + ".plist";
}

std::string toStdString(CFTypeRef value)
{
    if (!value || CFGetTypeID(value) != CFStringGetTypeID())
        return {};
    auto string = static_cast<CFStringRef>(value);
    const CFIndex length = CFStringGetLength(string);
    CFIndex bytes = 0;
    // The first pass, with no buffer, only measures the UTF-8 byte count. The second fills the
    // string, and the resize trims it to what was actually written.
    CFStringGetBytes(string, CFRange{0, length}, kCFStringEncodingUTF8, '?', false, nullptr, 0, &bytes);
    std::string text(size_t(bytes), '\0');
    if (bytes > 0)
        CFStringGetBytes(string, CFRange{0, length}, kCFStringEncodingUTF8, '?', false,
                         reinterpret_cast<UInt8*>(&text[0]), bytes, &bytes);
    text.resize(size_t(bytes));
    return text;
}

CFStringRef newString(const std::string& text)
{
    return CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8*>(text.data()), CFIndex(text.size()),
                                   kCFStringEncodingUTF8, false);
}

CFPropertyListRef readPlistFile(const std::string& path, bool* unparsable)
{
    if (unparsable)
        *unparsable = false;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return nullptr;
    // in.bad() catches a read error, while reaching end of file is normal. A missing or unreadable
    // file leaves *unparsable false; only a failed parse sets it.
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        return nullptr;
    CFDataRef data = CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(bytes.data()), CFIndex(bytes.size()));
    CFPropertyListRef root = CFPropertyListCreateWithData(nullptr, data, 0, nullptr, nullptr);
    CFRelease(data);
    if (!root && unparsable)
        *unparsable = true;
    return root;
}

bool writePlistFile(const std::string& path, CFPropertyListRef value)
{
    CFDataRef data = CFPropertyListCreateData(nullptr, value, kCFPropertyListXMLFormat_v1_0, 0, nullptr);
    if (!data)
        return false;
    std::string bytes(size_t(CFDataGetLength(data)), '\0');
    if (!bytes.empty())
        CFDataGetBytes(data, CFRange{0, CFIndex(bytes.size())}, reinterpret_cast<UInt8*>(&bytes[0]));
    CFRelease(data);

    static std::atomic<unsigned> counter{0};
    const size_t slash = path.rfind('/');
    // For /a/b/x.plist in process 1234, the first temp is /a/b/.x.plist.tmp1234-0. With no slash,
    // rfind gives npos and npos + 1 wraps to 0, so the temp sits beside the relative path. pid
    // plus counter keep names apart across processes and threads.
    const std::string temp = path.substr(0, slash + 1) + "." + path.substr(slash + 1) + ".tmp" +
                             std::to_string(::getpid()) + "-" + std::to_string(counter++);
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    bool ok = writeAll(fd, bytes.data(), bytes.size());
    // Each call comes before && ok, so fsync and close still run after a failed write. fsync puts
    // the contents on disk before the rename makes them visible.
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    // rename swaps the file in one step, so readers see the whole old or the whole new content. On
    // any failure the temp is unlinked and path is left unchanged.
    if (ok && ::rename(temp.c_str(), path.c_str()) == 0)
        return true;
    ::unlink(temp.c_str());
    return false;
}

bool isDictionary(CFTypeRef value)
{
    return value && CFGetTypeID(value) == CFDictionaryGetTypeID();
}

std::string codeText(int code)
{
    // Codes are ints, so those with the high bit set print negative: kAMDInvalidHandleError prints
    // as -402653183.
    return std::to_string(code);
}

} // namespace hcmd
