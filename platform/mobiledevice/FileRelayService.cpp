// "com.apple.mobile.file_relay": a request {"Sources": [one known source]} is acknowledged and
// relay/<source>.cpio.gz follows as raw bytes until the service closes the connection.

#include "ServiceConnection.h"
#include "ServiceTable.h"
#include "SimulatedDevice.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

namespace hcmd {

namespace {

// Writes one framed reply and then releases it whether or not the write worked, so callers can
// pass a newly created dictionary inline. It returns false when the write fails.
bool send(ServiceConnection& connection, CFDictionaryRef reply)
{
    const bool sent = connection.writeFrame(reply);
    CFRelease(reply);
    return sent;
}

// Serves one connection. It reads a single request frame, then answers with either an error or a
// Status reply followed by the archive's raw bytes. Faults can refuse the request, change the
// acknowledgement text, or cut the byte stream short.
void serveFileRelay(int socket, const std::string& folder)
{
    ServiceConnection connection(socket, folder, "com.apple.mobile.file_relay");
    CFPropertyListRef request = connection.readFrame();
    if (!request)
        return;
    CFTypeRef sources = dictionaryGet(request, "Sources");
    std::string source;
    // A source is taken only when Sources is an array of exactly one element. Any other shape
    // leaves source empty.
    if (sources && CFGetTypeID(sources) == CFArrayGetTypeID() && CFArrayGetCount(static_cast<CFArrayRef>(sources)) == 1)
        source = stringOf(CFArrayGetValueAtIndex(static_cast<CFArrayRef>(sources), 0));
    CFRelease(request);

    if (connection.faultFlag("Refuse")) {
        send(connection, newReply("Error", "PermissionDenied"));
        connection.idleUntilClosed();
        return;
    }
    const std::string archive = folder + "/relay/" + source + ".cpio.gz";
    // The source must pass isPlainName before the file is opened. O_NOFOLLOW makes the open fail
    // when the archive path's last component is a symbolic link.
    const int fd = isPlainName(source) ? ::open(archive.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC) : -1;
    if (fd < 0) {
        send(connection, newReply("Error", "InvalidSource"));
        connection.idleUntilClosed();
        return;
    }
    // AckText replaces the "Acknowledged" status text when that fault is present.
    const std::string ack = connection.fault("AckText") ? stringOf(connection.fault("AckText")) : "Acknowledged";
    if (!send(connection, newReply("Status", ack))) {
        ::close(fd);
        return;
    }
    const int64_t silentAfter = connection.faultNumber("SilentAfterBytes", -1);
    const int64_t closeAfter = connection.faultNumber("CloseAfterBytes", -1);
    // The limit is the smaller of the two non-negative fault values, or -1 for no limit. For
    // example, SilentAfterBytes 1000 with CloseAfterBytes 400 gives 400.
    int64_t limit = -1;
    if (silentAfter >= 0)
        limit = silentAfter;
    if (closeAfter >= 0)
        limit = limit < 0 ? closeAfter : std::min(limit, closeAfter);
    int64_t sent = 0;
    char buffer[65536];
    // complete stays true unless a write fails. The stall after the loop happens only when exactly
    // SilentAfterBytes bytes went out, so a shorter file or a smaller CloseAfterBytes ends the
    // connection instead.
    bool complete = true;
    for (;;) {
        int64_t want = int64_t(sizeof buffer);
        if (limit >= 0)
            want = std::min(want, limit - sent);
        if (want <= 0)
            break;
        const ssize_t n = ::read(fd, buffer, size_t(want));
        // End of file (0) and a read error (negative) both end the stream the same way.
        if (n <= 0)
            break;
        if (!connection.writeAll(buffer, size_t(n))) {
            complete = false;
            break;
        }
        sent += n;
    }
    ::close(fd);
    // A stalled device: the bytes so far, then nothing, until the client gives up.
    if (complete && silentAfter >= 0 && sent == silentAfter)
        connection.idleUntilClosed();
}

const ServiceRegistration fileRelayRegistration("com.apple.mobile.file_relay", serveFileRelay);

} // namespace

} // namespace hcmd
