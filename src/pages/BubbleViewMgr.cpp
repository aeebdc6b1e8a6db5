/*
 * Drives the bubble web view. showBubble takes a message list, and renderPage builds one page's
 * XHTML, stores it in the scheme handler and loads the returned address. onLoadFinish then scrolls
 * to m_pendingAnchor and emits scrolled. The paging slots and scrollToPos set m_currentPage and
 * the pending anchor before rendering. m_loading is set by every load and cleared by loadFinished,
 * and it decides whether a scroll within the shown page runs now or waits. Clicks reach
 * onLinkClicked through BubbleWebPage: scheme links change page, and local files are opened or
 * saved.
 */
#include "BubbleViewMgr.h"

#include "BubblePage.h"
#include "BubbleScheme.h"

#include <DataFolders.h>
#include <FileDialogs.h>
#include <MessageArt.h>
#include <MessageBoxes.h>
#include <MessageHtml.h>
#include <MsgHelpers.h>
#include <RegularFile.h>
#include <VCardImage.h>
#include <WholeFile.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <QtConcurrent/QtConcurrentMap>

namespace {

// True when the text after the last dot is one of the listed lowercase suffixes and that dot comes
// after the last slash. "a.jpg" passes, "a.JPG" does not, and "x.jpg/file" does not because its
// dot is before the slash.
bool opensWithItsProgram(const QString& path)
{
    static const QStringList suffixes{QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"),
                                      QStringLiteral("bmp"), QStringLiteral("gif"),  QStringLiteral("mp3"),
                                      QStringLiteral("mp4"), QStringLiteral("mov")};
    // The suffix as written: "photo.PNG" is offered for saving, as the original did.
    const int dot = path.lastIndexOf(QLatin1Char('.'));
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    return dot > slash && suffixes.contains(path.mid(dot + 1));
}

// The thumbnails and card pictures a page will show, made before its text is built: each is
// drawn on a QImage, so they can be drawn side by side.
void prepareArt(const MsgMessageList& messages, int first, int last)
{
    // Only image and vCard attachments with a local path are collected. The seen set keeps each
    // path once, even when several messages on the page share it.
    QList<const _MsgAttachment*> work;
    QSet<QString> seen;
    for (int i = first; i < last; ++i) {
        for (const _MsgAttachment* a : messages.at(i)->msgAttachments) {
            const bool image = a->mime_type.startsWith(QLatin1String("image/"), Qt::CaseInsensitive);
            if ((image || isVCardMime(a->mime_type)) && !a->localPath.isEmpty() && !seen.contains(a->localPath)) {
                seen.insert(a->localPath);
                work.append(a);
            }
        }
    }
    // With zero or one item there is nothing to spread over threads.
    if (work.size() < 2)
        return; // made on demand while the page text is built
    // blockingMap returns only after every collected item has been handled.
    QtConcurrent::blockingMap(work, [](const _MsgAttachment* a) {
        if (isVCardMime(a->mime_type))
            renderVCardImage(a->localPath);
        else
            attachmentThumbnail(a);
    });
}

} // namespace

BubbleWebPage::BubbleWebPage(QWebEngineProfile* profile, QObject* parent) : QWebEnginePage(profile, parent)
{
    // Page scripts are off, so scrollToAnchor runs its script in the application world instead.
    settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, true);
    settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
}

bool BubbleWebPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame)
{
    // A clicked link is only reported, and the page stays where it is. Other navigations, such as
    // the loads started by renderPage and setHtml, go on normally.
    if (type == NavigationTypeLinkClicked) {
        emit linkClicked(url);
        return false;
    }
    return QWebEnginePage::acceptNavigationRequest(url, type, isMainFrame);
}

BubbleViewMgr::BubbleViewMgr(QObject* parent) : QObject(parent)
{
    bubblescheme::registerScheme();
    m_profile = new QWebEngineProfile(this); // off the record: nothing written to disk
    m_handler = new BubbleSchemeHandler(messageArtDir(), this);
    m_profile->installUrlSchemeHandler(bubblescheme::name(), m_handler);
    // The page has no QObject parent, so the destructor deletes it explicitly.
    m_page = new BubbleWebPage(m_profile, nullptr);
    connect(m_page, &BubbleWebPage::linkClicked, this, &BubbleViewMgr::onLinkClicked);
    connect(m_page, &QWebEnginePage::loadFinished, this, &BubbleViewMgr::onLoadFinish);
}

BubbleViewMgr::~BubbleViewMgr()
{
    // The page goes before its profile.
    if (m_view && m_view->page() == m_page)
        m_view->setPage(nullptr);
    delete m_page;
    // This runs after the page is deleted. The profile itself, a child of this object, is deleted
    // afterwards by QObject.
    m_profile->removeAllUrlSchemeHandlers();
}

void BubbleViewMgr::attachView(QWebEngineView* view)
{
    m_view = view;
    view->setPage(m_page);
}

void BubbleViewMgr::showBubble(const MsgMessageList& messages)
{
    m_messages = messages;
    // For an empty list the state is cleared and a blank page is loaded. m_currentPage is 0, so
    // the coming onLoadFinish does not scroll.
    if (m_messages.isEmpty()) {
        m_currentPage = 0;
        m_pageCount = 0;
        m_pageText.clear();
        m_loading = true;
        m_page->setHtml(QString(), QUrl());
        return;
    }
    // At 50 a page, 120 messages need 3 pages.
    m_pageCount = bubblepage::pageCount(int(m_messages.size()));
    firstPage();
}

