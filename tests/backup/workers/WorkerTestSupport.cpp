#include "WorkerTestSupport.h"

#include "BackupFixture.h"
#include "BackupManifest.h"
#include "Translator.h"
#include "WorkerRun.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QThread>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace workertest {

const QString kPassword = QStringLiteral("pass word");

void installEnglish()
{
    static Translator* translator = nullptr;
    if (translator)
        return;
    translator = new Translator(QCoreApplication::instance());
    if (translator->loadEnglish())
        QCoreApplication::installTranslator(translator);
}

PipeGate::PipeGate(const QString& storedFile) : m_path(storedFile)
{
    m_content = backupfixture::readFile(storedFile);
    m_valid = QFile::remove(storedFile) && ::mkfifo(QFile::encodeName(storedFile).constData(), 0600) == 0;
}

PipeGate::~PipeGate()
{
    if (m_thread.joinable())
        m_thread.join();
}

void PipeGate::feed(std::function<void()> whileBlocked)
{
    m_thread = std::thread([this, whileBlocked] {
        // Opening the writing end without blocking fails until a reader is there.
        int fd = -1;
        QElapsedTimer waited;
        waited.start();
        while ((fd = ::open(QFile::encodeName(m_path).constData(), O_WRONLY | O_NONBLOCK)) < 0) {
            if (errno != ENXIO || waited.elapsed() > 30000)
                return;
            QThread::msleep(5);
        }
        m_readerCame = true;
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        whileBlocked();
        qsizetype written = 0;
        while (written < m_content.size()) {
            const ssize_t n = ::write(fd, m_content.constData() + written, size_t(m_content.size() - written));
            if (n <= 0)
                break;
            written += n;
        }
        ::close(fd);
    });
}

void cancelFrom(ProgressForm* dialog)
{
    QMetaObject::invokeMethod(dialog, "cancel", Qt::BlockingQueuedConnection);
}

std::unique_ptr<BackupManifest> openBackup(const QString& dir, bool encrypted)
{
    auto backup = std::make_unique<BackupManifest>(dir);
    backup->loadManifestPlist();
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
        if (file.first.endsWith(QLatin1Char('/')))
            continue;
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly) || out.write(file.second) != file.second.size())
            qFatal("cannot write %s", qPrintable(path));
        out.setFileTime(QDateTime::fromSecsSinceEpoch(mtime, Qt::UTC), QFileDevice::FileModificationTime);
    }
}

QJsonObject generateBackup(const QString& source, const QString& out, bool encrypted, QString* error,
                           const QStringList& extra)
{
    QStringList options = extra;
    if (encrypted)
        options << QStringLiteral("--password") << kPassword << QStringLiteral("--iter") << QStringLiteral("3");
    return backupfixture::generate(source, out, options, error);
}

QList<QJsonObject> expectedFiles(const QJsonObject& expected, const QString& prefix)
{
    QList<QJsonObject> out;
    for (const QJsonValue& value : expected.value(QStringLiteral("records")).toArray()) {
        const QJsonObject record = value.toObject();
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
    return QStringLiteral("%1:%2.%3").arg(st.st_ino).arg(st.st_ctim.tv_sec).arg(st.st_ctim.tv_nsec);
}

} // namespace workertest
