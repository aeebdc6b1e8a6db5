#include "BackupCopyHelpers.h"

#include "BackupCacheDb.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <sys/stat.h>

namespace backupcopy {

QString stripForbidden(const QString& name)
{
    static const QString forbidden = QStringLiteral("\\/:*?\"<>|");
    QString cleaned;
    cleaned.reserve(name.size());
    for (const QChar c : name) {
        if (!forbidden.contains(c))
            cleaned.append(c);
    }
    return cleaned;
}

bool isRefusedName(const QString& cleanedName)
{
    return cleanedName.isEmpty() || cleanedName == QLatin1String(".") || cleanedName == QLatin1String("..");
}

void makeFolder(const QString& path, QStringList* created)
{
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    if (QFileInfo(absolute).isDir())
        return;
    const QString parent = QFileInfo(absolute).absolutePath();
    if (parent != absolute)
        makeFolder(parent, created);
    if (::mkdir(QFile::encodeName(absolute).constData(), 0777) != 0) {
        const int error = errno;
        // A folder made meanwhile by someone else is as good as ours.
        if (error != EEXIST || !QFileInfo(absolute).isDir())
            throw std::runtime_error(
                QStringLiteral("Cannot create the folder %1. %2")
                    .arg(QDir::toNativeSeparators(absolute), QString::fromLocal8Bit(std::strerror(error)))
                    .toUtf8()
                    .toStdString());
        return;
    }
    if (created)
        created->append(absolute);
}

bool isCached(BackupCacheDb& dateCache, const QString& fileId, int date, const QString& copyPath)
{
    const std::optional<int> stored = dateCache.storedDate(fileId);
    return stored && *stored == date && QFileInfo(copyPath).isFile();
}

} // namespace backupcopy
