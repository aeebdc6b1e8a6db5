/*
 * Turns the bytes of a Manifest.plist into a _ManifestInfo, and takes the phone number out of an
 * Info.plist. Both parse with PlistNode and read their entries through PlistNode::value. For a
 * manifest, only bytes that do not parse, or that hold no dictionary at the top, raise an error.
 * Every other gap leaves its fact empty.
 */
#include "ManifestPlistReader.h"

#include "PlistNode.h"

#include <QDir>

#include <stdexcept>

_ManifestInfo readManifestPlist(const QByteArray &data, const QString &path)
{
    // The native form of PATH is used only in the error texts.
    const QString name = QDir::toNativeSeparators(path);
    const PlistNode root = PlistNode::parse(data);
    if (root.isNone())
        throw std::runtime_error(QStringLiteral("%1 is not a property list.").arg(name).toUtf8().toStdString());
    if (!root.isDict())
        throw std::runtime_error(
            QStringLiteral("%1 does not hold a dictionary.").arg(name).toUtf8().toStdString());

    // The accessors give empty values for missing entries and entries of another kind.
    _ManifestInfo info;
    const PlistNode lockdown = PlistNode::value(root, QStringLiteral("Lockdown"));
    info.uniqueDeviceId = PlistNode::value(lockdown, QStringLiteral("UniqueDeviceID")).toString();
    info.deviceName = PlistNode::value(lockdown, QStringLiteral("DeviceName")).toString();
    info.productType = PlistNode::value(lockdown, QStringLiteral("ProductType")).toString();
    info.productVersion = PlistNode::value(lockdown, QStringLiteral("ProductVersion")).toString();
    info.serialNumber = PlistNode::value(lockdown, QStringLiteral("SerialNumber")).toString();
    info.date = PlistNode::value(root, QStringLiteral("Date")).toDateTime();
    info.isEncrypted = PlistNode::value(root, QStringLiteral("IsEncrypted")).toBool();
    info.backupKeyBag = PlistNode::value(root, QStringLiteral("BackupKeyBag")).toByteArray();
    return info;
}

QString readInfoPlistPhoneNumber(const QByteArray &data)
{
    // A failed parse is not an error here: the lookup then yields an empty string. trimmed drops
    // surrounding whitespace.
    return PlistNode::value(PlistNode::parse(data), QStringLiteral("Phone Number")).toString().trimmed();
}
