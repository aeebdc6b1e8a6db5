/*
 * Checks the device library through its C entry points: its exported function set, how it answers
 * null and unknown handles, the codes for connect, session and pairing steps taken out of order,
 * overlapping connect/session cycles from six threads, the faults.plist it rereads, and the
 * sampledevice generator. initTestCase builds one device folder under a temporary root, points
 * HC_SIMULATED_DEVICES at that root and subscribes to notifications; the first device delivered
 * becomes m_device, which later slots reuse. QTest runs the slots in declaration order, so they
 * share that device's connection state and journal.log, and each slot that connects disconnects
 * again before it ends.
 */
#include "MobileDeviceTypes.h"
#include "SampleDevice.h"
#include "TestEnvironment.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QFile>
#include <QMutex>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <thread>
#include <vector>

// The stand-in's own contract, called directly through its C entry points: exported names,
// handle checks, the order of the session steps, counting under threads, faults.plist, and the
// sample device generator that writes its device folders.
namespace {

// The notification callback and the polling in initTestCase both touch g_messages, so every access
// takes this lock.
QMutex g_mutex;
// Each delivered notification as its device pointer and message number, in arrival order.
QList<QPair<void*, unsigned>> g_messages;

// Copies the device pointer and the message out of info, so nothing keeps info itself after the
// callback returns.
void recordNotification(AMDeviceNotificationInfo* info, void*)
{
    QMutexLocker lock(&g_mutex);
    g_messages.append({info->device, info->message});
}

CFStringRef str(const char* text)
{
    // Follows the CoreFoundation create rule: the caller owns the result and pairs it with
    // CFRelease. The length is strlen's byte count, so text must be NUL-terminated; multibyte
    // UTF-8 is counted in bytes, as CFStringCreateWithBytes expects.
    return CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8*>(text), CFIndex(strlen(text)),
                                   kCFStringEncodingUTF8, false);
}

QMap<QString, QByteArray> treeContents(const QString& root)
{
    QMap<QString, QByteArray> tree;
    // Hidden entries are included, so a leftover dotfile in one tree makes two trees compare
    // unequal.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        // Keys are paths relative to root, such as "d/lockdown/default.plist". A folder cannot be
        // opened as a file and is stored as "<dir>", so empty folders still count as entries.
        tree.insert(QDir(root).relativeFilePath(path), f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<dir>"));
    }
    return tree;
}

} // namespace

class TestMobileDeviceStandIn : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void exportsTheTwelveNames();
    void nullAndUnknownHandlesGetACode();
    void stepsOutOfOrderGetCodes();
    void overlappingThreadsAreCounted();
    void faultsAreReadAtEveryCall();
    void unparsableFaultsAreIgnoredWithAJournalLine();
    void generatorIsRepeatable();
    void generatorPlistsConvertWithPlistutil();
    void generatorRefusesToOverwrite();

private:
    // Handle from the first notification; each later slot reuses it and the test never releases
    // it.
    AMDeviceRef m_device = nullptr;
    // The "steps" device folder, which holds the journal.log and faults.plist that the slots read
    // and write.
    QString m_folder;
    // Lives as long as the test object, so the device folder stays in place for every slot.
    QTemporaryDir m_root;
};

void TestMobileDeviceStandIn::initTestCase()
{
    QVERIFY(m_root.isValid());
    QString error;
    // A fixed UDID and seed make the folder repeatable; on failure the generator's error text
    // becomes the failure message.
    m_folder = sampledevice::make(m_root.path(), "steps", {"--udid", "steps", "--seed", "1"}, &error);
    QVERIFY2(!m_folder.isEmpty(), qPrintable(error));
    // Set before the subscription below, whose notifications must come from devices under this
    // root.
    qputenv("HC_SIMULATED_DEVICES", m_root.path().toLocal8Bit());
    AMDeviceNotificationRef subscription = nullptr;
    // 0 is success, and subscription must be filled in.
    QCOMPARE(AMDeviceNotificationSubscribe(recordNotification, 0, 0, nullptr, &subscription), 0u);
    QVERIFY(subscription);
    // QTRY_VERIFY re-evaluates its expression until it is true or its timeout runs out, so the
    // lambda is called afresh on each try and holds the lock only while it looks.
    QTRY_VERIFY([] {
        QMutexLocker lock(&g_mutex);
        return !g_messages.isEmpty();
    }());
    QMutexLocker lock(&g_mutex);
    // The first message must be 1; stepsOutOfOrderGetCodes later checks its journal line
    // "Notified(1)".
    QCOMPARE(g_messages.first().second, 1u);
    m_device = static_cast<AMDeviceRef>(g_messages.first().first);
}

