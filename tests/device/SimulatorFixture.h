#pragma once

#include "CFType.h"
#include "DeviceNotifications.h"
#include "DeviceReceiver.h"
#include "MobileDeviceLibraries.h"
#include "SampleDevice.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QTemporaryDir>
#include <QTest>

// Simulated devices for service tests: generated folders under a private HC_SIMULATED_DEVICES,
// subscribed once, with their handles by UDID.
class SimulatorFixture
{
public:
    // Generates the devices (the folder name is the UDID) from the generator's SEED and waits for
    // them all to arrive.
    bool start(const QStringList& names, int seed = 3)
    {
        if (!m_root.isValid())
            return false;
        for (const QString& name : names) {
            QString error;
            if (sampledevice::make(m_root.path(), name, {"--udid", name, "--seed", QString::number(seed)}, &error)
                    .isEmpty()) {
                qWarning("generator failed: %s", qPrintable(error));
                return false;
            }
        }
        qputenv("HC_SIMULATED_DEVICES", m_root.path().toLocal8Bit());
        _DeviceNotificationContext& context = mobiledevice_notification_context();
        context.set(&m_receiver, "iosDeviceConnected", "iosDeviceDisconnected");
        mobiledevice_subscribe(&context);
        if (!QTest::qWaitFor([&] { return m_receiver.arrived.size() >= names.size(); }, 10000))
            return false;
        for (void* handle : m_receiver.arrived)
            m_handles.insert(
                CFType(HC_AMD_FUNCTION(AMDeviceCopyDeviceIdentifier)(static_cast<AMDeviceRef>(handle)), true)
                    .toString(),
                handle);
        return true;
    }

    void* device(const QString& name) const { return m_handles.value(name); }
    QString folder(const QString& name) const { return m_root.filePath(name); }
    QString root() const { return m_root.path(); }

    // Replaces the device's faults.plist; empty XML removes it.
    bool setFaults(const QString& name, const QByteArray& plistXml) const
    {
        const QString path = folder(name) + "/faults.plist";
        QFile::remove(path);
        if (plistXml.isEmpty())
            return true;
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(plistXml) == plistXml.size();
    }

    // faults.plist XML for one service's faults, given as the inner XML of its dictionary.
    static QByteArray serviceFaults(const QString& service, const QString& innerXml, bool recordWire = false)
    {
        return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>%1"
                              "<key>Services</key><dict><key>%2</key><dict>%3</dict></dict></dict></plist>\n")
            .arg(recordWire ? QStringLiteral("<key>RecordWire</key><true/>") : QString(), service, innerXml)
            .toUtf8();
    }

private:
    QTemporaryDir m_root;
    DeviceReceiver m_receiver;
    QHash<QString, void*> m_handles;
};
