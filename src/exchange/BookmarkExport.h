#pragma once

// The lines of the HTML bookmark file: a head, then each record (a folder's children in sibling
// order inside its own list), then a tail. Titles and URLs are escaped; every line ends in CR LF.
// Pure functions; callable from any thread.

#include <BookmarkRecord.h>

#include <QList>
#include <QString>

// The META, TITLE and "<DL>" lines.
QString bookmarkFileHead();
// "</DL>".
QString bookmarkFileTail();
// "<DT><A HREF="url">title</A></DT>".
QString bookmarkLinkLine(const _BookmarkRecord& bookmark);
// "<DT><H3>title</H3>" and "<DL>": the children follow, then bookmarkFolderTail().
QString bookmarkFolderHead(const _BookmarkRecord& folder);
// "</DL>" and "</DT>".
QString bookmarkFolderTail();
// A copy of RECORDS in sibling order (bookmarkLessThan).
QList<_BookmarkRecord*> sortedBookmarks(QList<_BookmarkRecord*> records);
// The links among RECORDS and below them.
int countLinks(const QList<_BookmarkRecord*>& records);
