// "com.apple.mobilesync": the sync service of one data class per connection, over the records
// in sync/<data class>/records.plist (a dictionary of record id to record, served in file
// order). Changes and clears are kept in memory and reach the file only when the session
// finishes; a connection that ends before that discards them.

#include "ServiceConnection.h"
#include "ServiceTable.h"
#include "SimulatedDevice.h"

#include <arpa/inet.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace hcmd {

namespace {

// The service name, used both in the registration and as the prefix of every journal line.
const char kService[] = "com.apple.mobilesync";
// The marker string sent where a parameter is empty. Inside a changes dictionary it marks a
// deletion, and the NonDictBatch fault sends it in place of a batch.
const char kEmptyParameter[] = "___EmptyParameterString___";

// Only these four data classes are served. A start for any other class gets the refusal reply.
bool knownClass(const std::string& name)
{
    return name == "com.apple.Contacts" || name == "com.apple.Calendars" || name == "com.apple.Bookmarks" ||
           name == "com.apple.Notes";
}

CFTypeRef newNumber(int64_t number)
{
    return CFNumberCreate(nullptr, kCFNumberSInt64Type, &number);
}

// Gives 0 for null or for anything other than an array. itemOf therefore returns null for such
// values, so callers can index messages without checking the type first.
CFIndex countOf(CFTypeRef array)
{
    return array && CFGetTypeID(array) == CFArrayGetTypeID() ? CFArrayGetCount(static_cast<CFArrayRef>(array)) : 0;
}

CFTypeRef itemOf(CFTypeRef array, CFIndex index)
{
    return index < countOf(array) ? CFArrayGetValueAtIndex(static_cast<CFArrayRef>(array), index) : nullptr;
}

// Floating types are rejected, so 106.0 does not pass as the integer 106.
bool isInteger(CFTypeRef value, int64_t wanted)
{
    int64_t number = 0;
    if (!numberOf(value, number) || number != wanted)
        return false;
    const CFNumberType type = CFNumberGetType(static_cast<CFNumberRef>(value));
    return type != kCFNumberFloat32Type && type != kCFNumberFloat64Type && type != kCFNumberFloatType &&
           type != kCFNumberDoubleType;
}

// The number of a record id's last component when it is a positive number, else 0.
int64_t lastNumber(const std::string& id)
{
    const size_t slash = id.rfind('/');
    const std::string last = slash == std::string::npos ? id : id.substr(slash + 1);
    if (last.empty() || last.size() > 15 || last.find_first_not_of("0123456789") != std::string::npos)
        return 0;
    return std::stoll(last);
}

// The number of this connection among those of one data class on one device, counted from 1
// anew whenever faults.plist changes (by its inode, size and modification time), so a test that
// writes its faults counts its own sessions.
int64_t sessionNumber(const std::string& folder, const std::string& dataClass)
{
    // Shared by all connection threads. Each counter, keyed by folder and class, holds the faults
    // stamp it was counted under plus a count. The stamp is none when faults.plist is absent.
    static std::mutex mutex;
    static std::map<std::string, std::pair<std::string, int64_t>> counters;
    struct stat st = {};
    std::string stamp = "none";
    if (::stat((folder + "/faults.plist").c_str(), &st) == 0)
        stamp = std::to_string(st.st_ino) + ":" + std::to_string(st.st_size) + ":" + std::to_string(st.st_mtim.tv_sec) +
                "." + std::to_string(st.st_mtim.tv_nsec);
    const std::lock_guard<std::mutex> lock(mutex);
    auto& counter = counters[folder + "\n" + dataClass];
    // Example: rewriting faults.plist changes its stamp, so the counter restarts at 0 and the next
    // connection of that class gets 1.
    if (counter.first != stamp)
        counter = {stamp, 0};
    return ++counter.second;
}

// One instance serves one socket for its whole life. run does the handshake and then dispatches
// messages. start loads m_records, changes and clears edit them in memory, and finish commits them
// to the records file.
class SyncConnection
{
public:
    SyncConnection(int socket, const std::string& folder) : m_connection(socket, folder, kService) {}
    // Releases every retained record whether or not it was committed. Uncommitted changes are
    // simply dropped.
    ~SyncConnection() { clearRecords(); }

