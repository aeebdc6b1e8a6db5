/*
 * Frames and checks DeviceLink messages on an already open service socket. Each message is a
 * two-item array built by pair, and its name is read back by messageName. Sends return a deep copy
 * of what they sent, and callers pass that copy to the next receive as lastSent.
 * mobiledevice_link_sc_recv_dlmessaeg is the single receive path; the ProcessMessage receive
 * narrows it to one name.
 */
#include "DeviceLink.h"

#include "ServiceSocket.h"
#include "ServiceTimeouts.h"

#include <QDebug>

#include <stdexcept>

namespace {

// A non-array message, or an item 0 that is not a string, gives an empty name, and the callers
// reject an empty name.
QString messageName(const CFType& message)
{
    return message.isArray() ? CFType::arrayValue(message, 0).toString() : QString();
}

// Builds the two-item array [name, item] that every send in this file uses.
CFType pair(const QString& name, const CFType& item)
{
    CFType array = CFType::newArray();
    array.append(CFType::fromString(name));
    array.append(item);
    return array;
}

} // namespace

// When the device opens with DLMessageDeviceReady, no version reply is sent. When it opens with
// anything else, the first message is not inspected further; the code answers DLVersionsOk and
// then requires DeviceReady.
void mobiledevice_link_version_exchange(int socket)
{
    const CFType first = mobiledevice_recmsg(socket, CFType(), ServiceTimeouts::normalMs());
    if (messageName(first) == QLatin1String("DLMessageDeviceReady"))
        return;
    const CFType reply =
        pair(QStringLiteral("DLMessageVersionExchange"), CFType::fromString(QStringLiteral("DLVersionsOk")));
    // Sent with the flag false, unlike the other sends here, which pass true for binary.
    mobiledevice_sendmsg(socket, reply, false, ServiceTimeouts::normalMs());
    const CFType ready = mobiledevice_recmsg(socket, reply, ServiceTimeouts::normalMs());
    if (messageName(ready) != QLatin1String("DLMessageDeviceReady"))
        throw std::runtime_error(QStringLiteral("invalid feedback after send DLMessageVersionExchange.\n%1")
                                     .arg(QString::fromUtf8(ready.toPlistBytes(100)))
                                     .toStdString());
}

CFType mobiledevice_link_send_process_message(int socket, const CFType& dictionary)
{
    const CFType message = pair(QStringLiteral("DLMessageProcessMessage"), dictionary);
    mobiledevice_sendmsg(socket, message, true, ServiceTimeouts::normalMs());
    return CFType::deepCopy(message);
}

// message and name are assigned only after the check passes, so on a throw the caller's variables
// keep their old values.
void mobiledevice_link_sc_recv_dlmessaeg(int socket, CFType& message, QString& name, const CFType& lastSent)
{
    const CFType received = mobiledevice_recmsg(socket, lastSent, ServiceTimeouts::normalMs());
    const QString itemName = messageName(received);
    // "dlFoo" passes the prefix test as well, because the comparison ignores letter case.
    if (!itemName.startsWith(QLatin1String("DL"), Qt::CaseInsensitive)) {
        qDebug("mobiledevice_link_sc_recv_dlmessaeg recv invalid msg:\n%s", received.toPlistBytes(100).constData());
        throw std::runtime_error("Did not receive a DL* message as expected.");
    }
    message = received;
    name = itemName;
}

CFType mobiledevice_link_sc_recv_process_message(int socket, const CFType& lastSent, CFType* message)
{
    CFType received;
    QString name;
    mobiledevice_link_sc_recv_dlmessaeg(socket, received, name, lastSent);
    if (name != QLatin1String("DLMessageProcessMessage")) {
        qDebug("mobiledevice_link_sc_recv_process_message recv invalid msg:\n%s",
               received.toPlistBytes(100).constData());
        throw std::runtime_error("Did not receive DLMessageProcessMessage as expected.");
    }
    // The whole array is handed back only after the name check, so on a throw *message is left as
    // it was.
    if (message)
        *message = received;
    return CFType::deepCopy(CFType::arrayValue(received, 1));
}

void mobiledevice_link_disconnect(int socket, const QString& reason)
{
    // An empty reason is sent as the placeholder string rather than as an empty string.
    const QString text = reason.isEmpty() ? QStringLiteral("___EmptyParameterString___") : reason;
    mobiledevice_sendmsg(socket, pair(QStringLiteral("DLMessageDisconnect"), CFType::fromString(text)), true,
                         ServiceTimeouts::normalMs());
}
