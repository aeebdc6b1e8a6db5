/*
 * Builds and posts the automatic error report. errorReportBody turns the text into the three form
 * fields: it rewrites line-break tags as CRLF, escapes the remaining angle brackets, then
 * Base64-encodes the product title, the version and the text through encodeReportField and
 * encodeReportBytes. sendErrorReport posts that body to the configured web host and frees its
 * network objects once the reply finishes.
 */
#include "ErrorReport.h"

#include "AppInfo.h"
#include "MessageBoxes.h"
#include "ShellSettings.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QUrl>

QString encodeReportField(const QString& text)
{
    return encodeReportBytes(text.toUtf8());
}

QString encodeReportBytes(const QByteArray& bytes)
{
    // Base64 output uses only ASCII letters, digits, "+", "/" and "=", so reading it as Latin-1 is
    // exact. For example, the bytes "ab" give "YWI=", which becomes "YWI-".
    QString field = QString::fromLatin1(bytes.toBase64());
    field.replace(QLatin1Char('/'), QLatin1Char('!'));
    field.replace(QLatin1Char('='), QLatin1Char('-'));
    field.replace(QLatin1Char('+'), QStringLiteral("%2B"));
    return field;
}

QByteArray errorReportBody(const QString& text)
{
    // Static, so the pattern is compiled once; it matches "<br>", "<br/>" and spaced forms such as
    // "< BR />".
    static const QRegularExpression lineBreak(QStringLiteral("< *br */?>"),
                                              QRegularExpression::CaseInsensitiveOption);
    QString err = text;
    // Line breaks must be rewritten before the brackets are escaped, or "<br>" would already be
    // "&lt;br&gt;" and no longer match.
    err.replace(lineBreak, QStringLiteral("\r\n"));
    err.replace(QLatin1Char('<'), QStringLiteral("&lt;"));
    err.replace(QLatin1Char('>'), QStringLiteral("&gt;"));
    // For example, version "1.2" and build 34 give "1.2(34)".
    const QString version = QStringLiteral("%1(%2)").arg(QLatin1String(appinfo::kVersion)).arg(appinfo::kBuildNumber);
    const QString body = QStringLiteral("prod=") + encodeReportField(productTitle()) + QStringLiteral("&ver=")
        + encodeReportField(version) + QStringLiteral("&err=") + encodeReportField(err);
    return body.toUtf8();
}

void sendErrorReport(const QString& text)
{
    const QString host = shell::webHost();
    if (host.isEmpty())
        return;

    QNetworkRequest request(QUrl(QStringLiteral("https://%1/err_report.php").arg(host)));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    // A stalled server must not keep the request's objects alive for the rest of the run.
    request.setTransferTimeout(kWebTransferTimeoutMs);

    // One client per report, released with its reply; parented to the application so that a
    // request still running at exit goes with it.
    auto* manager = new QNetworkAccessManager(QCoreApplication::instance());
    QNetworkReply* reply = manager->post(request, errorReportBody(text));
    // With the manager as context, the connection ends if the manager goes first; deleteLater
    // keeps both objects alive until the finished emission has returned.
    QObject::connect(reply, &QNetworkReply::finished, manager, [reply, manager] {
        reply->deleteLater();
        manager->deleteLater();
    });
}