    void run();

private:
    // One message from the computer (pings journalled and skipped); null when the connection
    // must end. Owned by the caller.
    CFArrayRef next();
    bool violation(const std::string& what);
    // A reply for one step, honouring that step's faults.
    bool reply(const std::string& step, const char* name, const std::vector<CFTypeRef>& items);
    bool handshake();
    bool start(CFArrayRef message);
    bool getAll(CFArrayRef message);
    bool processChanges(CFArrayRef message);
    bool clearAll(CFArrayRef message);
    bool finish(CFArrayRef message);
    bool forThisClass(CFArrayRef message, CFIndex items, const char* what);
    bool load(const std::string& path);
    bool commit();
    void clearRecords();
    long find(const std::string& id) const;
    int dropOrphanedItems(const std::string& contactId);
    void journal(const std::string& line) const { m_connection.journalLine(std::string(kService) + ": " + line); }

    ServiceConnection m_connection;
    std::string m_class;
    std::vector<std::pair<std::string, CFTypeRef>> m_records; // retained, in file order
    bool m_started = false;
    bool m_pending = false; // changes or a clear not yet committed
    // With a "Session" fault, the step faults hit only that session of the class.
    bool m_stepFaults = true;
};

void SyncConnection::run()
{
    // The class is not known before the start: a session-bound fault spares the handshake.
    m_stepFaults = m_connection.faultNumber("Session", 0) <= 0;
    // Every handler returns false to end the connection. Each message is released before the loop
    // tests that result.
    if (handshake()) {
        for (;;) {
            CFArrayRef message = next();
            if (!message)
                break;
            const std::string name = stringOf(itemOf(message, 0));
            bool go;
            // A start is dispatched at any time and rejects a repeat itself. Every other message
            // needs a successful start first.
            if (name == "SDMessageSyncDataClassWithDevice")
                go = start(message);
            else if (!m_started)
                go = violation(name + " before the sync started");
            else if (name == "SDMessageGetAllRecordsFromDevice")
                go = getAll(message);
            else if (name == "SDMessageProcessChanges")
                go = processChanges(message);
            else if (name == "SDMessageClearAllRecordsOnDevice")
                go = clearAll(message);
            else if (name == "SDMessageFinishSessionOnDevice")
                go = finish(message);
            else
                go = violation("unexpected message " + name);
            CFRelease(message);
            if (!go)
                break;
        }
    }
    if (m_pending)
        journal("closed before finish: changes to " + m_class + " discarded");
    journal("connection ended");
}

bool SyncConnection::violation(const std::string& what)
{
    journal("protocol violation: " + what + ": connection closed");
    return false;
}

// Each frame is a 4-byte big-endian length followed by the body. A length of 0 or over 16 MiB ends
// the connection, and so does a binary plist, though it is recorded first. The result is an array
// whose first item is a non-empty string, and the caller must release it.
CFArrayRef SyncConnection::next()
{
    for (;;) {
        uint32_t length = 0;
        if (!m_connection.readExact(&length, 4))
            return nullptr;
        length = ntohl(length);
        if (length == 0 || length > 16u * 1024 * 1024) {
            violation("frame length " + std::to_string(length));
            return nullptr;
        }
        std::string body(length, '\0');
        if (!m_connection.readExact(&body[0], length))
            return nullptr;
        const bool binary = body.compare(0, 8, "bplist00") == 0;
        m_connection.record(true, binary ? "bplist" : "xml", body.data(), body.size());
        if (binary) {
            violation("binary message where XML is expected");
            return nullptr;
        }
        CFDataRef data = CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(body.data()), CFIndex(body.size()));
        CFPropertyListRef value = CFPropertyListCreateWithData(nullptr, data, 0, nullptr, nullptr);
        CFRelease(data);
        if (!value || CFGetTypeID(value) != CFArrayGetTypeID() || stringOf(itemOf(value, 0)).empty()) {
            if (value)
                CFRelease(value);
            violation("message that is no named array");
            return nullptr;
        }
        if (stringOf(itemOf(value, 0)) == "DLMessagePing") {
            journal("DLMessagePing");
            CFRelease(value);
            continue;
        }
        return static_cast<CFArrayRef>(value);
    }
}

