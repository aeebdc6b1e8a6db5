/*
 * Reads one asset kind's albums from a Photos database. entityNumbers maps entity names to the
 * numbers the join tables are named by. readAlbums joins assets to albums and groups the rows into
 * buckets keyed by album id, and thumbnailPathOf gives each record's thumbnail location on the
 * device. flattenAlbumPhotos then merges the buckets into one list.
 */
#include "PhotoLibrary.h"

#include <sqlite_qt.h>

#include <QMap>
#include <QRegularExpression>

#include <algorithm>

namespace {

// Added to the database's stored seconds to give Unix time.
constexpr qint64 kAppleEpoch = 978307200;

QMap<QString, int> entityNumbers(Sqlite3DB& db)
{
    QMap<QString, int> numbers;
    Sqlite3Cursor c = db.queryThrow(Sqlite3Sql(QStringLiteral("select Z_ENT,Z_NAME from Z_PRIMARYKEY")));
    while (c.moveNext())
        numbers.insert(c.getText(1).toLower(), c.getInt(0));
    return numbers;
}

QString thumbnailPathOf(const QString& directory, const QString& fileName, PhotoLibrary::Kind kind, qint64 seconds)
{
    // Only a directory ending in digits then APPLE, in any case, gets a thumbnail; for
    // "DCIM/100APPLE" the folder is "100APPLE".
    static const QRegularExpression folderPattern(QStringLiteral("(\\d+APPLE)$"),
                                                  QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = folderPattern.match(directory);
    if (!match.hasMatch())
        return QString();
    const QString folder = match.captured(1);
    // For video "IMG_0001.MOV" in 100APPLE this gives
    // /PhotoData/Metadata/DCIM/100APPLE/IMG_0001.THM; section keeps the text before the first dot.
    if (kind == PhotoLibrary::Videos)
        return QStringLiteral("/PhotoData/Metadata/DCIM/%1/%2.THM")
            .arg(folder, fileName.section(QLatin1Char('.'), 0, 0));
    // For photo "IMG_0001.JPG" in 100APPLE at 1234505 seconds:
    // /DCIM/.THMB/05/100APPLE___IMG_0001.JPG.1234505, the first part being the seconds modulo 100
    // padded to two digits.
    return QStringLiteral("/DCIM/.THMB/%1/%2___%3.%4")
        .arg(seconds % 100, 2, 10, QLatin1Char('0'))
        .arg(folder, fileName)
        .arg(seconds);
}

} // namespace

QList<_PhotoBucket> PhotoLibrary::readAlbums(Sqlite3DB& db, Kind kind, const std::function<void(int, int)>& row)
{
    const QMap<QString, int> numbers = entityNumbers(db);
    const int album = numbers.value(QStringLiteral("album"), 0);
    const int asset = numbers.value(QStringLiteral("genericasset"), 0);
    // Entity numbers are integers, so the table names built from them are safe.
    const QString sql =
        QStringLiteral("select a.Z_PK as ASSETID, a.ZMODIFICATIONDATE, a.ZDIRECTORY, a.ZFILENAME, b.Z_PK as ALBUMID, "
                       "b.ZKIND, b.ZTITLE from Z_%1ASSETS as ab inner join ZGENERICALBUM as b on ab.Z_%2ALBUMS = "
                       "b.Z_PK inner join ZGENERICASSET as a on ab.Z_%3ASSETS = a.Z_PK and a.ZKIND=%4")
            .arg(album)
            .arg(album)
            .arg(asset)
            .arg(int(kind));
    Sqlite3Cursor c = db.queryThrow(Sqlite3Sql(sql));
    // The count is taken before reading so the hook can report row k of n.
    const int n = c.count();
    int counter = 0;
    QMap<qint64, _PhotoBucket> albums;
    while (c.moveNext()) {
        ++counter;
        if (row)
            row(counter, n);
        const QString directory = c.getText(QStringLiteral("ZDIRECTORY"));
        const QString fileName = c.getText(QStringLiteral("ZFILENAME"));
        // Rows without a directory or file name give no record, though they still count in the
        // hook's numbers.
        if (directory.isEmpty() || fileName.isEmpty())
            continue;
        const qint64 albumId = c.getInt64(QStringLiteral("ALBUMID"));
        auto bucket = albums.find(albumId);
        if (bucket == albums.end()) {
            QString name = c.getText(QStringLiteral("ZTITLE"));
            if (name.isEmpty())
                name = c.getInt(QStringLiteral("ZKIND")) == 1000 ? QStringLiteral("Camera Roll")
                                                                 : QStringLiteral("Untitled Album");
            // A bucket is made from the first row of its album, so that row's title names it.
            bucket = albums.insert(albumId, _PhotoBucket(albumId, name));
        }
        // The fraction of a second is dropped, as the integer read of the column does.
        const qint64 seconds = c.getInt64(QStringLiteral("ZMODIFICATIONDATE")) + kAppleEpoch;
        _PhotoRecord record;
        record.fileName = fileName;
        record.modified = QDateTime::fromSecsSinceEpoch(seconds);
        record.assetId = QString::number(c.getInt64(QStringLiteral("ASSETID")));
        QString folder = directory;
        // Trailing slashes are trimmed so "DCIM/100APPLE/" still yields
        // /DCIM/100APPLE/IMG_0001.JPG.
        while (folder.endsWith(QLatin1Char('/')))
            folder.chop(1);
        record.path = QLatin1Char('/') + folder + QLatin1Char('/') + fileName;
        record.thumbnailPath = thumbnailPathOf(directory, fileName, kind, seconds);
        record.albumName = bucket->name;
        record.albumId = albumId;
        bucket->photos.append(record);
    }
    // QMap keeps its keys sorted, so albums come back in ascending id order.
    return albums.values();
}

QList<_PhotoRecord> flattenAlbumPhotos(const QList<_PhotoBucket>& albums)
{
    QList<_PhotoRecord> all;
    for (const _PhotoBucket& album : albums)
        all += album.photos;
    // The list is concatenated in album order before a stable sort, which is what lets ties keep
    // that order.
    std::stable_sort(all.begin(), all.end(), photoLaterThan);
    return all;
}
