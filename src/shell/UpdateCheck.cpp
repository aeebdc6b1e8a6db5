#include "UpdateCheck.h"

#include "AppInfo.h"
#include "DataFolders.h"
#include "ErrorReport.h"
#include "ShellSettings.h"

#include <QDateTime>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QUrl>

namespace {

constexpr qint64 kMaxReply = 4096;
constexpr quint32 kCheckInterval = 86400;

UpdateCheck::Clock& clockSeam()
{
    static UpdateCheck::Clock current;
    return current;
}

qint64 now()
{
    return clockSeam() ? clockSeam()() : QDateTime::currentSecsSinceEpoch();
}

QString timeFilePath()
{
    return dataDir().absoluteFilePath(QStringLiteral("last-check-version-time"));
}

// Texts without a stated encoding: Latin-1 up to the first zero byte.
QString latin1Text(const QByteArray& bytes)
{
    const qsizetype zero = bytes.indexOf('\0');
    return QString::fromLatin1(zero < 0 ? bytes : bytes.left(zero));
}

void writeTimeFile(qint64 time)
{
    QSaveFile file(timeFilePath());
    if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray::number(time)) < 0 || !file.commit())
        qWarning("Cannot write the update check time to %s", qUtf8Printable(timeFilePath()));
}

} // namespace

UpdateCheck::UpdateCheck(QObject* parent) : QObject(parent) {}

UpdateCheck::~UpdateCheck() = default;

UpdateCheck::Clock UpdateCheck::setClock(Clock replacement)
{
    Clock previous = clockSeam();
    clockSeam() = std::move(replacement);
    return previous;
}

QString UpdateCheck::pathAndQuery(bool automatic)
{
    return QStringLiteral("/sms_check_update.php?pid=%1&ver=%2%3")
        .arg(QLatin1String(datafolders::kProductId))
        .arg(appinfo::kBuildNumber)
        .arg(automatic ? QStringLiteral("&q=1") : QString());
}

bool UpdateCheck::isDue(const QByteArray& timeFile, qint64 at)
{
    bool ok = false;
    const qint64 last = latin1Text(timeFile).toLongLong(&ok);
    if (!ok || last == 0)
        return true;
    // An unsigned difference: a time in the future counts as long ago.
    return quint32(at - last) > kCheckInterval;
}

QString UpdateCheck::offeredAddress(const QByteArray& body, const QString& host)
{
    const QUrl url(latin1Text(body).trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return QString();
    if (!url.userInfo().isEmpty() || url.host().isEmpty())
        return QString();
    const QString hostName = host.section(QLatin1Char(':'), 0, 0);
    if (url.host().compare(hostName, Qt::CaseInsensitive) != 0)
        return QString();
    return url.toString(QUrl::FullyEncoded);
}

bool UpdateCheck::start()
{
    m_host = shell::webHost();
    if (m_host.isEmpty())
        return false;
    QByteArray last;
    QFile file(timeFilePath());
    if (file.open(QIODevice::ReadOnly))
        last = file.read(64);
    if (!isDue(last, now()))
        return false;

    QNetworkRequest request(QUrl(QStringLiteral("https://%1%2").arg(m_host, pathAndQuery(true))));
    request.setTransferTimeout(kWebTransferTimeoutMs);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    m_network = new QNetworkAccessManager(this);
    QNetworkReply* reply = m_network->get(request);
    // A body larger than any address is not an answer of ours: stop reading it.
    connect(reply, &QNetworkReply::downloadProgress, this, [reply](qint64 received, qint64) {
        if (received > kMaxReply)
            reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { onFinished(reply); });
    return true;
}

void UpdateCheck::onFinished(QNetworkReply* reply)
{
    reply->deleteLater();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        return;
    writeTimeFile(now());
    if (status.toInt() != 200 || reply->error() != QNetworkReply::NoError)
        return;
    const QByteArray body = reply->read(kMaxReply + 1);
    if (body.size() > kMaxReply)
        return;
    const QString address = offeredAddress(body, m_host);
    if (!address.isEmpty())
        emit updateOffered(address);
}
