#include "IOSMobileBackupThread.h"

#include "BackupFilePlacer.h"
#include "BackupRunFolder.h"
#include "BackupWriteNames.h"
#include "DataFolders.h"
#include "FileLock.h"
#include "FileModes.h"
#include "IOSDevice.h"
#include "PlistNode.h"
#include "ProgressForm.h"
#include "RegularFile.h"
#include "WholeFile.h"
#include "backup2tool.h"

#include <QDateTime>
#include <QFile>
#include <QMutex>
#include <QSet>
#include <QStorageInfo>

#include <cerrno>
#include <map>
#include <memory>
#include <stdexcept>
#include <sys/stat.h>

namespace {

const char kTempFolderName[] = "__dorvanquill_iosbk_temp";
const char kRememberedFile[] = "__dorvanquill_iosbk_temp.path";

TempFolderCandidates& candidateSource()
{
    static TempFolderCandidates source;
    return source;
}

FreeSpaceReader& freeSpaceReader()
{
    static FreeSpaceReader reader;
    return reader;
}

// The locks of device folders this program holds until it ends; the kernel drops them with it,
// however it ends, and a normal end removes the files still theirs.
struct HeldFolderLocks
{
    ~HeldFolderLocks()
    {
        for (auto& [path, lock] : held)
            lock->removeAndUnlock();
    }

    QMutex mutex;
    std::map<QString, std::unique_ptr<FileLock>> held;
};

HeldFolderLocks& heldFolderLocks()
{
    static HeldFolderLocks locks;
    return locks;
}

WorkerStepHook& stepHook()
{
    static WorkerStepHook hook;
    return hook;
}

QString rememberedFile()
{
    return dataDir().absoluteFilePath(QLatin1String(kRememberedFile));
}

bool passesWriteTest(const QString& root)
{
    const QString probe =
        QDir(root).absoluteFilePath(QStringLiteral("__test%1").arg(QDateTime::currentMSecsSinceEpoch()));
    if (!QDir().mkpath(probe))
        return false;
    QDir().rmdir(probe);
    return true;
}

// The value under KEY of a property-list dictionary file; empty when anything is missing.
PlistNode plistFile(const QString& path)
{
    RegularFile file;
    QByteArray bytes;
    if (!file.open(path) || !file.readAll(&bytes))
        return PlistNode();
    try {
        return PlistNode::parse(bytes);
    } catch (const std::exception&) {
        return PlistNode();
    }
}

QString stringAt(const PlistNode& dict, const QString& key)
{
    if (!dict.node() || !dict.isDict())
        return QString();
    const PlistNode value = PlistNode::value(dict, key);
    return value.node() && value.isString() ? value.toString() : QString();
}

} // namespace

QString escapeToolText(const QString& text)
{
    QString escaped = text;
    escaped.replace(QLatin1String("<"), QLatin1String("&lt;"));
    escaped.replace(QLatin1String(">"), QLatin1String("&gt;"));
    return escaped;
}

QString restartNote()
{
    return QStringLiteral("<br/><br/>Note: You can restart your device to try again.");
}

QString toolErrorLines(const QString& toolText)
{
    // The tool's output holds a progress line for every step of a long run: the box shows the
    // lines that say what failed (the log keeps them all).
    const QStringList lines = toolText.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QStringList shown;
    for (const QString& line : lines) {
        if (line.contains(QLatin1String("error"), Qt::CaseInsensitive))
            shown.append(escapeToolText(line.trimmed()));
    }
    if (shown.isEmpty() && !lines.isEmpty())
        shown.append(escapeToolText(lines.first().trimmed()));
    return shown.join(QLatin1String("<br/>"));
}

void connectTool(backup2tool* tool, QThread* worker, ProgressForm* receiver)
{
    // Made in the GUI thread before the worker starts, so no Cancel comes before the tool hears it.
    QObject::connect(tool, SIGNAL(update(double, QString, QString)), worker,
                     SLOT(backupUpdate(double, QString, QString)));
    QObject::connect(receiver, SIGNAL(userCacel()), tool, SLOT(cancel()));
}

WorkerStepHook setWorkerStepHook(WorkerStepHook hook)
{
    WorkerStepHook previous = std::move(stepHook());
    stepHook() = std::move(hook);
    return previous;
}

void reachStep(const char* step)
{
    if (stepHook())
        stepHook()(QLatin1String(step));
}

IOSMobileBackupThread::IOSMobileBackupThread(_IOSDevice* device, ProgressForm* receiver, QObject* parent)
    : QThread(parent), m_device(device), m_receiver(receiver), m_root(backupTempDir()),
      m_tool(new backup2tool(device->device, device->uniqueDeviceId, m_root, nullptr))
{
    connectTool(m_tool, this, m_receiver);
}

