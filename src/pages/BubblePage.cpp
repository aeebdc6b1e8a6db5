/*
 * Renders one page of a message list as XHTML for the bubble view. pageCount and pageOfIndex
 * define the paging. pageHtml renders the page's messages through messageBlockHtml, with links to
 * local files and a fallback photo, plus per-message anchors and previous/next links.
 */
#include "BubblePage.h"

#include <MessageHtml.h>

#include <QFileInfo>
#include <QUrl>

int bubblepage::pageCount(int count)
{
    // Rounds up. E.g. if kMessagesPerPage were 50, 101 messages would need 3 pages; zero or fewer
    // need none.
    return count <= 0 ? 0 : (count + kMessagesPerPage - 1) / kMessagesPerPage;
}

int bubblepage::pageOfIndex(int index)
{
    // 1-based page of a 0-based index. With 50 per page, index 49 gives 98/50 = 1 and index 50
    // gives 100/50 = 2.
    return (index + 1 + kMessagesPerPage - 1) / kMessagesPerPage;
}

QString bubblepage::pageHtml(const MsgMessageList& messages, int page, const FileExists& exists)
{
    const int pages = pageCount(int(messages.size()));
    // An out-of-range page, including any page of an empty list, gives an empty string.
    if (page < 1 || page > pages)
        return QString();
    // By default a path counts only if it is a regular file on disk; a caller may pass its own
    // check.
    const FileExists isFile = exists ? exists : [](const QString& path) { return QFileInfo(path).isFile(); };
    MessageLinkHooks hooks;
    hooks.link = [](const QString& localPath) { return QUrl::fromLocalFile(localPath).toString(QUrl::FullyEncoded); };
    // An empty or non-file picture path falls back to the placeholder image relative to the page.
    hooks.picture = [&isFile](const QString& picturePath) {
        return !picturePath.isEmpty() && isFile(picturePath)
                   ? QUrl::fromLocalFile(picturePath).toString(QUrl::FullyEncoded)
                   : QStringLiteral("bubble/empty_photo.jpg");
    };

    QString html =
        QStringLiteral("<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
                       "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">"
                       "<html xmlns=\"http://www.w3.org/1999/xhtml\">"
                       "<head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\" />"
                       "<title>Bubble</title><link href=\"bubble/style.css\" type=\"text/css\" rel=\"stylesheet\"/>"
                       "</head><body><a name=\"start\"></a>");
    if (page != 1)
        html += QStringLiteral("<p><a href=\"/pre_page\">&lt;&lt;Previous Page</a></p>");
    // Carried through the messages of this page only; it restarts at 0 on each page.
    int lastDateShown = 0;
    const int first = (page - 1) * kMessagesPerPage;
    const int last = qMin(first + kMessagesPerPage, int(messages.size()));
    for (int i = first; i < last; ++i) {
        const _MsgMessage* m = messages.at(i);
        // One anchor per message, named by its rowid.
        html += QStringLiteral("<a name=\"sms_%1\"></a>").arg(m->rowid);
        html += messageBlockHtml(*m, hooks, lastDateShown, TextExtent::Shown);
    }
    if (page != pages)
        html += QStringLiteral("<p><a href=\"/next_page\">&gt;&gt;Next Page</a></p>");
    html += QStringLiteral("<a name=\"end\"></a></body></html>");
    return html;
}
