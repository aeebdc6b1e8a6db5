/*
 * Builds addresses on the configured web host and turns them into label HTML; with no host these
 * fall back to an empty address and plain escaped text.
 */
#include "ShellLinks.h"

#include "ShellSettings.h"

#include <QUrl>

QString shelllinks::webAddress(const QString& path)
{
    const QString host = shell::webHost();
    if (host.isEmpty())
        return {};
    return QStringLiteral("https://") + host + path;
}

QString shelllinks::linkHtml(const QString& address, const QString& caption)
{
    if (address.isEmpty())
        return caption.toHtmlEscaped();
    // The address goes through QUrl's encoding and then HTML escaping, so a quote or ampersand in
    // it cannot end the href early.
    return QStringLiteral("<a href=\"%1\" style=\"color:#FF8B00; text-decoration:none;\">%2</a>")
        .arg(QString::fromLatin1(QUrl(address).toEncoded()).toHtmlEscaped(), caption.toHtmlEscaped());
}
