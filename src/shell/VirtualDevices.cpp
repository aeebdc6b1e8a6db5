/*
 * Builds device records from the folders under virtual_ios: each sub-folder's dev.txt is parsed
 * into name=value pairs, these are mapped onto record fields, and the record is kept unless its
 * uid is unsafe as a folder name. readAll drives readDevice, which drives parsePairs.
 */
#include "VirtualDevices.h"

#include <RegularFile.h>

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

namespace {
constexpr qint64 kMaxDescription = 64 * 1024;
}

QHash<QString, QString> virtualdevices::parsePairs(const QByteArray& bytes)
{
    const qsizetype nul = bytes.indexOf('\0');
    const QString text = QString::fromLatin1(nul < 0 ? bytes : bytes.left(nul));
    // Example: 'uid=ab;ios=17.0' gives uid=ab and ios=17.0; names are not trimmed, so ' uid=ab'
    // stores ' uid'; in 'a=b=c' only a=b matches, as 'c' has no '=' after it.
    static const QRegularExpression pair(QStringLiteral("([^=;]+)=([^=;]*)"));
    QHash<QString, QString> out;
    QRegularExpressionMatchIterator it = pair.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        // insert replaces an earlier value, so the last occurrence of a name wins.
        out.insert(m.captured(1), m.captured(2));
    }
    return out;
}

_IOSDevice virtualdevices::readDevice(const QString& folder)
{
    QByteArray bytes;
    RegularFile file;
    // A file that fails to open leaves bytes empty, and every text field of the record comes out
    // empty.
    if (file.open(QDir(folder).filePath(QStringLiteral("dev.txt"))))
        file.readAll(&bytes, kMaxDescription);
    const QHash<QString, QString> pairs = parsePairs(bytes);
    _IOSDevice record;
    record.uniqueDeviceId = pairs.value(QStringLiteral("uid"));
    record.deviceName = pairs.value(QStringLiteral("displayName"));
    record.productVersion = pairs.value(QStringLiteral("ios"));
    record.productType = pairs.value(QStringLiteral("model"));
    record.imei = pairs.value(QStringLiteral("imei"));
    record.serialNumber = pairs.value(QStringLiteral("serial"));
    record.deviceFolder = QDir(folder).absolutePath();
    return record;
}

QList<_IOSDevice> virtualdevices::readAll(const QString& virtualIosDir)
{
    QList<_IOSDevice> out;
    const QDir dir(virtualIosDir);
    if (!dir.exists())
        return out;
    // Hidden folders count too, and NoSort keeps the file system's order.
    for (const QString& name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::NoSort)) {
        _IOSDevice record = readDevice(dir.absoluteFilePath(name));
        // The uid names the device's cache folder: one that could leave "ios_cache" is refused. A
        // folder without a usable description still becomes a (nameless) device.
        if (!record.uniqueDeviceId.isEmpty() && !_IOSDevice::isSafeUdid(record.uniqueDeviceId)) {
            qWarning() << "virtual device skipped, unusable uid:" << dir.absoluteFilePath(name);
            continue;
        }
        out << record;
    }
    return out;
}
