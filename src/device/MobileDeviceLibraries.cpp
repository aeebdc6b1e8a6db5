/*
 * Loads the device library and the CoreFoundation library at run time and resolves their symbols
 * on request. Each library's folder comes from an environment variable, else from a folder fixed
 * at build time. mobiledevice_load_libraries loads the device library first and then hands over to
 * mobiledevice_load_cf. Each loader holds g_loadMutex and sets its atomic flag only once every
 * listed name has resolved, so after a failure the flag stays false and a later call tries again.
 * The resolvers read the flags without the mutex and throw rather than return a null address.
 */
#include "MobileDeviceLibraries.h"

#include <QDir>
#include <QLibrary>
#include <QMutex>

#include <atomic>
#include <stdexcept>
#include <string>

namespace {

// Every CoreFoundation name the program calls.
const char* const kCoreFoundationNames[] = {
    "CFRelease",
    "CFGetTypeID",
    "CFNullGetTypeID",
    "CFNumberGetTypeID",
    "CFBooleanGetTypeID",
    "CFStringGetTypeID",
    "CFDataGetTypeID",
    "CFDateGetTypeID",
    "CFDictionaryGetTypeID",
    "CFArrayGetTypeID",
    "CFNumberGetValue",
    "CFNumberGetType",
    "CFNumberCreate",
    "CFStringGetLength",
    "CFStringGetBytes",
    "CFStringCreateWithBytes",
    "CFDataGetLength",
    "CFDataGetBytes",
    "CFDataCreate",
    "CFDateGetAbsoluteTime",
    "CFDateCreate",
    "CFAbsoluteTimeGetGregorianDate",
    "CFGregorianDateGetAbsoluteTime",
    "CFTimeZoneCreateWithTimeIntervalFromGMT",
    "CFTimeZoneCreateWithName",
    "kCFBooleanTrue",
    "kCFBooleanFalse",
    "kCFTypeDictionaryKeyCallBacks",
    "kCFTypeDictionaryValueCallBacks",
    "kCFTypeArrayCallBacks",
    "CFDictionaryCreateMutable",
    "CFArrayCreateMutable",
    "CFDictionaryGetCount",
    "CFArrayGetCount",
    "CFDictionaryGetValue",
    "CFArrayGetValueAtIndex",
    "CFDictionarySetValue",
    "CFArrayAppendValue",
    "CFDictionaryGetKeysAndValues",
    "CFPropertyListCreateData",
    "CFPropertyListCreateWithData",
};

// Every device-library name the program calls.
const char* const kMobileDeviceNames[] = {
    "AMDeviceNotificationSubscribe", "AMDeviceConnect",      "AMDeviceIsPaired",    "AMDevicePair",
    "AMDeviceValidatePairing",       "AMDeviceStartSession", "AMDeviceStopSession", "AMDeviceDisconnect",
    "AMDeviceStartService",          "AMDeviceCopyValue",    "AMDeviceSetValue",    "AMDeviceCopyDeviceIdentifier",
};

// Joined to a folder with QDir::absoluteFilePath, so the library is opened by full path and never
// looked up through the loader's search path.
const char kCoreFoundationFile[] = "libCoreFoundation.so";
const char kMobileDeviceFile[] = "libiTunesMobileDevice.so";
// The two keys are compared whole and case-sensitively in mobiledevice_read_install_dir; any other
// key yields a null string.
const char kMobileDeviceKey[] = "SOFTWARE\\Apple Inc.\\Apple Mobile Device Support";
const char kApplicationSupportKey[] = "SOFTWARE\\Apple Inc.\\Apple Application Support";

QLibrary g_coreFoundation;
QLibrary g_mobileDevice;
QMutex g_loadMutex;
// Atomic so the resolvers can test them from any thread without taking g_loadMutex; each is stored
// true only after a fully checked load.
std::atomic<bool> g_cfLoaded{false};
std::atomic<bool> g_amdLoaded{false};

// Loads one library by full path and checks every name; unloads it again when one is missing.
template <size_t N> bool loadChecked(QLibrary& library, const QString& path, const char* const (&names)[N])
{
    library.setFileName(path);
    // If the load fails, ok is false and the loop below breaks at once, so no name is resolved on
    // an unloaded library.
    bool ok = library.load();
    for (const char* name : names) {
        if (!ok)
            break;
        // Stops at the first missing name, and the unload below follows; a library with only some
        // of the names is never kept.
        ok = library.resolve(name) != nullptr;
    }
    // isLoaded guards the case where load() itself failed and there is nothing to unload.
    if (!ok && library.isLoaded())
        library.unload();
    return ok;
}

} // namespace

