#pragma once

#include <QByteArray>
#include <QDir>
#include <QHash>
#include <QMutex>
#include <QWebEngineUrlSchemeHandler>

// The private scheme the bubble view loads its pages through: a page text of any size is served
// from memory (setHtml stops at 2 MB), and the page's relative addresses are served only from
// the "bubble" and "emoji" folders of the art folder. Attachment pictures stay file URLs, which
// the scheme's local access allows. GUI thread.
namespace bubblescheme {

// "hcbubble".
QByteArray name();
// Registers the scheme with the web engine; must run before the first web view or profile is
// made. Repeated calls do nothing.
void registerScheme();

} // namespace bubblescheme

// Serves "hcbubble:/page-<n>.html" from the texts put in with setPage, and
// "hcbubble:/bubble/..." and "hcbubble:/emoji/..." from the art folder; everything else fails
// with UrlNotFound. One handler per profile.
class BubbleSchemeHandler : public QWebEngineUrlSchemeHandler
{
    Q_OBJECT
public:
    explicit BubbleSchemeHandler(const QDir& artDir, QObject* parent = nullptr);

    // Keeps the text under a new address and returns it; the previous page is dropped.
    QUrl setPage(const QString& html);

    void requestStarted(QWebEngineUrlRequestJob* job) override;

private:
    QDir m_artDir;
    int m_serial = 0;
    QString m_pagePath;
    QByteArray m_page;
};
