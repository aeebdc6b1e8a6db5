#pragma once

#include "CFType.h"

#include <QString>

// The client of the device backup service "com.apple.mobilebackup2": DeviceLink process
// messages whose dictionary names the request under "MessageName". Requests go out in binary.
// Every failure is a std::runtime_error with a UTF-8 text; the caller owns and closes the
// socket. One thread uses a connection at a time.

// Starts the service (socket set as soon as it has started) and runs the DeviceLink handshake.
void mobiledevice_backup2_start(void* device, int& socket);

// "Hello" with the first count versions (none when count is 0 or less); returns the version
// the device chose, 0 when it named none.
double mobiledevice_backup2_version_exchange(int socket, const double* versions, qint8 count);

// Sets "MessageName" in dictionary and sends it; returns a copy of the message sent, for the
// error texts of the following receive.
CFType mobiledevice_backup2_send_message(int socket, const QString& name, CFType dictionary);

// A request about target (and source, when not empty) with the caller's options (a null value
// for none); "Unback" also carries the options' "Password", "EnableCloudBackup" their
// "CloudBackupState" at the top level.
CFType mobiledevice_backup2_send_request(int socket, const QString& request, const QString& target,
                                         const QString& source, const CFType& options);

// One "Response": its "ErrorCode" (0 when absent) in errorCode, the whole message in *message
// when given; returns a copy of its dictionary.
CFType mobiledevice_backup2_recv_response(int socket, int& errorCode, const CFType& lastSent,
                                          CFType* message = nullptr);

// One DeviceLink message, whatever its name.
void mobiledevice_backup2_recv_message(int socket, CFType& message, QString& name);

// Sends ["DLMessageStatusResponse", code, text, extra] in binary; an empty text and a null
// extra go out as "___EmptyParameterString___". Returns a copy of what was sent.
CFType mobiledevice_backup2_send_status_response(int socket, qint32 statusCode, const QString& statusText,
                                                 const CFType& extra);

// Asks for a full or an incremental backup; reads no reply.
void mobiledevice_backup2_request_backup(int socket, const QString& deviceId, bool fullBackup);

// Switches the device's cloud backup; a refusal throws "Set EnableCloudBackup error code: %1".
void mobiledevice_backup2_set_cloud_backup(int socket, const QString& deviceId, bool enable);
