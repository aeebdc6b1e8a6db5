/*
 * Only the exact wrapper version passes; any other yields exit code 1, shown only when showError
 * is set.
 */
#include "VersionCheck.h"

bool sqliteVersionOk(int version)
{
    return version == versioncheck::kSqliteQtVersion;
}

int checkSqliteVersion(int version, const std::function<void(const QString&)>& showError)
{
    if (sqliteVersionOk(version))
        return 0;
    if (showError)
        showError(QStringLiteral("invalid libsqlite_qt."));
    return 1;
}
