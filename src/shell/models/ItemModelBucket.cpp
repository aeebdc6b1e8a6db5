/*
 * Lists photo albums as top-level rows of one column; each node holds its own album copy and shows
 * the album's name as set when the node was built.
 */
#include "ItemModelBucket.h"
#include "ModelCells.h"

// Type 0 and no parent: albums are always root rows.
ItemModelBucket::_BucketItemNode::_BucketItemNode(const _PhotoBucket& album)
    : _ItemNode(0, album.name, nullptr), bucket(album)
{
}

ItemModelBucket::ItemModelBucket(QObject* parent) : AbsTreeItemModel(parent) {}

void ItemModelBucket::appendBucket(_BucketItemNode* node)
{
    appendNodes(nullptr, {node});
}

void ItemModelBucket::appendBuckets(const QList<_BucketItemNode*>& nodes)
{
    // Converts to the base node list appendNodes takes, without copying the nodes themselves.
    appendNodes(nullptr, QList<_ItemNode*>(nodes.begin(), nodes.end()));
}

int ItemModelBucket::columnCount(const QModelIndex&) const
{
    return 1;
}

QVariant ItemModelBucket::data(const QModelIndex& index, int role) const
{
    const _ItemNode* node = nodeOf(index);
    if (!node)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return node->text;
    case Qt::DecorationRole:
        return modelcells::icon18(QStringLiteral(":res/bucket.png"));
    case Qt::BackgroundRole:
        return modelcells::blueOddRows(index.row());
    case Qt::SizeHintRole:
        return modelcells::rowHeight(28);
    default:
        return {};
    }
}

// No header text for any section.
QVariant ItemModelBucket::headerData(int, Qt::Orientation, int) const
{
    return {};
}
