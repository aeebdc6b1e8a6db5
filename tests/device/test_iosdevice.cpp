/*
 * Unit tests for the device record _IOSDevice: its default state, model names from product types,
 * splitting of the version string into numbers, and the id check that guards the per-device cache
 * folder. The cache tests work in the data folder under the test home.
 * cacheDirIsCreatedUnderTheDataFolder leaves a real cache folder behind, and
 * unsafeUdidCreatesNothing later checks that deleting the folder returned for a bad id leaves it
 * in place. That relies on QtTest running slots in declaration order.
 */
#include "DataFolders.h"
#include "IOSDevice.h"
#include "TestEnvironment.h"

#include <QDir>
#include <QTest>

// The device record: model names, version numbers and the cache folder, whose name comes from
// outside (the device or a dev.txt) and is later deleted recursively.
class TestIOSDevice : public QObject
{
    Q_OBJECT

private slots:
    void emptyRecord();
    void modelName_data();
    void modelName();
    void parseVersion_data();
    void parseVersion();
    void safeUdid_data();
    void safeUdid();
    void cacheDirIsCreatedUnderTheDataFolder();
    void unsafeUdidCreatesNothing_data();
    void unsafeUdidCreatesNothing();
};

void TestIOSDevice::emptyRecord()
{
    // A default record has null strings, null pointers and a loadedAt list of nine entries, none
    // of them a valid timestamp.
    const _IOSDevice device;
    QVERIFY(device.uniqueDeviceId.isNull());
    QVERIFY(device.deviceFolder.isNull());
    QVERIFY(!device.device);
    QVERIFY(!device.backup);
    QCOMPARE(int(device.loadedAt.size()), 9);
    for (const QDateTime& stamp : device.loadedAt)
        QVERIFY(!stamp.isValid());
}

void TestIOSDevice::modelName_data()
{
    QTest::addColumn<QString>("productType");
    QTest::addColumn<QString>("name");
    QTest::newRow("iPhone2,1") << "iPhone2,1"
                               << "iPhone 3GS";
    QTest::newRow("iPhone3,3") << "iPhone3,3"
                               << "iPhone 4";
    QTest::newRow("iPhone4,1") << "iPhone4,1"
                               << "iPhone 4S";
    // Product types without an entry come back unchanged, as this row and the iPad2,4, iPod,
    // Watch, two-digit major, no-comma and empty rows show.
    QTest::newRow("iPhone4,2 unknown") << "iPhone4,2"
                                       << "iPhone4,2";
    QTest::newRow("iPhone5,2") << "iPhone5,2"
                               << "iPhone 5";
    QTest::newRow("iPhone5,4") << "iPhone5,4"
                               << "iPhone 5C";
    QTest::newRow("iPhone6,2") << "iPhone6,2"
                               << "iPhone 5S";
    // The lower-case prefix still maps, so the lookup does not depend on letter case.
    QTest::newRow("small letters") << "ipad2,5"
                                   << "iPad mini";
    QTest::newRow("iPad2,3") << "iPad2,3"
                             << "iPad 2";
    QTest::newRow("iPad2,4 has no name") << "iPad2,4"
                                         << "iPad2,4";
    QTest::newRow("iPad2,7") << "iPad2,7"
                             << "iPad mini";
    QTest::newRow("iPad3,1") << "iPad3,1"
                             << "iPad 3";
    QTest::newRow("iPad3,6") << "iPad3,6"
                             << "iPad 4";
    QTest::newRow("iPod") << "iPod5,1"
                          << "iPod5,1";
    QTest::newRow("two-digit major") << "iPhone10,3"
                                     << "iPhone10,3";
    QTest::newRow("watch") << "Watch1,1"
                           << "Watch1,1";
    QTest::newRow("minor above 99") << "iPhone2,101"
                                    << "iPhone 4";
    QTest::newRow("no comma") << "iPhone"
                              << "iPhone";
    QTest::newRow("empty") << ""
                           << "";
}

void TestIOSDevice::modelName()
{
    QFETCH(QString, productType);
    QFETCH(QString, name);
    _IOSDevice device;
    device.productType = productType;
    QCOMPARE(device.modelName(), name);
}

