#pragma once

#include "CFType.h"

#include <QString>

// Service sockets: sends and receives bounded by a wait, and whole property-list messages
// framed by a 4-byte big-endian length. One thread uses a socket at a time; the caller that
// started the service owns the socket and closes it with mobiledevice_close_socket.

// The largest frame body (and AFC payload) accepted from a peer, checked before anything is
// allocated; a larger declared length fails like a negative one.
inline constexpr qint64 kMaxServiceMessageLength = qint64(256) * 1024 * 1024;

enum class SocketDirection { Read, Write };

// Why a receive stopped.
enum class SocketRecvEnd {
    Full,       // the wanted length arrived
    PeerClosed, // the peer closed in order
    TimedOut,   // a wait expired
    Error       // the socket failed
};

// > 0 ready, 0 time-out, < 0 error. A time-out of 0 or less waits without limit. Signals that
// interrupt the wait do not shorten it.
int mobiledevice_wait_socket(int socket, int timeoutMs, SocketDirection direction);

// Sends the whole buffer unless a wait for writability times out or the socket fails; returns
// the bytes that went out (0 for a length of 0 or less). A closed peer is an error, never a
// signal. Each wait is bounded by timeoutMs separately.
int mobiledevice_send(int socket, const char* data, int length, int timeoutMs);

// Receives until the wanted length arrived, the peer closed, a wait timed out or the socket
// failed; returns the bytes received. Each wait is bounded by timeoutMs separately.
int mobiledevice_recv(int socket, char* buffer, int length, int timeoutMs);
// The same, also telling why it stopped.
int mobiledevice_recv(int socket, char* buffer, int length, int timeoutMs, SocketRecvEnd& end);

// Sends one frame: binary (true) or XML. Throws std::runtime_error when it does not go out whole.
void mobiledevice_sendmsg(int socket, const CFType& message, bool binary, int timeoutMs);

// Receives one frame. The length waits ServiceTimeouts::normalMs(), the body timeoutMs.
// lastSent (may be null) is quoted in the error texts. A zero length or a body that does not
// parse gives a value with a null reference. Throws std::runtime_error on a short frame or a
// declared length that is negative or above kMaxServiceMessageLength.
CFType mobiledevice_recmsg(int socket, const CFType& lastSent, int timeoutMs);

void mobiledevice_close_socket(int socket);

// The message as XML text, cut to its first 800 characters, for error texts.
QString mobiledevice_message_excerpt(const CFType& message);
