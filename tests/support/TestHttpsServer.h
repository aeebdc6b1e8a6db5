#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslServer>

class QSslSocket;

// An HTTPS server on 127.0.0.1 at a free port that records the requests it gets. Its certificate
// (for IP 127.0.0.1) is made by the openssl command when the server starts and is added to the
// default QSslConfiguration, so the program's ordinary requests trust it. How it answers is set
// by `mode`: a status code, a stall (never answers), refusing (closes at once), hanging up (closes
// once the request is in) or an answer that is not HTTP at all (the body's bytes alone).
class TestHttpsServer : public QObject
{
    Q_OBJECT
public:
    enum class Mode { Answer, Stall, Refuse, HangUp, NotHttp };
    struct Request
    {
        QByteArray method;
        QByteArray path;
        QHash<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;
    };

    explicit TestHttpsServer(QObject* parent = nullptr);
    ~TestHttpsServer() override;

    // Makes the certificate and listens; false (with the reason in errorString()) on failure.
    bool start();
    quint16 port() const;
    QString hostSetting() const; // "127.0.0.1:<port>"
    QString errorString() const { return m_error; }

    void setMode(Mode mode, int status = 200);
    // The reply body (default "ok"); split, it goes out in two writes, the second after a pause.
    void setBody(const QByteArray& body, bool split = false);

    const QList<Request>& requests() const { return m_requests; }
    int connections() const { return m_connections; }

signals:
    void requestReceived();

private:
    void onReadyRead(QSslSocket* socket);

    QSslServer m_server;
    QSslCertificate m_certificate;
    QSslKey m_key;
    Mode m_mode = Mode::Answer;
    int m_status = 200;
    QByteArray m_body = "ok";
    bool m_split = false;
    QList<Request> m_requests;
    QHash<QSslSocket*, QByteArray> m_buffers;
    int m_connections = 0;
    QString m_error;
};
