#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>

class QSslSocket;
class QTimer;

// The automatic update check: at most about once a day (by the time file
// "last-check-version-time" in the data folder) one HTTPS GET of
// "/sms_check_update.php?pid=<product id>&ver=17&q=1" to the configured web host. Nothing is sent,
// and no network object exists, while no web host is set. The request goes out once over one TLS
// connection of its own, whatever comes back: Qt's HTTP client sends a GET again (up to three
// times) when the answer is cut short or is no HTTP at all, so the check speaks HTTP/1.0 itself.
// The reply is read whole when the host has sent it, at most 4 KiB of body; any reply carrying an
// HTTP status writes the time file. A body that is an http(s) address on the web host's own host
// is offered through updateOffered(); everything else (errors, other bodies, other hosts,
// redirects) is ignored silently. TLS errors are never ignored. Owned by the main window; GUI
// thread.
class UpdateCheck : public QObject
{
    Q_OBJECT
public:
    explicit UpdateCheck(QObject* parent = nullptr);
    ~UpdateCheck() override;

    // Sends the request when a web host is set and the last check is more than a day old.
    // True when a request went out.
    bool start();

    // The current Unix time; tests replace it (an empty function restores the system clock).
    using Clock = std::function<qint64()>;
    static Clock setClock(Clock clock);

    // "/sms_check_update.php?pid=<product id>&ver=17" plus "&q=1" for the automatic check.
    static QString pathAndQuery(bool automatic);
    // True when the time file's content (missing: empty) calls for a check at NOW.
    static bool isDue(const QByteArray& timeFile, qint64 now);
    // The address a reply body offers for HOST (the setting, "name[:port]"), or empty.
    static QString offeredAddress(const QByteArray& body, const QString& host);

    // The connection of the request; null when none was sent.
    QSslSocket* connection() const { return m_socket; }

signals:
    void updateOffered(const QString& address);
    // The request's end, whatever its outcome; once per request sent.
    void finished();

private:
    void onReadyRead();
    void onEnded();

    QSslSocket* m_socket = nullptr;
    QTimer* m_timeout = nullptr;
    QByteArray m_reply;
    QString m_host;
    bool m_ended = false;
};
