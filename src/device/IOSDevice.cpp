/*
 * Holds helpers for one device record: UDID checks that decide the cache folder, the
 * product-type-to-model table, version parsing, and clearing of the full-backup state.
 */
#include "IOSDevice.h"

#include "DataFolders.h"

#include <QRegularExpression>

namespace {

// A folder name no safe UDID can take (safe ones have no dot), never created.
const char kRefusedCacheName[] = ".refused-udid";

} // namespace

_IOSDevice::_IOSDevice() = default;

void _IOSDevice::forgetFullBackup()
{
    // An invalid QDateTime marks the category as not yet done.
    loadedAt[FullBackupMade] = QDateTime();
    loadedAt[BackupOpened] = QDateTime();
    // Clears only this record's pointer; other copies that share the manifest keep it alive.
    backup.reset();
}

bool _IOSDevice::isSafeUdid(const QString& udid)
{
    if (udid.isEmpty())
        return false;
    // The check works on UTF-16 units, so any non-ASCII character, "/", "." or "_" makes the UDID
    // unsafe.
    for (const QChar c : udid) {
        const char16_t u = c.unicode();
        const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-';
        if (!ok)
            return false;
    }
    return true;
}

QDir _IOSDevice::cacheDir() const
{
    const QDir data = dataDir();
    // An unsafe UDID never reaches mkpath, so a value such as "../x" cannot create or name a
    // folder outside ios_cache.
    if (!isSafeUdid(uniqueDeviceId))
        return QDir(data.absoluteFilePath(QStringLiteral("ios_cache/") + QLatin1String(kRefusedCacheName)));
    QDir dir(data.absoluteFilePath(QStringLiteral("ios_cache/") + uniqueDeviceId));
    // mkpath(".") creates the folder together with any missing parents.
    if (!dir.exists())
        dir.mkpath(QStringLiteral("."));
    return dir;
}

QString _IOSDevice::modelName() const
{
    // Because \w+ is greedy and also matches digits, group 2 gets only the last digit before the
    // comma.
    static const QRegularExpression pattern(QStringLiteral("^(\\w+)(\\d+),(\\d+)$"));
    const QRegularExpressionMatch match = pattern.match(productType);
    if (!match.hasMatch())
        return productType;
    const QString family = match.captured(1);
    // For example, "iPhone5,2" gives family "iPhone" and code 5*100+2 = 502, which maps to "iPhone
    // 5".
    const int code = match.captured(2).toInt() * 100 + match.captured(3).toInt();
    if (family.compare(QLatin1String("iPhone"), Qt::CaseInsensitive) == 0) {
        if (code == 201)
            return QStringLiteral("iPhone 3GS");
        if (code >= 301 && code <= 303)
            return QStringLiteral("iPhone 4");
        if (code == 401)
            return QStringLiteral("iPhone 4S");
        if (code == 501 || code == 502)
            return QStringLiteral("iPhone 5");
        if (code == 503 || code == 504)
            return QStringLiteral("iPhone 5C");
        if (code == 601 || code == 602)
            return QStringLiteral("iPhone 5S");
    } else if (family.compare(QLatin1String("iPad"), Qt::CaseInsensitive) == 0) {
        if (code >= 201 && code <= 203)
            return QStringLiteral("iPad 2");
        if (code >= 205 && code <= 207)
            return QStringLiteral("iPad mini");
        if (code >= 301 && code <= 303)
            return QStringLiteral("iPad 3");
        if (code >= 304 && code <= 306)
            return QStringLiteral("iPad 4");
    }
    return productType;
}

QList<int> _IOSDevice::parseVersion() const
{
    // Every run of digits becomes one number, with an optional leading dot. "7.1.2" gives [7, 1,
    // 2], and an empty version gives an empty list.
    static const QRegularExpression pattern(QStringLiteral("\\.?(\\d+)"));
    QList<int> numbers;
    QRegularExpressionMatchIterator it = pattern.globalMatch(productVersion);
    while (it.hasNext())
        numbers.append(it.next().captured(1).toInt());
    return numbers;
}