// Faults for the step are checked in order: Close, Silent, WrongName. They apply only while
// m_stepFaults is set. Close sends nothing, and Silent waits until the peer closes. WrongName
// replaces only the message name and keeps the items. Otherwise the result is whether the frame
// was written.
bool SyncConnection::reply(const std::string& step, const char* name, const std::vector<CFTypeRef>& items)
{
    if (m_stepFaults && m_connection.faultEntry("Close", step) == static_cast<CFTypeRef>(kCFBooleanTrue)) {
        journal("closed at " + step);
        return false;
    }
    if (m_stepFaults && m_connection.faultEntry("Silent", step) == static_cast<CFTypeRef>(kCFBooleanTrue)) {
        journal("silent at " + step);
        m_connection.idleUntilClosed();
        return false;
    }
    const std::string wrong = m_stepFaults ? stringOf(m_connection.faultEntry("WrongName", step)) : std::string();
    CFMutableArrayRef message = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
    Owned nameValue(newString(wrong.empty() ? std::string(name) : wrong));
    CFArrayAppendValue(message, nameValue.value);
    for (CFTypeRef item : items)
        CFArrayAppendValue(message, item);
    const bool sent = m_connection.writeFrame(message);
    CFRelease(message);
    return sent;
}

// Unless ReadyAtOnce is set, the version exchange [300, 100] is sent and one reply frame is read
// directly. That frame has a 64 KiB limit and, unlike next, may be binary. It must be exactly
// [DLMessageVersionExchange, DLVersionsOk]. DLMessageDeviceReady always ends the handshake.
bool SyncConnection::handshake()
{
    if (!m_connection.faultFlag("ReadyAtOnce")) {
        Owned version(newNumber(300)), minor(newNumber(100));
        if (!reply("version", "DLMessageVersionExchange", {version.value, minor.value}))
            return false;
        uint32_t length = 0;
        if (!m_connection.readExact(&length, 4))
            return false;
        length = ntohl(length);
        if (length == 0 || length > 65536)
            return violation("version reply length " + std::to_string(length));
        std::string body(length, '\0');
        if (!m_connection.readExact(&body[0], length))
            return false;
        m_connection.record(true, body.compare(0, 8, "bplist00") == 0 ? "bplist" : "xml", body.data(), length);
        CFDataRef data = CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(body.data()), CFIndex(length));
        Owned answer(CFPropertyListCreateWithData(nullptr, data, 0, nullptr, nullptr));
        CFRelease(data);
        if (countOf(answer.value) != 2 || stringOf(itemOf(answer.value, 0)) != "DLMessageVersionExchange" ||
            stringOf(itemOf(answer.value, 1)) != "DLVersionsOk")
            return violation("version reply is not [DLMessageVersionExchange, DLVersionsOk]");
    }
    return reply("ready", "DLMessageDeviceReady", {});
}

// The message must have exactly the given number of items, and its second item must name the class
// this connection started.
bool SyncConnection::forThisClass(CFArrayRef message, CFIndex items, const char* what)
{
    if (countOf(message) != items)
        return violation(std::string(what) + " with " + std::to_string(countOf(message)) + " items");
    if (stringOf(itemOf(message, 1)) != m_class)
        return violation(std::string(what) + " for another data class");
    return true;
}

