/*
 * Tests device arrival and removal notifications. A folder that sampledevice::make creates under
 * HC_SIMULATED_DEVICES is announced as a device, and deleting the folder announces its removal.
 * Each announcement reaches DeviceReceiver's slots on the GUI thread. initTestCase subscribes once
 * through the shared notification context, and later slots only change the context's receiver and
 * read the lists the receiver accumulates. Their expected counts therefore depend on what earlier
 * slots produced. m_first carries the first handle from arrival through removal to reappearance.
 */
#include "CFType.h"
#include "DeviceNotifications.h"
#include "DeviceReceiver.h"
#include "MobileDeviceLibraries.h"
#include "MobileDeviceSession.h"
#include "SampleDevice.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <stdexcept>

// Arrival and removal through the real stand-in: its thread polls the device folder, the
// program's callback carries each message to the GUI thread. The slots run in order and share
// one subscription (there is no unsubscription).
class TestDeviceNotifications : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void presentDeviceArrivesOnceInGuiThread();
    void removalSendsTheSameHandleAndLeavesItStale();
    void reappearingFolderGetsANewHandle();
    void otherMessagesCallNoSlot();
    void hiddenAndIncompleteFoldersNeverArrive();
    void arrivalAfterReceiverIsDestroyedIsDropped();

private:
    QString makeDevice(const QString& folder, const QStringList& options = {});
    QString udidOf(void* device);

    QTemporaryDir m_root;
    QTemporaryDir m_staging;
    DeviceReceiver m_receiver;
    // Set by presentDeviceArrivesOnceInGuiThread and compared by the two slots after it, so those
    // slots cannot run alone.
    void* m_first = nullptr;
};

QString TestDeviceNotifications::makeDevice(const QString& folder, const QStringList& options)
{
    QString error;
    // The folder name is passed as the UDID, so udidOf on an arrived handle gives back the folder
    // name, e.g. "first".
    const QString path = sampledevice::make(m_root.path(), folder, QStringList{"--udid", folder} + options, &error);
    if (path.isEmpty())
        qWarning("generator failed: %s", qPrintable(error));
    return path;
}

QString TestDeviceNotifications::udidOf(void* device)
{
    // Reads the identifier straight from the library; for a stale handle this yields empty text,
    // which the removal slots check.
    return CFType(HC_AMD_FUNCTION(AMDeviceCopyDeviceIdentifier)(static_cast<AMDeviceRef>(device)), true).toString();
}

void TestDeviceNotifications::initTestCase()
{
    QVERIFY(m_root.isValid());
    qputenv("HC_SIMULATED_DEVICES", m_root.path().toLocal8Bit());
    QVERIFY(!makeDevice("first").isEmpty());
    _DeviceNotificationContext& context = mobiledevice_notification_context();
    // The receiver and the names of its two slots are registered before subscribing, so the first
    // arrival already has a target.
    context.set(&m_receiver, "iosDeviceConnected", "iosDeviceDisconnected");
    mobiledevice_subscribe(&context);
    QVERIFY(mobiledevice_libraries_loaded());
}

void TestDeviceNotifications::presentDeviceArrivesOnceInGuiThread()
{
    QTRY_COMPARE(m_receiver.arrived.size(), 1);
    m_first = m_receiver.arrived.first();
    QVERIFY(m_first);
    QCOMPARE(m_receiver.threads.first(), QThread::currentThread());
    QCOMPARE(mobiledevice_copy_device_identifier(m_first), QStringLiteral("first"));
    // Waits across several polls to show that a device which is still present is not announced
    // again.
    QTest::qWait(700); // a few more polls
    QCOMPARE(m_receiver.arrived.size(), 1);
    QVERIFY(m_receiver.removed.isEmpty());
}

void TestDeviceNotifications::removalSendsTheSameHandleAndLeavesItStale()
{
    QVERIFY(QDir(m_root.filePath("first")).removeRecursively());
    QTRY_COMPARE(m_receiver.removed.size(), 1);
    // Removal reports the very handle given at arrival, so a caller can match the two.
    QCOMPARE(m_receiver.removed.first(), m_first);
    QCOMPARE(m_receiver.threads.last(), QThread::currentThread());

    // The stale handle is answered with the "device gone" code (0xE8000002), never a crash.
    QString error;
    QCOMPARE(mobiledevice_connect_session(m_first, error), int(kAMDDeviceGoneError));
    // -402653182 is 0xE8000002 read as a signed 32-bit integer, which is the form the error text
    // uses.
    QVERIFY2(error.endsWith(QStringLiteral("Error code: AMDeviceConnect(-402653182)")), qPrintable(error));
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, mobiledevice_copy_values(m_first, {"DeviceName"}, QString()));
    QVERIFY(udidOf(m_first).isEmpty());
}

