/*
 * Runs the daily update check over its own TLS socket. start() decides from the stored time
 * whether a check is due, opens the connection and writes one HTTP/1.0 GET once encryption is up.
 * Incoming bytes collect in m_reply up to a fixed cap; when the socket closes or errs, onEnded
 * parses the status line, records the check time and offers the body's address when it names the
 * configured host. The static helpers hold these decisions so tests can call them without a
 * network, with the clock replaceable through setClock.
 */
#include "UpdateCheck.h"

#include "AppInfo.h"
#include "DataFolders.h"
#include "ErrorReport.h"
#include "ShellSettings.h"
#include "WholeFile.h"

#include <QDateTime>
#include <QFile>
#include <QRegularExpression>
#include <QSslSocket>
#include <QTimer>
#include <QUrl>

namespace {

// Largest body accepted; with kMaxHead it bounds m_reply at 20481 bytes, the extra byte telling an
// over-long reply apart from one that just fits.
constexpr qint64 kMaxReply = 4096;
// A status line and headers longer than this are no answer of ours either.
constexpr qint64 kMaxHead = 16384;
// One day in seconds, compared in isDue with an unsigned 32-bit difference.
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
    QString error;
    if (!writeWholeFile(timeFilePath(), QByteArray::number(time), &error))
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
    // A missing file arrives as empty bytes, which fail to parse and so make a check due, as does
    // a stored 0.
    const qint64 last = latin1Text(timeFile).toLongLong(&ok);
    // Example: with last 1000, at 87401 gives 86401, due; at 50000 gives 49000, not due; at 500
    // wraps to 4294966796, due.
    if (!ok || last == 0)
        return true;
    // An unsigned difference: a time in the future counts as long ago.
    return quint32(at - last) > kCheckInterval;
}

QString UpdateCheck::offeredAddress(const QByteArray& body, const QString& host)
{
    // StrictMode rejects text that is not already a valid URL instead of repairing it; trimming
    // drops a trailing newline the body may carry.
    const QUrl url(latin1Text(body).trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return QString();
    if (!url.userInfo().isEmpty() || url.host().isEmpty())
        return QString();
    // Only the name part of the setting is compared: for 'name:8443' an address on 'name' at any
    // port is accepted.
    const QString hostName = host.section(QLatin1Char(':'), 0, 0);
    if (url.host().compare(hostName, Qt::CaseInsensitive) != 0)
        return QString();
    return url.toString(QUrl::FullyEncoded);
}

bool UpdateCheck::start()
{
    // webHost() has already vetted the form, so any port text below is 1 to 65535 and fits a
    // quint16.
    m_host = shell::webHost();
    if (m_host.isEmpty())
        return false;
    QByteArray last;
    QFile file(timeFilePath());
    if (file.open(QIODevice::ReadOnly))
        last = file.read(64);
    if (!isDue(last, now()))
        return false;

    const QString name = m_host.section(QLatin1Char(':'), 0, 0);
    const QString portText = m_host.section(QLatin1Char(':'), 1);
    const quint16 port = portText.isEmpty() ? 443 : quint16(portText.toUInt());
    m_socket = new QSslSocket(this);
    m_timeout = new QTimer(this);
    m_timeout->setSingleShot(true);
    connect(m_timeout, &QTimer::timeout, m_socket, &QAbstractSocket::abort);
    // The request is written only from the encrypted signal, so no byte of it leaves before the
    // TLS handshake succeeds.
    connect(m_socket, &QSslSocket::encrypted, this, [this] {
        m_socket->write("GET " + pathAndQuery(true).toLatin1() + " HTTP/1.0\r\nHost: " + m_host.toLatin1() +
                        "\r\nConnection: close\r\n\r\n");
    });
    connect(m_socket, &QIODevice::readyRead, this, &UpdateCheck::onReadyRead);
    // An unverified certificate fails the handshake: its errors are not ignored.
    connect(m_socket, &QAbstractSocket::disconnected, this, &UpdateCheck::onEnded);
    connect(m_socket, &QAbstractSocket::errorOccurred, this, &UpdateCheck::onEnded);
    m_timeout->start(kWebTransferTimeoutMs);
    m_socket->connectToHostEncrypted(name, port);
    return true;
}

void UpdateCheck::onReadyRead()
{
    // Each read takes at most what is left of the cap, so m_reply never exceeds kMaxHead +
    // kMaxReply + 1 bytes; with 20000 held, at most 481 more are read.
    m_reply += m_socket->read(kMaxHead + kMaxReply + 1 - m_reply.size());
    // More than any answer of ours: what came is judged as it stands.
    if (m_reply.size() > kMaxHead + kMaxReply)
        m_socket->abort();
}

void UpdateCheck::onEnded()
{
    // disconnected and errorOccurred can both arrive for one request; only the first is handled.
    if (m_ended)
        return;
    m_ended = true;
    m_timeout->stop();
    // Bytes still buffered are taken up to the same cap; the finished signal queued next fires
    // only after this method returns, so any updateOffered below comes first.
    m_reply += m_socket->readAll().left(kMaxHead + kMaxReply + 1 - m_reply.size());
    // Closed without a word for us after this: a later error of the socket changes nothing.
    QTimer::singleShot(0, this, [this] { emit finished(); });

    static const QRegularExpression statusLine(QStringLiteral("^HTTP/1\\.[01] (\\d{3})(?: [^\\r\\n]*)?\\r?\\n"));
    const qsizetype headEnd = m_reply.indexOf("\r\n\r\n");
    // With a blank line found, the head keeps the last header's CRLF so the Content-Length pattern
    // can match its closing line break; without one, up to kMaxHead bytes are searched for the
    // status line.
    const QString head = QString::fromLatin1(m_reply.left(headEnd < 0 ? kMaxHead : headEnd + 2));
    const QRegularExpressionMatch status = statusLine.match(head);
    if (!status.hasMatch())
        return;
    // Any HTTP status, an error status too, counts as a completed check and restarts the one-day
    // wait.
    writeTimeFile(now());
    if (status.captured(1) != QLatin1String("200") || headEnd < 0)
        return;
    QByteArray body = m_reply.mid(headEnd + 4);
    // A body cut short by the host, or larger than any address, is not read as one.
    static const QRegularExpression lengthHeader(QStringLiteral("\\r\\ncontent-length:[ \\t]*(\\d+)[ \\t]*\\r\\n"),
                                                 QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch length = lengthHeader.match(head);
    if (length.hasMatch()) {
        bool ok = false;
        const qint64 declared = length.captured(1).toLongLong(&ok);
        // A declared length above what arrived means the host stopped early; bytes beyond the
        // declared length are cut off.
        if (!ok || declared > body.size())
            return;
        body.truncate(declared);
    }
    if (body.size() > kMaxReply || head.contains(QLatin1String("transfer-encoding:"), Qt::CaseInsensitive))
        return;
    const QString address = offeredAddress(body, m_host);
    if (!address.isEmpty())
        emit updateOffered(address);
}