// Expects [name, class, anchor, anchor, 106]. A refused class leaves m_started false, and because
// the refusal reply usually succeeds, the connection stays open for another start. On acceptance,
// the reply echoes the computer's anchor from item 3 and gives "1" as the device anchor.
bool SyncConnection::start(CFArrayRef message)
{
    if (m_started)
        return violation("second start on one connection");
    if (countOf(message) != 5 || !isInteger(itemOf(message, 4), 106) || stringOf(itemOf(message, 1)).empty())
        return violation("start is not [name, class, anchor, anchor, 106]");
    const std::string dataClass = stringOf(itemOf(message, 1));
    const int64_t faultSession = m_connection.faultNumber("Session", 0);
    // With Session set to N, step faults act only on the Nth session of the class. For example,
    // with N = 2 the first Contacts connection gets 1 and runs fault-free, and the second gets 2
    // and is faulted.
    if (faultSession > 0) {
        const int64_t number = sessionNumber(m_connection.folder(), dataClass);
        m_stepFaults = number == faultSession;
        journal(dataClass + " session " + std::to_string(number));
    }
    Owned classValue(newString(dataClass));
    Owned empty(newString(kEmptyParameter));
    if (!knownClass(dataClass) || !load(m_connection.folder() + "/sync/" + dataClass + "/records.plist"))
        return reply("start", "SDMessageRefuseToSyncDataClassWithComputer", {classValue.value, empty.value});
    m_class = dataClass;
    m_started = true;
    Owned deviceAnchor(newString("1"));
    Owned version(newNumber(106));
    return reply("start", "SDMessageSyncDataClassWithComputer",
                 {classValue.value, deviceAnchor.value, itemOf(message, 3), version.value});
}

// A missing file means the class has no records yet and is accepted. A file that exists but does
// not parse as a dictionary refuses the class. Records are taken in the order
// CFDictionaryGetKeysAndValues gives them, and each value is retained until clearRecords.
bool SyncConnection::load(const std::string& path)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return true; // a class with no records yet
    bool unparsable = false;
    Owned root(readPlistFile(path, &unparsable));
    if (!isDictionary(root.value)) {
        // The 6 skips "/sync/" after the folder. For example, folder /d and path
        // /d/sync/com.apple.Notes/records.plist journal as sync/com.apple.Notes/records.plist.
        journal("sync/" + path.substr(m_connection.folder().size() + 6) + " unreadable: class refused");
        return false;
    }
    auto dictionary = static_cast<CFDictionaryRef>(root.value);
    std::vector<const void*> keys(size_t(CFDictionaryGetCount(dictionary)));
    std::vector<const void*> values(keys.size());
    CFDictionaryGetKeysAndValues(dictionary, keys.data(), values.data());
    for (size_t i = 0; i < keys.size(); ++i) {
        CFRetain(values[i]);
        m_records.emplace_back(stringOf(keys[i]), values[i]);
    }
    return true;
}

// Records go out in batches of BatchSize (default 50, at least 1), and each batch must be
// acknowledged before the next is sent. For example, 120 records give batches of 50, 50 and 20,
// with the more flag set to true, true, false. With no records, no batch is sent at all.
bool SyncConnection::getAll(CFArrayRef message)
{
    if (!forThisClass(message, 2, "get-all request"))
        return false;
    const int64_t size = std::max<int64_t>(1, m_connection.faultNumber("BatchSize", 50));
    const int64_t nonDict = m_connection.faultNumber("NonDictBatch", 0);
    Owned classValue(newString(m_class));
    size_t done = 0;
    for (int64_t batch = 1; done < m_records.size(); ++batch) {
        CFMutableDictionaryRef records =
            CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
        for (int64_t n = 0; n < size && done < m_records.size(); ++n, ++done) {
            Owned id(newString(m_records[done].first));
            CFDictionarySetValue(records, id.value, m_records[done].second);
        }
        Owned held(records);
        Owned text(newString(kEmptyParameter));
        const bool more = done < m_records.size();
        const std::string step = "batch " + std::to_string(batch);
        if (!reply(step, "SDMessageProcessChanges",
                   {classValue.value, batch == nonDict ? text.value : held.value,
                    more ? kCFBooleanTrue : kCFBooleanFalse}))
            return false;
        CFArrayRef ack = next();
        if (!ack)
            return false;
        Owned heldAck(ack);
        if (stringOf(itemOf(ack, 0)) != "SDMessageAcknowledgeChangesFromDevice")
            return violation("no acknowledgement after " + step);
        if (!forThisClass(ack, 2, "acknowledgement"))
            return false;
        journal(m_class + " " + step + " acknowledged");
    }
    return reply("end", "SDMessageDeviceReadyToReceiveChanges", {classValue.value});
}

