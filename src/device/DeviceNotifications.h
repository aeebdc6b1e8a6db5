#pragma once

#include "MobileDeviceTypes.h"

#include <QObject>
#include <QPointer>

// Device arrival and removal. The library calls mobiledevice_notification_callback on a thread
// of its own; the callback only forwards the message to a dispatcher that lives in the GUI
// thread, and the dispatcher, there, checks that the receiver still exists before calling its
// slot with the device handle (a void*). A receiver destroyed in the meantime is simply skipped.

// Who hears of devices. Set and read in the GUI thread only.
struct _DeviceNotificationContext
{
    QPointer<QObject> receiver;
    const char* connectedSlot = "";    // bare method name, such as "iosDeviceConnected"
    const char* disconnectedSlot = ""; // bare method name, such as "iosDeviceDisconnected"

    void clear();
    void set(QObject* newReceiver, const char* newConnectedSlot, const char* newDisconnectedSlot);
};

// The process-wide context that the main window fills before it subscribes.
_DeviceNotificationContext& mobiledevice_notification_context();

// Loads the libraries when they are not loaded (throws std::runtime_error with the loader's
// text on failure) and subscribes; there is no unsubscription. Call it from the GUI thread.
void mobiledevice_subscribe(_DeviceNotificationContext* context);

// The library's callback: message 1 arrival, 2 removal, anything else ignored.
void mobiledevice_notification_callback(AMDeviceNotificationInfo* info, void* context);
