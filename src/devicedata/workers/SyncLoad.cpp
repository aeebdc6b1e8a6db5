#include "SyncLoad.h"

#include <AbsLocalDb.h>
#include <MobileDeviceSession.h>
#include <MobileSync.h>
#include <MobileSyncAnchors.h>
#include <ProgressForm.h>
#include <ServiceSocket.h>
#include <WorkerRun.h>

#include <sys/socket.h>

#include <exception>
#include <memory>
#include <mutex>

namespace syncload {

namespace {

// A Cancel, pressed in the GUI thread, shuts the connection down, so that a wait for a slow device
// ends at once rather than after its reply. The worker closes the socket only through close(),
// under the same lock, so a shutdown never reaches a descriptor already closed and reused.
class CancelShutsDown
{
public:
    explicit CancelShutsDown(const ProgressForm* dialog) : m_state(std::make_shared<State>())
    {
        if (!dialog)
            return;
        m_link = QObject::connect(dialog, &ProgressForm::userCacel, [state = m_state] {
            const std::lock_guard<std::mutex> lock(state->mutex);
            if (state->socket >= 0)
                ::shutdown(state->socket, SHUT_RDWR);
        });
    }
    ~CancelShutsDown() { QObject::disconnect(m_link); }
    CancelShutsDown(const CancelShutsDown&) = delete;
    CancelShutsDown& operator=(const CancelShutsDown&) = delete;

    void watch(int socket)
    {
        const std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->socket = socket;
    }

    void close(int& socket)
    {
        const std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->socket = -1;
        mobiledevice_close_socket(socket);
        socket = -1;
    }

private:
    struct State
    {
        std::mutex mutex;
        int socket = -1;
    };
    std::shared_ptr<State> m_state;
    QMetaObject::Connection m_link;
};

} // namespace

QList<CFType> fetchAllRecords(void* device, const QString& dataClass, const QString& tetheredKey,
                              const ProgressForm* dialog)
{
    const auto checkCancel = [dialog] {
        if (dialog)
            throwIfCanceled(dialog);
    };
    CancelShutsDown cancelLink(dialog);
    checkCancel();
    mobiledevice_sync_set_tethered(device, tetheredKey, false);
    const _MobileSyncAnchors anchors(dataClass, QStringLiteral("---"), mobiledevice_sync_computer_anchor());
    int socket = -1;
    try {
        mobiledevice_start_service(device, "com.apple.mobilesync", socket);
        cancelLink.watch(socket);
        checkCancel();
        mobiledevice_sync_start_on_socket(socket, anchors, false);
        QList<CFType> records = mobiledevice_sync_get_all_records(socket, anchors.dataClass, checkCancel);
        // Closing ends the conversation: nothing was changed, so there is nothing to finish.
        cancelLink.close(socket);
        checkCancel();
        return records;
    } catch (...) {
        if (socket >= 0)
            cancelLink.close(socket);
        // A connection shut down by Cancel fails as the cancel it is, not as a device error.
        checkCancel();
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
