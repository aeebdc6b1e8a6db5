/*
 * Carries one simulated service connection: length-prefixed property-list frames go in and out
 * over the socket, and every wait polls in 100 ms steps, giving up once lockdown/default.plist
 * leaves the device folder. The constructor reads this service's entry of faults.plist once.
 * beforeReply and the CloseMidFrame cases then use it to shape each writeFrame. When RecordWire is
 * true, record stores each whole frame read and each frame sent whole as its own file under wire/.
 * The free helpers pull numbers, strings and dictionary values out of CoreFoundation values and
 * build one-entry replies.
 */
#include "ServiceConnection.h"

#include "SimulatedDevice.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

namespace hcmd {

namespace {

// How often a waiting connection looks for its device folder.
constexpr int kAliveCheckMs = 100;
// The largest frame a simulated service accepts.
constexpr uint32_t kMaxFrame = 16u * 1024 * 1024;

// Shared by every service in the process. The constructor's pre-increment numbers the first
// connection 1, and the number goes into each wire file name.
std::atomic<unsigned> g_connections{0};

} // namespace

// True only for a CFNumber that CFNumberGetValue can give as int64. A plist boolean is a
// CFBoolean, not a CFNumber, so it fails here, and callers compare it with kCFBooleanTrue instead.
bool numberOf(CFTypeRef value, int64_t& number)
{
    return value && CFGetTypeID(value) == CFNumberGetTypeID() &&
           CFNumberGetValue(static_cast<CFNumberRef>(value), kCFNumberSInt64Type, &number);
}

std::string stringOf(CFTypeRef value)
{
    return toStdString(value);
}

// The value comes back unretained and lives only as long as the dictionary. A null or
// non-dictionary input gives null, so lookups can be chained as in
// dictionaryGet(dictionaryGet(root, "Services"), name).
CFTypeRef dictionaryGet(CFTypeRef dictionary, const char* key)
{
    if (!isDictionary(dictionary))
        return nullptr;
    CFStringRef name = newString(key);
    CFTypeRef value = CFDictionaryGetValue(static_cast<CFDictionaryRef>(dictionary), name);
    CFRelease(name);
    return value;
}

bool isPlainName(const std::string& name)
{
    // The separator set is built with an explicit length of 3 because a plain literal would end at
    // the embedded NUL and leave it out of the search.
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

ServiceConnection::ServiceConnection(int socket, const std::string& folder, const std::string& service)
    : m_socket(socket), m_folder(folder), m_service(service), m_connectionNumber(++g_connections)
{
    // Read once per connection, so edits to faults.plist reach only connections started later. A
    // missing or unparsable file leaves recording off and no faults.
    CFPropertyListRef root = readPlistFile(folder + "/faults.plist");
    if (root) {
        m_recordWire = dictionaryGet(root, "RecordWire") == static_cast<CFTypeRef>(kCFBooleanTrue);
        CFTypeRef mine = dictionaryGet(dictionaryGet(root, "Services"), service.c_str());
        if (isDictionary(mine)) {
            // The service dictionary belongs to root, so it is retained before root is released
            // below. The destructor releases it.
            CFRetain(mine);
            m_faults = static_cast<CFDictionaryRef>(mine);
        }
        CFRelease(root);
    }
    // mkdir's result is not checked. An existing wire folder is fine, and if creation fails,
    // record's fopen fails and nothing is written.
    if (m_recordWire)
        ::mkdir((folder + "/wire").c_str(), 0755);
}

ServiceConnection::~ServiceConnection()
{
    if (m_faults)
        CFRelease(m_faults);
}

bool ServiceConnection::deviceAlive() const
{
    struct stat st;
    // The device counts as alive while this file exists, so removing it or the folder ends every
    // wait below within about kAliveCheckMs.
    return ::stat((m_folder + "/lockdown/default.plist").c_str(), &st) == 0;
}

bool ServiceConnection::readExact(void* buffer, size_t n)
{
    // Checked before every read too: a busy client never lets the waits below expire.
    if (!deviceAlive())
        return false;
    auto* bytes = static_cast<char*>(buffer);
    size_t done = 0;
    while (done < n) {
        pollfd p{m_socket, POLLIN, 0};
        // Polling with a timeout instead of blocking turns a timeout or EINTR (both give ready <=
        // 0) into a chance to check deviceAlive.
        const int ready = ::poll(&p, 1, kAliveCheckMs);
        if (ready < 0 && errno != EINTR)
            return false;
        if (ready <= 0) {
            if (!deviceAlive())
                return false;
            continue;
        }
        // MSG_DONTWAIT keeps a spurious wakeup from blocking, and EAGAIN goes back to poll. A
        // return of 0 (client closed) or any other error gives false, possibly after only part of
        // the bytes arrived.
        const ssize_t got = ::recv(m_socket, bytes + done, n - done, MSG_DONTWAIT);
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (got <= 0)
            return false;
        done += size_t(got);
    }
    return true;
}

bool ServiceConnection::writeAll(const void* data, size_t n)
{
    const auto* bytes = static_cast<const char*>(data);
    size_t done = 0;
    while (done < n) {
        pollfd p{m_socket, POLLOUT, 0};
        const int ready = ::poll(&p, 1, kAliveCheckMs);
        if (ready < 0 && errno != EINTR)
            return false;
        if (ready <= 0) {
            if (!deviceAlive())
                return false;
            continue;
        }
        // MSG_NOSIGNAL turns a closed peer into a failed send rather than a SIGPIPE that would end
        // the process.
        const ssize_t sent = ::send(m_socket, bytes + done, n - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (sent <= 0)
            return false;
        done += size_t(sent);
    }
    return true;
}

// Incoming bytes are read only to notice the client's close and are thrown away. A socket error or
// the device's removal also ends the wait.
void ServiceConnection::idleUntilClosed()
{
    char sink[4096];
    for (;;) {
        pollfd p{m_socket, POLLIN, 0};
        const int ready = ::poll(&p, 1, kAliveCheckMs);
        if (ready < 0 && errno != EINTR)
            return;
        if (ready <= 0) {
            if (!deviceAlive())
                return;
            continue;
        }
        const ssize_t got = ::recv(m_socket, sink, sizeof sink, MSG_DONTWAIT);
        if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN))
            return;
    }
}

CFPropertyListRef ServiceConnection::readFrame()
{
    uint32_t length = 0;
    if (!readExact(&length, 4))
        return nullptr;
    // The prefix is a 4-byte big-endian length, so bytes 00 00 01 00 give 256. Zero or more than
    // 16 MiB ends the connection before any body is allocated.
    length = ntohl(length);
    if (length == 0 || length > kMaxFrame) {
        journalLine(m_service + ": bad frame length " + std::to_string(length) + ": connection closed");
        return nullptr;
    }
    std::string body(length, '\0');
    if (!readExact(&body[0], length))
        return nullptr;
    // The frame is recorded before parsing, so one that fails to parse still lands in wire/. Its
    // first eight bytes choose the file suffix.
    record(true, body.compare(0, 8, "bplist00") == 0 ? "bplist" : "xml", body.data(), body.size());
    CFDataRef data = CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(body.data()), CFIndex(body.size()));
    CFPropertyListRef value = CFPropertyListCreateWithData(nullptr, data, 0, nullptr, nullptr);
    CFRelease(data);
    if (!value)
        journalLine(m_service + ": frame does not parse: connection closed");
    return value;
}

