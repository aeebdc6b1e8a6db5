/*
 * Builds the mobilebackup2 messages on top of DeviceLink. Each request is a dictionary that gets a
 * "MessageName" and is sent as a ProcessMessage. Each reply must carry MessageName "Response", and
 * its "ErrorCode" is handed back to the caller. The required order is start (service plus
 * DeviceLink handshake), then the "Hello" protocol exchange, then requests. Each send returns a
 * copy of the sent message for the following receive.
 */
#include "MobileBackup2.h"

#include "DeviceLink.h"
#include "MobileDeviceSession.h"
#include "ServiceSocket.h"
#include "ServiceTimeouts.h"

#include <QDebug>

#include <stdexcept>

namespace {

// Stands in for an empty status text or a missing extra item in status responses.
const char kEmptyParameter[] = "___EmptyParameterString___";

CFType key(const char* name)
{
    return CFType::fromString(QLatin1String(name));
}

} // namespace

void mobiledevice_backup2_start(void* device, int& socket)
{
    mobiledevice_start_service(device, "com.apple.mobilebackup2", socket);
    mobiledevice_link_version_exchange(socket);
}

// A count of zero or less sends an empty version list. ErrorCode 1 is reported as no common
// version, and any other non-zero code as a failed reply. A missing or non-numeric ProtocolVersion
// returns 0.0.
double mobiledevice_backup2_version_exchange(int socket, const double* versions, qint8 count)
{
    CFType supported = CFType::newArray();
    for (int i = 0; i < count; ++i)
        supported.append(CFType::fromDouble(versions[i]));
    CFType hello = CFType::newDictionary();
    hello.setValue(key("SupportedProtocolVersions"), supported);
    const CFType sent = mobiledevice_backup2_send_message(socket, QStringLiteral("Hello"), hello);

    int errorCode = 0;
    const CFType response = mobiledevice_backup2_recv_response(socket, errorCode, sent);
    if (errorCode == 1)
        throw std::runtime_error("mobiledevice_backup2_version_exchange: MOBILEBACKUP2_E_NO_COMMON_VERSION");
    if (errorCode != 0)
        throw std::runtime_error("mobiledevice_backup2_version_exchange: MOBILEBACKUP2_E_REPLY_NOT_OK");
    const CFType version = CFType::value(response, QStringLiteral("ProtocolVersion"));
    return version.isNumber() ? version.toDouble() : 0.0;
}

// The dictionary is a CFType copy that shares the caller's value, so the caller's dictionary also
// gains "MessageName".
CFType mobiledevice_backup2_send_message(int socket, const QString& name, CFType dictionary)
{
    dictionary.setValue(key("MessageName"), CFType::fromString(name));
    return mobiledevice_link_send_process_message(socket, dictionary);
}

CFType mobiledevice_backup2_send_request(int socket, const QString& request, const QString& target,
                                         const QString& source, const CFType& options)
{
    CFType dictionary = CFType::newDictionary();
    dictionary.setValue(key("TargetIdentifier"), CFType::fromString(target));
    // An empty source leaves "SourceIdentifier" out instead of sending an empty string.
    if (!source.isEmpty())
        dictionary.setValue(key("SourceIdentifier"), CFType::fromString(source));
    // A null options value sends no "Options" key at all.
    if (options.ref()) {
        dictionary.setValue(key("Options"), options);
        // Two requests also need one option repeated at top level: "Unback" gets "Password", and
        // "EnableCloudBackup" gets "CloudBackupState". For example, EnableCloudBackup with
        // {CloudBackupState: true} sends both Options and CloudBackupState. The repeated value is
        // a deep copy and is added only when present in options.
        const char* copied = request == QLatin1String("Unback")              ? "Password"
                             : request == QLatin1String("EnableCloudBackup") ? "CloudBackupState"
                                                                             : nullptr;
        if (copied) {
            const CFType value = CFType::dictionaryValue(options, key(copied));
            if (value.ref())
                dictionary.setValue(key(copied), CFType::deepCopy(value));
        }
    }
    return mobiledevice_backup2_send_message(socket, request, dictionary);
}

CFType mobiledevice_backup2_recv_response(int socket, int& errorCode, const CFType& lastSent, CFType* message)
{
    CFType whole;
    const CFType response = mobiledevice_link_sc_recv_process_message(socket, lastSent, &whole);
    // A missing MessageName reads as an empty string and throws. The thrown text includes the
    // whole message as XML.
    if (CFType::value(response, QStringLiteral("MessageName")).toString() != QLatin1String("Response"))
        throw std::runtime_error(QStringLiteral("Did not receive a message(\"Message Name\" is \"Response\").\n%1")
                                     .arg(QString::fromUtf8(whole.toPlistBytes(100)))
                                     .toStdString());
    // A missing or non-numeric ErrorCode reads as 0, which counts as success.
    errorCode = CFType::value(response, QStringLiteral("ErrorCode")).toInt(0);
    if (message)
        *message = whole;
    return CFType::deepCopy(response);
}

void mobiledevice_backup2_recv_message(int socket, CFType& message, QString& name)
{
    // There is no previous message to quote here, so a null value is passed.
    mobiledevice_link_sc_recv_dlmessaeg(socket, message, name, CFType());
}

CFType mobiledevice_backup2_send_status_response(int socket, qint32 statusCode, const QString& statusText,
                                                 const CFType& extra)
{
    // Builds four items: name, code, text, and extra. With empty text and no extra, both the text
    // and the extra become the placeholder string.
    CFType status = CFType::newArray();
    status.append(CFType::fromString(QStringLiteral("DLMessageStatusResponse")));
    status.append(CFType::fromInt(statusCode));
    status.append(CFType::fromString(statusText.isEmpty() ? QLatin1String(kEmptyParameter) : statusText));
    status.append(extra.ref() ? extra : CFType::fromString(QLatin1String(kEmptyParameter)));
    mobiledevice_sendmsg(socket, status, true, ServiceTimeouts::normalMs());
    return CFType::deepCopy(status);
}

void mobiledevice_backup2_request_backup(int socket, const QString& deviceId, bool fullBackup)
{
    qDebug("Requesting backup from device, %s", fullBackup ? "Full backup mode" : "Incremental backup mode");
    CFType options;
    // An incremental backup sends no Options. The device id is used as both target and source. No
    // response is awaited here.
    if (fullBackup) {
        options = CFType::newDictionary();
        options.setValue(key("ForceFullBackup"), CFType::fromBool(true));
    }
    mobiledevice_backup2_send_request(socket, QStringLiteral("Backup"), deviceId, deviceId, options);
}

void mobiledevice_backup2_set_cloud_backup(int socket, const QString& deviceId, bool enable)
{
    qDebug("Set EnableCloudBackup: %d", enable ? 1 : 0);
    CFType options = CFType::newDictionary();
    options.setValue(key("CloudBackupState"), CFType::fromBool(enable));
    mobiledevice_backup2_send_request(socket, QStringLiteral("EnableCloudBackup"), deviceId, deviceId, options);
    int errorCode = 0;
    // Unlike the backup request, this waits for the Response and throws on any non-zero ErrorCode.
    mobiledevice_backup2_recv_response(socket, errorCode, CFType());
    if (errorCode != 0)
        throw std::runtime_error(QStringLiteral("Set EnableCloudBackup error code: %1").arg(errorCode).toStdString());
}