IOSMobileBackupThread::~IOSMobileBackupThread()
{
    m_tool->deleteLater();
}

TempFolderCandidates IOSMobileBackupThread::setCandidateSource(TempFolderCandidates source)
{
    TempFolderCandidates previous = candidateSource();
    candidateSource() = std::move(source);
    return previous;
}

FreeSpaceReader IOSMobileBackupThread::setFreeSpaceReader(FreeSpaceReader reader)
{
    FreeSpaceReader previous = freeSpaceReader();
    freeSpaceReader() = std::move(reader);
    return previous;
}

QList<TempFolderCandidate> IOSMobileBackupThread::systemCandidates()
{
    static const QList<QByteArray> skipped{"proc",   "sysfs",    "tmpfs",      "ramfs",       "devtmpfs",   "devpts",
                                           "cgroup", "cgroup2",  "securityfs", "debugfs",     "tracefs",    "pstore",
                                           "bpf",    "mqueue",   "hugetlbfs",  "autofs",      "fusectl",    "configfs",
                                           "nsfs",   "efivarfs", "squashfs",   "binfmt_misc", "rpc_pipefs", "overlay"};
    QStringList roots{dataDir().absolutePath()};
    if (qEnvironmentVariableIsSet("HC_BACKUP_TEMP_VOLUMES")) {
        for (const QString& root :
             qEnvironmentVariable("HC_BACKUP_TEMP_VOLUMES").split(QLatin1Char(':'), Qt::SkipEmptyParts))
            roots.append(QDir(root).absolutePath());
    } else {
        for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
            if (volume.isValid() && volume.isReady() && !volume.isReadOnly() &&
                !skipped.contains(volume.fileSystemType()))
                roots.append(volume.rootPath());
        }
    }
    const FreeSpaceReader freeSpace =
        freeSpaceReader() ? freeSpaceReader() : FreeSpaceReader(backup2tool::freeDiskSpace);
    QList<TempFolderCandidate> result;
    QSet<quint64> fileSystems;
    for (const QString& root : std::as_const(roots)) {
        struct stat info;
        if (::stat(QFile::encodeName(root).constData(), &info) != 0)
            continue;
        if (fileSystems.contains(quint64(info.st_dev)))
            continue;
        fileSystems.insert(quint64(info.st_dev));
        result.append({root, freeSpace(QDir(root))});
    }
    return result;
}

bool IOSMobileBackupThread::lockDeviceFolder(const QString& folder, QString* error)
{
    HeldFolderLocks& locks = heldFolderLocks();
    const QMutexLocker guard(&locks.mutex);
    const QString path = QDir(folder).absolutePath();
    const auto held = locks.held.find(path);
    if (held != locks.held.end()) {
        if (held->second->holdsPath())
            return true;
        // The lock file went (with the temporary backup folder, removed from outside), or another
        // copy took its place since: taken anew below.
        locks.held.erase(held);
    }
    std::unique_ptr<FileLock> lock = folderLock(path);
    if (lock->lock()) {
        locks.held[path] = std::move(lock);
        return true;
    }
    if (lock->error() == EWOULDBLOCK) {
        *error = QStringLiteral("The backup of this device is in use by another running copy of this program. "
                                "Close that copy, then try again.");
        return false;
    }
    // No lock file can be written there (a full or read-only disk): no other copy holds one, and
    // the tool meets the same file system and says why.
    qWarning("Cannot lock the backup folder %s", qUtf8Printable(path));
    return true;
}

QDir IOSMobileBackupThread::backupTempDir()
{
    QString root;
    QFile remembered(rememberedFile());
    if (remembered.open(QIODevice::ReadOnly)) {
        const QString text = QString::fromUtf8(remembered.readAll()).trimmed();
        if (!text.isEmpty() && QDir::isAbsolutePath(text))
            root = text;
        remembered.close();
    }
    if (root.isEmpty()) {
        const QList<TempFolderCandidate> candidates = candidateSource() ? candidateSource()() : systemCandidates();
        quint64 best = 0;
        for (const TempFolderCandidate& candidate : candidates) {
            if (candidate.root.isEmpty() || !passesWriteTest(candidate.root))
                continue;
            if (candidate.freeBytes > best) {
                best = candidate.freeBytes;
                root = QDir(candidate.root).absolutePath();
            }
        }
        // With nothing usable the program's own data folder is the last resort.
        if (root.isEmpty())
            root = dataDir().absolutePath();
        QString error;
        if (!writeWholeFile(rememberedFile(), root.toUtf8(), &error))
            qWarning("Cannot remember the backup folder in %s: %s", qUtf8Printable(rememberedFile()),
                     qUtf8Printable(error));
    }
    // The device's whole backup, on whichever volume it lies, is the program's own.
    const QString folder = QDir(root).absoluteFilePath(QLatin1String(kTempFolderName));
    filemodes::addPrivateFolder(folder);
    return QDir(folder);
}