bool ServiceConnection::writeFrame(CFPropertyListRef value)
{
    // Silent, CloseAfter and ReplyDelayMs take effect before the reply is serialised. A reply that
    // beforeReply allows is counted even if a CloseMidFrame case cuts it short below.
    if (!beforeReply())
        return false;
    CFDataRef data = CFPropertyListCreateData(nullptr, value, kCFPropertyListXMLFormat_v1_0, 0, nullptr);
    if (!data)
        return false;
    std::string body(size_t(CFDataGetLength(data)), '\0');
    CFDataGetBytes(data, CFRange{0, CFIndex(body.size())}, reinterpret_cast<UInt8*>(&body[0]));
    CFRelease(data);
    const uint32_t length = htonl(uint32_t(body.size()));
    // A boolean true has no number, so the default 4 is used; a number is taken as it is. Value 2
    // sends half the prefix and waits. Any other non-zero value sends the full prefix and ends.
    // Neither case is recorded.
    const int64_t midFrame = faultNumber("CloseMidFrame", faultFlag("CloseMidFrame") ? 4 : 0);
    if (midFrame == 2) {
        // Half the length, then silence until the client gives up.
        writeAll(&length, 2);
        idleUntilClosed();
        return false;
    }
    if (midFrame != 0) {
        // The length, then the connection ends with no body.
        writeAll(&length, 4);
        return false;
    }
    record(false, "xml", body.data(), body.size());
    return writeAll(&length, 4) && writeAll(body.data(), body.size());
}

