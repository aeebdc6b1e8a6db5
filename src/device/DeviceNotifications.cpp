#include "DeviceNotifications.h"

#include "MobileDeviceLibraries.h"

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <new>
#include <stdexcept>

namespace {

// Lives in the GUI thread for the rest of the process; carries each notification there.
class NotificationDispatcher : public QObject
{
    Q_OBJECT

public:
    Q_INVOKABLE void dispatch(void* context, int message, void* device)
    {
        auto* ctx = static_cast<_DeviceNotificationContext*>(context);
        QObject* receiver = ctx->receiver.data();
        if (!receiver)
            return;
        const char* slot = message == kAMDeviceMessageConnected ? ctx->connectedSlot : ctx->disconnectedSlot;
        if (!slot || !*slot)
            return;
        QMetaObject::invokeMethod(receiver, slot, Qt::AutoConnection, Q_ARG(void*, device));
    }
};

std::atomic<NotificationDispatcher*> g_dispatcher{nullptr};

// After the application object is gone nothing may be posted any more.
void forgetDispatcher()
{
    g_dispatcher.store(nullptr);
}

NotificationDispatcher* dispatcher()
{
    NotificationDispatcher* d = g_dispatcher.load();
    if (d)
        return d;
    // Made once, in static storage, and never destroyed: a device thread may still hold it while
    // the process ends. (A heap object that only a cleared pointer named would count as leaked.)
    alignas(NotificationDispatcher) static unsigned char storage[sizeof(NotificationDispatcher)];
    static NotificationDispatcher* const immortal = new (storage) NotificationDispatcher;
    d = immortal;
    if (QCoreApplication* app = QCoreApplication::instance()) {
        if (d->thread() != app->thread())
            d->moveToThread(app->thread());
        qAddPostRoutine(forgetDispatcher);
    }
    g_dispatcher.store(d);
    return d;
}

} // namespace

void _DeviceNotificationContext::clear()
{
    receiver = nullptr;
    connectedSlot = "";
    disconnectedSlot = "";
}

void _DeviceNotificationContext::set(QObject* newReceiver, const char* newConnectedSlot,
                                     const char* newDisconnectedSlot)
{
    receiver = newReceiver;
    connectedSlot = newConnectedSlot;
    disconnectedSlot = newDisconnectedSlot;
}

_DeviceNotificationContext& mobiledevice_notification_context()
{
    static _DeviceNotificationContext context;
    return context;
}

void mobiledevice_subscribe(_DeviceNotificationContext* context)
{
    if (!mobiledevice_libraries_loaded()) {
        QString error;
        if (!mobiledevice_load_libraries(error))
            throw std::runtime_error(error.toStdString());
    }
    dispatcher();
    AMDeviceNotificationRef subscription = nullptr;
    HC_AMD_FUNCTION(AMDeviceNotificationSubscribe)(mobiledevice_notification_callback, 0, 0, context, &subscription);
}

void mobiledevice_notification_callback(AMDeviceNotificationInfo* info, void* context)
{
    if (!info || !context)
        return;
    const unsigned message = info->message;
    if (message != kAMDeviceMessageConnected && message != kAMDeviceMessageDisconnected)
        return;
    NotificationDispatcher* d = g_dispatcher.load();
    if (!d)
        return;
    // Queued: the receiver is looked at only in the GUI thread.
    QMetaObject::invokeMethod(d, "dispatch", Qt::QueuedConnection, Q_ARG(void*, context), Q_ARG(int, int(message)),
                              Q_ARG(void*, static_cast<void*>(info->device)));
}

#include "DeviceNotifications.moc"