void TestMobileDeviceStandIn::exportsTheTwelveNames()
{
    QProcess nm;
    // nm -D --defined-only lists the dynamic symbols the shared object defines; nm must be on PATH
    // and the library built under binaryDir()/lib.
    nm.start("nm", {"-D", "--defined-only", testenv::binaryDir() + "/lib/libiTunesMobileDevice.so"});
    QVERIFY(nm.waitForFinished(30000));
    QCOMPARE(nm.exitCode(), 0);
    QSet<QString> names;
    for (const QString& line : QString::fromUtf8(nm.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts)) {
        const QStringList parts = line.split(' ', Qt::SkipEmptyParts);
        // Keeps lines of exactly three fields "address T name", the defined functions in the text
        // section; data symbols and other kinds are dropped.
        if (parts.size() == 3 && parts[1] == "T")
            names.insert(parts[2]);
    }
    const QSet<QString> expected{
        "AMDeviceNotificationSubscribe", "AMDeviceConnect",      "AMDeviceIsPaired",    "AMDevicePair",
        "AMDeviceValidatePairing",       "AMDeviceStartSession", "AMDeviceStopSession", "AMDeviceDisconnect",
        "AMDeviceStartService",          "AMDeviceCopyValue",    "AMDeviceSetValue",    "AMDeviceCopyDeviceIdentifier"};
    // Set equality fails both on a missing entry point and on any extra exported function.
    QCOMPARE(names, expected);
}

void TestMobileDeviceStandIn::nullAndUnknownHandlesGetACode()
{
    long notAHandle[4] = {};
    for (AMDeviceRef handle : {AMDeviceRef(nullptr), reinterpret_cast<AMDeviceRef>(notAHandle)}) {
        // Every call that returns a code answers this one; AMDeviceIsPaired answers 0, and the two
        // Copy calls answer null.
        const int code = int(kAMDInvalidHandleError);
        QCOMPARE(AMDeviceConnect(handle), code);
        QCOMPARE(AMDeviceIsPaired(handle), 0);
        QCOMPARE(AMDevicePair(handle), code);
        QCOMPARE(AMDeviceValidatePairing(handle), code);
        QCOMPARE(AMDeviceStartSession(handle), code);
        QCOMPARE(AMDeviceStopSession(handle), code);
        QCOMPARE(AMDeviceDisconnect(handle), code);
        int socket = -1;
        CFStringRef name = str("hc.test.echo");
        QCOMPARE(AMDeviceStartService(handle, name, &socket, nullptr), code);
        // A refused StartService leaves the socket out-parameter as it was.
        QCOMPARE(socket, -1);
        QVERIFY(!AMDeviceCopyValue(handle, nullptr, name));
        QCOMPARE(AMDeviceSetValue(handle, name, name, name), code);
        QVERIFY(!AMDeviceCopyDeviceIdentifier(handle));
        CFRelease(name);
    }
    QCOMPARE(notAHandle[0], 0L);
}

void TestMobileDeviceStandIn::stepsOutOfOrderGetCodes()
{
    QFile journal(m_folder + "/journal.log");
    QVERIFY(journal.open(QIODevice::ReadOnly));
    // Only the notification has been journaled so far; removing the file makes the check at the
    // end start at this slot's first call.
    QCOMPARE(journal.readAll(), QByteArray("Notified(1)\n"));
    journal.close();
    QVERIFY(journal.remove());
    CFStringRef key = str("DeviceName");
    int socket = -1;
    // Before AMDeviceConnect the session, pairing and disconnect steps answer NotConnected, while
    // SetValue, StartService and StopSession answer NoSession.
    QCOMPARE(AMDeviceStartSession(m_device), int(kAMDNotConnectedError));
    QCOMPARE(AMDevicePair(m_device), int(kAMDNotConnectedError));
    QCOMPARE(AMDeviceDisconnect(m_device), int(kAMDNotConnectedError));
    // CopyValue signals failure only by returning null.
    QVERIFY(!AMDeviceCopyValue(m_device, nullptr, key));
    QCOMPARE(AMDeviceSetValue(m_device, nullptr, key, key), int(kAMDNoSessionError));
    QCOMPARE(AMDeviceStartService(m_device, key, &socket, nullptr), int(kAMDNoSessionError));
    QCOMPARE(AMDeviceStopSession(m_device), int(kAMDNoSessionError));

    // Connected but no session yet: still no values.
    QCOMPARE(AMDeviceConnect(m_device), 0);
    QVERIFY(!AMDeviceCopyValue(m_device, nullptr, key));
    QCOMPARE(AMDeviceStartSession(m_device), 0);
    // With a null domain and the key "DeviceName", a connected device with a session must return a
    // CFString, not a number or data.
    CFTypeRef name = AMDeviceCopyValue(m_device, nullptr, key);
    QVERIFY(name);
    QCOMPARE(CFGetTypeID(name), CFStringGetTypeID());
    CFRelease(name);
    // Disconnecting ends the session with the connection.
    QCOMPARE(AMDeviceDisconnect(m_device), 0);
    // Disconnecting dropped the session too, so StopSession now reports NoSession rather than
    // succeeding.
    QVERIFY(!AMDeviceCopyValue(m_device, nullptr, key));
    QCOMPARE(AMDeviceStopSession(m_device), int(kAMDNoSessionError));
    CFRelease(key);

    QVERIFY(journal.open(QIODevice::ReadOnly));
    const QByteArray text = journal.readAll();
    // Journal lines read "Name(arguments) = result"; after the removal, the first line must be the
    // first refused StartSession with its numeric code.
    QVERIFY(text.startsWith("AMDeviceStartSession() = " + QByteArray::number(int(kAMDNotConnectedError)) + "\n"));
    // The null domain is journaled as an empty argument, and a string result starts with a double
    // quote.
    QVERIFY(text.contains("AMDeviceCopyValue(, DeviceName) = \""));
}

