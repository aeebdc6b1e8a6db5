/*
 * Builds song lists from three sources: a local semicolon-separated text file, the device's media
 * library database copied into a cache folder, and the device's ringtone property list read over
 * AFC. For each device song, describeFile looks up its date and size. songExportName turns a song
 * into a file name for export.
 */
#include "MusicLibrary.h"

#include "AfcFileCopy.h"
#include <RegularFile.h>

#include <AfcClient.h>
#include <AfcFile.h>
#include <CFType.h>
#include <DataFolders.h>
#include <sqlite_qt.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>

#include <stdexcept>

namespace {
const char kLibraryPath[] = "/iTunes_Control/iTunes/MediaLibrary.sqlitedb";
const char kRingtonesPath[] = "/iTunes_Control/iTunes/Ringtones.plist";

QDateTime parseVirtualDate(const QString& text)
{
    // Accepts a four-digit year and one or two digits for each other field. QDate and QTime then
    // reject out-of-range values, such as month 13 or hour 24, which gives an empty QDateTime.
    static const QRegularExpression form(
        QStringLiteral("^(\\d{4})-(\\d{1,2})-(\\d{1,2}) (\\d{1,2}):(\\d{1,2}):(\\d{1,2})$"));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch())
        return {};
    const QDate date(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    const QTime time(match.captured(4).toInt(), match.captured(5).toInt(), match.captured(6).toInt());
    if (!date.isValid() || !time.isValid())
        return {};
    return QDateTime(date, time);
}

// Date and size of the song's file; left empty when the device cannot describe it.
void describeFile(AfcClient& client, _SongRecord& song)
{
    const _AfcFileInfo info = client.fileInfo(song.path);
    if (info.isValid()) {
        song.modified = info.modified;
        song.size = info.size;
    }
}
} // namespace

QList<_SongRecord> readVirtualSongs(const QString& file)
{
    RegularFile in;
    QByteArray bytes;
    if (!in.open(file) || !in.readAll(&bytes))
        return {};
    // Bytes that are not UTF-8 become replacement characters rather than ending the list.
    const QString text = QString::fromUtf8(bytes).remove(QLatin1Char('\r'));
    QList<_SongRecord> songs;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        // The first empty line ends the list, so a trailing newline adds no song and any lines
        // after a blank one are never read.
        if (line.isEmpty())
            break;
        // The fields are title, date, size and duration in that order; a missing field reads as
        // empty, which gives an invalid date or 0.
        const QStringList parts = line.split(QLatin1Char(';'));
        _SongRecord song;
        song.title = parts.value(0);
        song.modified = parseVirtualDate(parts.value(1));
        bool ok = false;
        const qint64 size = parts.value(2).toLongLong(&ok);
        // A size that fails to parse, is negative or exceeds 2147483647 becomes 0, so "-5" and
        // "abc" both give 0.
        song.size = ok && size >= 0 && size <= 2147483647 ? size : 0;
        song.duration = parts.value(3).toInt();
        songs.append(song);
    }
    return songs;
}

QList<_SongRecord> readDeviceMusic(AfcClient& client, const QDir& cacheDir)
{
    const QString local = cacheDir.filePath(QStringLiteral("MediaLibrary.sqlitedb"));
    // A cache folder that cannot be created throws before anything is downloaded.
    if (!cacheDir.exists() && !QDir().mkpath(cacheDir.absolutePath()))
        throw std::runtime_error(
            QStringLiteral("Can not create folder %1.").arg(cacheDir.absolutePath()).toUtf8().toStdString());
    // A failed download gives an empty list rather than an error.
    if (!downloadSqliteFile(client, QString::fromLatin1(kLibraryPath), local))
        return {};
    Sqlite3DB db;
    openDatabaseFile(db, local, 2);
    // The inner joins leave out items that lack a base location or an item_extra row.
    Sqlite3Cursor cursor = db.queryThrow(
        "select i.item_pid, e.title, e.file_size, e.total_time_ms, b.path as dir, e.location as fn from item as i "
        "inner join base_location as b on i.base_location_id = b.base_location_id inner join item_extra as e on "
        "i.item_pid = e.item_pid");
    QList<_SongRecord> songs;
    while (cursor.moveNext()) {
        _SongRecord song;
        song.id = QString::number(cursor.getInt64("item_pid"));
        song.title = cursor.getText("title");
        const QString name = cursor.getText("fn");
        // An absolute location is used as it stands. Otherwise the base path gets a leading slash
        // and is joined with the name by joinDevicePath, so dir "a/b" and fn "c.mp3" pass "/a/b"
        // and "c.mp3".
        song.path =
            name.startsWith(QLatin1Char('/')) ? name : joinDevicePath(QLatin1Char('/') + cursor.getText("dir"), name);
        // Integer division truncates, so 215999 ms gives 215 seconds.
        song.duration = cursor.getInt("total_time_ms") / 1000;
        describeFile(client, song);
        songs.append(song);
    }
    db.close();
    return songs;
}

QList<_SongRecord> readDeviceRingtones(AfcClient& client)
{
    AfcFile file;
    if (!client.openForRead(QString::fromLatin1(kRingtonesPath), file))
        return {};
    QByteArray bytes;
    char chunk[8192];
    for (;;) {
        const int got = file.read(chunk, int(sizeof chunk));
        // A read that returns 0 or less ends the loop, so an error stops reading just as the end
        // of the file does.
        if (got < 1)
            break;
        bytes.append(chunk, got);
    }
    file.close();
    const CFType list = CFType::fromPlistData(bytes);
    const CFType ringtones = CFType::value(list, QStringLiteral("Ringtones"));
    // A plist that does not parse as a dictionary, or that lacks a Ringtones dictionary, throws.
    if (!list.isDictionary() || !ringtones.isDictionary())
        throw std::runtime_error("Ringtones.plist holds no ringtone list.");
    QList<_SongRecord> songs;
    for (const CFType& key : ringtones.dictionaryKeys()) {
        const CFType value = CFType::dictionaryValue(ringtones, key);
        _SongRecord song;
        song.id = CFType::value(value, QStringLiteral("GUID")).toString();
        song.title = CFType::value(value, QStringLiteral("Name")).toString();
        // Each key is used as the file name inside the ringtone folder.
        song.path = QStringLiteral("/iTunes_Control/Ringtones/") + key.toString();
        song.duration = CFType::value(value, QStringLiteral("Total Time")).toInt() / 1000;
        describeFile(client, song);
        songs.append(song);
    }
    return songs;
}

QString songExportName(const _SongRecord& song)
{
    // A title that leaves no name once cleaned would make a hidden file of the extension alone.
    const QString cleaned = sanitizeFileName(song.title);
    const bool noName = cleaned.isEmpty() || cleaned == QLatin1String(".") || cleaned == QLatin1String("..");
    const QString title = noName ? QStringLiteral("unnamed") : song.title;
    // A title containing any dot is returned as it is, so "Intro v1.2" gets no suffix. "Song" with
    // a path ending in "F.m4a" gives "Song.m4a".
    if (title.contains(QLatin1Char('.')))
        return title;
    return title + QLatin1Char('.') + QFileInfo(song.path).suffix();
}
