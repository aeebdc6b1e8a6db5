#pragma once

#include "AbsTreeItemModel.h"
#include "BookmarkRecord.h"

// The bookmarks page's tree of folders and bookmarks, two columns (title, URL). The nodes point
// at records owned by the page, which must outlive them. GUI thread only.
class ItemModelBookmark : public AbsTreeItemModel
{
    Q_OBJECT
public:
    class _BookmarkItemNode : public _ItemNode
    {
    public:
        _BookmarkItemNode(_BookmarkRecord* bookmark, _ItemNode* parentNode);
        _BookmarkRecord* record; // not owned
    };

    explicit ItemModelBookmark(QObject* parent = nullptr);

    // Replaces every row inside one reset: the records in bookmarkLessThan order, each folder's
    // children likewise. Sorts copies; the records' own child lists keep their order.
    void setBookmarks(const QList<_BookmarkRecord*>& bookmarks);

    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
};
