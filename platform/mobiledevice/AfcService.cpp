// "com.apple.afc" over the device folder's media/, and "com.apple.mobile.house_arrest", which
// vends apps/<bundle id>/ and then speaks AFC on the same socket. Symbolic links are never
// followed (media/, apps/ and the container included), ".." is refused, and a malformed request
// header ends the connection.

#include "ServiceConnection.h"
#include "ServiceTable.h"
#include "SimulatedDevice.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <vector>

namespace hcmd {

namespace {

// Checked as the first little-endian u64 of every request header and written first in every reply.
constexpr uint64_t kMagic = 0x4141504C36414643ull; // "CFA6LPAA"
// Five u64 fields: magic, entire length, this length, a field sent as 0 and never read, and the
// operation.
constexpr uint64_t kHeaderSize = 40;
// Caps the request's bytes after the header; the cap is checked before anything is allocated.
constexpr uint64_t kMaxRequestPayload = 1024 * 1024;
// A read asking for more than this is treated as a protocol violation, not an error status.
constexpr uint64_t kMaxReadCount = 65536;

// Status codes of the replies.
constexpr uint64_t kSuccess = 0;
constexpr uint64_t kReadError = 4;
constexpr uint64_t kInvalidArgument = 7;
constexpr uint64_t kNotFound = 8;
constexpr uint64_t kPermissionDenied = 10;

enum : uint64_t {
    kOpStatus = 1,
    kOpData = 2,
    kOpReadDir = 3,
    kOpRemove = 8,
    kOpMakeDir = 9,
    kOpFileInfo = 10,
    kOpOpen = 13,
    kOpOpenResult = 14,
    kOpRead = 15,
    kOpWrite = 16,
    kOpClose = 20,
    kOpRename = 24,
    kOpLock = 27,
};

// Little-endian: bytes[offset] is least significant, so 01 00 00 00 00 00 00 00 reads as 1. The
// caller must make sure 8 bytes exist at offset.
uint64_t u64(const std::string& bytes, size_t offset)
{
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i)
        value = (value << 8) | uint8_t(bytes[offset + size_t(i)]);
    return value;
}

// Appends value little-endian, matching u64.
void putU64(std::string& bytes, uint64_t value)
{
    for (int i = 0; i < 8; ++i)
        bytes.push_back(char((value >> (8 * i)) & 0xff));
}

struct OpenFile
{
    int fd = -1;
    std::string path; // the device path it was opened by
    // Compared with the WriteFailAfter and ReadFailAfter fault limits for this path.
    uint64_t served = 0; // bytes read from it, or written to it
};

// Serves the AFC protocol over one connection until it fails or breaks a rule. Each open
// descriptor lives in m_files until Close or until the destructor closes it.
class AfcSession
{
public:
    AfcSession(ServiceConnection& connection, const std::string& root) : m_connection(connection), m_root(root) {}
    ~AfcSession()
    {
        for (auto& entry : m_files)
            ::close(entry.second.fd);
    }
    void run();

private:
    bool reply(uint64_t requestOp, uint64_t op, std::string payload);
    bool status(uint64_t requestOp, uint64_t code) { return reply(requestOp, kOpStatus, statusBytes(code)); }
    static std::string statusBytes(uint64_t code)
    {
        std::string bytes;
        putU64(bytes, code);
        return bytes;
    }
    // Returns false so handle's result ends run.
    bool violation(const std::string& why)
    {
        m_connection.journalLine("AFC: " + why + ": connection closed");
        return false;
    }
    // The host path of a device path inside the root, or a status code.
    uint64_t resolve(const std::string& path, std::string& host) const;
    // Returns true when a fault entry answered the request in place of the file system.
    bool injectedStatus(uint64_t op, const std::string& path);
    bool handle(uint64_t op, const std::string& payload, const std::string& data);

