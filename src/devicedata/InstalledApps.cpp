/*
 * Lists the applications the user installed on a device. It sends the installation_proxy service a
 * Browse request for user applications and collects the entries of every reply until the device
 * reports completion. readReplies turns each reply's CurrentList into entries.
 * browseUserApplications owns the socket, catches any exception from the exchange and closes the
 * socket whether or not one was thrown.
 */
#include "InstalledApps.h"

#include <CFType.h>
#include <MobileDeviceSession.h>
#include <ServiceSocket.h>
#include <ServiceTimeouts.h>

#include <algorithm>
#include <exception>

namespace {
QString stringValue(const CFType& dictionary, const char* key)
{
    const CFType value = CFType::value(dictionary, QString::fromLatin1(key));
    return value.isString() ? value.toString() : QString();
}

// Reads replies until the last one; false when the exchange ended without "Complete".
bool readReplies(int socket, const CFType& request, QList<_InstalledApp>& apps)
{
    // Replies that are not dictionaries are skipped without leaving the loop; the function returns
    // only on a completion reply or an error reply.
    for (;;) {
        const CFType reply = mobiledevice_recmsg(socket, request, ServiceTimeouts::normalMs());
        if (!reply.isDictionary())
            continue;
        const CFType list = CFType::value(reply, QStringLiteral("CurrentList"));
        if (list.isArray()) {
            for (int i = 0; i < list.arrayCount(); ++i) {
                const CFType app = CFType::arrayValue(list, i);
                if (!app.isDictionary())
                    continue;
                _InstalledApp entry;
                entry.bundleId = stringValue(app, "CFBundleIdentifier");
                if (entry.bundleId.isEmpty())
                    continue;
                entry.displayName = stringValue(app, "CFBundleName");
                if (entry.displayName.isEmpty())
                    entry.displayName = entry.bundleId;
                apps.append(entry);
            }
        }
        // Status is checked after the reply's list has been taken, so the apps in the completing
        // reply are kept.
        if (stringValue(reply, "Status").compare(QStringLiteral("Complete"), Qt::CaseInsensitive) == 0)
            return true;
        // The device gives up: no further reply would come, only the wait for it.
        if (CFType::value(reply, QStringLiteral("Error")).ref())
            return false;
    }
}
} // namespace

bool appNameLessThan(const _InstalledApp& a, const _InstalledApp& b)
{
    // Lower-cased names are compared, so "apple" sorts before "Banana", although a plain
    // comparison would put "B" first.
    return a.displayName.toLower() < b.displayName.toLower();
}

QList<_InstalledApp> browseUserApplications(void* device)
{
    QList<_InstalledApp> apps;
    int socket = 0;
    try {
        mobiledevice_start_service(device, "com.apple.mobile.installation_proxy", socket);
        CFType options = CFType::newDictionary();
        options.setValue(CFType::fromString(QStringLiteral("ApplicationType")),
                         CFType::fromString(QStringLiteral("User")));
        CFType request = CFType::newDictionary();
        request.setValue(CFType::fromString(QStringLiteral("Command")), CFType::fromString(QStringLiteral("Browse")));
        request.setValue(CFType::fromString(QStringLiteral("ClientOptions")), options);
        mobiledevice_sendmsg(socket, request, false, ServiceTimeouts::normalMs());
        const bool complete = readReplies(socket, request, apps);
        // The stable sort keeps apps with equal lower-case names in arrival order; an incomplete
        // list is left unsorted.
        if (complete)
            std::stable_sort(apps.begin(), apps.end(), appNameLessThan);
    } catch (const std::exception&) {
        // No message: the applications received so far, as they came.
    }
    // A socket of 0 means none was set, and then nothing is closed.
    if (socket > 0)
        mobiledevice_close_socket(socket);
    return apps;
}
