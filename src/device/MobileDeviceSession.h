#pragma once

#include "CFType.h"

#include <QList>
#include <QString>
#include <QStringList>

// Lockdown sessions, values and service start over the opaque device handle of a notification.
//
// Each operation opens its own session, does one thing and ends the session at once; a started
// service keeps only its socket. Every function checks the handle first: a null handle (a
// virtual device has none) fails with "No device connection." without calling the library.
// Errors are English texts with simple HTML for the error box, thrown as std::runtime_error in
// UTF-8. Called from the GUI thread or from one worker thread at a time per operation.

// The error of every operation on a null handle, for callers that refuse before they start.
QString mobiledevice_no_connection_text();

// What mobiledevice_connect_session returns for a null handle.
inline constexpr int kMobileDeviceNoConnection = -1;

// Connects, pairs when the device is not paired yet, validates the pairing and starts a
// session. Returns 0, or the failing call's code with the "Trust" text in errorText (the
// connection closed again when it was opened).
int mobiledevice_connect_session(void* device, QString& errorText);

// Stops the session and closes the connection; results ignored.
void mobiledevice_end_session(void* device);

// Starts a service in a session of its own and hands back its socket, which the caller owns.
// Throws the session's text, or the Wi-Fi sync text naming the service and the code.
void mobiledevice_start_service(void* device, const char* serviceName, int& socket);

// One owned value per key, in order (a null reference where the device has none). An empty key
// means the whole domain (a dictionary); an empty domain the default one.
QList<CFType> mobiledevice_copy_values(void* device, const QStringList& keys, const QString& domain);

// The result code of the library's set (0 success; a failure is returned, not thrown).
int mobiledevice_set_value(void* device, const QString& domain, const QString& key, const CFType& value);

// The device identifier (the UDID).
QString mobiledevice_copy_device_identifier(void* device);

// Where TEXT ends in one of the texts with markup that this layer throws (the "Trust" text of a
// session, the Wi-Fi sync text of a service), which the error box shows as rich text: the
// position that text starts at (0 for the whole text, more after a caller's own words), or -1.
// Every other text, this layer's plain ones included, holds no markup.
qsizetype mobiledevice_markup_text_at(const QString& text);
