#pragma once

// One connection of a simulated service: the stand-in's end of the socket pair, the device
// folder, the service's faults from faults.plist "Services" {name: {...}} (read once when the
// connection starts) and the wire log. Every wait wakes up often to see whether the device
// folder is still there, so removing the folder shuts its live connections.

#include "MobileDeviceTypes.h"

#include <cstdint>
#include <string>
#include <vector>

namespace hcmd {

class ServiceConnection
{
public:
    ServiceConnection(int socket, const std::string& folder, const std::string& service);
    ~ServiceConnection();
    ServiceConnection(const ServiceConnection&) = delete;
    ServiceConnection& operator=(const ServiceConnection&) = delete;

    int socket() const { return m_socket; }
    const std::string& folder() const { return m_folder; }

    // Exactly n bytes; false when the client closed, the socket failed or the device is gone.
    bool readExact(void* buffer, size_t n);
    // All bytes, without SIGPIPE; false when they could not all go out.
    bool writeAll(const void* data, size_t n);
    // Waits until the client closes or the device goes, reading and dropping what arrives.
    void idleUntilClosed();

    // One length-prefixed property list in; null (and journalled) on a closed client or a
    // malformed frame. Owned by the caller.
    CFPropertyListRef readFrame();
    // One frame out as XML, honouring the reply faults; false when the connection must end.
    bool writeFrame(CFPropertyListRef value);

    // The reply faults every service shares. Returns false when the connection must end now
    // (after "CloseAfter" replies); sleeps "ReplyDelayMs"; with "Silent" never returns.
    bool beforeReply();
    bool silent() const;

    // Records one frame or packet under wire/ when "RecordWire" is set.
    void record(bool incoming, const char* format, const void* data, size_t n);
    void journalLine(const std::string& line) const;

    // Faults of this service.
    CFTypeRef fault(const char* key) const;
    int64_t faultNumber(const char* key, int64_t otherwise) const;
    bool faultFlag(const char* key) const;
    // A value of a fault dictionary {key: value}, or null.
    CFTypeRef faultEntry(const char* key, const std::string& entry) const;

    bool deviceAlive() const;

private:
    int m_socket;
    std::string m_folder;
    std::string m_service;
    CFDictionaryRef m_faults = nullptr;
    bool m_recordWire = false;
    unsigned m_connectionNumber = 0;
    unsigned m_sequence = 0;
    int m_replies = 0;
};

// Numbers and texts out of CoreFoundation values.
bool numberOf(CFTypeRef value, int64_t& number);
std::string stringOf(CFTypeRef value);
CFTypeRef dictionaryGet(CFTypeRef dictionary, const char* key);

// Releases a CoreFoundation value built by the caller when it goes out of scope.
struct Owned
{
    explicit Owned(CFTypeRef v = nullptr) : value(v) {}
    ~Owned()
    {
        if (value)
            CFRelease(value);
    }
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    CFTypeRef value;
};

// A one-entry reply such as {"Status": "Complete"}; the caller owns it.
CFDictionaryRef newReply(const char* key, const std::string& value);

// A name is one plain path component: not empty, ".", "..", and with no "/", "\" or NUL.
bool isPlainName(const std::string& name);

} // namespace hcmd
