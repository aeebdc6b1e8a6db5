#include "ItemModelPhotoIcon.h"

#include "ModelCells.h"
#include "ThumbnailMemory.h"
#include <RegularFile.h>

#include <QBuffer>
#include <QCache>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include <memory>

namespace {
const int NameShown = 15;

struct DecodedThumbnail
{
    QImage image;
    QDateTime modified; // of the file when it was read
    qint64 size = 0;
};

// By thumbnail path, cost in bytes; shared by the models (all in the GUI thread).
QCache<QString, DecodedThumbnail>& decodedThumbnails()
{
    static QCache<QString, DecodedThumbnail> cache(ItemModelPhotoIcon::ThumbnailCacheBytes);
    return cache;
}

// The thumbnail file as a JPEG, decoded into kept memory when it has the usual size and format.
// A file still being written, or cut short, lacks the end-of-image marker near its end; the
// decoder would fill the missing rows with grey, so it gives a null image here instead.
QImage readCompleteJpeg(const QString& path)
{
    RegularFile file;
    QByteArray bytes;
    if (path.isEmpty() || !file.open(path) || !file.readAll(&bytes))
        return {};
    const QByteArray tail = bytes.right(16);
    if (!bytes.startsWith("\xFF\xD8") || !tail.contains("\xFF\xD9"))
        return {};
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImage image = thumbnailmemory::image();
    if (!QImageReader(&buffer, "jpeg").read(&image))
        return {};
    return image;
}
} // namespace

ItemModelPhotoIcon::_PhotoIconItemNode::_PhotoIconItemNode(const _PhotoRecord& record, const QString& thumbnailFile)
    : _ItemNode(0, record.fileName, nullptr), photo(record), thumbnailPath(thumbnailFile)
{
}

ItemModelPhotoIcon::ItemModelPhotoIcon(QObject* parent) : AbsTreeItemModel(parent) {}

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
    QCache<QString, DecodedThumbnail>& cache = decodedThumbnails();
    if (const DecodedThumbnail* cached = cache.object(path)) {
        if (m_checked.contains(path))
            return cached->image;
        const QFileInfo file(path);
        if (file.lastModified() == cached->modified && file.size() == cached->size) {
            m_checked.insert(path);
            return cached->image;
        }
        cache.remove(path);
    }
    // The stamp is taken before the read: a file rewritten meanwhile is read again next time.
    const QFileInfo file(path);
    auto decoded = std::make_unique<DecodedThumbnail>();
    decoded->modified = file.lastModified();
    decoded->size = file.size();
    decoded->image = readCompleteJpeg(path);
    if (decoded->image.isNull())
        return modelcells::emptyPhoto();
    const QImage image = decoded->image;
    cache.insert(path, decoded.release(), qMax<qsizetype>(1, image.sizeInBytes()));
    m_checked.insert(path);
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
    const QString& path = static_cast<const _PhotoIconItemNode*>(m_roots.at(row))->thumbnailPath;
    decodedThumbnails().remove(path);
    m_checked.remove(path);
    const QModelIndex changed = index(row, 0);
    emit dataChanged(changed, changed);
}
