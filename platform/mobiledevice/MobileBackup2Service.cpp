// "com.apple.mobilebackup2": the DeviceLink handshake, the protocol "Hello", the cloud-backup
// switch (CloudBackupEnabled in the lockdown domain "com.apple.mobile.backup"), and every other
// request or status response journalled and answered with ErrorCode 0. It moves no files: full
// backups come from the backup tool stand-in.

#include "ServiceConnection.h"
#include "ServiceTable.h"
#include "SimulatedDevice.h"

#include <vector>

namespace hcmd {

namespace {

// Names this service in the connection, as the journal prefix and at registration.
const char kService[] = "com.apple.mobilebackup2";
// The protocol versions this device speaks, highest last.
const double kVersions[] = {2.0, 2.1};

// Returns 0 for null and for any value that is not an array, so callers can pass any value.
CFIndex countOf(CFTypeRef array)
{
    return array && CFGetTypeID(array) == CFArrayGetTypeID() ? CFArrayGetCount(static_cast<CFArrayRef>(array)) : 0;
}

// Returns nullptr when the index is past the end or the value is not an array.
CFTypeRef itemOf(CFTypeRef array, CFIndex index)
{
    return index < countOf(array) ? CFArrayGetValueAtIndex(static_cast<CFArrayRef>(array), index) : nullptr;
}

// Creates an empty mutable dictionary that retains its keys and values. The caller owns it.
CFMutableDictionaryRef newDictionary()
{
    return CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
}

// Only the temporary key string is released here. The caller keeps its own reference to value, and
// the dictionary retains another.
void setValue(CFMutableDictionaryRef dictionary, const char* key, CFTypeRef value)
{
    Owned name(newString(key));
    CFDictionarySetValue(dictionary, name.value, value);
}

// Wraps one ServiceConnection. run performs the handshake and then the request loop, handing Hello
// and EnableCloudBackup to their own methods and answering every other request through respond.
class Backup2Connection
{
public:
    Backup2Connection(int socket, const std::string& folder) : m_connection(socket, folder, kService) {}

    void run();

private:
    void journal(const std::string& line) const { m_connection.journalLine(std::string(kService) + ": " + line); }
    bool send(CFTypeRef message) { return m_connection.writeFrame(message); }
    bool respond(int64_t errorCode, double protocolVersion = 0);
    bool hello(CFTypeRef request);
    bool enableCloudBackup(CFTypeRef request);

