#include "ItemModelPhotoIcon.h"
#include "ModelCells.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>

namespace {
const int NameShown = 15;

// The thumbnail file as a JPEG. A file still being written, or cut short, lacks the end-of-image
// marker near its end; the decoder would fill the missing rows with grey, so it gives a null
// image here instead.
QImage readCompleteJpeg(const QString& path)
{
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return {};
    QByteArray bytes = file.readAll();
    const QByteArray tail = bytes.right(16);
    if (!bytes.startsWith("\xFF\xD8") || !tail.contains("\xFF\xD9"))
        return {};
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    return QImageReader(&buffer, "jpeg").read();
}
} // namespace

ItemModelPhotoIcon::_PhotoIconItemNode::_PhotoIconItemNode(const _PhotoRecord& record, const QString& thumbnailFile)
    : _ItemNode(0, record.fileName, nullptr), photo(record), thumbnailPath(thumbnailFile)
{
}

ItemModelPhotoIcon::ItemModelPhotoIcon(QObject* parent) : AbsTreeItemModel(parent), m_thumbnails(ThumbnailCacheBytes) {}

void ItemModelPhotoIcon::appendPhoto(_PhotoIconItemNode* node)
{
    appendNodes(nullptr, {node});
}

void ItemModelPhotoIcon::appendPhotos(const QList<_PhotoIconItemNode*>& nodes)
{
    appendNodes(nullptr, QList<_ItemNode*>(nodes.begin(), nodes.end()));
}

QList<_PhotoRecord> ItemModelPhotoIcon::photos() const
{
    QList<_PhotoRecord> out;
    out.reserve(m_roots.size());
    for (const _ItemNode* node : m_roots)
        out.append(static_cast<const _PhotoIconItemNode*>(node)->photo);
    return out;
}

int ItemModelPhotoIcon::columnCount(const QModelIndex&) const
{
    return 1;
}

QImage ItemModelPhotoIcon::thumbnail(const QString& path) const
{
    if (const QImage* cached = m_thumbnails.object(path))
        return *cached;
    const QImage image = readCompleteJpeg(path);
    if (image.isNull())
        return modelcells::emptyPhoto();
    m_thumbnails.insert(path, new QImage(image), qMax<qsizetype>(1, image.sizeInBytes()));
    return image;
}

QVariant ItemModelPhotoIcon::data(const QModelIndex& index, int role) const
{
    const auto* node = static_cast<const _PhotoIconItemNode*>(nodeOf(index));
    if (!node)
        return {};
    const _PhotoRecord& p = node->photo;
    switch (role) {
    case Qt::DisplayRole:
        return p.fileName.size() > NameShown ? p.fileName.left(NameShown) + QStringLiteral("...") : p.fileName;
    case Qt::ToolTipRole:
        return QStringLiteral("Name:%1\nDate:%2\nPath:%3")
            .arg(p.fileName, modelcells::shortDateTime(p.modified), p.path);
    case Qt::DecorationRole:
        return thumbnail(node->thumbnailPath);
    default:
        return {};
    }
}

QVariant ItemModelPhotoIcon::headerData(int, Qt::Orientation, int) const
{
    return {};
}

void ItemModelPhotoIcon::updateThumbnail(int row)
{
    if (row < 0 || row >= m_roots.size())
        return;
    m_thumbnails.remove(static_cast<const _PhotoIconItemNode*>(m_roots.at(row))->thumbnailPath);
    const QModelIndex changed = index(row, 0);
    emit dataChanged(changed, changed);
}
