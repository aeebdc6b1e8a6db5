// A device library lacking AMDeviceCopyDeviceIdentifier, for the loader's failure path.

#define HC_MD_BUILD
#include "MobileDeviceTypes.h"

extern "C" {

// Each entry point ignores its arguments and returns a fixed value. Loading this library therefore
// finds these names while still lacking the one named above.
unsigned int AMDeviceNotificationSubscribe(AMDeviceNotificationCallback, unsigned int, unsigned int, void*,
                                           AMDeviceNotificationRef*)
{
    return 0;
}
int AMDeviceConnect(AMDeviceRef)
{
    return 0;
}
int AMDeviceIsPaired(AMDeviceRef)
{
    return 1;
}
int AMDevicePair(AMDeviceRef)
{
    return 0;
}
int AMDeviceValidatePairing(AMDeviceRef)
{
    return 0;
}
int AMDeviceStartSession(AMDeviceRef)
{
    return 0;
}
int AMDeviceStopSession(AMDeviceRef)
{
    return 0;
}
int AMDeviceDisconnect(AMDeviceRef)
{
    return 0;
}
// The start call reports 1, the copy call gives null for every key, and the set call reports 1.
int AMDeviceStartService(AMDeviceRef, CFStringRef, int*, void*)
{
    return 1;
}
CFTypeRef AMDeviceCopyValue(AMDeviceRef, CFStringRef, CFStringRef)
{
    return nullptr;
}
int AMDeviceSetValue(AMDeviceRef, CFStringRef, CFStringRef, CFTypeRef)
{
    return 1;
}

} // extern "C"
