/*
 * Builds the HTML bookmark file's text in pieces: fixed head and tail strings, one line per link
 * with its URL and title passed through htmlText, and an opening and closing pair that wraps each
 * folder's children. Two helpers put sibling records in order and total the links below them.
 */
#include "BookmarkExport.h"

#include "ExportText.h"

#include <algorithm>

QString bookmarkFileHead()
{
    return QStringLiteral("<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=UTF-8\">\r\n"
                          "<TITLE>Bookmarks</TITLE>\r\n"
                          "<DL>\r\n");
}

QString bookmarkFileTail()
{
    return QStringLiteral("</DL>\r\n");
}

QString bookmarkLinkLine(const _BookmarkRecord& bookmark)
{
    return QStringLiteral("<DT><A HREF=\"%1\">%2</A></DT>\r\n").arg(htmlText(bookmark.url), htmlText(bookmark.title));
}

QString bookmarkFolderHead(const _BookmarkRecord& folder)
{
    return QStringLiteral("<DT><H3>%1</H3>\r\n<DL>\r\n").arg(htmlText(folder.title));
}

QString bookmarkFolderTail()
{
    return QStringLiteral("</DL>\r\n</DT>\r\n");
}

QList<_BookmarkRecord*> sortedBookmarks(QList<_BookmarkRecord*> records)
{
    // stable_sort keeps records that bookmarkLessThan ranks equal in the order they came in.
    std::stable_sort(records.begin(), records.end(), bookmarkLessThan);
    return records;
}

int countLinks(const QList<_BookmarkRecord*>& records)
{
    int n = 0;
    for (const _BookmarkRecord* r : records)
        n += r->bookmarksWithin();
    return n;
}
