// "com.apple.mobile.installation_proxy": Browse answers batches of the device folder's
// apps.plist (an array of app dictionaries), then {"Status": "Complete"}.

#include "ServiceConnection.h"
#include "ServiceTable.h"
#include "SimulatedDevice.h"

#include <algorithm>
#include <vector>

namespace hcmd {

namespace {

// Returns a new number that the caller owns. Here newDictionary takes it over and releases it.
CFNumberRef newNumber(int64_t value)
{
    return CFNumberCreate(nullptr, kCFNumberSInt64Type, &value);
}

// A dictionary of owned keys and values, released here.
CFDictionaryRef newDictionary(std::vector<std::pair<const char*, CFTypeRef>> items)
{
    CFMutableDictionaryRef dictionary = CFDictionaryCreateMutable(
        nullptr, CFIndex(items.size()), &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    // Each value is released once the dictionary has retained it, so the dictionary holds the only
    // remaining reference. A repeated key replaces the earlier value.
    for (const auto& item : items) {
        CFStringRef key = newString(item.first);
        CFDictionarySetValue(dictionary, key, item.second);
        CFRelease(key);
        CFRelease(item.second);
    }
    return dictionary;
}

bool send(ServiceConnection& connection, CFDictionaryRef reply)
{
    const bool sent = connection.writeFrame(reply);
    CFRelease(reply);
    return sent;
}

// Answers requests on one connection until a read returns nothing or a write fails. Each Browse is
// answered with batches and then Complete, unless a fault stops it earlier.
void serveInstallationProxy(int socket, const std::string& folder)
{
    ServiceConnection connection(socket, folder, "com.apple.mobile.installation_proxy");
    for (;;) {
        CFPropertyListRef request = connection.readFrame();
        if (!request)
            return;
        const std::string command = stringOf(dictionaryGet(request, "Command"));
        CFRelease(request);
        // Commands other than Browse get an UnknownCommand error, and the loop waits for the next
        // request.
        if (command != "Browse") {
            if (!send(connection, newDictionary({{"Error", newString("UnknownCommand")}})))
                return;
            continue;
        }
        if (connection.fault("ErrorReply")) {
            const std::string text = stringOf(connection.fault("ErrorReply"));
            // An empty ErrorReply text falls back to "InternalError". The connection then idles
            // and sends nothing more.
            send(connection, newDictionary({{"Error", newString(text.empty() ? "InternalError" : text)}}));
            connection.idleUntilClosed();
            return;
        }
        // A missing apps.plist, or one that is not an array, leaves list empty, so only Complete
        // is sent. The list borrows its elements from apps without retaining them.
        CFPropertyListRef apps = readPlistFile(folder + "/apps.plist");
        std::vector<CFTypeRef> list;
        if (apps && CFGetTypeID(apps) == CFArrayGetTypeID())
            for (CFIndex i = 0; i < CFArrayGetCount(static_cast<CFArrayRef>(apps)); ++i)
                list.push_back(CFArrayGetValueAtIndex(static_cast<CFArrayRef>(apps), i));
        // BatchSize defaults to 20 and is clamped to at least 1 so that start always advances. For
        // example, 45 apps with a batch of 20 send batches at indices 0, 20 and 40, with amounts
        // 20, 20 and 5, each carrying Total 45.
        const int64_t batch = std::max<int64_t>(1, connection.faultNumber("BatchSize", 20));
        bool sent = true;
        for (size_t start = 0; sent && start < list.size(); start += size_t(batch)) {
            const size_t end = std::min(list.size(), start + size_t(batch));
            // current is passed to newDictionary, which releases it after inserting it.
            CFMutableArrayRef current = CFArrayCreateMutable(nullptr, CFIndex(end - start), &kCFTypeArrayCallBacks);
            for (size_t i = start; i < end; ++i)
                CFArrayAppendValue(current, list[i]);
            sent = send(connection, newDictionary({{"Status", newString("BrowsingApplications")},
                                                   {"CurrentIndex", newNumber(int64_t(start))},
                                                   {"CurrentAmount", newNumber(int64_t(end - start))},
                                                   {"Total", newNumber(int64_t(list.size()))},
                                                   {"CurrentList", current}}));
        }
        // apps is released only after every batch is built, because list points into it.
        if (apps)
            CFRelease(apps);
        if (!sent)
            return;
        // NoComplete leaves the client waiting for a Complete that never comes.
        if (connection.faultFlag("NoComplete")) {
            connection.idleUntilClosed();
            return;
        }
        if (!send(connection, newDictionary({{"Status", newString("Complete")}})))
            return;
    }
}

const ServiceRegistration installationProxyRegistration("com.apple.mobile.installation_proxy", serveInstallationProxy);

} // namespace

} // namespace hcmd
