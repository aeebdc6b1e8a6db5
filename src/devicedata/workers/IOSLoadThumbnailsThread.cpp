/*
 * Makes JPEG thumbnails for the photos list in the background and reports each new file by its
 * index. run opens its own AFC client and copies photos. For each photo without a thumbnail file
 * it picks a source: the last matching V2 preview, else the listed thumbnail path if that is a
 * file, else the photo itself. It reads the source in chunks up to kMaxSourceBytes, decodes it at
 * reduced size, fits it with makeThumbnail and writes it with writeWholeFile. m_stop is checked
 * between photos and after every chunk, and stopAndWait sets it.
 */
#include "IOSLoadThumbnailsThread.h"

#include <AfcClient.h>
#include <AfcFile.h>
#include <AfcFileCopy.h>
#include <DataFolders.h>
#include <IOSDevice.h>
#include <Thumbnail.h>
#include <WholeFile.h>

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>

#include <exception>

namespace {

// 512 KiB per read; m_buffer is sized to this before the loop.
constexpr int kChunk = 524288;
constexpr int kSide = 128;

bool isPreviewName(const QString& path)
{
    // section(-1) gives the text after the last dot, so "IMG.JPG" gives "jpg"; a name without a
    // dot returns itself, which is why the dot is also required.
    const QString suffix = path.section(QLatin1Char('.'), -1).toLower();
    return path.contains(QLatin1Char('.')) && (suffix == QLatin1String("jpg") || suffix == QLatin1String("png"));
}

// Decodes as JPEG, else PNG. The reader decodes straight at the size makeThumbnail would scale
// to (a JPEG at a fraction of its pixels), so the fit and the white bands stay the same.
QImage decodeForThumbnail(const QByteArray& bytes)
{
    for (const char* format : {"jpeg", "png"}) {
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer, format);
        const QSize size = reader.size();
        // Example: 4032 by 3024 is decoded at 128 by 96; images already within 128 by 128 are
        // decoded at their own size.
        if (size.isValid() && (size.width() > kSide || size.height() > kSide))
            reader.setScaledSize(size.scaled(kSide, kSide, Qt::KeepAspectRatio));
        QImage image = reader.read();
        // A null image means this format failed; a fresh buffer and reader are built for the next
        // format.
        if (!image.isNull())
            return image;
    }
    return QImage();
}

} // namespace

IOSLoadThumbnailsThread::IOSLoadThumbnailsThread(_IOSDevice* device, QObject* parent)
    : QThread(parent), m_device(device), m_folder(device->cacheDir().absoluteFilePath(QStringLiteral("thumbnails")))
{
    // Creates the thumbnails folder so later writes into it can succeed.
    m_folder.mkpath(QStringLiteral("."));
}

IOSLoadThumbnailsThread::~IOSLoadThumbnailsThread()
{
    // Waiting here keeps run from using members after the object is destroyed.
    stopAndWait();
}

QString IOSLoadThumbnailsThread::thumbnailPath(const _PhotoRecord& photo) const
{
    return m_folder.absoluteFilePath(md5Hex(photo.path));
}

void IOSLoadThumbnailsThread::stopAndWait()
{
    // The flag is cleared after the wait so a later start runs normally.
    m_stop = true;
    wait();
    m_stop = false;
}

void IOSLoadThumbnailsThread::run()
{
    AfcClient client(m_device->device);
    try {
        client.open();
    } catch (const std::exception& e) {
        // When the connection cannot be opened, the run ends silently and no refresh is emitted.
        qDebug("Error:%s", e.what());
        return;
    }
    // Checked once per run; when the V2 folder exists, the photo's own thumbnailPath is not tried.
    const bool hasV2 = client.fileInfo(QStringLiteral("/PhotoData/Thumbnails/V2")).isDir();
    m_buffer.resize(kChunk);
    // The run works on its own copy, so its indexes refer to the list as it was at the start.
    const QList<_PhotoRecord> list = photos;
    // Incremented before the skip checks, so index always equals the photo's position in the list.
    int index = -1;
    for (const _PhotoRecord& photo : list) {
        if (m_stop)
            break;
        ++index;
        const QString target = thumbnailPath(photo);
        if (photo.path.isEmpty() || QFileInfo::exists(target))
            continue;
        QString source = photo.path;
        if (hasV2) {
            const QList<_AfcFileInfo> previews =
                client.entryInfoList(QStringLiteral("/PhotoData/Thumbnails/V2") + photo.path);
            for (const _AfcFileInfo& info : previews) {
                // With several matching previews the last one listed wins.
                if (info.isFile() && isPreviewName(info.name))
                    source = info.name;
            }
        } else if (!photo.thumbnailPath.isEmpty() && client.fileInfo(photo.thumbnailPath).isFile()) {
            source = photo.thumbnailPath;
        }
        // A whole video of gigabytes is not read into memory for a preview.
        const _AfcFileInfo sourceInfo = client.fileInfo(source);
        // Sources that are not regular files, or are larger than kMaxSourceBytes by reported size,
        // are skipped before anything is read.
        if (!sourceInfo.isFile() || sourceInfo.size > kMaxSourceBytes)
            continue;
        AfcFile file;
        if (!client.openForRead(source, file))
            continue;
        QByteArray bytes;
        bool failed = false;
        for (;;) {
            const int n = file.read(m_buffer.data(), kChunk);
            // A stop during reading ends the run at once, without a refresh.
            if (m_stop)
                return;
            if (n <= 0) {
                // A read of 0 ends the file; a negative read counts as failure.
                failed = n < 0;
                break;
            }
            bytes.append(m_buffer.constData(), n);
            // The byte count is checked as well, because the file can grow beyond the size
            // reported earlier.
            if (bytes.size() > kMaxSourceBytes) {
                failed = true;
                break;
            }
        }
        file.close();
        if (failed)
            continue;
        QImage image = decodeForThumbnail(bytes);
        if (image.isNull())
            continue;
        // makeThumbnail brings the image to the kSide by kSide square.
        makeThumbnail(image, QSize(kSide, kSide));
        // Encoded in memory, then written whole (never through a link standing at its name).
        QBuffer encoded;
        encoded.open(QIODevice::WriteOnly);
        QString error;
        // Converted to RGB32 before JPEG encoding, which stores no alpha.
        if (!QImageWriter(&encoded, "jpeg").write(image.convertToFormat(QImage::Format_RGB32)) ||
            !writeWholeFile(target, encoded.data(), &error))
            continue;
        // No refresh is emitted once a stop is requested, even for a file that was written.
        if (!m_stop)
            emit refresh(index);
    }
}
