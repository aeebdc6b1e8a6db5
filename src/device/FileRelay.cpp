/*
 * Opens the file_relay service and sends its one request. The request is a dictionary holding
 * "Sources" as an array of strings. The reply must report "Acknowledged" before the caller reads
 * the archive that follows on the same socket.
 */
#include "FileRelay.h"

#include "CFType.h"
#include "MobileDeviceSession.h"
#include "ServiceSocket.h"
#include "ServiceTimeouts.h"

#include <stdexcept>

void mobiledevice_file_relay_start(void* device, int& socket)
{
    mobiledevice_start_service(device, "com.apple.mobile.file_relay", socket);
}

void mobiledevice_file_relay_request(int socket, const QStringList& sources)
{
    CFType list = CFType::newArray();
    for (const QString& source : sources)
        list.append(CFType::fromString(source));
    CFType request = CFType::newDictionary();
    request.setValue(CFType::fromString(QStringLiteral("Sources")), list);
    mobiledevice_sendmsg(socket, request, false, ServiceTimeouts::normalMs());
    // The reply is waited for with the long timeout. A reply with no "Status" gives an empty
    // string, fails the comparison and throws.
    const CFType reply = mobiledevice_recmsg(socket, request, ServiceTimeouts::longMs());
    const QString status = CFType::value(reply, QStringLiteral("Status")).toString();
    if (status.compare(QLatin1String("Acknowledged"), Qt::CaseInsensitive) != 0)
        throw std::runtime_error(
            QStringLiteral("invalid feedback.\n%1").arg(QString::fromUtf8(reply.toPlistBytes(100))).toStdString());
}