// A linear scan that returns the index of the first record with this id, or -1.
long SyncConnection::find(const std::string& id) const
{
    for (size_t i = 0; i < m_records.size(); ++i)
        if (m_records[i].first == id)
            return long(i);
    return -1;
}

// Only for Contacts. A record whose contact array names the deleted id is dropped unless another
// listed owner still exists. Example: an item owned by c/1 and c/2 survives the deletion of c/1,
// then goes with c/2. The deleted contact is already erased, so find never counts it as an owner.
int SyncConnection::dropOrphanedItems(const std::string& contactId)
{
    if (m_class != "com.apple.Contacts")
        return 0;
    Owned key(newString("contact"));
    int dropped = 0;
    // The index advances only when nothing was erased, so the record that moves into slot i is
    // checked too.
    for (size_t i = 0; i < m_records.size();) {
        CFTypeRef owners = isDictionary(m_records[i].second)
                               ? CFDictionaryGetValue(static_cast<CFDictionaryRef>(m_records[i].second), key.value)
                               : nullptr;
        bool named = false, ownerLeft = false;
        for (CFIndex k = 0; k < countOf(owners); ++k) {
            const std::string owner = stringOf(itemOf(owners, k));
            if (owner == contactId)
                named = true;
            else if (find(owner) >= 0)
                ownerLeft = true;
        }
        if (named && !ownerLeft) {
            CFRelease(m_records[i].second);
            m_records.erase(m_records.begin() + long(i));
            ++dropped;
        } else {
            ++i;
        }
    }
    return dropped;
}

// Expects five items, with the changes dictionary as item 2. A dictionary value replaces or adds a
// record, the empty-parameter marker deletes one, and any other value is ignored. Deleting an
// unknown id does nothing. The reply maps each computer id that was added to the new device id.
// The pending flag is set even when nothing changed.
bool SyncConnection::processChanges(CFArrayRef message)
{
    if (!forThisClass(message, 5, "changes"))
        return false;
    CFTypeRef changes = itemOf(message, 2);
    if (!isDictionary(changes))
        return violation("changes whose records are no dictionary");
    // New ids continue after the highest existing number. For example, with records c/3 and c/7, a
    // new c/new becomes c/8, and a new x becomes 8. The loop skips any id already taken.
    int64_t highest = 0;
    for (const auto& record : m_records)
        highest = std::max(highest, lastNumber(record.first));

    auto dictionary = static_cast<CFDictionaryRef>(changes);
    std::vector<const void*> keys(size_t(CFDictionaryGetCount(dictionary)));
    std::vector<const void*> values(keys.size());
    CFDictionaryGetKeysAndValues(dictionary, keys.data(), values.data());
    CFMutableDictionaryRef remap =
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    Owned heldRemap(remap);
    int added = 0, replaced = 0, deleted = 0;
    for (size_t i = 0; i < keys.size(); ++i) {
        const std::string id = stringOf(keys[i]);
        const long at = find(id);
        if (isDictionary(values[i])) {
            // Retained before branching because the record array takes ownership in both the
            // replace and the add paths.
            CFRetain(values[i]);
            if (at >= 0) {
                CFRelease(m_records[size_t(at)].second);
                m_records[size_t(at)].second = values[i];
                ++replaced;
                continue;
            }
            // A new record gets an id of the device's own, in the form the computer sent.
            const size_t slash = id.rfind('/');
            std::string fresh;
            do
                fresh =
                    (slash == std::string::npos ? std::string() : id.substr(0, slash + 1)) + std::to_string(++highest);
            while (find(fresh) >= 0);
            m_records.emplace_back(fresh, values[i]);
            Owned freshValue(newString(fresh));
            CFDictionarySetValue(remap, keys[i], freshValue.value);
            ++added;
        } else if (stringOf(values[i]) == kEmptyParameter) {
            if (at >= 0) {
                CFRelease(m_records[size_t(at)].second);
                m_records.erase(m_records.begin() + at);
                ++deleted;
                // As on a device, a contact's phones, e-mails and addresses go with it.
                deleted += dropOrphanedItems(id);
            }
        } else {
            journal("change of " + id + " is neither a record nor a deletion: ignored");
        }
    }
    m_pending = true;
    journal(m_class + " changes: " + std::to_string(added) + " added, " + std::to_string(replaced) + " replaced, " +
            std::to_string(deleted) + " deleted");
    Owned classValue(newString(m_class));
    return reply("remap", "SDMessageRemapRecordIdentifiers", {classValue.value, remap});
}

