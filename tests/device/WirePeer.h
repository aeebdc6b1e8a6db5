#pragma once

#include "CFType.h"

#include <QByteArray>
#include <QtEndian>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

// The far end of a socket pair, driven by hand in tests: raw bytes and frames written and read
// with plain system calls, so the code under test is checked against an independent peer.
namespace wirepeer {

struct Pair
{
    int client = -1; // handed to the code under test
    int peer = -1;   // driven by the test
    Pair()
    {
        int ends[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
            throw std::runtime_error("socketpair");
        client = ends[0];
        peer = ends[1];
    }
    ~Pair()
    {
        closeClient();
        closePeer();
    }
    void closeClient()
    {
        if (client >= 0)
            ::close(client);
        client = -1;
    }
    void closePeer()
    {
        if (peer >= 0)
            ::close(peer);
        peer = -1;
    }
    Pair(const Pair&) = delete;
    Pair& operator=(const Pair&) = delete;
};

inline bool writeAll(int fd, const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.constData() + done, size_t(bytes.size() - done), MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

inline QByteArray frame(const QByteArray& body)
{
    QByteArray bytes(4, '\0');
    qToBigEndian(quint32(body.size()), bytes.data());
    return bytes + body;
}

inline bool writeFrame(int fd, const CFType& value, bool binary = false)
{
    return writeAll(fd, frame(value.toPlistBytes(binary ? 200 : 100)));
}

// Exactly n bytes, or fewer when the wait of timeoutMs (for each read) expires or the peer closes.
inline QByteArray readExactly(int fd, int n, int timeoutMs = 5000)
{
    QByteArray bytes;
    while (bytes.size() < n) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0)
            break;
        char buffer[65536];
        const ssize_t got = ::recv(fd, buffer, size_t(qMin<qsizetype>(n - bytes.size(), sizeof buffer)), 0);
        if (got <= 0)
            break;
        bytes.append(buffer, int(got));
    }
    return bytes;
}

// The body of one frame (empty when none arrived).
inline QByteArray readFrame(int fd)
{
    const QByteArray header = readExactly(fd, 4);
    if (header.size() != 4)
        return {};
    return readExactly(fd, int(qFromBigEndian<quint32>(header.constData())));
}

// True when nothing is waiting to be read within timeoutMs.
inline bool quiet(int fd, int timeoutMs = 100)
{
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, timeoutMs) == 0;
}

} // namespace wirepeer