void IOSMobileBackupThread::removeBackupTempDir()
{
    removeDirRecursive(backupTempDir().absolutePath());
    QFile::remove(rememberedFile());
}

bool IOSMobileBackupThread::isReusable(const QString& folder, const QString& productVersion)
{
    const QDir dir(folder);
    for (const char* name : {"Status.plist", "Manifest.plist", "Manifest.mbdb"}) {
        if (!QFileInfo(dir.absoluteFilePath(QLatin1String(name))).isFile())
            return false;
    }
    if (stringAt(plistFile(dir.absoluteFilePath(QStringLiteral("Status.plist"))), QStringLiteral("SnapshotState")) !=
        QLatin1String("finished"))
        return false;
    const PlistNode manifest = plistFile(dir.absoluteFilePath(QStringLiteral("Manifest.plist")));
    if (!manifest.node() || !manifest.isDict())
        return false;
    const PlistNode lockdown = PlistNode::value(manifest, QStringLiteral("Lockdown"));
    const QString version = stringAt(lockdown, QStringLiteral("ProductVersion"));
    return !version.isEmpty() && version == productVersion;
}

void IOSMobileBackupThread::backupUpdate(double pg, QString, QString)
{
    ProgressForm::postProgress(m_receiver, QString(), int(pg), QString());
}

void IOSMobileBackupThread::run()
{
    ProgressForm::postProgress(m_receiver, QStringLiteral("Loading data from Device..."), 0, QString());
    // The UDID comes from the device: it names a folder only when it is safe as one.
    const QString deviceFolder = _IOSDevice::isSafeUdid(m_device->uniqueDeviceId)
                                     ? confinedPath(m_root.absolutePath(), m_device->uniqueDeviceId)
                                     : QString();
    if (deviceFolder.isEmpty()) {
        ProgressForm::postError(
            m_receiver, escapeToolText(QStringLiteral("The device identifier \"%1\" can not name a backup folder.")
                                           .arg(m_device->uniqueDeviceId)) +
                            restartNote());
        return;
    }
    // The folder is this program's from here on: another running copy neither writes nor reads it.
    QDir().mkpath(m_root.absolutePath());
    QString lockError;
    if (!lockDeviceFolder(deviceFolder, &lockError)) {
        ProgressForm::postError(m_receiver, escapeToolText(lockError));
        return;
    }
    const auto stopped = [this] { return m_tool->stopRequested(); };
    // A write into this backup that a killed run left is finished or undone before the tool, or
    // the check of what it left, reads the folder. One that cannot be finished leaves a backup
    // that is not whole, or one the next write into it is refused: this folder is the program's
    // own, and the tool makes it anew.
    bool whole = true;
    if (QFileInfo(deviceFolder).isDir()) {
        try {
            BackupFilePlacer::finishLeftWrite(QDir(deviceFolder));
            if (pathTaken(QDir(deviceFolder).absoluteFilePath(backupwritenames::kJournalName))) {
                qWarning("The earlier backup is made anew: a write into it was cut off and cannot be finished");
                whole = false;
            }
        } catch (const std::exception& e) {
            qWarning("The earlier backup is made anew: %s", e.what());
            whole = false;
        }
    }
    reachStep("reuse check");
    // An earlier backup that can not be reused is first moved aside, so that a cancel in the middle
    // of its deletion leaves nothing under the device's name; a later run deletes the rest.
    const QString aside = m_root.absoluteFilePath(QStringLiteral(".%1.removing").arg(m_device->uniqueDeviceId));
    if (!stopped() && QFileInfo::exists(aside))
        removeDirRecursive(aside, stopped);
    if (!stopped() && QFileInfo(deviceFolder).isDir() &&
        (!whole || !isReusable(deviceFolder, m_device->productVersion))) {
        const bool movedAside = QDir().rename(deviceFolder, aside);
        reachStep("remove earlier backup");
        removeDirRecursive(movedAside ? aside : deviceFolder, stopped);
    }
    reachStep("run tool");
    try {
        m_tool->run(_Backup2ToolParams(BACKUP2TOOL_BACKUP));
    } catch (const std::exception& e) {
        removeDirRecursive(deviceFolder);
        ProgressForm::postError(m_receiver, toolErrorLines(QString::fromUtf8(e.what())) + restartNote());
        return;
    }
    ProgressForm::postSucceed(m_receiver, QString());
}