void TestDeviceNotifications::reappearingFolderGetsANewHandle()
{
    QVERIFY(!makeDevice("first").isEmpty());
    QTRY_COMPARE(m_receiver.arrived.size(), 2);
    void* again = m_receiver.arrived.last();
    // The reappearing UDID gets a fresh handle, and the old handle stays stale rather than being
    // revived.
    QVERIFY(again != m_first);
    QCOMPARE(udidOf(again), QStringLiteral("first"));
    QVERIFY(udidOf(m_first).isEmpty());
}

void TestDeviceNotifications::otherMessagesCallNoSlot()
{
    const int arrived = m_receiver.arrived.size();
    const int removed = m_receiver.removed.size();
    // The journal line ExtraNotification(3) confirms that a message of another kind was sent, and
    // the unchanged counts show that neither slot ran for it.
    const QString folder = makeDevice("extra", {"--extra-notification", "3"});
    QVERIFY(!folder.isEmpty());
    QTRY_COMPARE(m_receiver.arrived.size(), arrived + 1);
    const auto journal = [&folder] {
        QFile file(folder + "/journal.log");
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    // Waiting on the journal instead of a fixed delay makes sure the extra message really went out
    // before the counts are compared.
    QTRY_VERIFY(journal().contains("ExtraNotification(3)"));
    QTest::qWait(300);
    QCOMPARE(m_receiver.arrived.size(), arrived + 1);
    QCOMPARE(m_receiver.removed.size(), removed);
}

void TestDeviceNotifications::hiddenAndIncompleteFoldersNeverArrive()
{
    const int arrived = m_receiver.arrived.size();
    QVERIFY(m_staging.isValid());
    // The folder is built in a separate staging folder and then renamed into place, so it appears
    // complete at once; only the leading dot should keep it from arriving.
    QVERIFY(!sampledevice::make(m_staging.path(), "hidden", {}).isEmpty());
    QVERIFY(QDir().rename(m_staging.filePath("hidden"), m_root.filePath(".hidden")));

    // A plist without UniqueDeviceID, a truncated plist, an empty folder and a plain file follow;
    // none of them may count as a device.
    QVERIFY(QDir(m_root.path()).mkpath("no-udid/lockdown"));
    QFile noUdid(m_root.filePath("no-udid/lockdown/default.plist"));
    QVERIFY(noUdid.open(QIODevice::WriteOnly));
    noUdid.write("<plist version=\"1.0\"><dict><key>DeviceName</key><string>x</string></dict></plist>");
    noUdid.close();

    QVERIFY(QDir(m_root.path()).mkpath("garbled/lockdown"));
    QFile garbled(m_root.filePath("garbled/lockdown/default.plist"));
    QVERIFY(garbled.open(QIODevice::WriteOnly));
    garbled.write("<plist><dict><key>UniqueDeviceID</key>");
    garbled.close();

    QVERIFY(QDir(m_root.path()).mkpath("empty"));
    QFile plainFile(m_root.filePath("not-a-folder"));
    QVERIFY(plainFile.open(QIODevice::WriteOnly));
    plainFile.close();

    QTest::qWait(1000);
    QCOMPARE(m_receiver.arrived.size(), arrived);
}

void TestDeviceNotifications::arrivalAfterReceiverIsDestroyedIsDropped()
{
    _DeviceNotificationContext& context = mobiledevice_notification_context();
    auto doomed = std::make_unique<DeviceReceiver>();
    // The shared context now points at a receiver that will be destroyed while a message for it is
    // still queued.
    context.set(doomed.get(), "iosDeviceConnected", "iosDeviceDisconnected");
    const QString late = makeDevice("late");
    QVERIFY(!late.isEmpty());
    // Keep the GUI thread away from its events until the stand-in has announced the device, so
    // the message waits in the queue while its receiver goes away.
    QFile journal(late + "/journal.log");
    QDeadlineTimer deadline(20000);
    while (!(journal.open(QIODevice::ReadOnly) && journal.readAll().contains("Notified(1)")) &&
           !deadline.hasExpired()) {
        journal.close();
        // msleep rather than qWait, because qWait would process events and deliver the arrival to
        // doomed too early.
        QThread::msleep(20);
    }
    QVERIFY(!deadline.hasExpired());
    doomed.reset();
    // This delivers the queued message after its receiver is gone; it must be dropped, not crash
    // and not go to the next receiver.
    QTest::qWait(300);

    // The next receiver still hears of later devices.
    context.set(&m_receiver, "iosDeviceConnected", "iosDeviceDisconnected");
    const int arrived = m_receiver.arrived.size();
    QVERIFY(!makeDevice("later").isEmpty());
    QTRY_COMPARE(m_receiver.arrived.size(), arrived + 1);
    QCOMPARE(udidOf(m_receiver.arrived.last()), QStringLiteral("later"));
    // The dropped "late" arrival must not have been passed on to m_receiver once the context
    // changed.
    for (void* handle : m_receiver.arrived)
        QVERIFY(udidOf(handle) != QStringLiteral("late"));
}

QTEST_GUILESS_MAIN(TestDeviceNotifications)
#include "test_device_notifications.moc"
