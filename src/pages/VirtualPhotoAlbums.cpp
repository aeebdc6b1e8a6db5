#include "VirtualPhotoAlbums.h"

#include <RegularFile.h>
#include <Thumbnail.h>
#include <WholeFile.h>

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QImageReader>
#include <QImageWriter>

namespace {
constexpr int kSide = 128;

// "<base name>.thm" (the base name runs to the first dot), unless another picture of the same
// folder has that base name (letter case ignored, as some file systems do): then
// "<file name>.thm". File names in one folder differ, and a fallback's stem holds a dot where a
// base name never does, so no two pictures share a thumbnail.
QStringList thumbnailNames(const QFileInfoList& pictures)
{
    QHash<QString, int> uses;
    for (const QFileInfo& picture : pictures)
        ++uses[picture.baseName().toCaseFolded()];
    QStringList names;
    names.reserve(pictures.size());
    for (const QFileInfo& picture : pictures)
        names << (uses.value(picture.baseName().toCaseFolded()) > 1 ? picture.fileName() : picture.baseName()) +
                     QStringLiteral(".thm");
    return names;
}
} // namespace

bool virtualphotos::makeThumbnailFile(const QString& picture, const QString& thumbnail)
{
    RegularFile file;
    QByteArray bytes;
    if (!file.open(picture) || !file.readAll(&bytes))
        return false;
    QBuffer source(&bytes);
    source.open(QIODevice::ReadOnly);
    QImageReader reader(&source, "jpeg");
    // Decoded straight at the size makeThumbnail scales to: a JPEG decodes at a fraction of its
    // pixels, and the fit on the canvas stays the same.
    const QSize size = reader.size();
    if (size.isValid() && (size.width() > kSide || size.height() > kSide))
        reader.setScaledSize(size.scaled(kSide, kSide, Qt::KeepAspectRatio));
    QImage image = reader.read();
    if (image.isNull())
        return false;
    makeThumbnail(image, QSize(kSide, kSide));
    QBuffer encoded;
    encoded.open(QIODevice::WriteOnly);
    if (!QImageWriter(&encoded, "jpeg").write(image.convertToFormat(QImage::Format_RGB32)))
        return false;
    QString error;
    return writeWholeFile(thumbnail, encoded.data(), &error);
}

QList<_PhotoBucket> virtualphotos::readAlbums(const QString& folder)
{
    QList<_PhotoBucket> albums;
    // Links are not followed: a folder or picture of the device is never another one elsewhere.
    if (QFileInfo(folder).isSymLink())
        return albums;
    const QFileInfoList folders =
        QDir(folder).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::NoSort);
    qint64 number = 0;
    for (const QFileInfo& albumFolder : folders) {
        _PhotoBucket album(++number, albumFolder.fileName());
        const QDir dir(albumFolder.absoluteFilePath());
        const QFileInfoList pictures =
            dir.entryInfoList({QStringLiteral("*.jpg")}, QDir::Files | QDir::NoSymLinks, QDir::NoSort);
        const QStringList thumbnails = thumbnailNames(pictures);
        for (qsizetype i = 0; i < pictures.size(); ++i) {
            const QFileInfo& picture = pictures.at(i);
            const QString thumbnail = dir.absoluteFilePath(thumbnails.at(i));
            if (!QFileInfo::exists(thumbnail))
                (void)makeThumbnailFile(picture.absoluteFilePath(), thumbnail);
            _PhotoRecord photo;
            photo.fileName = picture.baseName();
            photo.modified = QDateTime::fromSecsSinceEpoch(picture.lastModified().toSecsSinceEpoch());
            photo.thumbnailPath = thumbnail;
            photo.path = picture.absoluteFilePath();
            photo.albumName = album.name;
            photo.albumId = number;
            album.photos.append(photo);
        }
        albums.append(album);
    }
    return albums;
}
