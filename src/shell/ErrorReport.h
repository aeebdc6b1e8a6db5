#pragma once

#include <QString>

// How long a request to the web host may go without progress before it is dropped.
inline constexpr int kWebTransferTimeoutMs = 30000;

// The automatic error report: one POST of the fields prod, ver and err to
// "https://<web host>/err_report.php". Sends nothing, and creates no network object, when no web
// host is configured. Returns at once; the reply, its status and any failure are ignored and
// nothing is retried. TLS errors are never ignored. GUI thread (the request runs in its loop).
void sendErrorReport(const QString& text);

// One report value: Base64 of the UTF-8 bytes with "/" written "!" and "=" written "-". A "+"
// is written "%2B", since the body is form-urlencoded and a bare "+" would decode as a space.
QString encodeReportField(const QString& text);

// The same encoding over raw bytes.
QString encodeReportBytes(const QByteArray& bytes);

// The request body for the text: "prod=...&ver=...&err=...".
QByteArray errorReportBody(const QString& text);
