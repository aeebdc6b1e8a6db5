#pragma once

#include "AbsTreeItemModel.h"
#include "PhotoBucket.h"

// The photos page's list of albums, one column. Each node holds its own copy of the album with
// its photo list. GUI thread only.
class ItemModelBucket : public AbsTreeItemModel
{
    Q_OBJECT
public:
    class _BucketItemNode : public _ItemNode
    {
    public:
        explicit _BucketItemNode(const _PhotoBucket& album);
        _PhotoBucket bucket;
    };

    explicit ItemModelBucket(QObject* parent = nullptr);

    // Append as the last rows, announced (the list form once for the batch). Take ownership.
    void appendBucket(_BucketItemNode* node);
    void appendBuckets(const QList<_BucketItemNode*>& nodes);

    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
};
