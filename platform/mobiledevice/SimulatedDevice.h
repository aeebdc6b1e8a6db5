#pragma once

// The stand-in's model of one simulated device (a folder under HC_SIMULATED_DEVICES) and the
// registry of the handles it gave out. Handles are never freed: a removed device keeps its
// object, marked gone, so a stale handle is answered with a code instead of touching freed
// memory. The registry is the only way from a handle to a device; an unknown pointer is never
// dereferenced.

#include "MobileDeviceTypes.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace hcmd {

struct Device
{
    std::string folder; // absolute path of the device's folder
    std::string udid;
    std::atomic<bool> gone{false};

    // Connection state. Several threads may work on one handle at once, so connections and
    // sessions are counted rather than toggled.
    std::mutex mutex;
    int connections = 0;
    int sessions = 0;
    bool pairedHere = false; // a Pair succeeded on this handle
};

// The settings of faults.plist, read afresh at every call.
struct Faults
{
    std::map<std::string, int64_t> codes;        // "ConnectError", "PairError", ...
    std::map<std::string, int64_t> serviceCodes; // "StartServiceError": {service: code}
    bool unpaired = false;                       // "Paired" false
    int64_t extraNotification = 0;               // "ExtraNotification"

    // The injected code for a step, 0 when none.
    int code(const char* name) const;
};

// A new device object for a folder, registered as a live handle.
Device* registerDevice(const std::string& folder, const std::string& udid);
// The device of a handle, or null with code set to kAMDInvalidHandleError or
// kAMDDeviceGoneError.
Device* findDevice(const void* handle, int& code);

// Appends one line to the device's journal.log (ignored when the folder is gone).
void journal(const Device& device, const std::string& line);
Faults readFaults(const Device& device);

// The UDID of a device folder: the non-empty string UniqueDeviceID of lockdown/default.plist,
// else empty (the folder is then no device).
std::string readUdid(const std::string& folder);

// The lockdown file of a domain ("" means the default domain); empty when the domain cannot name
// a file (a path separator, a leading dot, a NUL).
std::string domainFile(const Device& device, const std::string& domain);

// CoreFoundation helpers.
std::string toStdString(CFTypeRef value);
CFStringRef newString(const std::string& text);
// The property list in a file (owned), or null when missing or unparsable.
CFPropertyListRef readPlistFile(const std::string& path, bool* unparsable = nullptr);
// Writes an XML property list through a hidden temporary file and a rename.
bool writePlistFile(const std::string& path, CFPropertyListRef value);
bool isDictionary(CFTypeRef value);

// Signed decimal text of a result code, as the journal writes it.
std::string codeText(int code);

} // namespace hcmd
