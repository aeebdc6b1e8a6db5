#include "ITunesCacheSMSThread.h"

#include "BackupCopyHelpers.h"
#include "BackupManifest.h"
#include "DataFolders.h"
#include "ProgressForm.h"
#include "WorkerRun.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <stdexcept>

namespace {

const QString kTree = QStringLiteral("file-relay/var/mobile/Library");
const QString kSms = QStringLiteral("SMS");
const QString kAddressBook = QStringLiteral("AddressBook");
const QString kDateCache = QStringLiteral("manifest.db");
const QString kAppDomain = QStringLiteral("AppDomain-");

const _ManifestNode* childNamed(const _ManifestNode* node, const QString& name)
{
    for (const _ManifestNode* child : node->children) {
        if (child->name.compare(name, Qt::CaseInsensitive) == 0)
            return child;
    }
    return nullptr;
}

// The backup's path of a folder that the tree file-relay/var/mobile/Library holds under NAME.
QString backupFolderPath(const QString& name)
{
    return QStringLiteral("Library/") + name;
}

// NODE's path below the backup folder FOLDER ("" for the folder itself), in any letter case;
// null when NODE lies elsewhere. An application's files are its own, never the phone's folders.
QString pathBelow(const _ManifestNode* node, const QString& folder)
{
    if (node->record.domain.toString().startsWith(kAppDomain))
        return QString();
    const QString path = node->record.path.toString();
    if (path.compare(folder, Qt::CaseInsensitive) == 0)
        return QStringLiteral("");
    if (path.size() > folder.size() + 1 && path.startsWith(folder, Qt::CaseInsensitive) &&
        path.at(folder.size()) == QLatin1Char('/'))
        return path.mid(folder.size() + 1);
    return QString();
}

void warnSkipped(const _ManifestNode* node, const QString& folder)
{
    qWarning("Skipped the backup entry \"%s\" in %s: its name cannot be used there", qUtf8Printable(node->name),
             qUtf8Printable(folder));
}

} // namespace

ITunesCacheSMSThread::ITunesCacheSMSThread(BackupManifest* backup, ProgressForm* receiver, QObject* parent)
    : ITunesCacheSMSThread(backup, QDir(backupCacheRootDir().absoluteFilePath(backup->cacheKey())), receiver, parent)
{
}

ITunesCacheSMSThread::ITunesCacheSMSThread(BackupManifest* backup, const QDir& cacheDir, ProgressForm* receiver,
                                           QObject* parent)
    : QThread(parent), m_backup(backup), m_receiver(receiver), m_cacheDir(cacheDir.absolutePath()),
      m_dateCache(m_cacheDir.absoluteFilePath(kDateCache))
{
}

ITunesCacheSMSThread::~ITunesCacheSMSThread() = default;

const _ManifestNode* ITunesCacheSMSThread::messageFolder(const BackupManifest& backup)
{
    const _ManifestNode* library = childNamed(&backup.root, QStringLiteral("Library"));
    return library ? childNamed(library, kSms) : nullptr;
}

bool ITunesCacheSMSThread::holdsMessages(const BackupManifest& backup)
{
    return messageFolder(backup) || backup.smsDb;
}

QList<QPair<const _ManifestNode*, QString>> ITunesCacheSMSThread::folderParts(const BackupManifest& backup,
                                                                              const QString& name)
{
    QList<QPair<const _ManifestNode*, QString>> parts;
    const _ManifestNode* library = childNamed(&backup.root, QStringLiteral("Library"));
    if (const _ManifestNode* folder = library ? childNamed(library, name) : nullptr)
        parts.append({folder, QStringLiteral("")});
    // A record whose folder the backup does not list hangs at the root of the tree.
    const QString path = backupFolderPath(name);
    for (const _ManifestNode* child : backup.root.children) {
        if (child == library)
            continue;
        const QString below = pathBelow(child, path);
        if (!below.isNull())
            parts.append({child, below});
    }
    return parts;
}