void TestMobileDeviceStandIn::overlappingThreadsAreCounted()
{
    // Atomic because six threads increment it; any nonzero code or null value counts.
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    CFStringRef key = str("UniqueDeviceID");
    for (int t = 0; t < 6; ++t) {
        // Six threads each run 40 full cycles on the same handle, 240 in all, overlapping one
        // another. No call may fail, so one thread's StopSession or Disconnect must not end
        // another thread's connection or session.
        threads.emplace_back([&] {
            for (int i = 0; i < 40; ++i) {
                if (AMDeviceConnect(m_device) != 0 || AMDeviceStartSession(m_device) != 0) {
                    ++failures;
                    // A failed step skips the rest of the cycle, including its disconnect, so the
                    // final checks below would fail as well.
                    continue;
                }
                CFTypeRef value = AMDeviceCopyValue(m_device, nullptr, key);
                if (!value)
                    ++failures;
                else
                    CFRelease(value);
                if (AMDeviceStopSession(m_device) != 0 || AMDeviceDisconnect(m_device) != 0)
                    ++failures;
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    QCOMPARE(failures.load(), 0);
    // After 240 balanced cycles nothing is left open: no session to read from and no connection to
    // drop.
    QVERIFY(!AMDeviceCopyValue(m_device, nullptr, key));
    QCOMPARE(AMDeviceDisconnect(m_device), int(kAMDNotConnectedError));
    CFRelease(key);
}

void TestMobileDeviceStandIn::faultsAreReadAtEveryCall()
{
    QFile faults(m_folder + "/faults.plist");
    QVERIFY(faults.open(QIODevice::WriteOnly));
    // The key names the step and the integer is the code it must return, so the next
    // AMDeviceConnect answers -5.
    faults.write("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>ConnectError</key>"
                 "<integer>-5</integer></dict></plist>");
    faults.close();
    // The file was written after the device was set up, so it is read at the call itself; after
    // removal the very next call succeeds again.
    QCOMPARE(AMDeviceConnect(m_device), -5);
    QVERIFY(faults.remove());
    QCOMPARE(AMDeviceConnect(m_device), 0);
    // Balances the successful connect; the refused one left no connection to undo.
    QCOMPARE(AMDeviceDisconnect(m_device), 0);
}

void TestMobileDeviceStandIn::unparsableFaultsAreIgnoredWithAJournalLine()
{
    // The result is ignored: the journal may already be gone.
    QFile::remove(m_folder + "/journal.log");
    QFile faults(m_folder + "/faults.plist");
    QVERIFY(faults.open(QIODevice::WriteOnly));
    // Cut off inside the integer, so the file cannot be parsed.
    faults.write("<plist><dict><key>ConnectError</key><integer>");
    faults.close();
    QCOMPARE(AMDeviceConnect(m_device), 0);
    QCOMPARE(AMDeviceDisconnect(m_device), 0);
    QVERIFY(faults.remove());
    QFile journal(m_folder + "/journal.log");
    QVERIFY(journal.open(QIODevice::ReadOnly));
    // The journal holds exactly these three lines: one notice that the file is ignored, then both
    // calls succeeding as if no faults were set.
    QCOMPARE(journal.readAll(), QByteArray("faults.plist unreadable: ignored\nAMDeviceConnect() = 0\n"
                                           "AMDeviceDisconnect() = 0\n"));
}

void TestMobileDeviceStandIn::generatorIsRepeatable()
{
    QTemporaryDir a, b, c;
    // Folders a and b get the same options and must come out byte for byte the same; c differs
    // only in its seed.
    const QStringList options{"--seed", "42", "--unpaired", "--start-service-error", "com.apple.afc=-3"};
    QVERIFY(!sampledevice::make(a.path(), "d", options).isEmpty());
    QVERIFY(!sampledevice::make(b.path(), "d", options).isEmpty());
    QVERIFY(!sampledevice::make(c.path(), "d", {"--seed", "43"}).isEmpty());
    const auto treeA = treeContents(a.path());
    QCOMPARE(treeA, treeContents(b.path()));
    // --unpaired and --start-service-error are written to faults.plist.
    QVERIFY(treeA.contains("d/faults.plist"));
    for (const char* sub : {"d/media", "d/apps", "d/relay", "d/sync", "d/backup", "d/restored"})
        QCOMPARE(treeA.value(sub), QByteArray("<dir>"));
    // A different seed must change the identity written to lockdown/default.plist.
    QVERIFY(treeA.value("d/lockdown/default.plist") != treeContents(c.path()).value("d/lockdown/default.plist"));
    // Nothing hidden left behind (the sample contacts add two entries, the sample messages' relay
    // archive one).
    QCOMPARE(treeA.size(), 15);

    // Identity: a 40-hex UDID and an IMEI whose last digit is its Luhn check digit.
    const QString file = a.filePath("d/lockdown/default.plist");
    // Reads the generated identity plist into a JSON object for the checks below.
    const QJsonObject identity = sampledevice::plistlibObject(file);
    const QString udid = identity.value("UniqueDeviceID").toString();
    QVERIFY2(QRegularExpression("^[0-9a-f]{40}$").match(udid).hasMatch(), qPrintable(udid));
    const QByteArray imei = identity.value("InternationalMobileEquipmentIdentity").toString().toLatin1();
    QCOMPARE(imei.size(), 15);
    int sum = 0;
    // Luhn check over all 15 digits: digits at odd indices (the 2nd, 4th, …) are doubled, and 9 is
    // taken off any result above 9 (7 becomes 14, then 5); the sum, check digit included, must be
    // a multiple of 10.
    for (int i = 0; i < 15; ++i) {
        int digit = imei[i] - '0';
        if (i % 2 == 1 && (digit *= 2) > 9)
            digit -= 9;
        sum += digit;
    }
    QCOMPARE(sum % 10, 0);
}

void TestMobileDeviceStandIn::generatorPlistsConvertWithPlistutil()
{
    QTemporaryDir dir;
    // Covers the remaining generator options; each one must still yield plists that plistutil
    // accepts.
    const QString folder = sampledevice::make(
        dir.path(), "p",
        {"--seed", "5", "--connect-error", "0x80000005", "--extra-notification", "3", "--cloud-backup", "yes"});
    QVERIFY(!folder.isEmpty());
    QDirIterator it(folder, {"*.plist"}, QDir::Files, QDirIterator::Subdirectories);
    int count = 0;
    while (it.hasNext()) {
        const QString plist = it.next();
        QProcess tool;
        // Every plist is converted to binary into the same out.bin, overwritten each time.
        tool.start("plistutil", {"-i", plist, "-o", dir.filePath("out.bin"), "-f", "bin"});
        QVERIFY(tool.waitForFinished(30000));
        // A binary plist starts with an 8-byte header, so anything not larger than that counts as
        // a failed conversion; the failing path is reported.
        QVERIFY2(tool.exitCode() == 0 && QFile(dir.filePath("out.bin")).size() > 8, qPrintable(plist));
        ++count;
    }
    QCOMPARE(count, 5); // with the sample contacts' records.plist
    // 0x80000005 is stored as the unsigned 2147483653, not as a negative 32-bit value.
    QCOMPARE(sampledevice::plistlibValue(folder + "/faults.plist", "ConnectError"), QByteArray("2147483653"));
    QCOMPARE(sampledevice::plistlibValue(folder + "/lockdown/com.apple.mobile.backup.plist", "CloudBackupEnabled"),
             QByteArray("true"));
}

void TestMobileDeviceStandIn::generatorRefusesToOverwrite()
{
    QTemporaryDir dir;
    // The first call creates x/ with the device name "First".
    QVERIFY(!sampledevice::make(dir.path(), "x", {"--name", "First"}).isEmpty());
    QString error;
    // A second call for the same name fails with "already exists" and must not touch the first
    // folder.
    QVERIFY(sampledevice::make(dir.path(), "x", {"--name", "Second"}, &error).isEmpty());
    QVERIFY(error.contains("already exists"));
    // A hidden device name is refused too.
    QVERIFY(sampledevice::make(dir.path(), ".hidden", {}, &error).isEmpty());
    // The first folder still carries "First", and plistlibValue prints strings quoted.
    QCOMPARE(sampledevice::plistlibValue(dir.filePath("x/lockdown/default.plist"), "DeviceName"),
             QByteArray("\"First\""));
    // The refused calls left nothing behind: x is the only entry, hidden ones included.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"x"});
}

QTEST_GUILESS_MAIN(TestMobileDeviceStandIn)
#include "test_mobiledevice_standin.moc"
