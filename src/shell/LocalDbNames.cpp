/*
 * Checks local database names against one shared pattern of nine characters. hasForbiddenCharacter
 * tests it, newFolderOf refuses names that match it, and proposedName strips it out. Every name
 * must first be a single entry of the local databases folder, so it cannot reach outside that
 * folder.
 */
#include "LocalDbNames.h"

#include "DataFolders.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

const QRegularExpression& forbidden()
{
    // Built once on first use; the "+" makes a run of these characters one match.
    static const QRegularExpression pattern(QStringLiteral("[\\\\/:*?\"<>|]+"));
    return pattern;
}

// A name that stands for one entry of the local databases folder.
bool isEntryName(const QString& name)
{
    // Refuses a slash, NUL, "." and "..", so the path resolves to a direct child of the local
    // databases folder.
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0)) &&
           name != QLatin1String(".") && name != QLatin1String("..");
}

} // namespace

namespace localdbnames {

bool hasForbiddenCharacter(const QString& name)
{
    return name.contains(forbidden());
}

QString listedFolder(const QString& name)
{
    if (!isEntryName(name))
        return QString();
    const QString path = localDatabasesDir().absoluteFilePath(name);
    // Empty when the entry is missing or is no directory, such as a plain file.
    return QFileInfo(path).isDir() ? path : QString();
}

QString newFolderOf(const QString& name)
{
    if (!isEntryName(name) || hasForbiddenCharacter(name))
        return QString();
    return localDatabasesDir().absoluteFilePath(name);
}

QString proposedName(const QString& deviceName)
{
    QString name = deviceName;
    // Example: "My:Phone?" becomes "MyPhone", so the result is "MyPhone-backup"; an empty device
    // name gives "-backup".
    name.remove(forbidden());
    return name + QStringLiteral("-backup");
}

QString lockFileName(const char* kind, const QString& folderName)
{
    // With kind "write" this gives ".write-" followed by 40 hex digits, then ".lock", whatever the
    // folder name's length.
    return QStringLiteral(".%1-%2.lock")
        .arg(QString::fromLatin1(kind),
             QString::fromLatin1(QCryptographicHash::hash(folderName.toUtf8(), QCryptographicHash::Sha1).toHex()));
}

} // namespace localdbnames
