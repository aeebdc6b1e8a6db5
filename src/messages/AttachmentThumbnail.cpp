#include "MsgHelpers.h"

#include <DataFolders.h>
#include <RegularFile.h>

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSaveFile>

QString attachmentThumbnail(const _MsgAttachment* a)
{
    // A private folder: in the shared temp folder another user could plant a file or a link
    // under the predictable name.
    const QString cache = privateCacheDir();
    if (cache.isEmpty())
        return QString();
    const QString path = QDir(cache).absoluteFilePath(md5Hex(a->localPath) + QStringLiteral(".thumb"));
    if (QFileInfo::exists(path))
        return path;

    QImage image;
    const char* format = "JPEG";
    RegularFile source;
    QByteArray bytes;
    if (a->localPath.isEmpty() || !source.open(a->localPath) || !source.readAll(&bytes))
        return path;
    if (!image.loadFromData(bytes, format)) {
        format = "PNG";
        if (!image.loadFromData(bytes, format))
            return path;
    }
    const QImage scaled = image.height() > image.width() ? image.scaledToHeight(120, Qt::FastTransformation)
                                                         : image.scaledToWidth(120, Qt::FastTransformation);
    // Written whole or not at all, so a half-written file is never taken for a thumbnail.
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) && scaled.save(&file, format))
        file.commit();
    return path;
}
