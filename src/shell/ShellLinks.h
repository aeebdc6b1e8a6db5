#pragma once

#include <QString>

// Addresses on the maker's web host. Each is "https://<host><path>" when a web host is set
// (ShellSettings), else empty: then the command is disabled and the link shown as plain text.
namespace shelllinks {
QString webAddress(const QString& path);
inline QString helpPath() { return QStringLiteral("/handset-courier/help.html"); }
inline QString supportPath() { return QStringLiteral("/support.html"); }
inline QString homePath() { return QStringLiteral("/handset-courier.html"); }
// A link label's text: an anchor to the address, or the caption escaped when there is none.
QString linkHtml(const QString& address, const QString& caption);
} // namespace shelllinks
