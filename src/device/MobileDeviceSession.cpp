/*
 * Wraps the device library's connect, pair, session, value and service calls behind an opaque
 * void* handle. Each entry point refuses a null handle first. Every value or service call runs
 * inside a Session object, which opens the session through mobiledevice_connect_session and ends
 * it through mobiledevice_end_session when the scope closes. Errors are built from the templates
 * in trustText and serviceText. mobiledevice_markup_text_at later recognises them by parsing a
 * text and rebuilding it, and accepts it only when the rebuilt text is the same.
 */
#include "MobileDeviceSession.h"

#include "MobileDeviceLibraries.h"
#include "MobileDeviceTypes.h"

#include <QRegularExpression>

#include <stdexcept>

namespace {

const char kNoDeviceText[] = "No device connection.";

AMDeviceRef handle(void* device)
{
    return static_cast<AMDeviceRef>(device);
}

void requireDevice(void* device)
{
    if (!device)
        throw std::runtime_error(kNoDeviceText);
}

} // namespace

QString mobiledevice_no_connection_text()
{
    return QString::fromLatin1(kNoDeviceText);
}

namespace {

// The calls whose failure gives the "Trust" text.
constexpr const char* kSessionCalls[] = {"AMDeviceConnect", "AMDevicePair", "AMDeviceValidatePairing",
                                         "AMDeviceStartSession"};

const char kTrustOpening[] = "Please restart your iPhone and computer to try again.";
const char kServiceOpening[] = "Please turn off Wifi Sync on iTunes to try again.";

// Example: trustText("AMDevicePair", -5) gives the restart and "Trust" sentences, then
// "<br/><br/>Error code: AMDevicePair(-5)".
QString trustText(const char* call, int code)
{
    return QStringLiteral("%1<br/><br/>Error code: %2")
        .arg(QLatin1String(kTrustOpening) +
                 QStringLiteral(" If a prompt message pops out on your iPhone, please click \"Trust\"."),
             QStringLiteral("%1(%2)").arg(QLatin1String(call)).arg(code));
}

// Example: serviceText("com.apple.mobilesync", 7) ends with "Error code:
// AMDeviceStartService(com.apple.mobilesync)=7"; the name is inserted as it stands.
QString serviceText(const QString& name, int code)
{
    return QLatin1String(kServiceOpening) +
           QStringLiteral("<br/>To do this:  Launch iTunes -&gt; Connect your device -&gt; Go Summary -&gt; Options "
                          "-&gt; Uncheck Sync with this device over Wi-Fi.<br/><br/>") +
           QStringLiteral("Error code: AMDeviceStartService(%1)=%2").arg(name).arg(code);
}

// True when TEXT is, whole, one of the two templates above with its own kind of values: anything
// else (a service name that could be markup, another call, other wording) is not ours to trust.
bool isMarkupText(const QString& text)
{
    // The name may only hold letters, digits, '.', '_' and '-', so a name with '<' or '&' never
    // matches. At most ten digits are read; a value that overflows int fails toInt and is
    // rejected.
    static const QRegularExpression service(
        QStringLiteral("Error code: AMDeviceStartService\\(([A-Za-z0-9._-]+)\\)=(-?[0-9]{1,10})$"));
    static const QRegularExpression session(QStringLiteral("Error code: ([A-Za-z]+)\\((-?[0-9]{1,10})\\)$"));
    bool number = false;
    QRegularExpressionMatch match = service.match(text);
    if (match.hasMatch()) {
        const int code = match.captured(2).toInt(&number);
        // The regex is anchored only at the end, so rebuilding the template and comparing it to
        // the whole text also checks every word before "Error code".
        return number && text == serviceText(match.captured(1), code);
    }
    match = session.match(text);
    if (!match.hasMatch())
        return false;
    const int code = match.captured(2).toInt(&number);
    const QByteArray call = match.captured(1).toLatin1();
    // Only the four calls whose failures trustText reports are accepted; any other name in the
    // same shape is refused.
    for (const char* known : kSessionCalls) {
        if (call == known)
            return number && text == trustText(known, code);
    }
    return false;
}

// Opens a session or throws its text; ends it when the scope ends, also on an exception.
class Session
{
public:
    explicit Session(void* device) : m_device(device)
    {
        requireDevice(device);
        QString error;
        // On failure mobiledevice_connect_session has already closed any connection it opened, so
        // the constructor throws without cleanup.
        if (mobiledevice_connect_session(device, error) != 0)
            throw std::runtime_error(error.toStdString());
    }
    ~Session()
    {
        // Resolving a name can throw, and a destructor must not let that escape, above all while
        // an exception is already unwinding.
        try {
            mobiledevice_end_session(m_device);
        } catch (const std::exception&) {
            // The library stays loaded once loaded, so the names cannot vanish here.
        }
    }
    Q_DISABLE_COPY(Session)

private:
    void* m_device;
};

} // namespace