    ServiceConnection m_connection;
};

// Sends ["DLMessageProcessMessage", {MessageName: "Response", ErrorCode, ProtocolVersion}]. A
// protocolVersion of 0 leaves ProtocolVersion out. The Owned holders release every object after
// the send.
bool Backup2Connection::respond(int64_t errorCode, double protocolVersion)
{
    CFMutableDictionaryRef response = newDictionary();
    Owned held(response);
    Owned name(newString("Response"));
    Owned code(CFNumberCreate(nullptr, kCFNumberSInt64Type, &errorCode));
    setValue(response, "MessageName", name.value);
    setValue(response, "ErrorCode", code.value);
    Owned version(protocolVersion > 0 ? CFNumberCreate(nullptr, kCFNumberFloat64Type, &protocolVersion) : nullptr);
    if (version.value)
        setValue(response, "ProtocolVersion", version.value);
    CFMutableArrayRef message = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
    Owned heldMessage(message);
    Owned process(newString("DLMessageProcessMessage"));
    CFArrayAppendValue(message, process.value);
    CFArrayAppendValue(message, response);
    return send(message);
}

// Picks the highest version the client offers that is also in kVersions, skipping entries that are
// not numbers. For example, an offer of [2.1, 1.0, 2.0] picks 2.1, while an offer of [1.0] picks
// nothing.
bool Backup2Connection::hello(CFTypeRef request)
{
    CFTypeRef supported = dictionaryGet(request, "SupportedProtocolVersions");
    double chosen = 0;
    for (CFIndex i = 0; i < countOf(supported); ++i) {
        CFTypeRef item = itemOf(supported, i);
        double version = 0;
        if (!item || CFGetTypeID(item) != CFNumberGetTypeID() ||
            !CFNumberGetValue(static_cast<CFNumberRef>(item), kCFNumberFloat64Type, &version))
            continue;
        for (double mine : kVersions)
            if (mine == version && version > chosen)
                chosen = version;
    }
    // The default code is 0 when a version matched and 1 otherwise. HelloErrorCode overrides it,
    // and NoProtocolVersion sends the response without a version.
    const int64_t code = m_connection.faultNumber("HelloErrorCode", chosen > 0 ? 0 : 1);
    journal("Hello: ErrorCode " + std::to_string(code));
    return respond(code, m_connection.faultFlag("NoProtocolVersion") ? 0 : chosen);
}

bool Backup2Connection::enableCloudBackup(CFTypeRef request)
{
    // A nonzero CloudErrorCode answers with that code and leaves the domain file untouched.
    const int64_t refused = m_connection.faultNumber("CloudErrorCode", 0);
    if (refused != 0) {
        journal("EnableCloudBackup refused: ErrorCode " + std::to_string(refused));
        return respond(refused);
    }
    CFTypeRef state = dictionaryGet(request, "CloudBackupState");
    if (!state)
        state = dictionaryGet(dictionaryGet(request, "Options"), "CloudBackupState");
    // State is read from the request's top level first, then from Options. Only kCFBooleanTrue
    // enables; a missing or any other value disables.
    const bool enable = state == static_cast<CFTypeRef>(kCFBooleanTrue);

    // A temporary Device with only its folder set is enough for domainFile to locate the domain's
    // file.
    Device device;
    device.folder = m_connection.folder();
    const std::string file = domainFile(device, "com.apple.mobile.backup");
    Owned old(readPlistFile(file));
    CFMutableDictionaryRef values = newDictionary();
    Owned held(values);
    // Existing keys are copied so other values in the domain survive. A missing or non-dictionary
    // file starts from empty.
    if (isDictionary(old.value)) {
        auto dictionary = static_cast<CFDictionaryRef>(old.value);
        std::vector<const void*> keys(size_t(CFDictionaryGetCount(dictionary)));
        std::vector<const void*> items(keys.size());
        CFDictionaryGetKeysAndValues(dictionary, keys.data(), items.data());
        for (size_t i = 0; i < keys.size(); ++i)
            CFDictionarySetValue(values, keys[i], items[i]);
    }
    setValue(values, "CloudBackupEnabled", enable ? kCFBooleanTrue : kCFBooleanFalse);
    // A failed write is answered with ErrorCode -1.
    if (!writePlistFile(file, values)) {
        journal("EnableCloudBackup: com.apple.mobile.backup could not be written");
        return respond(-1);
    }
    journal(std::string("EnableCloudBackup: CloudBackupEnabled ") + (enable ? "true" : "false"));
    return respond(0);
}

// The device sends version 300.100 first and expects exactly [DLMessageVersionExchange,
// DLVersionsOk] back. It then sends DLMessageDeviceReady and serves messages until the peer
// disconnects or a write fails.
void Backup2Connection::run()
{
    // The DeviceLink handshake: the device speaks first.
    int64_t major = 300, minor = 100;
    Owned exchange(newString("DLMessageVersionExchange"));
    Owned majorValue(CFNumberCreate(nullptr, kCFNumberSInt64Type, &major));
    Owned minorValue(CFNumberCreate(nullptr, kCFNumberSInt64Type, &minor));
    CFMutableArrayRef versions = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
    Owned heldVersions(versions);
    CFArrayAppendValue(versions, exchange.value);
    CFArrayAppendValue(versions, majorValue.value);
    CFArrayAppendValue(versions, minorValue.value);
    bool go = send(versions);
    if (go) {
        Owned reply(m_connection.readFrame());
        // A null reply means the read returned nothing; it is not journalled as a protocol
        // violation.
        go = countOf(reply.value) == 2 && stringOf(itemOf(reply.value, 0)) == "DLMessageVersionExchange" &&
             stringOf(itemOf(reply.value, 1)) == "DLVersionsOk";
        if (!go && reply.value)
            journal("protocol violation: version reply is not [DLMessageVersionExchange, DLVersionsOk]: "
                    "connection closed");
    }
    if (go) {
        CFMutableArrayRef ready = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
        Owned heldReady(ready);
        Owned name(newString("DLMessageDeviceReady"));
        CFArrayAppendValue(ready, name.value);
        go = send(ready);
    }
    while (go) {
        Owned message(m_connection.readFrame());
        if (!message.value)
            break;
        const std::string name = stringOf(itemOf(message.value, 0));
        // Only a two-element ProcessMessage whose second element is a dictionary counts as a
        // request.
        if (name == "DLMessageProcessMessage" && countOf(message.value) == 2 &&
            isDictionary(itemOf(message.value, 1))) {
            CFTypeRef request = itemOf(message.value, 1);
            const std::string requestName = stringOf(dictionaryGet(request, "MessageName"));
            if (requestName == "Hello") {
                go = hello(request);
            } else if (requestName == "EnableCloudBackup") {
                go = enableCloudBackup(request);
            } else {
                journal("request " + requestName);
                go = respond(0);
            }
        } else if (name == "DLMessageStatusResponse" && countOf(message.value) == 4) {
            // A four-element status response has its second element journalled as a number and its
            // third as text, and is answered with ErrorCode 0.
            int64_t code = 0;
            numberOf(itemOf(message.value, 1), code);
            journal("status response " + std::to_string(code) + " " + stringOf(itemOf(message.value, 2)));
            go = respond(0);
        } else if (name == "DLMessageDisconnect") {
            journal("disconnect");
            break;
        } else {
            // Any other message ends the connection without a reply.
            journal("protocol violation: unexpected message " + name + ": connection closed");
            break;
        }
    }
    // Journalled on every way out of the loop, including a failed handshake.
    journal("connection ended");
}

// Each accepted socket gets its own Backup2Connection.
void serveMobileBackup2(int socket, const std::string& folder)
{
    Backup2Connection connection(socket, folder);
    connection.run();
}

const ServiceRegistration mobileBackup2Registration(kService, serveMobileBackup2);

} // namespace

} // namespace hcmd
