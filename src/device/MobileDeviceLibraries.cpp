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

const char kCoreFoundationFile[] = "libCoreFoundation.so";

QLibrary g_coreFoundation;
QMutex g_loadMutex;
std::atomic<bool> g_cfLoaded{false};

} // namespace

QString mobiledevice_application_support_dir()
{
    const QString dir = qEnvironmentVariable("HC_APPLICATION_SUPPORT_DIR");
    return dir.isEmpty() ? QStringLiteral(HC_DEFAULT_APPLICATION_SUPPORT_DIR) : dir;
}

bool mobiledevice_load_cf(QString& errorText)
{
    QMutexLocker lock(&g_loadMutex);
    if (g_cfLoaded.load())
        return true;
    // Loaded by full path, so nothing depends on the loader's search path.
    g_coreFoundation.setFileName(QDir(mobiledevice_application_support_dir()).absoluteFilePath(kCoreFoundationFile));
    bool ok = g_coreFoundation.load();
    for (const char* name : kCoreFoundationNames) {
        if (!ok)
            break;
        ok = g_coreFoundation.resolve(name) != nullptr;
    }
    if (!ok) {
        if (g_coreFoundation.isLoaded())
            g_coreFoundation.unload();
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
    if (name && g_cfLoaded.load())
        address = reinterpret_cast<void*>(g_coreFoundation.resolve(name));
    if (!address)
        throw std::runtime_error(std::string("CoreFoundation symbol not available: ") + (name ? name : "(null)"));
    return address;
}
