#pragma once

// The device-library entry points shared by our device stand-in and the program. The program
// never links the library: it resolves each name at run time and uses these declarations only
// for the pointer types (decltype).

#include "CoreFoundationTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

#if defined(HC_MD_BUILD)
#define HC_MD_EXPORT __attribute__((visibility("default")))
#else
#define HC_MD_EXPORT
#endif

typedef struct am_device* AMDeviceRef;
typedef struct am_device_notification* AMDeviceNotificationRef;

// What the notification callback receives: the device handle, then the message.
typedef struct
{
    AMDeviceRef device;
    unsigned int message;
    AMDeviceNotificationRef subscription;
} AMDeviceNotificationInfo;

enum {
    kAMDeviceMessageConnected = 1,
    kAMDeviceMessageDisconnected = 2,
};

typedef void (*AMDeviceNotificationCallback)(AMDeviceNotificationInfo* info, void* context);

// Result codes of the stand-in (besides 0 and the codes injected through faults.plist). The
// highest bit is set, so the program prints them as negative numbers.
enum : unsigned int {
    kAMDInvalidHandleError = 0xE8000001u,   // null handle or one the library never gave out
    kAMDDeviceGoneError = 0xE8000002u,      // the device was removed; its handle stays answerable
    kAMDNotConnectedError = 0xE8000003u,    // a step that needs AMDeviceConnect first
    kAMDNoSessionError = 0xE8000004u,       // value or service call outside a session
    kAMDNotPairedError = 0xE8000005u,       // validation or session on an unpaired device
    kAMDUnknownServiceError = 0xE8000006u,  // no such service in the table
    kAMDInvalidArgumentError = 0xE8000007u, // missing or wrong-kind argument
    kAMDWriteFailedError = 0xE8000008u,     // a lockdown value could not be stored
};

HC_MD_EXPORT unsigned int AMDeviceNotificationSubscribe(AMDeviceNotificationCallback callback, unsigned int unused0,
                                                        unsigned int unused1, void* context,
                                                        AMDeviceNotificationRef* subscription);
HC_MD_EXPORT int AMDeviceConnect(AMDeviceRef device);
HC_MD_EXPORT int AMDeviceIsPaired(AMDeviceRef device);
HC_MD_EXPORT int AMDevicePair(AMDeviceRef device);
HC_MD_EXPORT int AMDeviceValidatePairing(AMDeviceRef device);
HC_MD_EXPORT int AMDeviceStartSession(AMDeviceRef device);
HC_MD_EXPORT int AMDeviceStopSession(AMDeviceRef device);
HC_MD_EXPORT int AMDeviceDisconnect(AMDeviceRef device);
HC_MD_EXPORT int AMDeviceStartService(AMDeviceRef device, CFStringRef serviceName, int* socket, void* unused);
HC_MD_EXPORT CFTypeRef AMDeviceCopyValue(AMDeviceRef device, CFStringRef domain, CFStringRef key);
HC_MD_EXPORT int AMDeviceSetValue(AMDeviceRef device, CFStringRef domain, CFStringRef key, CFTypeRef value);
HC_MD_EXPORT CFStringRef AMDeviceCopyDeviceIdentifier(AMDeviceRef device);

#ifdef __cplusplus
}
#endif
