/*
 * Implements the service socket calls on POSIX sockets. Every send and receive first tries the
 * socket without blocking and only then waits with poll. A message goes out as a 4-byte big-endian
 * length followed by the property-list bytes of a CFType. mobiledevice_recmsg reads a message back
 * the same way and checks the length against kMaxServiceMessageLength before allocating.
 */
#include "ServiceSocket.h"

#include "ServiceTimeouts.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QtEndian>

#include <cerrno>
#include <chrono>
#include <stdexcept>

namespace {

constexpr int kExcerptCharacters = 800;

// Narrows a byte count from send or recv, which never exceeds the int length asked for.
int toInt(qint64 value)
{
    return int(value);
}

} // namespace

int mobiledevice_wait_socket(int socket, int timeoutMs, SocketDirection direction)
{
    // poll rather than select: select cannot watch a descriptor of 1024 or more.
    pollfd fd{};
    fd.fd = socket;
    fd.events = direction == SocketDirection::Read ? POLLIN : POLLOUT;
    using Clock = std::chrono::steady_clock;
    // The deadline is fixed once, so a retry after EINTR only uses what is left of the time-out.
    // Example: a 500 ms wait interrupted at 200 ms polls again for about 300 ms.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs > 0 ? timeoutMs : 0);
    for (;;) {
        // -1 makes poll wait without limit; it is used when timeoutMs is 0 or less.
        int wait = -1;
        if (timeoutMs > 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            wait = left > 0 ? int(left) : 0;
        }
        const int result = ::poll(&fd, 1, wait);
        if (result < 0 && errno == EINTR)
            continue;
        // A hang-up or error counts as ready: the following send or recv reports it.
        return result;
    }
}

// Both try the socket before waiting on it: a busy stream is mostly ready, and a wait that is
// not needed costs a system call per piece.
int mobiledevice_send(int socket, const char* data, int length, int timeoutMs)
{
    if (length <= 0)
        return 0;
    int total = 0;
    while (total < length) {
        // MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of SIGPIPE. MSG_DONTWAIT
        // makes the attempt return EAGAIN rather than block.
        const ssize_t n = ::send(socket, data + total, size_t(length - total), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            total += toInt(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // A result of 0, or any error other than EAGAIN, stops the loop with the bytes sent so
        // far.
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
            break;
        // A time-out or a poll error also returns the partial count.
        if (mobiledevice_wait_socket(socket, timeoutMs, SocketDirection::Write) <= 0)
            break;
    }
    return total;
}

int mobiledevice_recv(int socket, char* buffer, int length, int timeoutMs, SocketRecvEnd& end)
{
    // Stays Full when the loop ends normally. That includes a length of 0 or less, which reads
    // nothing.
    end = SocketRecvEnd::Full;
    int total = 0;
    while (total < length) {
        const ssize_t n = ::recv(socket, buffer + total, size_t(length - total), MSG_DONTWAIT);
        if (n > 0) {
            total += toInt(n);
            continue;
        }
        // recv returning 0 means the peer shut down in order; the bytes already received are still
        // returned.
        if (n == 0) {
            end = SocketRecvEnd::PeerClosed;
            break;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            end = SocketRecvEnd::Error;
            break;
        }
        const int ready = mobiledevice_wait_socket(socket, timeoutMs, SocketDirection::Read);
        if (ready <= 0) {
            end = ready == 0 ? SocketRecvEnd::TimedOut : SocketRecvEnd::Error;
            break;
        }
    }
    return total;
}

int mobiledevice_recv(int socket, char* buffer, int length, int timeoutMs)
{
    SocketRecvEnd end;
    return mobiledevice_recv(socket, buffer, length, timeoutMs, end);
}

QString mobiledevice_message_excerpt(const CFType& message)
{
    // Format code 100 is the one mobiledevice_sendmsg uses for XML. The text is cut to a number of
    // characters, not bytes.
    return QString::fromUtf8(message.toPlistBytes(100)).left(kExcerptCharacters);
}

void mobiledevice_sendmsg(int socket, const CFType& message, bool binary, int timeoutMs)
{
    const QByteArray body = message.toPlistBytes(binary ? 200 : 100);
    // An empty body sends nothing, not even a zero length.
    if (body.isEmpty())
        return;
    uchar header[4];
    // Example: a 300-byte body gives the header bytes 00 00 01 2C.
    qToBigEndian(quint32(body.size()), header);
    if (mobiledevice_send(socket, reinterpret_cast<const char*>(header), 4, timeoutMs) != 4)
        throw std::runtime_error(QStringLiteral("mobiledevice_sendmsg(msg-length) error.\n%1")
                                     .arg(mobiledevice_message_excerpt(message))
                                     .toStdString());
    if (mobiledevice_send(socket, body.constData(), int(body.size()), timeoutMs) != body.size())
        throw std::runtime_error(QStringLiteral("mobiledevice_sendmsg(msg) error.\n%1")
                                     .arg(mobiledevice_message_excerpt(message))
                                     .toStdString());
}

CFType mobiledevice_recmsg(int socket, const CFType& lastSent, int timeoutMs)
{
    auto fail = [&lastSent](QString text) {
        if (lastSent.ref())
            text += QLatin1Char('\n') + mobiledevice_message_excerpt(lastSent);
        throw std::runtime_error(text.toStdString());
    };
    uchar header[4];
    // The length always waits the normal time-out; only the body uses the caller's timeoutMs.
    const int got = mobiledevice_recv(socket, reinterpret_cast<char*>(header), 4, ServiceTimeouts::normalMs());
    if (got != 4)
        fail(QStringLiteral("mobiledevice_recmsg(msg-length) error, received length: %1.").arg(got));
    // Read as signed 32-bit, so a declared length of 2^31 or more becomes negative and is refused
    // below.
    const qint64 length = qint32(qFromBigEndian<quint32>(header));
    if (length < 0 || length > kMaxServiceMessageLength)
        fail(QStringLiteral("mobiledevice_recmsg(msg) error, received length: 0."));
    if (length == 0)
        return CFType();
    // Uninitialized is enough, because the body is either filled completely or the call throws.
    QByteArray body(int(length), Qt::Uninitialized);
    const int bodyGot = mobiledevice_recv(socket, body.data(), int(length), timeoutMs);
    if (bodyGot != length)
        fail(QStringLiteral("mobiledevice_recmsg(msg) error, received length: %1.").arg(bodyGot));
    // A body that fails to parse is left to CFType::fromPlistData.
    return CFType::fromPlistData(body);
}

void mobiledevice_close_socket(int socket)
{
    ::close(socket);
}
