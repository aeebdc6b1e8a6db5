#pragma once

#include "CFType.h"
#include "MobileSyncAnchors.h"

#include <QList>
#include <QString>

#include <functional>

// The client of the sync service "com.apple.mobilesync": one data class per connection
// ("com.apple.Contacts", "com.apple.Calendars", "com.apple.Bookmarks", "com.apple.Notes").
// Messages to the device go out as XML; records are not interpreted here. Every failure is a
// std::runtime_error with a UTF-8 text; the socket always stays with the caller, who closes it
// (also to cancel: there is no cancel message). One thread uses a connection at a time.

// Writes {"DisableTethered": disable} under key in the lockdown domain
// "com.apple.mobile.tethered_sync"; returns the library's result code.
int mobiledevice_sync_set_tethered(void* device, const QString& key, bool disable);

// Starts the service (socket is set as soon as it has started), runs the DeviceLink handshake
// and starts the sync of the anchors' data class; then pings when asked, reading no answer.
void mobiledevice_sync_start(void* device, const _MobileSyncAnchors& anchors, int& socket, bool sendPing);
// The same on a socket whose service has already started.
void mobiledevice_sync_start_on_socket(int socket, const _MobileSyncAnchors& anchors, bool sendPing);

// Every record the device holds: one dictionary per batch, in the order they came. BEFOREEACHREPLY,
// when set, runs before each wait for the device's next message (a worker's cancel check: what it
// throws passes on, the conversation left unfinished).
QList<CFType> mobiledevice_sync_get_all_records(int socket, const QString& dataClass,
                                                const std::function<void()>& beforeEachReply = {});
QList<CFType> mobiledevice_sync_get_all_records(int socket, const _MobileSyncAnchors& anchors);

// Sends one batch of changes; returns the remap dictionary (sent id to device id), or a null
// value when the device sent none, which callers treat as an empty remap.
CFType mobiledevice_sync_process_changes(int socket, const CFType& records, const QString& dataClass,
                                         const CFType& actions);
CFType mobiledevice_sync_process_changes(int socket, const CFType& records, const _MobileSyncAnchors& anchors,
                                         const CFType& actions);

// Ends the session; the device commits what it was sent. The reply is read and dropped.
void mobiledevice_sync_finish(int socket, const QString& dataClass);
void mobiledevice_sync_finish(int socket, const _MobileSyncAnchors& anchors);

// Asks the device to clear every record of the class (effective when the session finishes).
void mobiledevice_sync_clear_all_records(int socket, const QString& dataClass);
void mobiledevice_sync_clear_all_records(int socket, const _MobileSyncAnchors& anchors);
