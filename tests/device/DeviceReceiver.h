#pragma once

#include <QList>
#include <QObject>
#include <QThread>

// Stands in for the main window: records the handles its two slots receive and the threads
// they ran in.
class DeviceReceiver : public QObject
{
    Q_OBJECT

public:
    QList<void*> arrived;
    QList<void*> removed;
    QList<QThread*> threads;

public slots:
    void iosDeviceConnected(void* device)
    {
        arrived.append(device);
        threads.append(QThread::currentThread());
    }
    void iosDeviceDisconnected(void* device)
    {
        removed.append(device);
        threads.append(QThread::currentThread());
    }
};
