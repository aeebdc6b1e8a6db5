#include "DataFolders.h"

#include "FileModes.h"

#include <QCryptographicHash>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>

namespace {

QMutex g_dataDirMutex;
QString g_dataDirPath; // absolute; empty until the first dataDir()

QMutex g_openerMutex;
UrlOpener g_opener;

// The first name(n).suffix of PATH that TAKEN does not hold, trying n from NEXT (0: not searched
// yet, so from 1) on; NEXT is left at the number found.
template <typename Taken> QString firstNumbered(const QString& path, quint64& next, const Taken& taken)
{
    for (next = std::max<quint64>(next, 1);; ++next) {
        const QString candidate = numberedFilePath(path, next);
        if (!taken(candidate))
            return candidate;
    }
}

bool openUrl(const QUrl& url)
{
    UrlOpener opener;
    {
        QMutexLocker lock(&g_openerMutex);
        opener = g_opener;
    }
    // What opens the address (a browser, a file manager) is the user's program, not ours: it
    // makes the user's files as the user would, not privately as the program does its own.
    bool opened = false;
    filemodes::runForUser([&] { opened = opener ? opener(url) : QDesktopServices::openUrl(url); });
    return opened;
}

} // namespace

QString appDataDir()
{
    const QString root = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return QDir(root).absoluteFilePath(QStringLiteral("DorvanQuill"));
}

QString redirectFilePath()
{
    return appDataDir() + QLatin1Char('/') + QLatin1String(datafolders::kProductId) + QStringLiteral(".redirect");
}

QString ownDataFolderAdvice()
{
    return QStringLiteral("Keep the program's data folder where the files it makes are your own: mount that disk or "
                          "share for your user, or keep the data folder in another folder: write that folder's path "
                          "into %1 and start the program again (it then starts on the data folder there, a new one "
                          "unless you copy yours there first).")
        .arg(QDir::toNativeSeparators(redirectFilePath()));
}

QString readRedirect()
{
    QFile file(redirectFilePath());
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QByteArray content = file.readAll();
    const qsizetype nul = content.indexOf('\0');
    if (nul >= 0)
        content.truncate(nul);
    // Used exactly as written: a trailing line break makes the path unusable, so it is ignored.
    const QString target = QString::fromUtf8(content);
    if (target.isEmpty() || !QFile::exists(target))
        return QString();
    return target;
}

void writeRedirect(const QString& path)
{
    QSaveFile file(redirectFilePath());
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(path.toUtf8());
    file.commit();
}

QDir dataDir()
{
    QMutexLocker lock(&g_dataDirMutex);
    if (g_dataDirPath.isEmpty()) {
        QString parent = readRedirect();
        if (parent.isEmpty())
            parent = appDataDir();
        g_dataDirPath = QDir(parent).absoluteFilePath(QLatin1String(datafolders::kProductId));
        g_dataDirPath = QDir::cleanPath(g_dataDirPath);
    }
    // Made again at every call: the folder may have been deleted while the program runs.
    QDir().mkpath(g_dataDirPath);
    return QDir(g_dataDirPath);
}

QDir localDatabasesDir()
{
    const QString path = dataDir().absoluteFilePath(QStringLiteral("local_databases"));
    if (!QFileInfo::exists(path))
        QDir().mkpath(path);
    return QDir(path);
}

