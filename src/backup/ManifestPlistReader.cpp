#include "ManifestPlistReader.h"

#include <QDir>
#include <QTimeZone>

#include <PlistSafety.h>
#include <plist/plist.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>

namespace {

struct PlistFree {
    void operator()(plist_t node) const { plist_free(node); }
};

QString stringOf(plist_t dict, const char *key)
{
    plist_t node = dict ? plist_dict_get_item(dict, key) : nullptr;
    if (!node || plist_get_node_type(node) != PLIST_STRING)
        return QString();
    char *value = nullptr;
    plist_get_string_val(node, &value);
    const QString text = QString::fromUtf8(value);
    std::free(value);
    return text;
}

} // namespace

_ManifestInfo readManifestPlist(const QByteArray &data, const QString &path)
{
    const QString name = QDir::toNativeSeparators(path);
    // Guarded parse: libplist alone recurses without limit on deeply nested input.
    std::unique_ptr<void, PlistFree> root(
        data.isEmpty() ? nullptr : plistsafe::parse(data.constData(), static_cast<size_t>(data.size())));
    if (!root)
        throw std::runtime_error(QStringLiteral("%1 is not a property list.").arg(name).toUtf8().toStdString());
    if (plist_get_node_type(root.get()) != PLIST_DICT)
        throw std::runtime_error(
            QStringLiteral("%1 does not hold a dictionary.").arg(name).toUtf8().toStdString());

    _ManifestInfo info;
    plist_t lockdown = plist_dict_get_item(root.get(), "Lockdown");
    if (lockdown && plist_get_node_type(lockdown) != PLIST_DICT)
        lockdown = nullptr;
    info.uniqueDeviceId = stringOf(lockdown, "UniqueDeviceID");
    info.deviceName = stringOf(lockdown, "DeviceName");
    info.productType = stringOf(lockdown, "ProductType");
    info.productVersion = stringOf(lockdown, "ProductVersion");
    info.serialNumber = stringOf(lockdown, "SerialNumber");

    plist_t node = plist_dict_get_item(root.get(), "Date");
    double seconds = 0;
    if (node && plistsafe::readDate(node, &seconds)) {
        // Property-list dates count from 2001-01-01 UTC.
        const QDateTime epoch(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
        info.date = epoch.addMSecs(qRound64(seconds * 1000.0));
    }
    node = plist_dict_get_item(root.get(), "IsEncrypted");
    if (node && plist_get_node_type(node) == PLIST_BOOLEAN) {
        uint8_t value = 0;
        plist_get_bool_val(node, &value);
        info.isEncrypted = value != 0;
    }
    node = plist_dict_get_item(root.get(), "BackupKeyBag");
    if (node && plist_get_node_type(node) == PLIST_DATA) {
        char *value = nullptr;
        uint64_t length = 0;
        plist_get_data_val(node, &value, &length);
        info.backupKeyBag = QByteArray(value, static_cast<qsizetype>(length));
        std::free(value);
    }
    return info;
}
