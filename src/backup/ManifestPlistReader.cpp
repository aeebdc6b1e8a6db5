#include "ManifestPlistReader.h"

#include <QDir>
#include <QTimeZone>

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
    plist_t parsed = nullptr;
    if (!data.isEmpty() && quint64(data.size()) <= 0xFFFFFFFFu)
        plist_from_memory(data.constData(), static_cast<uint32_t>(data.size()), &parsed);
    std::unique_ptr<void, PlistFree> root(parsed);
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
    if (node && plist_get_node_type(node) == PLIST_DATE) {
        int32_t sec = 0;
        int32_t usec = 0;
        plist_get_date_val(node, &sec, &usec);
        // Property-list dates count from 2001-01-01 UTC.
        const QDateTime epoch(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
        info.date = epoch.addSecs(sec).addMSecs(usec / 1000);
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