int mobiledevice_connect_session(void* device, QString& errorText)
{
    if (!device) {
        errorText = QString::fromLatin1(kNoDeviceText);
        return kMobileDeviceNoConnection;
    }
    AMDeviceRef d = handle(device);
    // The first call opens nothing on failure, so it returns without AMDeviceDisconnect, unlike
    // every later step.
    int code = HC_AMD_FUNCTION(AMDeviceConnect)(d);
    if (code != 0) {
        errorText = trustText("AMDeviceConnect", code);
        return code;
    }
    // A device that is already paired is never paired again.
    if (!HC_AMD_FUNCTION(AMDeviceIsPaired)(d)) {
        code = HC_AMD_FUNCTION(AMDevicePair)(d);
        if (code != 0) {
            HC_AMD_FUNCTION(AMDeviceDisconnect)(d);
            errorText = trustText("AMDevicePair", code);
            return code;
        }
    }
    code = HC_AMD_FUNCTION(AMDeviceValidatePairing)(d);
    if (code != 0) {
        HC_AMD_FUNCTION(AMDeviceDisconnect)(d);
        errorText = trustText("AMDeviceValidatePairing", code);
        return code;
    }
    code = HC_AMD_FUNCTION(AMDeviceStartSession)(d);
    if (code != 0) {
        HC_AMD_FUNCTION(AMDeviceDisconnect)(d);
        errorText = trustText("AMDeviceStartSession", code);
        return code;
    }
    return 0;
}

void mobiledevice_end_session(void* device)
{
    if (!device)
        return;
    HC_AMD_FUNCTION(AMDeviceStopSession)(handle(device));
    HC_AMD_FUNCTION(AMDeviceDisconnect)(handle(device));
}

void mobiledevice_start_service(void* device, const char* serviceName, int& socket)
{
    // A null service name becomes an empty name, which then appears in any error text.
    const QString name = QString::fromUtf8(serviceName ? serviceName : "");
    int code = 0;
    {
        Session session(device);
        const CFType nameRef = CFType::fromString(name);
        code = HC_AMD_FUNCTION(AMDeviceStartService)(handle(device), static_cast<CFStringRef>(nameRef.ref()), &socket,
                                                     nullptr);
    }
    if (code != 0)
        throw std::runtime_error(serviceText(name, code).toStdString());
}

qsizetype mobiledevice_markup_text_at(const QString& text)
{
    // The "Trust" opening is tried before the Wi-Fi one. lastIndexOf takes the last occurrence, so
    // with a caller's prefix such as "Backup failed: " the position right after it is returned.
    for (const char* opening : {kTrustOpening, kServiceOpening}) {
        const qsizetype at = text.lastIndexOf(QLatin1String(opening));
        if (at >= 0 && isMarkupText(text.mid(at)))
            return at;
    }
    return -1;
}

QList<CFType> mobiledevice_copy_values(void* device, const QStringList& keys, const QString& domain)
{
    QList<CFType> values;
    Session session(device);
    for (const QString& key : keys) {
        // An empty domain or key goes to the library as a null reference. A fresh pair of strings
        // is built for each key.
        const CFType domainRef = domain.isEmpty() ? CFType() : CFType::fromString(domain);
        const CFType keyRef = key.isEmpty() ? CFType() : CFType::fromString(key);
        CFTypeRef value = HC_AMD_FUNCTION(AMDeviceCopyValue)(handle(device), static_cast<CFStringRef>(domainRef.ref()),
                                                             static_cast<CFStringRef>(keyRef.ref()));
        // Per the CoreFoundation Copy rule the caller owns the returned value; a null value is
        // still appended, so the list keeps one entry per key in order.
        values.append(CFType(value, true));
    }
    return values;
}

int mobiledevice_set_value(void* device, const QString& domain, const QString& key, const CFType& value)
{
    Session session(device);
    const CFType domainRef = CFType::fromString(domain);
    const CFType keyRef = CFType::fromString(key);
    // Both strings are always passed, empty or not, and the library's code is returned without
    // being checked.
    return HC_AMD_FUNCTION(AMDeviceSetValue)(handle(device), static_cast<CFStringRef>(domainRef.ref()),
                                             static_cast<CFStringRef>(keyRef.ref()), value.ref());
}

QString mobiledevice_copy_device_identifier(void* device)
{
    Session session(device);
    // Wraps the copied identifier so it is released after conversion to a QString.
    return CFType(HC_AMD_FUNCTION(AMDeviceCopyDeviceIdentifier)(handle(device)), true).toString();
}
