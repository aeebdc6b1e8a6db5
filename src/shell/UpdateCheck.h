#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>

class QNetworkAccessManager;
class QNetworkReply;

// The automatic update check: at most about once a day (by the time file
// "last-check-version-time" in the data folder) one HTTPS GET of
// "/sms_check_update.php?pid=<product id>&ver=17&q=1" to the configured web host. Nothing is sent,
// and no network object exists, while no web host is set. The reply is read whole when it has
// finished, at most 4 KiB; any reply carrying an HTTP status writes the time file. A body that is
// an http(s) address on the web host's own host is offered through updateOffered(); everything
// else (errors, other bodies, other hosts) is ignored silently. TLS errors are never ignored and
// redirects stay on the same origin. Owned by the main window; GUI thread.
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

    QNetworkAccessManager* network() const { return m_network; }

signals:
    void updateOffered(const QString& address);

private:
    void onFinished(QNetworkReply* reply);

    QNetworkAccessManager* m_network = nullptr;
    QString m_host;
};