bool pathTaken(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

QString numberedFilePath(const QString& path, quint64 n)
{
    const QFileInfo info(path);
    const QString name = info.fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString base = dot > 0 ? name.left(dot) : name;
    const QString suffix = dot > 0 ? name.mid(dot) : QString();
    return info.absoluteDir().absoluteFilePath(QStringLiteral("%1(%2)%3").arg(base).arg(n).arg(suffix));
}

QString uniqueFilePath(const QString& path)
{
    return FreeFileNames().take(path);
}

QString FreeFileNames::take(const QString& path)
{
    if (!pathTaken(path))
        return path;
    // The name found is checked again by the next search: it stays free when its file was not made.
    return firstNumbered(path, m_next[QFileInfo(path).absoluteFilePath()], pathTaken);
}

QString RunFileNames::claim(const QString& path)
{
    QString name = QFileInfo(path).absoluteFilePath();
    if (m_claimed.contains(name))
        name = firstNumbered(path, m_next[name], [this](const QString& p) { return m_claimed.contains(p); });
    m_claimed.insert(name);
    return name;
}

bool makeFolderPath(const QString& folder, QString* error, QStringList* created)
{
    QStringList missing;
    QString existing = QFileInfo(folder).absoluteFilePath();
    while (!pathTaken(existing)) {
        missing.prepend(existing);
        const QString parent = QFileInfo(existing).path();
        if (parent == existing)
            break;
        existing = parent;
    }
    if (pathTaken(existing) && !QFileInfo(existing).isDir()) {
        *error = qt_error_string(ENOTDIR);
        return false;
    }
    for (const QString& path : std::as_const(missing)) {
        if (const int reason = filemodes::makeFolder(path)) {
            if (reason != EEXIST || !QFileInfo(path).isDir()) {
                *error = qt_error_string(reason == EEXIST ? ENOTDIR : reason);
                return false;
            }
            continue;
        }
        if (created)
            created->append(path);
    }
    return true;
}

QString sanitizeFileName(const QString& name)
{
    static const QString forbidden = QStringLiteral("\\/:*?\"<>|");
    QString cleaned;
    cleaned.reserve(name.size());
    for (const QChar c : name) {
        if (!forbidden.contains(c))
            cleaned.append(c);
    }
    return cleaned.trimmed();
}

QString md5Hex(const QString& text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

bool removeDirRecursive(const QString& path, const std::function<bool()>& stop)
{
    const QFileInfo top(path);
    // A link is never followed, not even at the top: the folder it names is not ours to empty.
    if (top.isSymLink() || !top.isDir())
        return !pathTaken(path);

    QDir dir(path);
    const QFileInfoList entries =
        dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QFileInfo& entry : entries) {
        if (stop && stop())
            return false;
        if (entry.isDir() && !entry.isSymLink())
            removeDirRecursive(entry.absoluteFilePath(), stop);
        else
            QFile::remove(entry.absoluteFilePath()); // a link is removed itself
    }
    QDir().rmdir(top.absoluteFilePath());
    return !pathTaken(path);
}

void openInExplorer(const QString& path)
{
    openUrl(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()));
}

void shellOpen(const QString& target)
{
    // An address (anything with a scheme that is not an existing file) goes as given.
    const QUrl url(target, QUrl::StrictMode);
    if (url.isValid() && url.scheme().size() > 1 && !pathTaken(target)) {
        openUrl(url);
        return;
    }
    openUrl(QUrl::fromLocalFile(QFileInfo(target).absoluteFilePath()));
}

UrlOpener setUrlOpener(UrlOpener opener)
{
    QMutexLocker lock(&g_openerMutex);
    UrlOpener previous = std::move(g_opener);
    g_opener = std::move(opener);
    return previous;
}

QString confinedPath(const QString& base, const QString& relativeName)
{
    if (base.isEmpty() || relativeName.isEmpty() || relativeName.contains(QChar(0)) ||
        relativeName.startsWith(QLatin1Char('/')))
        return QString();
    const QStringList parts = relativeName.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return QString();
    QString path = QDir(base).absolutePath();
    for (const QString& part : parts) {
        if (part == QLatin1String(".") || part == QLatin1String(".."))
            return QString();
        path += QLatin1Char('/') + part;
        // A link anywhere below base, the last component included, could lead out of it.
        if (QFileInfo(path).isSymLink())
            return QString();
    }
    return path;
}

QString privateCachePath()
{
    const QString root = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    return root.isEmpty() ? QString() : QDir(root).absoluteFilePath(QStringLiteral("DorvanQuill"));
}

QString privateCacheDir()
{
    const QString path = privateCachePath();
    if (path.isEmpty() || !QDir().mkpath(path))
        return QString();
    const QFileInfo info(path);
    if (info.isSymLink() || !info.isDir())
        return QString();
    if (!QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        return QString();
    return path;
}

namespace datafolders {
void resetForTests()
{
    QMutexLocker lock(&g_dataDirMutex);
    g_dataDirPath.clear();
}
} // namespace datafolders
