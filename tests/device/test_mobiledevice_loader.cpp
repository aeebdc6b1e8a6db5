/*
 * Checks the loader that finds and opens the two device libraries: resolving before a load throws
 * and names the symbol, each install-directory key reads its own environment variable, and failed
 * loads leave nothing loaded and PATH as it was. The slots share process-wide loader state and
 * environment variables, so their declaration order is part of the test.
 */
#include "MobileDeviceLibraries.h"
#include "TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <stdexcept>

// The device-library half of the loader. The slots run in order: the libraries are loaded only
// by the last one, and each earlier one sees the state its predecessor left.
class TestMobileDeviceLoader : public QObject
{
    Q_OBJECT

private slots:
    void resolveBeforeLoadThrowsNamingTheSymbol();
    void installDirKeys_data();
    void installDirKeys();
    void emptyMobileDeviceFolderStopsBeforeCoreFoundation();
    void libraryMissingANameIsRefused();
    void emptyApplicationSupportFolderFailsCoreFoundation();
    void freshBuildFindsBothLibraries();

private:
    // One empty folder, shared by two slots; pointing a directory variable at it leaves that
    // library with nothing to find.
    QTemporaryDir m_empty;
};

void TestMobileDeviceLoader::resolveBeforeLoadThrowsNamingTheSymbol()
{
    // Must run before any load: once freshBuildFindsBothLibraries loads the libraries, resolution
    // would succeed instead of throwing.
    QVERIFY(!mobiledevice_libraries_loaded());
    try {
        mobiledevice_resolve_amd("AMDeviceConnect");
        QFAIL("no exception");
    } catch (const std::runtime_error& e) {
        QVERIFY2(QByteArray(e.what()).contains("AMDeviceConnect"), e.what());
    }
}

void TestMobileDeviceLoader::installDirKeys_data()
{
    // Each row sets both variables and gives what the key should read back; a null QByteArray
    // means unset, QByteArray("") means set but empty, and both, like any other key, must give a
    // null QString.
    QTest::addColumn<QString>("key");
    QTest::addColumn<QByteArray>("mobileDevice");
    QTest::addColumn<QByteArray>("applicationSupport");
    QTest::addColumn<QString>("expected");

    const QString md = QStringLiteral("SOFTWARE\\Apple Inc.\\Apple Mobile Device Support");
    const QString as = QStringLiteral("SOFTWARE\\Apple Inc.\\Apple Application Support");
    QTest::newRow("mobile device key") << md << QByteArray("/opt/md") << QByteArray("/opt/as") << "/opt/md";
    QTest::newRow("application support key") << as << QByteArray("/opt/md") << QByteArray("/opt/as") << "/opt/as";
    QTest::newRow("unset variable") << md << QByteArray() << QByteArray("/opt/as") << QString();
    QTest::newRow("empty variable") << as << QByteArray("/opt/md") << QByteArray("") << QString();
    QTest::newRow("other key") << "SOFTWARE\\Apple Inc.\\iTunes" << QByteArray("/opt/md") << QByteArray("/opt/as")
                               << QString();
}

void TestMobileDeviceLoader::installDirKeys()
{
    QFETCH(QString, key);
    QFETCH(QByteArray, mobileDevice);
    QFETCH(QByteArray, applicationSupport);
    QFETCH(QString, expected);
    // A null value unsets the variable instead of setting it to empty, so the unset and empty rows
    // reach different environments.
    const auto setOrUnset = [](const char* name, const QByteArray& value) {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    };
    setOrUnset("HC_MOBILE_DEVICE_DIR", mobileDevice);
    setOrUnset("HC_APPLICATION_SUPPORT_DIR", applicationSupport);
    QCOMPARE(mobiledevice_read_install_dir(key), expected);
    // QCOMPARE treats null and empty QStrings as equal, so nullness is compared separately: a miss
    // must be null, not empty.
    QCOMPARE(mobiledevice_read_install_dir(key).isNull(), expected.isNull());
    // Cleared so no row leaks variables into the later slots, which depend on exactly which ones
    // are set.
    qunsetenv("HC_MOBILE_DEVICE_DIR");
    qunsetenv("HC_APPLICATION_SUPPORT_DIR");
}

