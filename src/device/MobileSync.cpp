/*
 * Drives one conversation with the mobilesync service. The sequence is start and DeviceLink
 * version exchange, SDMessageSyncDataClassWithDevice, then any of get all records, process changes
 * and clear, and finally finish. Each message is an array of its name, the data class and any
 * extra values. It is sent with mobiledevice_sendmsg, and one reply is read with
 * mobiledevice_recmsg, which is given the request for its error texts. The first element of the
 * reply must be the expected name, otherwise invalidFeedback throws with the reply's plist text.
 */
#include "MobileSync.h"

#include "DeviceLink.h"
#include "MobileDeviceSession.h"
#include "ServiceSocket.h"
#include "ServiceTimeouts.h"

#include <stdexcept>

namespace {

// Sent where a parameter has no value, as the extra element of the clear request.
const char kEmptyParameter[] = "___EmptyParameterString___";

// Example: message("SDMessageFinishSessionOnDevice", "com.apple.Contacts") gives
// ["SDMessageFinishSessionOnDevice", "com.apple.Contacts"]; callers append further elements.
CFType message(const QString& name, const QString& dataClass)
{
    CFType array = CFType::newArray();
    array.append(CFType::fromString(name));
    array.append(CFType::fromString(dataClass));
    return array;
}

QString nameOf(const CFType& reply)
{
    // A reply that is not an array gives an empty name, which matches no expected name and so ends
    // in invalidFeedback.
    return reply.isArray() ? CFType::arrayValue(reply, 0).toString() : QString();
}

// The request is quoted by the framing errors of the reply that follows.
CFType exchange(int socket, const CFType& request, int bodyTimeoutMs)
{
    // The send always uses the normal timeout; only the wait for the reply takes bodyTimeoutMs.
    mobiledevice_sendmsg(socket, request, false, ServiceTimeouts::normalMs());
    return mobiledevice_recmsg(socket, request, bodyTimeoutMs);
}

[[noreturn]] void invalidFeedback(const char* sent, const CFType& reply)
{
    throw std::runtime_error(QStringLiteral("invalid feedback after send %1.\n%2")
                                 .arg(QLatin1String(sent), QString::fromUtf8(reply.toPlistBytes(100)))
                                 .toStdString());
}

} // namespace

int mobiledevice_sync_set_tethered(void* device, const QString& key, bool disable)
{
    CFType value = CFType::newDictionary();
    value.setValue(CFType::fromString(QStringLiteral("DisableTethered")), CFType::fromBool(disable));
    return mobiledevice_set_value(device, QStringLiteral("com.apple.mobile.tethered_sync"), key, value);
}

void mobiledevice_sync_start(void* device, const _MobileSyncAnchors& anchors, int& socket, bool sendPing)
{
    mobiledevice_start_service(device, "com.apple.mobilesync", socket);
    mobiledevice_sync_start_on_socket(socket, anchors, sendPing);
}

void mobiledevice_sync_start_on_socket(int socket, const _MobileSyncAnchors& anchors, bool sendPing)
{
    mobiledevice_link_version_exchange(socket);

    CFType start = message(QStringLiteral("SDMessageSyncDataClassWithDevice"), anchors.dataClass);
    start.append(CFType::fromString(anchors.deviceAnchor));
    start.append(CFType::fromString(anchors.computerAnchor));
    start.append(CFType::fromInt(106));
    // The device must answer with SDMessageSyncDataClassWithComputer before any records are
    // exchanged.
    const CFType reply = exchange(socket, start, ServiceTimeouts::normalMs());
    if (nameOf(reply) != QLatin1String("SDMessageSyncDataClassWithComputer"))
        invalidFeedback("SDMessageSyncDataClassWithDevice", reply);

    if (sendPing) {
        CFType ping = CFType::newArray();
        ping.append(CFType::fromString(QStringLiteral("DLMessagePing")));
        ping.append(CFType::fromString(QStringLiteral("Preparing to get changes for device")));
        // No answer is read to the ping, so the device's next message is still waiting for the
        // following call.
        mobiledevice_sendmsg(socket, ping, false, ServiceTimeouts::normalMs());
    }
}

