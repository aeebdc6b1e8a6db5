#pragma once

#include <QString>

// Loading of Apple's libraries (here: our stand-ins) and resolution of their names.
//
// The libraries are never linked: each is loaded by full path at run time, every name the
// program uses is resolved once at load (a missing one fails the load), and callers resolve a
// name again at each call. Loading happens on the GUI thread before any worker runs; the
// resolvers are then safe from any thread.

// The install folder that a registry key's "InstallDir" names on Windows, here an environment
// variable: HC_MOBILE_DEVICE_DIR for "SOFTWARE\Apple Inc.\Apple Mobile Device Support",
// HC_APPLICATION_SUPPORT_DIR for "SOFTWARE\Apple Inc.\Apple Application Support". Null when the
// variable is unset or empty, or the key is not one of the two.
QString mobiledevice_read_install_dir(const QString& key);

// The folder of the device library: mobiledevice_read_install_dir of its key, else the folder
// where the build puts the stand-ins (so a fresh build needs no setting).
QString mobiledevice_mobile_device_dir();

// The folder of the CoreFoundation library: HC_APPLICATION_SUPPORT_DIR when set and not empty,
// else the folder where the build puts the stand-ins.
QString mobiledevice_application_support_dir();

// Loads the device library, then the CoreFoundation library, each by full path, checking every
// name the program uses. On failure returns false with "Failed to load (Mobile Device)
// framework." (CoreFoundation is then not tried) or "Failed to load (CoreFoundation)
// framework." in errorText. A later call after a failure tries again.
bool mobiledevice_load_libraries(QString& errorText);

// True when both libraries are loaded.
bool mobiledevice_libraries_loaded();

// The address of an exported function of the device library. Throws std::runtime_error naming
// the symbol when the library is not loaded or lacks the name.
void* mobiledevice_resolve_amd(const char* name);

// The device-library function `name` with its declared type, resolved now.
#define HC_AMD_FUNCTION(name) reinterpret_cast<decltype(&::name)>(mobiledevice_resolve_amd(#name))

// Loads the CoreFoundation library and checks every name the program uses; on failure returns
// false with "Failed to load (CoreFoundation) framework." in errorText.
bool mobiledevice_load_cf(QString& errorText);

// True after a successful mobiledevice_load_cf.
bool mobiledevice_cf_loaded();

// The address of an exported function or data symbol of the CoreFoundation library. Throws
// std::runtime_error naming the symbol when the library is not loaded or lacks the name, so a
// call never goes through a null pointer.
void* mobiledevice_resolve_cf(const char* name);

// The CoreFoundation function `name` with its declared type, resolved now.
#define HC_CF_FUNCTION(name) reinterpret_cast<decltype(&::name)>(mobiledevice_resolve_cf(#name))
