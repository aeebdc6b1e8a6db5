// Connection, pairing, sessions, lockdown values and service start of the device stand-in.
// Every call checks its handle through the registry first, reads faults.plist afresh, writes
// one journal line with its arguments and result, and enforces the order of the steps:
// Pair, ValidatePairing and StartSession need a connection; values and services need a session.

#include "ServiceTable.h"
#include "SimulatedDevice.h"

#include <sys/socket.h>
#include <unistd.h>

#include <thread>

using namespace hcmd;

namespace {

// Journals the call followed by its result as rendered by codeText, then returns that same code.
// This lets every exit path log and return in one expression.
int finish(const Device& device, const std::string& call, int code)
{
    journal(device, call + " = " + codeText(code));
    return code;
}

// Renders a value for a journal line. Null prints as null, a string prints quoted, and any other
// type prints only as the word dictionary or value. So a dictionary's contents never reach the
// journal.
std::string describe(CFTypeRef value)
{
    if (!value)
        return "null";
    if (CFGetTypeID(value) == CFStringGetTypeID())
        return "\"" + toStdString(value) + "\"";
    if (isDictionary(value))
        return "dictionary";
    return "value";
}

// A device counts as paired if AMDevicePair succeeded on it, or if faults.plist does not set
// unpaired. Without that fault, every device reads as paired even before any Pair call.
bool isPaired(const Device& device, const Faults& faults)
{
    return device.pairedHere || !faults.unpaired;
}

// The steps that need a connection fail in one order: no connection, an injected fault, then
// (when the step asks for it) no pairing.
template <typename Step>
int connectedStep(AMDeviceRef handle, const std::string& call, const char* faultKey, bool needsPairing, Step step)
{
    int code = 0;
    Device* device = findDevice(handle, code);
    if (!device)
        return code;
    // Faults are read before the device mutex is taken. The three checks and the step then all run
    // under one lock, so the step sees the same counters the checks saw.
    const Faults faults = readFaults(*device);
    std::lock_guard<std::mutex> lock(device->mutex);
    if (device->connections == 0)
        return finish(*device, call, int(kAMDNotConnectedError));
    if (const int injected = faults.code(faultKey))
        return finish(*device, call, injected);
    if (needsPairing && !isPaired(*device, faults))
        return finish(*device, call, int(kAMDNotPairedError));
    // The step runs only after every check has passed, and it cannot report an error of its own.
    // For example, Pair on an unconnected device returns kAMDNotConnectedError even when PairError
    // is set.
    step(*device);
    return finish(*device, call, 0);
}

} // namespace

