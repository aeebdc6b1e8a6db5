#pragma once

#include "CFType.h"

#include <QString>

// DeviceLink messages (mobilesync, mobilebackup2): arrays whose item 0 is a name beginning with
// "DL", carried as frames on a socket the calling client owns. Errors are std::runtime_error.

// The handshake: a device that is ready at once gets no version reply.
void mobiledevice_link_version_exchange(int socket);

// Sends ["DLMessageProcessMessage", dictionary] in binary; returns a copy of what was sent, to
// be quoted by the next receive.
CFType mobiledevice_link_send_process_message(int socket, const CFType& dictionary);

// Receives one message whose name begins with "DL" in any letter case.
void mobiledevice_link_sc_recv_dlmessaeg(int socket, CFType& message, QString& name, const CFType& lastSent);

// Receives a "DLMessageProcessMessage" and returns a copy of its dictionary; the whole message
// goes to *message when given.
CFType mobiledevice_link_sc_recv_process_message(int socket, const CFType& lastSent, CFType* message = nullptr);

// Sends ["DLMessageDisconnect", reason] in binary; waits for no answer.
void mobiledevice_link_disconnect(int socket, const QString& reason);