void TestMobileDeviceLoader::emptyMobileDeviceFolderStopsBeforeCoreFoundation()
{
    QVERIFY(m_empty.isValid());
    qputenv("HC_MOBILE_DEVICE_DIR", m_empty.path().toLocal8Bit());
    const QByteArray pathBefore = qgetenv("PATH");
    QString error;
    QVERIFY(!mobiledevice_load_libraries(error));
    QCOMPARE(error, QStringLiteral("Failed to load (Mobile Device) framework."));
    // The mobile device library is tried first, and its failure stops the load before
    // CoreFoundation is opened.
    QVERIFY(!mobiledevice_cf_loaded());
    QVERIFY(!mobiledevice_libraries_loaded());
    QCOMPARE(qgetenv("PATH"), pathBefore);
}

void TestMobileDeviceLoader::libraryMissingANameIsRefused()
{
    // The stub file exists, so this failure comes from the library itself, yet the error text
    // matches the empty-folder case.
    QVERIFY(QFile::exists(QStringLiteral(HC_STUB_MD_DIR "/libiTunesMobileDevice.so")));
    qputenv("HC_MOBILE_DEVICE_DIR", QByteArray(HC_STUB_MD_DIR));
    QString error;
    QVERIFY(!mobiledevice_load_libraries(error));
    QCOMPARE(error, QStringLiteral("Failed to load (Mobile Device) framework."));
    QVERIFY(!mobiledevice_cf_loaded());
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, mobiledevice_resolve_amd("AMDeviceConnect"));
}

void TestMobileDeviceLoader::emptyApplicationSupportFolderFailsCoreFoundation()
{
    // With the variable unset the default folder is used for the mobile device library, so only
    // the empty CoreFoundation folder can fail.
    qunsetenv("HC_MOBILE_DEVICE_DIR");
    qputenv("HC_APPLICATION_SUPPORT_DIR", m_empty.path().toLocal8Bit());
    QString error;
    QVERIFY(!mobiledevice_load_libraries(error));
    QCOMPARE(error, QStringLiteral("Failed to load (CoreFoundation) framework."));
    QVERIFY(!mobiledevice_libraries_loaded());
}

void TestMobileDeviceLoader::freshBuildFindsBothLibraries()
{
    qunsetenv("HC_MOBILE_DEVICE_DIR");
    qunsetenv("HC_APPLICATION_SUPPORT_DIR");
    const QString lib = QDir(testenv::binaryDir() + QStringLiteral("/lib")).canonicalPath();
    QCOMPARE(QDir(mobiledevice_mobile_device_dir()).canonicalPath(), lib);
    QCOMPARE(QDir(mobiledevice_application_support_dir()).canonicalPath(), lib);
    QString error;
    QVERIFY2(mobiledevice_load_libraries(error), qPrintable(error));
    QVERIFY(mobiledevice_libraries_loaded());
    // A known symbol resolves to a non-null pointer; an unknown one throws naming itself, as
    // before loading.
    QVERIFY(mobiledevice_resolve_amd("AMDeviceCopyDeviceIdentifier"));
    try {
        mobiledevice_resolve_amd("AMDeviceNoSuchCall");
        QFAIL("no exception");
    } catch (const std::runtime_error& e) {
        QVERIFY2(QByteArray(e.what()).contains("AMDeviceNoSuchCall"), e.what());
    }
    // Loading again is a no-op.
    QVERIFY(mobiledevice_load_libraries(error));
}

QTEST_GUILESS_MAIN(TestMobileDeviceLoader)
#include "test_mobiledevice_loader.moc"
