/*
 * Serves HTTPS on a free localhost port with a fresh self-signed certificate, records each request
 * and answers it by the current mode, status and body. Each accepted socket is handled through its
 * own signals, and its bytes are buffered until a whole request, headers plus Content-Length body,
 * has arrived.
 */
#include "TestHttpsServer.h"

#include "TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>

TestHttpsServer::TestHttpsServer(QObject* parent)
    : QObject(parent)
{
    connect(&m_server, &QSslServer::startedEncryptionHandshake, this, [this](QSslSocket* socket) {
        // Counted before the mode is checked, so refused connections are counted too.
        ++m_connections;
        if (m_mode == Mode::Refuse) {
            socket->abort();
            return;
        }
        connect(socket, &QSslSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QSslSocket::disconnected, this, [this, socket] {
            // The buffer goes with the socket, and deleteLater defers the deletion until control
            // returns to the event loop.
            m_buffers.remove(socket);
            socket->deleteLater();
        });
    });
    // Accepted sockets are handled through their signals; take them off the pending queue.
    connect(&m_server, &QTcpServer::pendingConnectionAvailable, this, [this] {
        // The sockets returned here are dropped, and they stay children of the server, which the
        // destructor relies on.
        while (m_server.hasPendingConnections())
            m_server.nextPendingConnection();
    });
}

TestHttpsServer::~TestHttpsServer()
{
    // A stalled client may still be connected; its signals must not reach a half-destroyed server.
    const QList<QSslSocket*> sockets = m_server.findChildren<QSslSocket*>();
    for (QSslSocket* socket : sockets) {
        // Disconnecting first keeps a signal the socket emits while it is deleted from calling
        // back into this object.
        socket->disconnect(this);
        delete socket;
    }
}

bool TestHttpsServer::start()
{
    const QString dir = testenv::home() + QStringLiteral("/https-server");
    QDir().mkpath(dir);
    const QString certPath = dir + QStringLiteral("/cert.pem");
    const QString keyPath = dir + QStringLiteral("/key.pem");
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                   QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                   QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                   QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1"),
                   QStringLiteral("-addext"), QStringLiteral("basicConstraints=critical,CA:TRUE"),
                   QStringLiteral("-keyout"), keyPath, QStringLiteral("-out"), certPath});
    if (!openssl.waitForFinished(60000) || openssl.exitStatus() != QProcess::NormalExit || openssl.exitCode() != 0) {
        m_error = QStringLiteral("openssl failed: ") + QString::fromLocal8Bit(openssl.readAllStandardError());
        return false;
    }
    QFile certFile(certPath);
    QFile keyFile(keyPath);
    if (!certFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly)) {
        m_error = QStringLiteral("cannot read the certificate or key");
        return false;
    }
    m_certificate = QSslCertificate(certFile.readAll(), QSsl::Pem);
    m_key = QSslKey(keyFile.readAll(), QSsl::Ec, QSsl::Pem);
    if (m_certificate.isNull() || m_key.isNull()) {
        m_error = QStringLiteral("openssl wrote an unreadable certificate or key");
        return false;
    }

    QSslConfiguration serverConfig = QSslConfiguration::defaultConfiguration();
    serverConfig.setLocalCertificate(m_certificate);
    serverConfig.setPrivateKey(m_key);
    m_server.setSslConfiguration(serverConfig);

    QSslConfiguration clientConfig = QSslConfiguration::defaultConfiguration();
    clientConfig.addCaCertificate(m_certificate);
    // Replaces the process-wide default, so each socket made afterwards with the default
    // configuration trusts this server; it is not restored here.
    QSslConfiguration::setDefaultConfiguration(clientConfig);

    // Port 0 lets the system choose a free port, which port() reads back.
    if (!m_server.listen(QHostAddress::LocalHost, 0)) {
        m_error = m_server.errorString();
        return false;
    }
    return true;
}

quint16 TestHttpsServer::port() const
{
    return m_server.serverPort();
}

QString TestHttpsServer::hostSetting() const
{
    return QStringLiteral("127.0.0.1:%1").arg(port());
}

void TestHttpsServer::setMode(Mode mode, int status)
{
    m_mode = mode;
    m_status = status;
}

void TestHttpsServer::onReadyRead(QSslSocket* socket)
{
    QByteArray& buffer = m_buffers[socket];
    buffer += socket->readAll();
    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return;
    Request request;
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    // trimmed() also drops the \r left by splitting on \n; "GET /x HTTP/1.1" gives method GET and
    // path /x.
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    request.method = requestLine.value(0);
    request.path = requestLine.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        // A line with no colon, or one that starts with a colon, is skipped; names are lowercased
        // so the lookup below ignores case.
        if (colon > 0)
            request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
    }
    // Without Content-Length the length is 0. With headers ending at index 100 and a length of 10,
    // the request is complete once 114 bytes are buffered, and its body is bytes 104 to 113.
    const qsizetype length = request.headers.value("content-length").toLongLong();
    if (buffer.size() < headerEnd + 4 + length)
        return;
    request.body = buffer.mid(headerEnd + 4, length);
    buffer.remove(0, headerEnd + 4 + length);
    m_requests.append(request);
    emit requestReceived();

    // Stall records the request but never answers, which leaves the client waiting.
    if (m_mode == Mode::Stall)
        return;
    if (m_mode == Mode::HangUp || m_mode == Mode::NotHttp) {
        // NotHttp sends the raw body with no status line or headers before hanging up; HangUp
        // sends nothing.
        if (m_mode == Mode::NotHttp)
            socket->write(m_body);
        socket->disconnectFromHost();
        return;
    }
    // A redirect leads to another path of this server.
    const QByteArray location = m_status / 100 == 3 ? "Location: /moved\r\n" : "";
    // For status 302, 302 / 100 is 3 and the Location line is added; for 404 it is not.
    const QByteArray reply = "HTTP/1.1 " + QByteArray::number(m_status)
        + " Status\r\nContent-Type: text/plain\r\nContent-Length: " + QByteArray::number(m_body.size())
        + "\r\n" + location + "Connection: close\r\n\r\n";
    if (!m_split) {
        socket->write(reply + m_body);
        socket->disconnectFromHost();
        return;
    }
    // With an 11-byte body, the first write carries the headers and 5 bytes, and the other 6
    // follow 200 ms later.
    const qsizetype half = m_body.size() / 2;
    socket->write(reply + m_body.left(half));
    socket->flush();
    // The socket may be deleted after a disconnect by then; the guard is then null and the timer
    // does nothing.
    const QPointer<QSslSocket> guarded(socket);
    const QByteArray rest = m_body.mid(half);
    QTimer::singleShot(200, this, [guarded, rest] {
        if (!guarded)
            return;
        guarded->write(rest);
        guarded->disconnectFromHost();
    });
}

void TestHttpsServer::setBody(const QByteArray& body, bool split)
{
    m_body = body;
    m_split = split;
}
