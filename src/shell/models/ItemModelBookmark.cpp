/*
 * Builds the bookmarks tree: setBookmarks sorts the top level, turns each record into a node and,
 * for folders, recurses through addChildren before one reset installs the roots. data reads title,
 * URL and folder flag straight from the record each node points at.
 */
#include "ItemModelBookmark.h"
#include "ModelCells.h"

#include <algorithm>

namespace {

// Takes the list by value so only the copy is sorted; stable_sort keeps records that compare equal
// in their incoming order.
QList<_BookmarkRecord*> sortedCopy(QList<_BookmarkRecord*> records)
{
    std::stable_sort(records.begin(), records.end(), bookmarkLessThan);
    return records;
}

void addChildren(ItemModelBookmark::_BookmarkItemNode* node)
{
    for (_BookmarkRecord* child : sortedCopy(node->record->children)) {
        auto* childNode = new ItemModelBookmark::_BookmarkItemNode(child, node);
        node->children.append(childNode);
        // Only folders are descended into, so a non-folder's child list, if any, gets no rows.
        if (child->isFolder)
            addChildren(childNode);
    }
}

} // namespace

// Type 1 and empty text: every cell's text comes from the record, not from the node.
ItemModelBookmark::_BookmarkItemNode::_BookmarkItemNode(_BookmarkRecord* bookmark, _ItemNode* parentNode)
    : _ItemNode(1, QString(), parentNode), record(bookmark)
{
}

ItemModelBookmark::ItemModelBookmark(QObject* parent) : AbsTreeItemModel(parent) {}

void ItemModelBookmark::setBookmarks(const QList<_BookmarkRecord*>& bookmarks)
{
    QList<_ItemNode*> roots;
    for (_BookmarkRecord* record : sortedCopy(bookmarks)) {
        if (!record)
            continue;
        auto* node = new _BookmarkItemNode(record, nullptr);
        if (record->isFolder)
            addChildren(node);
        roots.append(node);
    }
    resetRoots(roots);
}

int ItemModelBookmark::columnCount(const QModelIndex&) const
{
    return 2;
}

QVariant ItemModelBookmark::data(const QModelIndex& index, int role) const
{
    const auto* node = static_cast<const _BookmarkItemNode*>(nodeOf(index));
    if (!node || !node->record)
        return {};
    const _BookmarkRecord* record = node->record;
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        // Column 0 is the title and column 1 the URL, for display and tool tip alike.
        return index.column() == 0 ? record->title : record->url;
    case Qt::DecorationRole:
        if (index.column() == 0)
            return modelcells::icon18(record->isFolder ? QStringLiteral(":res/folder.png")
                                                       : QStringLiteral(":res/file.png"));
        return {};
    case Qt::SizeHintRole:
        return modelcells::rowHeight(25);
    default:
        return {};
    }
}

QVariant ItemModelBookmark::headerData(int section, Qt::Orientation orientation, int role) const
{
    static const QStringList headers{QStringLiteral("Title"), QStringLiteral("Url")};
    return modelcells::horizontalHeader(headers, section, orientation, role);
}
