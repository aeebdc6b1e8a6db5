#pragma once

#include "CFType.h"
#include "DeviceNotifications.h"
#include "IOSDevice.h"
#include "MobileDeviceLibraries.h"
#include "TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QObject>
#include <QProcess>
#include <QStringList>
#include <QTest>

// Simulated devices for the backup tool tests: written by tools/sampledevice into one folder,
// which the device stand-in and the backup tool stand-in both read (HC_SIMULATED_DEVICES).
class SimulatedDevices : public QObject
{
    Q_OBJECT
public:
    explicit SimulatedDevices(const QString& root) : m_root(root) {}

    // Writes device UDID with the generator's options; the error text, empty on success.
    QString make(const QString& udid, const QStringList& options)
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(testenv::python(), QStringList{testenv::sourceDir() + "/tools/sampledevice/sampledevice.py", m_root,
                                               "--folder", udid, "--udid", udid, "--force"} +
                                       options);
        if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
            return QString::fromUtf8(p.readAll()) + "(sampledevice failed)";
        return QString();
    }

    // Points the stand-ins at the folder and subscribes (once per process).
    void start()
    {
        qputenv("HC_SIMULATED_DEVICES", m_root.toLocal8Bit());
        _DeviceNotificationContext& context = mobiledevice_notification_context();
        context.set(this, "iosDeviceConnected", "iosDeviceDisconnected");
        mobiledevice_subscribe(&context);
    }

    // The record of an arrived device (waits for its arrival); a null handle when it never came.
    _IOSDevice device(const QString& udid, int timeoutMs = 10000)
    {
        if (!QTest::qWaitFor([&] { return m_handles.contains(udid); }, timeoutMs))
            qWarning("device %s never arrived", qPrintable(udid));
        _IOSDevice d;
        d.device = m_handles.value(udid);
        d.uniqueDeviceId = udid;
        d.productVersion = productVersion(udid);
        return d;
    }

    QString folder(const QString& udid) const { return QDir(m_root).absoluteFilePath(udid); }

    QString productVersion(const QString& udid) const
    {
        QProcess p;
        p.start(testenv::python(),
                {"-c", "import plistlib,sys;print(plistlib.load(open(sys.argv[1],'rb'))['ProductVersion'])",
                 folder(udid) + "/lockdown/default.plist"});
        p.waitForFinished(60000);
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    }

    // The command lines the tool stand-in recorded, one JSON list per line.
    QStringList calls() const
    {
        QFile f(QDir(m_root).absoluteFilePath(".backuptool-calls.log"));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    }

public slots:
    void iosDeviceConnected(void* handle)
    {
        const QString udid =
            CFType(HC_AMD_FUNCTION(AMDeviceCopyDeviceIdentifier)(static_cast<AMDeviceRef>(handle)), true).toString();
        m_handles.insert(udid, handle);
    }
    void iosDeviceDisconnected(void* handle)
    {
        for (auto it = m_handles.begin(); it != m_handles.end(); ++it) {
            if (it.value() == handle) {
                m_handles.erase(it);
                break;
            }
        }
    }

private:
    QString m_root;
    QMap<QString, void*> m_handles;
};
