/*
 * Checks how the CoreFoundation library is loaded. Before any load, CF calls and symbol lookups
 * throw runtime_error naming the symbol. A load from an empty folder, or from a library lacking a
 * needed symbol, fails with a fixed text and leaves nothing loaded. With
 * HC_APPLICATION_SUPPORT_DIR unset, the folder is the build's lib directory, where the load
 * succeeds. The slots share process state, so the failing loads must run before the successful
 * one, which stays in effect.
 */
#include "CFType.h"
#include "MobileDeviceLibraries.h"
#include "TestEnvironment.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <stdexcept>

// The slots run in order: the library is loaded only by the last one.
class TestDeviceLoader : public QObject
{
    Q_OBJECT

private slots:
    void callWithoutLibraryThrowsNamingTheSymbol();
    void emptyFolderFails();
    void libraryMissingANameFails();
    void defaultFolderIsTheBuildsOwn();
};

void TestDeviceLoader::callWithoutLibraryThrowsNamingTheSymbol()
{
    // This guards the slot order: had anything loaded the library earlier, the throwing checks
    // below would prove nothing.
    QVERIFY(!mobiledevice_cf_loaded());
    try {
        CFType::fromInt(1);
        QFAIL("no exception");
    } catch (const std::runtime_error& e) {
        QVERIFY2(QByteArray(e.what()).contains("CFNumberCreate"), e.what());
    }
    try {
        mobiledevice_resolve_cf("kCFBooleanTrue");
        QFAIL("no exception");
    } catch (const std::runtime_error& e) {
        QVERIFY2(QByteArray(e.what()).contains("kCFBooleanTrue"), e.what());
    }
    // An empty value touches no library.
    QVERIFY(!CFType().ref());
}

void TestDeviceLoader::emptyFolderFails()
{
    QTemporaryDir empty;
    QVERIFY(empty.isValid());
    // qputenv changes the whole process environment, so this folder stays in force until the next
    // slot sets its own.
    qputenv("HC_APPLICATION_SUPPORT_DIR", empty.path().toLocal8Bit());
    QString error;
    QVERIFY(!mobiledevice_load_cf(error));
    QCOMPARE(error, QStringLiteral("Failed to load (CoreFoundation) framework."));
    QVERIFY(!mobiledevice_cf_loaded());
}

void TestDeviceLoader::libraryMissingANameFails()
{
    qputenv("HC_APPLICATION_SUPPORT_DIR", QByteArray(HC_STUB_CF_DIR));
    // The file is present, so the failure below comes from a missing symbol rather than a missing
    // file.
    QVERIFY(QFile::exists(QStringLiteral(HC_STUB_CF_DIR "/libCoreFoundation.so")));
    QString error;
    QVERIFY(!mobiledevice_load_cf(error));
    QCOMPARE(error, QStringLiteral("Failed to load (CoreFoundation) framework."));
    QVERIFY(!mobiledevice_cf_loaded());
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, mobiledevice_resolve_cf("CFRelease"));
}

void TestDeviceLoader::defaultFolderIsTheBuildsOwn()
{
    qunsetenv("HC_APPLICATION_SUPPORT_DIR");
    QCOMPARE(QDir(mobiledevice_application_support_dir()).canonicalPath(),
             QDir(testenv::binaryDir() + QStringLiteral("/lib")).canonicalPath());
    QString error;
    QVERIFY2(mobiledevice_load_cf(error), qPrintable(error));
    QVERIFY(error.isEmpty());
    QVERIFY(mobiledevice_cf_loaded());
    QCOMPARE(CFType::fromInt(5).toInt(-1), 5);
    QVERIFY(mobiledevice_resolve_cf("kCFTypeArrayCallBacks"));
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, mobiledevice_resolve_cf("CFNoSuchFunction"));
}

QTEST_GUILESS_MAIN(TestDeviceLoader)
#include "test_device_loader.moc"