QList<CFType> mobiledevice_sync_get_all_records(int socket, const QString& dataClass,
                                                const std::function<void()>& beforeEachReply)
{
    const CFType request = message(QStringLiteral("SDMessageGetAllRecordsFromDevice"), dataClass);
    // Built once and sent after every SDMessageProcessChanges batch, so the device goes on to the
    // next one.
    const CFType acknowledgement = message(QStringLiteral("SDMessageAcknowledgeChangesFromDevice"), dataClass);
    mobiledevice_sendmsg(socket, request, false, ServiceTimeouts::normalMs());
    QList<CFType> batches;
    for (;;) {
        // Anything it throws leaves the loop with the device mid-conversation; the caller then
        // closes the socket.
        if (beforeEachReply)
            beforeEachReply();
        const CFType reply = mobiledevice_recmsg(socket, request, ServiceTimeouts::normalMs());
        const QString name = nameOf(reply);
        // The ready message ends the transfer and is not acknowledged; an empty list means the
        // device sent no batches.
        if (name == QLatin1String("SDMessageDeviceReadyToReceiveChanges"))
            return batches;
        if (name != QLatin1String("SDMessageProcessChanges"))
            invalidFeedback("SDMessageGetAllRecordsFromDevice", reply);
        // Element 2 of the reply holds the records. A batch without a dictionary there is skipped
        // but still acknowledged.
        const CFType records = CFType::arrayValue(reply, 2);
        if (records.isDictionary())
            batches.append(CFType::deepCopy(records));
        mobiledevice_sendmsg(socket, acknowledgement, false, ServiceTimeouts::normalMs());
    }
}

QList<CFType> mobiledevice_sync_get_all_records(int socket, const _MobileSyncAnchors& anchors)
{
    return mobiledevice_sync_get_all_records(socket, anchors.dataClass);
}

CFType mobiledevice_sync_process_changes(int socket, const CFType& records, const QString& dataClass,
                                         const CFType& actions)
{
    CFType changes = message(QStringLiteral("SDMessageProcessChanges"), dataClass);
    // The message becomes [name, dataClass, records, false, actions].
    changes.append(records);
    changes.append(CFType::fromBool(false));
    changes.append(actions);
    const CFType reply = exchange(socket, changes, ServiceTimeouts::normalMs());
    if (nameOf(reply) != QLatin1String("SDMessageRemapRecordIdentifiers"))
        invalidFeedback("SDMessageProcessChanges", reply);
    // Element 2 of the remap reply, deep-copied; a null value when the device sent nothing there.
    return CFType::deepCopy(CFType::arrayValue(reply, 2));
}

CFType mobiledevice_sync_process_changes(int socket, const CFType& records, const _MobileSyncAnchors& anchors,
                                         const CFType& actions)
{
    return mobiledevice_sync_process_changes(socket, records, anchors.dataClass, actions);
}

void mobiledevice_sync_finish(int socket, const QString& dataClass)
{
    // The device commits everything before it answers, which may take long.
    exchange(socket, message(QStringLiteral("SDMessageFinishSessionOnDevice"), dataClass), ServiceTimeouts::longMs());
}

void mobiledevice_sync_finish(int socket, const _MobileSyncAnchors& anchors)
{
    mobiledevice_sync_finish(socket, anchors.dataClass);
}

void mobiledevice_sync_clear_all_records(int socket, const QString& dataClass)
{
    CFType clear = message(QStringLiteral("SDMessageClearAllRecordsOnDevice"), dataClass);
    clear.append(CFType::fromString(QLatin1String(kEmptyParameter)));
    // The device must confirm with SDMessageDeviceWillClearAllRecords, otherwise this throws.
    const CFType reply = exchange(socket, clear, ServiceTimeouts::normalMs());
    if (nameOf(reply) != QLatin1String("SDMessageDeviceWillClearAllRecords"))
        invalidFeedback("SDMessageClearAllRecordsOnDevice", reply);
}

void mobiledevice_sync_clear_all_records(int socket, const _MobileSyncAnchors& anchors)
{
    mobiledevice_sync_clear_all_records(socket, anchors.dataClass);
}
