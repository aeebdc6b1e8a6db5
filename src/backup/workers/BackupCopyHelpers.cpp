#include "BackupCopyHelpers.h"

#include "BackupCacheDb.h"
#include "BackupManifest.h"
#include "FileModes.h"
#include "WorkerRun.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <sys/stat.h>

namespace {

const char* const kCompanionSuffixes[] = {"-wal", "-shm"};

// The file record named NAME beside NODE, in NODE's domain; null when the backup lists none.
const _ManifestNode* sibling(const _ManifestNode* node, const QString& name)
{
    if (!node->parent)
        return nullptr;
    for (const _ManifestNode* child : node->parent->children) {
        if (child != node && child->name == name && !child->record.isDirectory() &&
            child->record.domain.toString() == node->record.domain.toString())
            return child;
    }
    return nullptr;
}

// A BackupProgressFunc that only listens for a cancel: CONTEXT is the dialog.
void cancelCheck(qint64, qint64, void* context)
{
    throwIfCanceled(static_cast<const ProgressForm*>(context));
}

void removeCopy(const QString& path)
{
    const QFileInfo info(path);
    if ((info.exists() || info.isSymLink()) && !QFile::remove(path))
        throw std::runtime_error(QStringLiteral("Cannot remove the old copy %1.")
                                     .arg(QDir::toNativeSeparators(path))
                                     .toUtf8()
                                     .toStdString());
}

} // namespace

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
    if (const int error = filemodes::makeFolder(absolute)) {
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

bool isCached(BackupCacheDb& dateCache, const BackupManifest& backup, const _ManifestNode* node,
              const QString& copyPath)
{
    const std::optional<int> stored = dateCache.storedDate(node->record.fileId());
    if (!stored || *stored != int(node->record.mtime))
        return false;
    const QFileInfo copy(copyPath);
    if (!copy.isFile() || copy.size() != backup.copySize(node))
        return false;
    // A backup made again into the same folder within the second of the last one can give a
    // changed file the same record date and size; a copy made from the old file then changed
    // before the new one was stored. The change time, since a copy takes its record's date.
    const QFileInfo original(backup.dir.filePath(node->record.fileId()));
    return original.exists() && copy.metadataChangeTime() > original.metadataChangeTime();
}

bool isCompanion(const _ManifestNode* node)
{
    if (node->record.isDirectory())
        return false;
    for (const char* suffix : kCompanionSuffixes) {
        const QLatin1String end(suffix);
        if (node->name.size() > end.size() && node->name.endsWith(end) && sibling(node, node->name.chopped(end.size())))
            return true;
    }
    return false;
}

void copyWithCompanions(const BackupManifest& backup, const _ManifestNode* node, const QString& copy,
                        BackupCacheDb* dateCache, const ProgressForm* dialog)
{
    const auto stored = [&backup](const _ManifestNode* n) {
        return n && QFileInfo::exists(backup.dir.filePath(n->record.fileId()));
    };
    const auto current = [&backup, dateCache](const _ManifestNode* n, const QString& path) {
        return dateCache && isCached(*dateCache, backup, n, path);
    };
    const auto copyOne = [&backup, dateCache, dialog](const _ManifestNode* n, const QString& path) {
        backup.decryptFile(n, path, const_cast<ProgressForm*>(dialog), dialog ? cancelCheck : nullptr);
        if (dateCache)
            dateCache->setLastDate(n->record.fileId(), int(n->record.mtime));
    };
    // A new copy of the database takes none of the old companions: they may belong to the old one.
    const bool fresh = !current(node, copy);
    if (fresh) {
        for (const char* suffix : kCompanionSuffixes)
            removeCopy(copy + QLatin1String(suffix));
        copyOne(node, copy);
    }
    for (const char* suffix : kCompanionSuffixes) {
        const QString path = copy + QLatin1String(suffix);
        const _ManifestNode* companion = sibling(node, node->name + QLatin1String(suffix));
        if (!stored(companion))
            removeCopy(path);
        else if (fresh || !current(companion, path))
            copyOne(companion, path);
    }
}

} // namespace backupcopy
