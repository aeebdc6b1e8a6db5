#pragma once

#include <QStringList>

// The file_relay service: a request naming sources, then the archive streamed raw on the same
// socket until the device closes it. Read the archive with the mobiledevice_recv that reports
// why it stopped: only an orderly close ends a complete archive; a stalled peer does not.

// Starts "com.apple.mobile.file_relay"; the socket is the caller's to close.
void mobiledevice_file_relay_start(void* device, int& socket);

// Sends the sources and checks the reply is "Acknowledged" (any letter case); throws
// std::runtime_error otherwise.
void mobiledevice_file_relay_request(int socket, const QStringList& sources);
