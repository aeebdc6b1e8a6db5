#pragma once

#include <MsgMessage.h>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWebEnginePage>

class BubbleSchemeHandler;
class QWebEngineProfile;
class QWebEngineView;

// The page of the bubble view: hands every link click to linkClicked and refuses the navigation,
// so the view never leaves the program's own pages. Page JavaScript is off.
class BubbleWebPage : public QWebEnginePage
{
    Q_OBJECT
public:
    BubbleWebPage(QWebEngineProfile* profile, QObject* parent);

signals:
    void linkClicked(const QUrl& url);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
};

// Shows a list of messages as chat bubbles in a web view, 50 a page, with paging links, and
// reacts to clicks on attachments: pictures and media open with their program, other files are
// offered for saving. The records belong to the messages page's store and must outlive the list
// given to showBubble. Owns the view's page and a private profile that serves the pages through
// the bubble scheme (registered before the first view). GUI thread.
class BubbleViewMgr : public QObject
{
    Q_OBJECT
public:
    explicit BubbleViewMgr(QObject* parent = nullptr);
    ~BubbleViewMgr() override;

    void attachView(QWebEngineView* view);

    int currentPage() const { return m_currentPage; }
    int pageCount() const { return m_pageCount; }
    QString pendingAnchor() const { return m_pendingAnchor; }
    // The text of the page shown last (empty when the view is clear).
    QString pageText() const { return m_pageText; }
    bool isLoading() const { return m_loading; }
    BubbleWebPage* page() const { return m_page; }

public slots:
    void showBubble(const MsgMessageList& messages);
    void onLoadFinish(bool ok);
    void onLinkClicked(const QUrl& url);
    void firstPage();
    void previousPage();
    void nextPage();
    void lastPage();
    void scrollToPos(int index);

signals:
    // After each page change or scroll has been carried out in the view (tests wait on it).
    void scrolled(const QString& anchor);

private:
    void renderPage(int page);
    void scrollToAnchor(const QString& anchor);
    void saveAttachment(const QString& path);

    QPointer<QWebEngineView> m_view;
    QWebEngineProfile* m_profile = nullptr;
    BubbleSchemeHandler* m_handler = nullptr;
    BubbleWebPage* m_page = nullptr;
    MsgMessageList m_messages;
    int m_currentPage = 0;
    int m_pageCount = 0;
    QString m_pendingAnchor;
    QString m_pageText;
    bool m_loading = false;
};