// Expects three items. The clear only empties memory; the file becomes an empty dictionary at
// commit.
bool SyncConnection::clearAll(CFArrayRef message)
{
    if (!forThisClass(message, 3, "clear"))
        return false;
    clearRecords();
    m_pending = true;
    journal(m_class + " cleared");
    Owned classValue(newString(m_class));
    return reply("clear", "SDMessageDeviceWillClearAllRecords", {classValue.value});
}

// The FinishDelayMs delay applies whether or not step faults are active. If commit fails, no reply
// is sent, and m_pending stays set, so run journals the changes as discarded.
bool SyncConnection::finish(CFArrayRef message)
{
    if (!forThisClass(message, 2, "finish"))
        return false;
    const int64_t delay = m_connection.faultNumber("FinishDelayMs", 0);
    if (delay > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    if (m_pending && !commit())
        return false;
    m_pending = false;
    Owned classValue(newString(m_class));
    return reply("finish", "SDMessageDeviceFinishedSession", {classValue.value});
}

// Creates the sync and class folders, ignoring mkdir failures such as an existing folder. It then
// writes every record as one dictionary, replacing the whole file. The DiskFull fault is honoured
// only while step faults are active.
bool SyncConnection::commit()
{
    const std::string folder = m_connection.folder() + "/sync/" + m_class;
    ::mkdir((m_connection.folder() + "/sync").c_str(), 0755);
    ::mkdir(folder.c_str(), 0755);
    CFMutableDictionaryRef records =
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    Owned held(records);
    for (const auto& record : m_records) {
        Owned id(newString(record.first));
        CFDictionarySetValue(records, id.value, record.second);
    }
    if ((m_stepFaults && m_connection.faultFlag("DiskFull")) || !writePlistFile(folder + "/records.plist", records)) {
        journal(m_class + " records could not be written: connection closed");
        return false;
    }
    journal(m_class + " committed " + std::to_string(m_records.size()) + " records");
    return true;
}

void SyncConnection::clearRecords()
{
    for (auto& record : m_records)
        CFRelease(record.second);
    m_records.clear();
}

// Runs on the thread started for the service and returns once the connection ends. The thread that
// called it closes the socket afterwards.
void serveMobileSync(int socket, const std::string& folder)
{
    SyncConnection connection(socket, folder);
    connection.run();
}

// A namespace-scope object built at static initialisation from the service name and
// serveMobileSync.
const ServiceRegistration mobileSyncRegistration(kService, serveMobileSync);

} // namespace

} // namespace hcmd