    ServiceConnection& m_connection;
    std::string m_root;
    std::map<uint64_t, OpenFile> m_files;
    // Handles start at 1 and are never reused within a session.
    uint64_t m_nextHandle = 1;
};

// Parts that are empty or "." are dropped, so "/a//./b/" becomes root/a/b, and an empty path
// resolves to the root. Every folder on the way is checked with lstat; the last part is not, so
// each caller either uses lstat on it or opens it with O_NOFOLLOW.
uint64_t AfcSession::resolve(const std::string& path, std::string& host) const
{
    std::vector<std::string> parts;
    size_t start = 0;
    // Using <= lets the part after a trailing slash, or an empty path, go through the loop once.
    while (start <= path.size()) {
        const size_t slash = path.find('/', start);
        const std::string part = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (part == "..")
            return kPermissionDenied;
        if (!part.empty() && part != ".")
            parts.push_back(part);
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    // The root itself may not be a link either (a media/ that points out of the device folder).
    struct stat rootInfo;
    if (::lstat(m_root.c_str(), &rootInfo) != 0 || !S_ISDIR(rootInfo.st_mode))
        return kNotFound;
    host = m_root;
    for (size_t i = 0; i < parts.size(); ++i) {
        host += "/" + parts[i];
        // The final part may not exist yet (MakeDir, Open with create, a rename target).
        if (i + 1 == parts.size())
            break;
        // No folder on the way may be a link: that could lead anywhere.
        struct stat st;
        if (::lstat(host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            return kNotFound;
    }
    return kSuccess;
}

// A numeric "Status" fault entry for the path is sent as the status code, and the request is not
// carried out.
bool AfcSession::injectedStatus(uint64_t op, const std::string& path)
{
    int64_t code = 0;
    if (!numberOf(m_connection.faultEntry("Status", path), code))
        return false;
    status(op, uint64_t(code));
    return true;
}

// The fault hooks alter only this reply. ReplyOp replaces the operation, ShortPayload cuts the
// payload to at most 4 bytes, and EntireLength overwrites the entire-length field. All three are
// keyed by the request's operation.
bool AfcSession::reply(uint64_t requestOp, uint64_t op, std::string payload)
{
    if (!m_connection.beforeReply())
        return false;
    const std::string key = std::to_string(requestOp);
    int64_t number = 0;
    if (numberOf(m_connection.faultEntry("ReplyOp", key), number))
        op = uint64_t(number);
    CFTypeRef shortOps = m_connection.fault("ShortPayload");
    if (shortOps && CFGetTypeID(shortOps) == CFArrayGetTypeID()) {
        auto list = static_cast<CFArrayRef>(shortOps);
        for (CFIndex i = 0; i < CFArrayGetCount(list); ++i)
            if (numberOf(CFArrayGetValueAtIndex(list, i), number) && uint64_t(number) == requestOp)
                payload.resize(std::min<size_t>(payload.size(), 4));
    }
    uint64_t entire = kHeaderSize + payload.size();
    if (numberOf(m_connection.faultEntry("EntireLength", key), number))
        entire = uint64_t(number);
    std::string packet;
    putU64(packet, kMagic);
    putU64(packet, entire);
    // The this-length field always matches the real payload, even when EntireLength lies.
    putU64(packet, kHeaderSize + payload.size());
    putU64(packet, 0);
    putU64(packet, op);
    packet += payload;
    // As a number, CloseMidFrame picks the cut. As a plain flag it falls back to 4, which takes
    // the 20-byte branch.
    const int64_t midFrame = m_connection.faultNumber("CloseMidFrame", m_connection.faultFlag("CloseMidFrame") ? 4 : 0);
    if (midFrame == 2) {
        m_connection.writeAll(packet.data(), 2);
        m_connection.idleUntilClosed();
        return false;
    }
    if (midFrame != 0) {
        // 20 bytes: the magic, the entire length and half of the this-length field.
        m_connection.writeAll(packet.data(), 20);
        return false;
    }
    m_connection.record(false, "afc", packet.data(), packet.size());
    return m_connection.writeAll(packet.data(), packet.size());
}

// Each pass reads a 40-byte header, checks it, then reads payload and data. Any short read,
// violation or false from handle returns.
void AfcSession::run()
{
    for (;;) {
        std::string header(kHeaderSize, '\0');
        if (!m_connection.readExact(&header[0], kHeaderSize))
            return;
        const uint64_t magic = u64(header, 0);
        const uint64_t entire = u64(header, 8);
        const uint64_t thisLength = u64(header, 16);
        const uint64_t op = u64(header, 32);
        if (magic != kMagic) {
            violation("bad magic");
            return;
        }
        // For example, entire 150 with this length 48 means 8 payload bytes and 102 data bytes,
        // within the 1 MiB cap.
        if (entire < kHeaderSize || thisLength < kHeaderSize || thisLength > entire ||
            entire - kHeaderSize > kMaxRequestPayload) {
            violation("bad lengths " + std::to_string(entire) + "/" + std::to_string(thisLength));
            return;
        }
        // Only Write carries data after its payload (an 8-byte handle), so a 100-byte write has
        // this length 48 and entire 148. Every other operation must have no data.
        if (op == kOpWrite ? thisLength != kHeaderSize + 8 : thisLength != entire) {
            violation("bad this length " + std::to_string(thisLength) + " for operation " + std::to_string(op));
            return;
        }
        std::string payload(size_t(thisLength - kHeaderSize), '\0');
        std::string data(size_t(entire - thisLength), '\0');
        if (!m_connection.readExact(&payload[0], payload.size()) || !m_connection.readExact(&data[0], data.size()))
            return;
        m_connection.record(true, "afc", (header + payload + data).data(),
                            header.size() + payload.size() + data.size());
        if (!handle(op, payload, data))
            return;
    }
}

// Returns false only to end the connection, after a violation or a failed reply; error statuses
// keep it open.
bool AfcSession::handle(uint64_t op, const std::string& payload, const std::string& data)
{
    // The path texts of the request, each ended by NUL.
    auto pathAt = [&payload](size_t offset, size_t& next) {
        const size_t nul = payload.find('\0', offset);
        next = nul == std::string::npos ? payload.size() : nul + 1;
        return payload.substr(offset, nul == std::string::npos ? std::string::npos : nul - offset);
    };
    size_t next = 0;
    switch (op) {
    case kOpReadDir:
    case kOpRemove:
    case kOpMakeDir:
    case kOpFileInfo: {
        const std::string path = pathAt(0, next);
        if (injectedStatus(op, path))
            return true;
        std::string host;
        const uint64_t code = resolve(path, host);
        if (code != kSuccess)
            return status(op, code);
        struct stat st;
        // lstat, so a link is reported and removed as a link, never followed.
        const bool exists = ::lstat(host.c_str(), &st) == 0;
        if (op == kOpMakeDir) {
            if (exists)
                return status(op, S_ISDIR(st.st_mode) ? kSuccess : kInvalidArgument);
            // Any mkdir failure is reported as kNotFound, whatever errno says.
            return status(op, ::mkdir(host.c_str(), 0755) == 0 ? kSuccess : kNotFound);
        }
        if (!exists)
            return status(op, kNotFound);
        if (op == kOpRemove) {
            // A folder that isn't empty fails rmdir and gets kInvalidArgument.
            const int result = S_ISDIR(st.st_mode) ? ::rmdir(host.c_str()) : ::unlink(host.c_str());
            return status(op, result == 0 ? kSuccess : kInvalidArgument);
        }
        std::string out;
        if (op == kOpFileInfo) {
            // Any type other than file, folder or link is reported as S_IFIFO.
            const char* type = S_ISREG(st.st_mode)   ? "S_IFREG"
                               : S_ISDIR(st.st_mode) ? "S_IFDIR"
                               : S_ISLNK(st.st_mode) ? "S_IFLNK"
                                                     : "S_IFIFO";
            // Nanoseconds since the epoch; the birth time repeats the modification time.
            const int64_t mtime = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
            const std::pair<std::string, std::string> items[] = {
                {"st_size", std::to_string(st.st_size)},   {"st_blocks", std::to_string(st.st_blocks)},
                {"st_nlink", std::to_string(st.st_nlink)}, {"st_ifmt", type},
                {"st_mtime", std::to_string(mtime)},       {"st_birthtime", std::to_string(mtime)}};
            // Each item is a key and a value, each ended by NUL.
            for (const auto& item : items)
                out += item.first + '\0' + item.second + '\0';
            return reply(op, kOpData, out);
        }
        if (!S_ISDIR(st.st_mode))
            return status(op, kInvalidArgument);
        std::vector<std::string> names;
        // A folder that can't be opened gives an empty listing. readdir also yields "." and "..".
        if (DIR* dir = ::opendir(host.c_str())) {
            while (dirent* entry = ::readdir(dir))
                names.push_back(entry->d_name);
            ::closedir(dir);
        }
        // Sorted before the ExtraNames fault entries are added, so injected names always come
        // last, in their own order.
        std::sort(names.begin(), names.end());
        CFTypeRef extra = m_connection.faultEntry("ExtraNames", path);
        if (extra && CFGetTypeID(extra) == CFArrayGetTypeID()) {
            auto list = static_cast<CFArrayRef>(extra);
            for (CFIndex i = 0; i < CFArrayGetCount(list); ++i)
                names.push_back(stringOf(CFArrayGetValueAtIndex(list, i)));
        }
        for (const std::string& name : names)
            out += name + '\0';
        return reply(op, kOpData, out);
    }
    case kOpOpen: {
        // The mode takes 8 bytes, and the path needs at least one byte after it.
        if (payload.size() < 9)
            return violation("short open request");
        const uint64_t mode = u64(payload, 0);
        const std::string path = pathAt(8, next);
        if (injectedStatus(op, path))
            return true;
        std::string host;
        const uint64_t code = resolve(path, host);
        if (code != kSuccess)
            return status(op, code);
        // Indexed by mode 1 to 6; slot 0 is never used because of the check below.
        static const int flags[] = {0,
                                    O_RDONLY,
                                    O_RDWR | O_CREAT,
                                    O_RDWR | O_CREAT | O_TRUNC,
                                    O_WRONLY | O_CREAT | O_TRUNC,
                                    O_WRONLY | O_APPEND | O_CREAT,
                                    O_RDWR | O_APPEND | O_CREAT};
        if (mode < 1 || mode > 6)
            return status(op, kInvalidArgument);
        // O_NOFOLLOW refuses a final part that is a link, completing resolve's checks.
        const int fd = ::open(host.c_str(), flags[mode] | O_NOFOLLOW | O_CLOEXEC, 0644);
        struct stat st;
        // A failed open, or anything that is not a regular file, is refused, and the descriptor is
        // closed.
        if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            if (fd >= 0)
                ::close(fd);
            return status(op, errno == ENOENT ? kNotFound : kInvalidArgument);
        }
        const uint64_t handle = m_nextHandle++;
        m_files[handle] = OpenFile{fd, path, 0};
        std::string out;
        putU64(out, handle);
        return reply(op, kOpOpenResult, out);
    }
    case kOpRead:
    case kOpLock:
    case kOpClose:
    case kOpWrite: {
        // Read and Lock take a handle and a u64 argument (a count or flock operation); Close and
        // Write take only the handle.
        if (payload.size() < (op == kOpRead || op == kOpLock ? 16u : 8u))
            return violation("short request for operation " + std::to_string(op));
        if (op == kOpRead && u64(payload, 8) > kMaxReadCount)
            return violation("read of " + std::to_string(u64(payload, 8)) + " bytes");
        const auto file = m_files.find(u64(payload, 0));
        // An unknown or already closed handle gets kInvalidArgument.
        if (file == m_files.end())
            return status(op, kInvalidArgument);
        if (op == kOpClose) {
            ::close(file->second.fd);
            m_files.erase(file);
            return status(op, kSuccess);
        }
        if (op == kOpLock)
            return status(op, ::flock(file->second.fd, int(u64(payload, 8))) == 0 ? kSuccess : kInvalidArgument);
        if (op == kOpWrite) {
            size_t wanted = data.size();
            int64_t failAfter = 0;
            const bool limited = numberOf(m_connection.faultEntry("WriteFailAfter", file->second.path), failAfter);
            if (limited) {
                // What remains under the WriteFailAfter limit for this file; 0 once served has
                // reached it.
                const uint64_t room =
                    file->second.served >= uint64_t(failAfter) ? 0 : uint64_t(failAfter) - file->second.served;
                wanted = size_t(std::min<uint64_t>(wanted, room));
            }
            size_t done = 0;
            while (done < wanted) {
                const ssize_t n = ::write(file->second.fd, data.data() + done, data.size() - done);
                if (n <= 0)
                    return status(op, kInvalidArgument);
                done += size_t(n);
            }
            file->second.served += done;
            // A write that covers less than the request data is answered with kReadError.
            return status(op, done < data.size() ? kReadError : kSuccess);
        }
        // With ReadFailAfter 100 and 80 bytes served, a read of 50 returns 20 bytes, and the next
        // read returns kReadError.
        uint64_t count = u64(payload, 8);
        int64_t failAfter = 0;
        if (numberOf(m_connection.faultEntry("ReadFailAfter", file->second.path), failAfter)) {
            if (file->second.served >= uint64_t(failAfter))
                return status(op, kReadError);
            count = std::min<uint64_t>(count, uint64_t(failAfter) - file->second.served);
        }
        std::string out(size_t(count), '\0');
        // At end of file the read gives 0 bytes and an empty data reply.
        const ssize_t n = ::read(file->second.fd, &out[0], out.size());
        if (n < 0)
            return status(op, kReadError);
        out.resize(size_t(n));
        file->second.served += uint64_t(n);
        return reply(op, kOpData, out);
    }
    // The injected status is keyed by the source path only.
    case kOpRename: {
        const std::string source = pathAt(0, next);
        const std::string target = pathAt(next, next);
        if (injectedStatus(op, source))
            return true;
        std::string from;
        std::string to;
        // The target is resolved only if the source resolved, so the first failure's code is sent.
        uint64_t code = resolve(source, from);
        if (code == kSuccess)
            code = resolve(target, to);
        if (code != kSuccess)
            return status(op, code);
        return status(op, ::rename(from.c_str(), to.c_str()) == 0 ? kSuccess
                          : errno == ENOENT                       ? kNotFound
                                                                  : kInvalidArgument);
    }
    // An unknown operation gets a status, and the connection stays open.
    default:
        return status(op, kInvalidArgument);
    }
}

void serveAfc(int socket, const std::string& folder)
{
    ServiceConnection connection(socket, folder, "com.apple.afc");
    // Rooted at media/ inside the device folder.
    AfcSession(connection, folder + "/media").run();
}

// Reads plist requests until one vends a container, then runs AFC on that container over the same
// connection. A failed lookup gets an error reply and the loop waits for the next request.
void serveHouseArrest(int socket, const std::string& folder)
{
    ServiceConnection connection(socket, folder, "com.apple.mobile.house_arrest");
    for (;;) {
        CFPropertyListRef request = connection.readFrame();
        if (!request)
            return;
        const std::string command = stringOf(dictionaryGet(request, "Command"));
        const std::string id = stringOf(dictionaryGet(request, "Identifier"));
        // The strings were copied out, so the request is released before any reply.
        CFRelease(request);
        const std::string apps = folder + "/apps";
        std::string container = apps + "/" + id;
        struct stat appsInfo;
        struct stat st;
        // Both commands vend the whole container. The id must pass isPlainName, and apps/ and the
        // container are checked with lstat, so neither may be a link.
        const bool found = (command == "VendContainer" || command == "VendDocuments") && isPlainName(id) &&
                           ::lstat(apps.c_str(), &appsInfo) == 0 && S_ISDIR(appsInfo.st_mode) &&
                           ::lstat(container.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        CFDictionaryRef reply = found ? newReply("Status", "Complete") : newReply("Error", "ApplicationLookupFailed");
        const bool sent = connection.writeFrame(reply);
        CFRelease(reply);
        if (!sent)
            return;
        if (found) {
            // The connection ends when the AFC session does.
            AfcSession(connection, container).run();
            return;
        }
    }
}

// Static objects, so both services are registered when the program loads.
const ServiceRegistration afcRegistration("com.apple.afc", serveAfc);
const ServiceRegistration houseArrestRegistration("com.apple.mobile.house_arrest", serveHouseArrest);

} // namespace

} // namespace hcmd