extern "C" {

// Connections are counted, not flagged. After two Connect calls it takes two Disconnect calls
// before connected steps fail with not-connected. A ConnectError fault returns before the lock and
// leaves the count unchanged.
int AMDeviceConnect(AMDeviceRef handle)
{
    int code = 0;
    Device* device = findDevice(handle, code);
    if (!device)
        return code;
    if (const int injected = readFaults(*device).code("ConnectError"))
        return finish(*device, "AMDeviceConnect()", injected);
    std::lock_guard<std::mutex> lock(device->mutex);
    ++device->connections;
    return finish(*device, "AMDeviceConnect()", 0);
}

// Returns 1 or 0 rather than an error code, and needs no connection. An unknown handle gives 0
// with no journal line.
int AMDeviceIsPaired(AMDeviceRef handle)
{
    int code = 0;
    Device* device = findDevice(handle, code);
    if (!device)
        return 0;
    const Faults faults = readFaults(*device);
    std::lock_guard<std::mutex> lock(device->mutex);
    return finish(*device, "AMDeviceIsPaired()", isPaired(*device, faults) ? 1 : 0);
}

// Pair passes false for needsPairing, so it works on an unpaired device. Once it succeeds,
// pairedHere keeps the device paired even under the unpaired fault.
int AMDevicePair(AMDeviceRef handle)
{
    return connectedStep(handle, "AMDevicePair()", "PairError", false,
                         [](Device& device) { device.pairedHere = true; });
}

// Changes no state. Its result comes only from the connection check, the ValidatePairingError
// fault and the pairing check.
int AMDeviceValidatePairing(AMDeviceRef handle)
{
    return connectedStep(handle, "AMDeviceValidatePairing()", "ValidatePairingError", true, [](Device&) {});
}

// Each successful start adds one session, so each start needs its own AMDeviceStopSession.
int AMDeviceStartSession(AMDeviceRef handle)
{
    return connectedStep(handle, "AMDeviceStartSession()", "StartSessionError", true,
                         [](Device& device) { ++device.sessions; });
}

// Reads no faults and does not check the connection. It fails only when the session count is
// already zero.
int AMDeviceStopSession(AMDeviceRef handle)
{
    int code = 0;
    Device* device = findDevice(handle, code);
    if (!device)
        return code;
    std::lock_guard<std::mutex> lock(device->mutex);
    if (device->sessions == 0)
        return finish(*device, "AMDeviceStopSession()", int(kAMDNoSessionError));
    --device->sessions;
    return finish(*device, "AMDeviceStopSession()", 0);
}

int AMDeviceDisconnect(AMDeviceRef handle)
{
    int code = 0;
    Device* device = findDevice(handle, code);
    if (!device)
        return code;
    std::lock_guard<std::mutex> lock(device->mutex);
    if (device->connections == 0)
        return finish(*device, "AMDeviceDisconnect()", int(kAMDNotConnectedError));
    // Example: with 2 connections and 2 sessions, one disconnect leaves 1 connection, and sessions
    // are clamped from 2 to 1.
    --device->connections;
    // A session cannot outlive every connection.
    if (device->sessions > device->connections)
        device->sessions = device->connections;
    return finish(*device, "AMDeviceDisconnect()", 0);
}

// Checks run in this order: arguments, session, per-service fault, handler lookup, then the socket
// pair. The caller receives one end in *socket and must close it. The handler serves the other end
// on a detached thread.
int AMDeviceStartService(AMDeviceRef handle, CFStringRef serviceName, int* socket, void*)
{
    int code = 0;
    Device* device = findDevice(handle, code);
    if (!device)
        return code;
    const std::string name = toStdString(serviceName);
    const std::string call = "AMDeviceStartService(" + name + ")";
    if (!socket || name.empty())
        return finish(*device, call, int(kAMDInvalidArgumentError));
    {
        std::lock_guard<std::mutex> lock(device->mutex);
        if (device->sessions == 0)
            return finish(*device, call, int(kAMDNoSessionError));
    }
    const Faults faults = readFaults(*device);
    const auto injected = faults.serviceCodes.find(name);
    // A zero entry for the service in faults.plist means no fault, so the start goes ahead.
    if (injected != faults.serviceCodes.end() && injected->second != 0)
        return finish(*device, call, int(uint32_t(injected->second)));
    ServiceHandler handler = findService(name);
    if (!handler)
        return finish(*device, call, int(kAMDUnknownServiceError));
    // ends[0] goes back to the caller and ends[1] to the handler thread. SOCK_CLOEXEC keeps both
    // ends from being inherited across exec.
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return finish(*device, call, int(kAMDWriteFailedError));
    // The folder is copied into the lambda, so the thread never touches the Device after this call
    // returns.
    const std::string folder = device->folder;
    std::thread([handler, folder, end = ends[1]] {
        handler(end, folder);
        ::close(end);
    }).detach();
    *socket = ends[0];
    return finish(*device, call, 0);
}

// Returns null in these cases: unknown handle, no session, a domain with no file, an unreadable or
// non-dictionary file, or a missing key. A non-null result belongs to the caller. With a null key,
// the whole domain dictionary is returned.
CFTypeRef AMDeviceCopyValue(AMDeviceRef handle, CFStringRef domainRef, CFStringRef keyRef)
{
    int code = 0;
    Device* device = findDevice(handle, code);
    if (!device)
        return nullptr;
    const std::string domain = toStdString(domainRef);
    const std::string key = toStdString(keyRef);
    const std::string call = "AMDeviceCopyValue(" + domain + ", " + key + ")";
    {
        std::lock_guard<std::mutex> lock(device->mutex);
        if (device->sessions == 0) {
            journal(*device, call + " = null " + codeText(int(kAMDNoSessionError)));
            return nullptr;
        }
    }
    const std::string file = domainFile(*device, domain);
    CFPropertyListRef root = file.empty() ? nullptr : readPlistFile(file);
    CFTypeRef value = nullptr;
    if (isDictionary(root)) {
        if (keyRef) {
            value = CFDictionaryGetValue(static_cast<CFDictionaryRef>(root), keyRef);
            if (value)
                CFRetain(value);
        } else {
            // Ownership of the parsed root passes to the caller. Setting root to null keeps the
            // release below from freeing it.
            value = root;
            root = nullptr;
        }
    }
    if (root)
        CFRelease(root);
    journal(*device, call + " = " + describe(value));
    return value;
}

// The session check and the SetValueError fault come before argument checks. So a null value
// without a session reports no-session. The whole domain file is read, one key is set, and the
// file is written back whole.
int AMDeviceSetValue(AMDeviceRef handle, CFStringRef domainRef, CFStringRef keyRef, CFTypeRef value)
{
    int code = 0;
    Device* device = findDevice(handle, code);
    if (!device)
        return code;
    const std::string domain = toStdString(domainRef);
    const std::string key = toStdString(keyRef);
    const std::string call = "AMDeviceSetValue(" + domain + ", " + key + ", " + describe(value) + ")";
    {
        std::lock_guard<std::mutex> lock(device->mutex);
        if (device->sessions == 0)
            return finish(*device, call, int(kAMDNoSessionError));
    }
    if (const int injected = readFaults(*device).code("SetValueError"))
        return finish(*device, call, injected);
    const std::string file = domainFile(*device, domain);
    if (file.empty() || key.empty() || !value)
        return finish(*device, call, int(kAMDInvalidArgumentError));

    // One writer at a time per device, so two threads setting keys of one domain keep both.
    static std::mutex* writeMutex = new std::mutex;
    std::lock_guard<std::mutex> lock(*writeMutex);
    CFPropertyListRef root = readPlistFile(file);
    // A missing or non-dictionary file is replaced by an empty dictionary. Whatever it held is
    // lost when the new key is written.
    if (!isDictionary(root)) {
        if (root)
            CFRelease(root);
        root = CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    }
    CFStringRef ownKey = newString(key);
    CFDictionarySetValue(const_cast<CFMutableDictionaryRef>(static_cast<CFDictionaryRef>(root)), ownKey, value);
    CFRelease(ownKey);
    const bool written = writePlistFile(file, root);
    CFRelease(root);
    return finish(*device, call, written ? 0 : int(kAMDWriteFailedError));
}

// Needs no connection or session and reads no faults. The caller owns the returned string.
CFStringRef AMDeviceCopyDeviceIdentifier(AMDeviceRef handle)
{
    int code = 0;
    Device* device = findDevice(handle, code);
    if (!device)
        return nullptr;
    journal(*device, "AMDeviceCopyDeviceIdentifier() = \"" + device->udid + "\"");
    return newString(device->udid);
}

} // extern "C"