bool ServiceConnection::silent() const
{
    return faultFlag("Silent");
}

bool ServiceConnection::beforeReply()
{
    if (silent()) {
        idleUntilClosed();
        return false;
    }
    const int64_t closeAfter = faultNumber("CloseAfter", -1);
    // Only allowed replies are counted. With CloseAfter 2, the first two calls pass (m_replies 0,
    // then 1) and the third returns false. CloseAfter 0 refuses every reply.
    if (closeAfter >= 0 && m_replies >= closeAfter)
        return false;
    ++m_replies;
    const int64_t delay = faultNumber("ReplyDelayMs", 0);
    if (delay > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    return true;
}

void ServiceConnection::record(bool incoming, const char* format, const void* data, size_t n)
{
    if (!m_recordWire)
        return;
    char name[160];
    // For service s, connection 3 and a first incoming binary frame, this gives
    // /wire/s-0003-000000-in.bplist. m_sequence advances even when the file then cannot be opened.
    std::snprintf(name, sizeof name, "/wire/%s-%04u-%06u-%s.%s", m_service.c_str(), m_connectionNumber, m_sequence++,
                  incoming ? "in" : "out", format);
    FILE* file = std::fopen((m_folder + name).c_str(), "wb");
    if (!file)
        return;
    std::fwrite(data, 1, n, file);
    std::fclose(file);
}

void ServiceConnection::journalLine(const std::string& line) const
{
    // journal only needs the folder to find journal.log, so a bare Device carrying it is enough.
    Device device;
    device.folder = m_folder;
    journal(device, line);
}

CFTypeRef ServiceConnection::fault(const char* key) const
{
    return dictionaryGet(m_faults, key);
}

int64_t ServiceConnection::faultNumber(const char* key, int64_t otherwise) const
{
    int64_t number = 0;
    // A missing key or a non-number value (booleans included) gives the caller's default.
    return numberOf(fault(key), number) ? number : otherwise;
}

bool ServiceConnection::faultFlag(const char* key) const
{
    CFTypeRef value = fault(key);
    int64_t number = 0;
    // True for boolean true or any non-zero number. False, zero, strings and missing keys all give
    // false.
    return value == static_cast<CFTypeRef>(kCFBooleanTrue) || (numberOf(value, number) && number != 0);
}

// Two-level lookup of fault(key)[entry]. It is null when either level is absent or not a
// dictionary.
CFTypeRef ServiceConnection::faultEntry(const char* key, const std::string& entry) const
{
    return dictionaryGet(fault(key), entry.c_str());
}

CFDictionaryRef newReply(const char* key, const std::string& value)
{
    // The Owned guards release key and value on return, because the dictionary keeps its own
    // references through the CFType callbacks. The caller owns the returned dictionary.
    Owned k(newString(key));
    Owned v(newString(value));
    CFMutableDictionaryRef reply =
        CFDictionaryCreateMutable(nullptr, 1, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    CFDictionarySetValue(reply, k.value, v.value);
    return reply;
}

} // namespace hcmd
