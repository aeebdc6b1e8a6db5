#pragma once

#include "AbsTreeItemModel.h"
#include "PhotoRecord.h"

#include <QImage>
#include <QSet>

// The photos and videos pages' icon list, one column: a cut name under the thumbnail. Thumbnails
// are decoded once into a cache bounded in bytes and shared by every model of the process, so
// the pages, which are built anew on each visit, paint the pictures decoded by an earlier visit
// instead of decoding them again; a model checks a file it finds there once (modification time
// and size) and reads it again when it changed. A file that does not decode (missing,
// truncated, still being written, not a JPEG) shows the empty-photo picture and is tried again
// on the next request. Pictures are decoded into the memory thumbnailmemory keeps; a page that
// reserves some there while it loads paints its first screens without new memory. A view over it
// should set uniform item sizes, or each layout asks every row for its decoration. GUI thread
// only.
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
    // The row's thumbnail file has just been written: its cached picture is dropped (for every
    // model) and the row announced as changed. Rows outside the list are ignored.
    void updateThumbnail(int row);

private:
    QImage thumbnail(const QString& path) const;

    mutable QSet<QString> m_checked; // paths whose cached picture this model has matched to the file
};
