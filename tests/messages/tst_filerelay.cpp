// The file_relay loader against a simulated device serving generated archives: a clean archive
// unpacks like bsdtar, with entry times; hostile entries stay inside; truncated, corrupt, empty
// and stalled streams fail and keep the previous tree; a cancel leaves nothing of the run.

#include "../device/SimulatorFixture.h"
#include "IOSDevice.h"
#include "IOSLoadFileRelayThread.h"
#include "ModalDriver.h"
#include "ProgressForm.h"
#include "ServiceTimeouts.h"
#include "Translator.h"
#include "WorkerRun.h"

#include <QApplication>
#include <QDirIterator>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Maps every entry below root, hidden and system ones included, from its relative path to the
// SHA-1 hex of its contents. Anything that cannot be opened as a file, directories included, is
// recorded as "dir". Comparing two maps catches added, removed and changed entries.
QMap<QString, QByteArray> snapshot(const QString& root)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        QByteArray sum = "dir";
        if (QFileInfo(path).isFile() && f.open(QIODevice::ReadOnly))
            sum = QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha1).toHex();
        files.insert(QDir(root).relativeFilePath(path), sum);
    }
    return files;
}

} // namespace

class TestFileRelayLoader : public QObject
{
    Q_OBJECT

private slots:
    // Installs the English translator, starts a simulator with the single device "relay1" and
    // binds m_device to it. waitMs is assigned through the class, so the value 1500 holds for
    // every loader this test creates afterwards.
    void initTestCase()
    {
        QVERIFY(m_translator.loadEnglish());
        QCoreApplication::installTranslator(&m_translator);
        QVERIFY(m_devices.start({QStringLiteral("relay1")}));
        m_device.uniqueDeviceId = QStringLiteral("relay1");
        m_device.device = m_devices.device(QStringLiteral("relay1"));
        QVERIFY(m_device.device);
        IOSLoadFileRelayThread::waitMs = 1500;
    }

    // Clears relay1's faults before every test function and data row, so a fault set by an earlier
    // row cannot reach a later one.
    void init() { QVERIFY(m_devices.setFaults(QStringLiteral("relay1"), {})); }

    // Has relaycpio.py write an archive of the given kind into the device's relay folder as
    // UserDatabases.cpio.gz, replacing whatever an earlier call wrote. QProcess::execute returns a
    // negative value when the script cannot start or crashes, and that also counts as failure.
    bool serve(const QString& kind)
    {
        const QString relay = m_devices.folder(QStringLiteral("relay1")) + QStringLiteral("/relay");
        QDir().mkpath(relay);
        return QProcess::execute(testenv::python(),
                                 {testenv::sourceDir() + QStringLiteral("/tools/sampledata/relaycpio.py"),
                                  relay + QStringLiteral("/UserDatabases.cpio.gz"), kind}) == 0;
    }

    // Runs the loader thread under a progress dialog and returns runWorker's result. ModalDriver
    // leaves the dialog alone and, when errorBox is set, answers the expected message box with Ok.
    bool load(bool cancel = false, bool errorBox = false)
    {
        ProgressForm dialog(QStringLiteral("Start"));
        ModalDriver driver;
        driver.ignore(&dialog);
        if (errorBox)
            driver.answer(QMessageBox::Ok);
        if (cancel) {
            dialog.canceled = true;
            // The queued call runs only once runWorker has entered its event loop, so the cancel
            // lands while the load is under way rather than before it starts.
            QMetaObject::invokeMethod(&dialog, "cancel", Qt::QueuedConnection);
        }
        IOSLoadFileRelayThread worker(&m_device, &dialog);
        return runWorker(dialog, worker);
    }

    // Extracts the same archive with bsdtar into a reference folder and compares the two trees
    // with diff -r. An exit code of 0 from both tools means the trees match file for file.
    void cleanArchive()
    {
        QVERIFY(serve(QStringLiteral("clean")));
        QVERIFY(load());
        const QDir cache = m_device.cacheDir();
        QTemporaryDir reference;
        const QString archive =
            m_devices.folder(QStringLiteral("relay1")) + QStringLiteral("/relay/UserDatabases.cpio.gz");
        QCOMPARE(QProcess::execute(QStringLiteral("bsdtar"),
                                   {QStringLiteral("-xf"), archive, QStringLiteral("-C"), reference.path()}),
                 0);
        QCOMPARE(QProcess::execute(QStringLiteral("diff"), {QStringLiteral("-r"), reference.path(),
                                                            cache.absoluteFilePath(QStringLiteral("file-relay"))}),
                 0);
        const QFileInfo sms(cache.absoluteFilePath(QStringLiteral("file-relay/var/mobile/Library/SMS/sms.db")));
        // sms.db must carry the modification time stored in its archive entry, 1400000005 seconds
        // since the epoch, not the time of extraction.
        QCOMPARE(sms.lastModified().toSecsSinceEpoch(), qint64(1400000005));
        // The intermediate file-relay.cpio must not remain in the cache once the load succeeds.
        QVERIFY(!QFileInfo::exists(cache.absoluteFilePath(QStringLiteral("file-relay.cpio"))));
    }

