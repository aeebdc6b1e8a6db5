#include "LocalDbNames.h"

#include "DataFolders.h"

#include <QRegularExpression>

namespace {

const QRegularExpression& forbidden()
{
    static const QRegularExpression pattern(QStringLiteral("[\\\\/:*?\"<>|]+"));
    return pattern;
}

} // namespace

namespace localdbnames {

bool hasForbiddenCharacter(const QString& name)
{
    return name.contains(forbidden());
}

QString folderOf(const QString& name, QString* trimmed)
{
    const QString clean = name.trimmed();
    if (trimmed)
        *trimmed = clean;
    if (clean.isEmpty() || hasForbiddenCharacter(clean))
        return QString();
    return confinedPath(localDatabasesDir().absolutePath(), clean);
}

QString proposedName(const QString& deviceName)
{
    QString name = deviceName;
    name.remove(forbidden());
    return name + QStringLiteral("-backup");
}

} // namespace localdbnames