QString mobiledevice_read_install_dir(const QString& key)
{
    QString dir;
    if (key == QLatin1String(kMobileDeviceKey))
        dir = qEnvironmentVariable("HC_MOBILE_DEVICE_DIR");
    else if (key == QLatin1String(kApplicationSupportKey))
        dir = qEnvironmentVariable("HC_APPLICATION_SUPPORT_DIR");
    // Turns a variable that is set but empty into a null string, so callers can treat unset and
    // empty the same way.
    return dir.isEmpty() ? QString() : dir;
}

QString mobiledevice_mobile_device_dir()
{
    const QString dir = mobiledevice_read_install_dir(QLatin1String(kMobileDeviceKey));
    // HC_DEFAULT_MOBILE_DEVICE_DIR is a build-time macro, used whenever the variable gives
    // nothing.
    return dir.isEmpty() ? QStringLiteral(HC_DEFAULT_MOBILE_DEVICE_DIR) : dir;
}

QString mobiledevice_application_support_dir()
{
    const QString dir = mobiledevice_read_install_dir(QLatin1String(kApplicationSupportKey));
    return dir.isEmpty() ? QStringLiteral(HC_DEFAULT_APPLICATION_SUPPORT_DIR) : dir;
}

bool mobiledevice_load_libraries(QString& errorText)
{
    {
        // The lock covers only this block and is released before mobiledevice_load_cf runs. That
        // function takes the same non-recursive QMutex, so holding the lock across the call would
        // deadlock.
        QMutexLocker lock(&g_loadMutex);
        if (!g_amdLoaded.load()) {
            // By full path: the process's search path is left alone.
            const QString path = QDir(mobiledevice_mobile_device_dir()).absoluteFilePath(kMobileDeviceFile);
            if (!loadChecked(g_mobileDevice, path, kMobileDeviceNames)) {
                errorText = QStringLiteral("Failed to load (Mobile Device) framework.");
                return false;
            }
            g_amdLoaded.store(true);
        }
    }
    // Reached only once the device library is loaded, so a device-library failure never tries
    // CoreFoundation.
    return mobiledevice_load_cf(errorText);
}

bool mobiledevice_libraries_loaded()
{
    return g_amdLoaded.load() && g_cfLoaded.load();
}

void* mobiledevice_resolve_amd(const char* name)
{
    void* address = nullptr;
    // A null name, or a call before loading, leaves address null and so reaches the throw;
    // "(null)" then stands in the message.
    if (name && g_amdLoaded.load())
        address = reinterpret_cast<void*>(g_mobileDevice.resolve(name));
    if (!address)
        throw std::runtime_error(std::string("Mobile Device symbol not available: ") + (name ? name : "(null)"));
    return address;
}

bool mobiledevice_load_cf(QString& errorText)
{
    // The flag is checked under the lock, so two callers cannot both load the library.
    QMutexLocker lock(&g_loadMutex);
    if (g_cfLoaded.load())
        return true;
    // Loaded by full path, so nothing depends on the loader's search path.
    const QString path = QDir(mobiledevice_application_support_dir()).absoluteFilePath(kCoreFoundationFile);
    if (!loadChecked(g_coreFoundation, path, kCoreFoundationNames)) {
        errorText = QStringLiteral("Failed to load (CoreFoundation) framework.");
        return false;
    }
    g_cfLoaded.store(true);
    return true;
}

bool mobiledevice_cf_loaded()
{
    return g_cfLoaded.load();
}

void* mobiledevice_resolve_cf(const char* name)
{
    void* address = nullptr;
    // Also resolves data symbols such as kCFBooleanTrue, whose address is that of the variable
    // itself.
    if (name && g_cfLoaded.load())
        address = reinterpret_cast<void*>(g_coreFoundation.resolve(name));
    if (!address)
        throw std::runtime_error(std::string("CoreFoundation symbol not available: ") + (name ? name : "(null)"));
    return address;
}
