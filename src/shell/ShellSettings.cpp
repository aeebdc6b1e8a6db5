/*
 * Reads the web-host and support-address settings, environment first and build default second, and
 * vets the host before it is used. webHost turns a malformed value into empty and warns once for
 * each distinct value.
 */
#include "ShellSettings.h"

#include <QMutex>
#include <QRegularExpression>
#include <QSet>
#include <QtGlobal>

namespace shell {

namespace {

QString setting(const char* name, const char* buildDefault)
{
    // A variable that is set but empty still wins, so it can switch off a non-empty build default.
    if (qEnvironmentVariableIsSet(name))
        return qEnvironmentVariable(name).trimmed();
    return QString::fromUtf8(buildDefault).trimmed();
}

} // namespace

bool isValidWebHost(const QString& host)
{
    static const QRegularExpression pattern(QStringLiteral(
        "\\A[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?(?:\\.[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?)*"
        "(?::([0-9]{1,5}))?\\z"));
    const QRegularExpressionMatch match = pattern.match(host);
    // 253 name characters plus a colon and five port digits give the 259 limit; 'a:0' and
    // 'a:70000' match the pattern but fail the range check below.
    if (!match.hasMatch() || host.size() > 253 + 6)
        return false;
    if (match.hasCaptured(1)) {
        const int port = match.captured(1).toInt();
        return port >= 1 && port <= 65535;
    }
    return true;
}

QString webHost()
{
    const QString host = setting("DORVANQUILL_WEB_HOST", HC_DEFAULT_WEB_HOST);
    if (host.isEmpty() || isValidWebHost(host))
        return host;
    // Static set under a mutex: webHost may run on several threads, and each bad value is logged
    // only the first time it is seen.
    static QMutex mutex;
    static QSet<QString> logged;
    QMutexLocker lock(&mutex);
    if (!logged.contains(host)) {
        logged.insert(host);
        qWarning("Web host setting \"%s\" is not of the form name[:port]; nothing is sent",
                 qPrintable(host));
    }
    return QString();
}

QString supportEmail()
{
    return setting("DORVANQUILL_SUPPORT_EMAIL", HC_DEFAULT_SUPPORT_EMAIL);
}

} // namespace shell
