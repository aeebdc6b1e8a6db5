/*
 * Helpers shared by the worker tests: one fixed password both encrypts generated backups and
 * unlocks them, a translator is installed once for English texts, and a dialog can be cancelled
 * from a worker thread. The remaining helpers build source trees with a fixed modification time,
 * filter the generator's JSON listing, list output folders and graft extra nodes onto a loaded
 * manifest. generateBackup and openBackup must use the same kPassword, and addNode edits the tree
 * that openBackup has read, so it runs after it.
 */
#include "WorkerTestSupport.h"

#include "BackupFixture.h"
#include "BackupManifest.h"
#include "Translator.h"
#include "WorkerRun.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>

#include <sys/stat.h>

namespace workertest {

const QString kPassword = QStringLiteral("pass word");

void installEnglish()
{
    // The static pointer makes only the first call do any work; later calls return at once, even
    // when loadEnglish failed and nothing was installed.
    static Translator* translator = nullptr;
    if (translator)
        return;
    translator = new Translator(QCoreApplication::instance());
    if (translator->loadEnglish())
        QCoreApplication::installTranslator(translator);
}

void cancelFrom(ProgressForm* dialog)
{
    // BlockingQueuedConnection runs cancel in the dialog's thread and waits for it, so this must
    // not be called from the dialog's own thread, where it would deadlock.
    QMetaObject::invokeMethod(dialog, "cancel", Qt::BlockingQueuedConnection);
}

std::unique_ptr<BackupManifest> openBackup(const QString& dir, bool encrypted)
{
    auto backup = std::make_unique<BackupManifest>(dir);
    backup->loadManifestPlist();
    // A wrong password yields a null pointer instead of a half-read backup; the unlock comes
    // before loadMbdb reads the tree.
    if (encrypted && !backup->unlock(kPassword))
        return nullptr;
    backup->loadMbdb();
    return backup;
}

void writeTree(const QString& dir, const QList<QPair<QString, QByteArray>>& files, qint64 mtime)
{
    for (const auto& file : files) {
        const QString path = dir + QLatin1Char('/') + file.first;
        QDir().mkpath(QFileInfo(path).absolutePath());
        // An entry ending in "/" only creates its folder: its absolutePath is the folder itself,
        // so the mkpath above already made it.
        if (file.first.endsWith(QLatin1Char('/')))
            continue;
        QFile out(path);
        // Any failed open or short write ends the whole test run.
        if (!out.open(QIODevice::WriteOnly) || out.write(file.second) != file.second.size())
            qFatal("cannot write %s", qPrintable(path));
        out.setFileTime(QDateTime::fromSecsSinceEpoch(mtime, Qt::UTC), QFileDevice::FileModificationTime);
    }
}

QJsonObject generateBackup(const QString& source, const QString& out, bool encrypted, QString* error,
                           const QStringList& extra)
{
    QStringList options = extra;
    // The test password options follow EXTRA, so they are added to the caller's options and do not
    // replace them.
    if (encrypted)
        options << QStringLiteral("--password") << kPassword << QStringLiteral("--iter") << QStringLiteral("3");
    return backupfixture::generate(source, out, options, error);
}

QList<QJsonObject> expectedFiles(const QJsonObject& expected, const QString& prefix)
{
    QList<QJsonObject> out;
    for (const QJsonValue& value : expected.value(QStringLiteral("records")).toArray()) {
        const QJsonObject record = value.toObject();
        // Only stored records are kept, and an empty PREFIX matches every path.
        if (record.value(QStringLiteral("stored")).toBool() &&
            record.value(QStringLiteral("path")).toString().startsWith(prefix))
            out.append(record);
    }
    return out;
}

QStringList listTree(const QString& dir)
{
    QStringList out;
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        // A symbolic link to a folder is listed without the trailing "/", as a file would be.
        out.append(QDir(dir).relativeFilePath(path) +
                   (info.isDir() && !info.isSymLink() ? QStringLiteral("/") : QString()));
    }
    out.sort();
    return out;
}

_ManifestNode* addNode(_ManifestNode* parent, const QString& name, const _ManifestNode* file)
{
    _MbdbRecord record;
    if (file) {
        record = file->record;
    } else {
        // 0040755 is the directory type bit with rwxr-xr-x permissions, so the new node reads as a
        // folder.
        record.mode = 0040755;
    }
    auto* node = new _ManifestNode(parent, record, name);
    parent->children.append(node);
    return node;
}

QString fileIdentity(const QString& path)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return QStringLiteral("missing");
    // A replaced file gets a new inode, and any rewrite moves the nanosecond change time, so the
    // two together tell a rewrite from an untouched file.
    return QStringLiteral("%1:%2.%3").arg(st.st_ino).arg(st.st_ctim.tv_sec).arg(st.st_ctim.tv_nsec);
}

} // namespace workertest