void ITunesCacheSMSThread::run()
{
    ProgressForm::postProgress(m_receiver, tr("IDS_LOADING_ITUNES_BACKUP"), 99, QString());

    if (!holdsMessages(*m_backup)) {
        ProgressForm::postError(m_receiver, tr("IDS_NOT_CONTAIN_SMS_DB_IN_ITUNES_BACKUP"));
        return;
    }

    const QString target = m_cacheDir.absoluteFilePath(kTree);
    m_createdFolders.clear();
    try {
        backupcopy::makeFolder(target, &m_createdFolders);
        cacheFolder(QDir(target), kSms);
        cacheFolder(QDir(target), kAddressBook);
        // A cancel after the last node still means the caller will not use this cache.
        throwIfCanceled(m_receiver);
        m_dateCache.close();
        ProgressForm::postSucceed(m_receiver, QString());
    } catch (int) {
        removeFilled(target);
    } catch (const std::exception& e) {
        removeFilled(target);
        ProgressForm::postException(m_receiver, QString::fromUtf8(e.what()));
    }
}

void ITunesCacheSMSThread::cacheFolder(const QDir& target, const QString& name)
{
    const QString top = target.absoluteFilePath(name);
    for (const auto& [node, below] : folderParts(*m_backup, name)) {
        if (below.isEmpty()) {
            cacheRecord(node, target, name);
            continue;
        }
        // Placed by its path below the folder, as the listed folders between would place it.
        const QString between = below.section(QLatin1Char('/'), 0, -2);
        const QString folder = between.isEmpty() ? top : confinedPath(top, between);
        if (folder.isEmpty()) {
            warnSkipped(node, top);
            continue;
        }
        backupcopy::makeFolder(folder);
        cacheRecord(node, QDir(folder), node->name);
    }
}

void ITunesCacheSMSThread::cacheRecord(const _ManifestNode* node, const QDir& folder, const QString& name)
{
    ProgressForm::postProgress(m_receiver, QString(), -1, tr("IDS_CACHING_BACKUP_FILE_%1").arg(node->name));
    throwIfCanceled(m_receiver);

    const _MbdbRecord& record = node->record;
    const QString base = folder.absolutePath();
    if (record.isDirectory()) {
        // Folder names stay as they are, but one that is "..", "." or nothing once cleaned
        // would leave the target.
        const QString path = backupcopy::isRefusedName(sanitizeFileName(name)) ? QString() : confinedPath(base, name);
        if (path.isEmpty()) {
            warnSkipped(node, base);
            return;
        }
        backupcopy::makeFolder(path);
        const QDir sub(path);
        for (const _ManifestNode* child : node->children)
            cacheRecord(child, sub, child->name);
        return;
    }

    // A database's log and its index come with the database.
    if (backupcopy::isCompanion(node) || !QFileInfo::exists(m_backup->dir.filePath(record.fileId())))
        return;
    // The databases the readers open by fixed names take those names, whatever the backup's letter case.
    const QString cleaned = node == m_backup->smsDb                 ? QStringLiteral("sms.db")
                            : node == m_backup->addressBookDb       ? QStringLiteral("AddressBook.sqlitedb")
                            : node == m_backup->addressBookImagesDb ? QStringLiteral("AddressBookImages.sqlitedb")
                                                                    : sanitizeFileName(name);
    const QString copy = backupcopy::isRefusedName(cleaned) ? QString() : confinedPath(base, cleaned);
    if (copy.isEmpty()) {
        warnSkipped(node, base);
        return;
    }
    backupcopy::copyWithCompanions(*m_backup, node, copy, &m_dateCache, m_receiver);
}

void ITunesCacheSMSThread::removeFilled(const QString& target)
{
    // Closed first, so no date of a removed copy survives and the next run copies everything.
    m_dateCache.close();
    for (const QString& name : {kSms, kAddressBook}) {
        const QString path = QDir(target).absoluteFilePath(name);
        if (QFileInfo(path).isSymLink() || QFileInfo::exists(path)) {
            if (!removeDirRecursive(path))
                qWarning("Cannot remove the cache folder %s", qUtf8Printable(path));
        }
    }
    for (const QString& file : {m_dateCache.path(), m_dateCache.path() + QStringLiteral("-journal")}) {
        if (QFileInfo::exists(file) && !QFile::remove(file))
            qWarning("Cannot remove the date cache %s", qUtf8Printable(file));
    }
    // Folders this run made, innermost first, go only while empty; rmdir refuses any other.
    for (auto it = m_createdFolders.crbegin(); it != m_createdFolders.crend(); ++it)
        QDir().rmdir(*it);
}
