#include "SyncLoad.h"

#include <AbsLocalDb.h>
#include <MobileSync.h>
#include <MobileSyncAnchors.h>
#include <ServiceSocket.h>

#include <exception>

namespace syncload {

QList<CFType> fetchAllRecords(void* device, const QString& dataClass, const QString& tetheredKey)
{
    mobiledevice_sync_set_tethered(device, tetheredKey, false);
    const _MobileSyncAnchors anchors(dataClass, QStringLiteral("---"), mobiledevice_sync_computer_anchor());
    int socket = -1;
    try {
        mobiledevice_sync_start(device, anchors, socket, false);
        QList<CFType> records = mobiledevice_sync_get_all_records(socket, anchors);
        // Closing ends the conversation: nothing was changed, so there is nothing to finish.
        mobiledevice_close_socket(socket);
        return records;
    } catch (...) {
        if (socket >= 0)
            mobiledevice_close_socket(socket);
        throw;
    }
}

void replaceStore(AbsLocalDb& store, const std::function<void()>& removeFile, const std::function<void()>& fill,
                  const StageHook& hook)
{
    removeFile();
    store.beginTran();
    try {
        if (hook)
            hook(Stage::StoreCleared);
        fill();
        if (hook)
            hook(Stage::BeforeCommit);
        store.endTran(true);
    } catch (...) {
        try {
            store.endTran(false);
        } catch (const std::exception&) {
            store.close(); // which drops the transaction all the same
        }
        throw;
    }
}

QString firstLink(const CFType& record, const QString& key)
{
    const CFType links = CFType::value(record, key);
    if (!links.isArray() || links.arrayCount() < 1)
        return QString();
    const CFType first = CFType::arrayValue(links, 0);
    return first.isString() ? first.toString() : QString();
}

} // namespace syncload
