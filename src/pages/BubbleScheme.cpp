/*
 * Serves the bubble view's pages through a private URL scheme. registerScheme declares the scheme
 * once per process. setPage keeps one page text in memory under a fresh path. requestStarted
 * answers that path from memory and other paths from the art folder's "bubble" and "emoji"
 * subfolders, and fails everything else with UrlNotFound.
 */
#include "BubbleScheme.h"

#include <DataFolders.h>

#include <QBuffer>
#include <QFile>
#include <QMimeDatabase>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

QByteArray bubblescheme::name()
{
    return QByteArrayLiteral("hcbubble");
}

void bubblescheme::registerScheme()
{
    // A function-local static flag, so only the first call registers the scheme.
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    QWebEngineUrlScheme scheme(name());
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    scheme.setFlags(QWebEngineUrlScheme::LocalScheme | QWebEngineUrlScheme::LocalAccessAllowed);
    QWebEngineUrlScheme::registerScheme(scheme);
}

BubbleSchemeHandler::BubbleSchemeHandler(const QDir& artDir, QObject* parent)
    : QWebEngineUrlSchemeHandler(parent), m_artDir(artDir)
{
}

QUrl BubbleSchemeHandler::setPage(const QString& html)
{
    // Each call moves to a new path, "/page-1.html" then "/page-2.html". A later request for the
    // old path takes the file branch, where its top part "page-1.html" is neither folder, and
    // fails.
    m_pagePath = QStringLiteral("/page-%1.html").arg(++m_serial);
    m_page = html.toUtf8();
    QUrl url;
    url.setScheme(QString::fromLatin1(bubblescheme::name()));
    url.setPath(m_pagePath);
    return url;
}

void BubbleSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job)
{
    const QString path = job->requestUrl().path();
    if (path == m_pagePath) {
        // The buffer is a child of the job, so it is freed along with the job.
        auto* buffer = new QBuffer(job);
        buffer->setData(m_page);
        job->reply(QByteArrayLiteral("text/html"), buffer);
        return;
    }
    // Only the two art folders, and nothing that climbs out of them.
    const QString relative = path.mid(1);
    // The first path part picks the folder: "bubble/left.png" gives "bubble".
    const QString top = relative.section(QLatin1Char('/'), 0, 0);
    const QString file = (top == QLatin1String("bubble") || top == QLatin1String("emoji"))
                             ? confinedPath(m_artDir.absolutePath(), relative)
                             : QString();
    // The unique_ptr frees the file when the path is rejected or does not open. Only an opened
    // file is given to the job.
    auto data = std::make_unique<QFile>(file);
    if (file.isEmpty() || !data->open(QIODevice::ReadOnly)) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    // The type comes from the file's extension alone, not its content.
    const QByteArray mime = QMimeDatabase().mimeTypeForFile(file, QMimeDatabase::MatchExtension).name().toLatin1();
    data->setParent(job);
    job->reply(mime, data.release());
}