void BubbleViewMgr::onLoadFinish(bool)
{
    m_loading = false;
    // Nothing is scrolled when no page is shown.
    if (m_currentPage > 0)
        scrollToAnchor(m_pendingAnchor);
}

void BubbleViewMgr::onLinkClicked(const QUrl& url)
{
    // Only the "/pre_page" and "/next_page" paths act. Any other scheme link is ignored.
    if (url.scheme() == QString::fromLatin1(bubblescheme::name())) {
        if (url.path() == QLatin1String("/pre_page"))
            previousPage();
        else if (url.path() == QLatin1String("/next_page"))
            nextPage();
        return;
    }
    // Links that are neither scheme links nor local files are ignored.
    if (!url.isLocalFile())
        return;
    const QString path = url.toLocalFile();
    if (!QFileInfo(path).isFile()) {
        showWarningMessage(plainTextToHtml(QStringLiteral("can not find %1.").arg(path)));
        return;
    }
    if (opensWithItsProgram(path))
        openInExplorer(path);
    else
        saveAttachment(path);
}

void BubbleViewMgr::saveAttachment(const QString& path)
{
    const QString target =
        filedialogs::getSaveFileName(nullptr, QCoreApplication::translate("SMSMainForm", "IDS_SAVE_ATTACHMENT"),
                                     QDir::home().filePath(QFileInfo(path).fileName()));
    if (target.isEmpty())
        return;
    // Saving a file over itself needs no copy; any other target is replaced only by a complete
    // copy, so a failure keeps what was there. One file the user is told is saved: it is synced.
    bool ok = QFileInfo(target).canonicalFilePath() == QFileInfo(path).canonicalFilePath();
    if (!ok) {
        RegularFile source;
        WholeFileWriter out(target, CopySync::PerFile);
        if (source.open(path) && out.open()) {
            // The file is copied in 1 MiB chunks. The loop stops on end of file (0), on a read
            // error (negative) or on a failed write. ok needs n == 0, so only a copy that reached
            // the end is committed.
            QByteArray chunk(1 << 20, Qt::Uninitialized);
            qint64 n = 0;
            do
                n = source.read(chunk.data(), chunk.size());
            while (n > 0 && out.write(chunk.constData(), n));
            ok = n == 0 && out.commit();
        }
    }
    if (ok)
        showInfoMessage(QCoreApplication::translate("SMSMainForm", "IDS_SAVE_ATTACHMENT_SUC"));
    else
        showErrorMessage(QCoreApplication::translate("SMSMainForm", "IDS_SAVE_ATTACHMENT_FILE_ERROR"));
}

void BubbleViewMgr::firstPage()
{
    if (m_pageCount < 1)
        return;
    m_currentPage = 1;
    m_pendingAnchor = QStringLiteral("start");
    renderPage(m_currentPage);
}

void BubbleViewMgr::previousPage()
{
    // Page 1 has no page before it. Going back lands on the "end" anchor, so reading goes on from
    // the bottom.
    if (m_currentPage < 2)
        return;
    m_pendingAnchor = QStringLiteral("end");
    renderPage(--m_currentPage);
}

void BubbleViewMgr::nextPage()
{
    if (m_currentPage >= m_pageCount)
        return;
    m_pendingAnchor = QStringLiteral("start");
    renderPage(++m_currentPage);
}

void BubbleViewMgr::lastPage()
{
    if (m_pageCount < 1)
        return;
    m_currentPage = m_pageCount;
    m_pendingAnchor = QStringLiteral("end");
    renderPage(m_currentPage);
}

void BubbleViewMgr::scrollToPos(int index)
{
    if (index < 0 || index >= m_messages.size())
        return;
    // The anchor is set before the page check, so both branches use it.
    m_pendingAnchor = QStringLiteral("sms_%1").arg(m_messages.at(index)->rowid);
    // Page p holds indexes (p-1)*50 to p*50-1, so index 120 is on page 3.
    const int page = bubblepage::pageOfIndex(index);
    if (page == m_currentPage) {
        // A scroll asked for while the page loads waits for loadFinished.
        if (!m_loading)
            scrollToAnchor(m_pendingAnchor);
        return;
    }
    m_currentPage = page;
    renderPage(page);
}

void BubbleViewMgr::renderPage(int page)
{
    if (page < 1 || page > m_pageCount)
        return;
    // Page 3 of 120 messages gives first = 100 and last = min(150, 120) = 120.
    const int first = (page - 1) * bubblepage::kMessagesPerPage;
    prepareArt(m_messages, first, qMin(first + bubblepage::kMessagesPerPage, int(m_messages.size())));
    m_pageText = bubblepage::pageHtml(m_messages, page);
    m_loading = true;
    // m_loading stays true until onLoadFinish. Meanwhile scrollToPos only records its anchor.
    m_page->load(m_handler->setPage(m_pageText));
}

void BubbleViewMgr::scrollToAnchor(const QString& anchor)
{
    // Anchor names are made here ("start", "end", "sms_<digits>"); the script runs in the
    // program's own world, page scripts being off.
    const QString script =
        QStringLiteral("(function(){var a=document.getElementsByName('%1')[0];if(a)a.scrollIntoView(true);})()")
            .arg(anchor);
    // scrolled is emitted when the script's callback runs, whether or not the anchor was found.
    m_page->runJavaScript(script, QWebEngineScript::ApplicationWorld,
                          [this, anchor](const QVariant&) { emit scrolled(anchor); });
}