void TestIOSDevice::parseVersion_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<QList<int>>("numbers");
    QTest::newRow("7.1.2") << "7.1.2" << QList<int>{7, 1, 2};
    QTest::newRow("8.0") << "8.0" << QList<int>{8, 0};
    QTest::newRow("10.0.1") << "10.0.1" << QList<int>{10, 0, 1};
    // Each run of digits becomes one number and every other character separates them, so "6.1
    // (10B329)" gives 6, 1, 10 and 329.
    QTest::newRow("other characters skipped") << "6.1 (10B329)" << QList<int>{6, 1, 10, 329};
    // An empty version string gives an empty list.
    QTest::newRow("empty") << "" << QList<int>{};
}

void TestIOSDevice::parseVersion()
{
    QFETCH(QString, version);
    QFETCH(QList<int>, numbers);
    _IOSDevice device;
    device.productVersion = version;
    QCOMPARE(device.parseVersion(), numbers);
}

void TestIOSDevice::safeUdid_data()
{
    QTest::addColumn<QString>("udid");
    QTest::addColumn<bool>("safe");
    // Both accepted forms are shown, the 40 mixed-case hex digits and the hyphenated newer form.
    // The rejected rows cover empty and dot names, path separators, a space and a non-ASCII
    // character.
    QTest::newRow("40 hex digits") << "0123456789abcdef0123456789ABCDEF01234567" << true;
    QTest::newRow("newer form") << "00008030-001A2C3E0A88802E" << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("dot") << "." << false;
    QTest::newRow("dot dot") << ".." << false;
    QTest::newRow("escapes") << "../x" << false;
    QTest::newRow("slash") << "a/b" << false;
    QTest::newRow("backslash") << "a\\b" << false;
    QTest::newRow("space") << "a b" << false;
    QTest::newRow("non-ASCII digit") << QString::fromUtf8("12\xd9\xa3") << false;
}

void TestIOSDevice::safeUdid()
{
    QFETCH(QString, udid);
    QFETCH(bool, safe);
    QCOMPARE(_IOSDevice::isSafeUdid(udid), safe);
}

void TestIOSDevice::cacheDirIsCreatedUnderTheDataFolder()
{
    // Guards against creating folders outside the test home: the data folder must lie under it
    // before any cache folder is made.
    QVERIFY(dataDir().absolutePath().startsWith(testenv::home()));
    _IOSDevice device;
    device.uniqueDeviceId = QStringLiteral("00008030-001A2C3E0A88802E");
    // cacheDir creates the folder on demand at ios_cache/<udid> in the data folder, and a second
    // call gives the same path.
    const QDir dir = device.cacheDir();
    QVERIFY(dir.exists());
    QCOMPARE(dir.absolutePath(), dataDir().absoluteFilePath("ios_cache/00008030-001A2C3E0A88802E"));
    QCOMPARE(device.cacheDir().absolutePath(), dir.absolutePath());
}

void TestIOSDevice::unsafeUdidCreatesNothing_data()
{
    QTest::addColumn<QString>("udid");
    // Ids that could name the cache root itself or reach outside it through a separator or parent
    // step.
    for (const char* udid : {"", ".", "..", "../x", "a/b", "a\\b"})
        QTest::addRow("udid \"%s\"", udid) << QString::fromLatin1(udid);
}

void TestIOSDevice::unsafeUdidCreatesNothing()
{
    QFETCH(QString, udid);
    const QDir cacheRoot(dataDir().absoluteFilePath("ios_cache"));
    // Snapshot of ios_cache, including hidden entries; an identical listing afterwards shows
    // cacheDir created nothing for the bad id.
    const QStringList before = cacheRoot.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    _IOSDevice device;
    device.uniqueDeviceId = udid;
    const QDir dir = device.cacheDir();
    QVERIFY(!dir.exists());
    // The path returned for a bad id still lies strictly inside ios_cache and is never the root
    // itself. A later recursive delete of it therefore cannot reach the root or the other devices'
    // folders.
    QVERIFY(dir.absolutePath().startsWith(cacheRoot.absolutePath() + "/"));
    QVERIFY(dir.absolutePath() != cacheRoot.absolutePath());
    QCOMPARE(cacheRoot.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
    // "../x" must not have produced an x folder beside ios_cache.
    QVERIFY(!QFileInfo::exists(dataDir().absoluteFilePath("x")));
    // Clearing that device's cache leaves the other devices' caches alone.
    removeDirRecursive(dir.absolutePath());
    // This folder was made by cacheDirIsCreatedUnderTheDataFolder, which runs before this test.
    QVERIFY(cacheRoot.exists("00008030-001A2C3E0A88802E"));
}

QTEST_GUILESS_MAIN(TestIOSDevice)
#include "test_iosdevice.moc"