    void hostileEntriesStayInside()
    {
        QVERIFY(serve(QStringLiteral("hostile")));
        const QDir cache = m_device.cacheDir();
        // The snapshot is taken one level above the cache folder, so it also covers anything a
        // hostile entry might write next to the cache.
        const QString above = QFileInfo(cache.absolutePath()).absolutePath();
        const auto outside = snapshot(above);
        QVERIFY(load());
        const QString relay = cache.absoluteFilePath(QStringLiteral("file-relay"));
        QVERIFY(QFileInfo::exists(relay + QStringLiteral("/var/mobile/Library/SMS/sms.db")));
        QVERIFY(QFileInfo::exists(relay + QStringLiteral("/var/weird.txt")));
        // The link, the device node and the absolute path are expected to be dropped rather than
        // created, while the ordinary weird.txt is still extracted.
        QVERIFY(!QFileInfo::exists(relay + QStringLiteral("/var/link")));
        QVERIFY(!QFileInfo::exists(relay + QStringLiteral("/var/dev")));
        QVERIFY(!QFileInfo::exists(relay + QStringLiteral("/abs")));
        QVERIFY(!QFileInfo::exists(cache.absoluteFilePath(QStringLiteral("escape"))));
        QVERIFY(!QFileInfo::exists(QStringLiteral("/abs")));
        // Nothing changed beside the device's own cache folder.
        auto after = snapshot(above);
        // erase returns the next iterator, so the loop only advances by hand when it keeps an
        // entry. Keys starting with "relay1" are the device's own folder.
        for (auto it = after.begin(); it != after.end();)
            it = it.key().startsWith(QStringLiteral("relay1")) ? after.erase(it) : std::next(it);
        auto before = outside;
        for (auto it = before.begin(); it != before.end();)
            it = it.key().startsWith(QStringLiteral("relay1")) ? before.erase(it) : std::next(it);
        QCOMPARE(after, before);
    }

    void badStreamsKeepPreviousTree_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("fault");
        QTest::newRow("truncated") << "truncated"
                                   << "";
        QTest::newRow("corrupt") << "corrupt"
                                 << "";
        QTest::newRow("empty") << "empty"
                               << "";
        // The last three rows serve a clean archive; they fail through a service fault or a cancel
        // instead of through the archive's contents.
        QTest::newRow("stalled") << "clean"
                                 << "SilentAfterBytes";
        QTest::newRow("closed early") << "clean"
                                      << "CloseAfterBytes";
        QTest::newRow("cancel") << "clean"
                                << "cancel";
    }
    // Loads a clean archive first so that a previous tree exists, takes a snapshot of the cache,
    // then serves the row's archive and expects the second load to fail and leave the snapshot
    // identical.
    void badStreamsKeepPreviousTree()
    {
        QFETCH(QString, kind);
        QFETCH(QString, fault);
        QVERIFY(serve(QStringLiteral("clean")));
        QVERIFY(load());
        const QDir cache = m_device.cacheDir();
        const auto before = snapshot(cache.absolutePath());
        QVERIFY(serve(kind));
        // Only the two fault rows set a service fault on file_relay. The cancel row is driven
        // through the dialog instead.
        if (!fault.isEmpty() && fault != QLatin1String("cancel"))
            QVERIFY(m_devices.setFaults(
                QStringLiteral("relay1"),
                SimulatorFixture::serviceFaults(QStringLiteral("com.apple.mobile.file_relay"),
                                                QStringLiteral("<key>%1</key><integer>3000</integer>").arg(fault))));
        const bool cancel = fault == QLatin1String("cancel");
        // Every failing row except the cancel is expected to show an error box, which is answered
        // with Ok.
        QVERIFY(!load(cancel, !cancel));
        QCOMPARE(snapshot(cache.absolutePath()), before);
    }

private:
    // The translator stays installed after initTestCase, so it has to live as long as the test
    // object does.
    Translator m_translator;
    SimulatorFixture m_devices;
    // Passed by pointer to each loader; its cacheDir is where the loads write and what the tests
    // inspect.
    _IOSDevice m_device;
};

// Creates a full QApplication, since the progress dialog is a widget.
QTEST_MAIN(TestFileRelayLoader)
#include "tst_filerelay.moc"
