#pragma once

#include <QString>

// Loading of Apple's libraries (here: our stand-ins) and resolution of their names.
//
// The libraries are never linked: each is loaded by full path at run time, every name the
// program uses is resolved once at load (a missing one fails the load), and callers resolve a
// name again at each call. Loading happens on the GUI thread before any worker runs; the
// resolvers are then safe from any thread.

// The folder of the CoreFoundation library: HC_APPLICATION_SUPPORT_DIR when set and not empty,
// else the folder where the build puts the stand-ins.
QString mobiledevice_application_support_dir();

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
