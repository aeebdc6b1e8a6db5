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

const _ManifestNode* childNamed(const _ManifestNode* node, const QString& name)
{
    for (const _ManifestNode* child : node->children) {
        if (child->name.compare(name, Qt::CaseInsensitive) == 0)
            return child;
    }
    return nullptr;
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

void ITunesCacheSMSThread::run()
{
    ProgressForm::postProgress(m_receiver, tr("IDS_LOADING_ITUNES_BACKUP"), 99, QString());

    const _ManifestNode* sms = messageFolder(*m_backup);
    const _ManifestNode* addressBook = nullptr;
    if (const _ManifestNode* library = childNamed(&m_backup->root, QStringLiteral("Library")))
        addressBook = childNamed(library, kAddressBook);
    if (!sms) {
        ProgressForm::postError(m_receiver, tr("IDS_NOT_CONTAIN_SMS_DB_IN_ITUNES_BACKUP"));
        return;
    }

    const QString target = m_cacheDir.absoluteFilePath(kTree);
    m_createdFolders.clear();
    try {
        backupcopy::makeFolder(target, &m_createdFolders);
        cacheRecord(sms, QDir(target), kSms);
        if (addressBook)
            cacheRecord(addressBook, QDir(target), kAddressBook);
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
    const QString cleaned = sanitizeFileName(name);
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
