#pragma once

#include "AbsTreeItemModel.h"
#include "PhotoRecord.h"

#include <QCache>
#include <QImage>

// The photos and videos pages' icon list, one column: a cut name under the thumbnail. Thumbnails
// are decoded once and kept in a cache bounded in bytes; a file that does not decode (missing,
// truncated, still being written, not a JPEG) shows the empty-photo picture and is tried again
// on the next request. A view over it should set uniform item sizes, or each layout asks every
// row for its decoration. GUI thread only.
class ItemModelPhotoIcon : public AbsTreeItemModel
{
    Q_OBJECT
public:
    class _PhotoIconItemNode : public _ItemNode
    {
    public:
        _PhotoIconItemNode(const _PhotoRecord& record, const QString& thumbnailFile);
        _PhotoRecord photo;
        QString thumbnailPath; // the thumbnail file on this computer
    };

    static constexpr qint64 ThumbnailCacheBytes = 64 * 1024 * 1024;

    explicit ItemModelPhotoIcon(QObject* parent = nullptr);

    // Append as the last rows, announced (the list form once for the batch). Take ownership.
    void appendPhoto(_PhotoIconItemNode* node);
    void appendPhotos(const QList<_PhotoIconItemNode*>& nodes);
    // Copies of every row's record, in row order.
    QList<_PhotoRecord> photos() const;

    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

public slots:
    // The row's thumbnail file has just been written: its cached picture is dropped and the row
    // announced as changed. Rows outside the list are ignored.
    void updateThumbnail(int row);

private:
    QImage thumbnail(const QString& path) const;

    mutable QCache<QString, QImage> m_thumbnails; // by thumbnail path, cost in bytes
};
