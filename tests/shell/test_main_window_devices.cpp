/*
 * Drives a real MainWindow through device events and checks what it shows. Devices arrive and
 * leave in three ways: simulated device folders made by a Python tool under the directory named by
 * HC_SIMULATED_DEVICES, virtual devices read from dev.txt files under the data directory, and
 * direct or queued calls to the window's connect and disconnect slots with bare handles. Each box
 * the window opens is answered by a ModalDriver, which takes its answers in the order the boxes
 * appear and records what it saw. One window lives across all test functions, and Qt runs them in
 * declaration order, so later tests rely on nodes that earlier ones added or removed.
 */
#include "AbsMainForm.h"
#include "CountrySelForm.h"
#include "DataFolders.h"
#include "FakeWorker.h"
#include "ItemModelMain.h"
#include "MainWindow.h"
#include "MobileDeviceLibraries.h"
#include "ModalDriver.h"
#include "MyTreeView.h"
#include "ProgressForm.h"
#include "Screenshots.h"
#include "TestEnvironment.h"
#include "Translator.h"
#include "VirtualDevices.h"
#include "WorkerRun.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QTimer>

namespace {
// Creates any missing parent folders first, so callers can name nested paths such as
// virtual_ios/v1/dev.txt under a fresh directory.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // A QVERIFY or QCOMPARE in this void helper returns only from the helper; the caller goes on,
    // with the failure already recorded for the test.
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Runs the sampledevice tool to build one device folder under parent, with a fixed seed and any
// extra options. Returns the folder's absolute path, or an empty string if the tool fails or takes
// longer than 60 s. Tests check for the empty string before waiting on any box.
QString makeDevice(const QString& parent, const QString& folder, const QStringList& options)
{
    QProcess p;
    // Merging stderr into stdout lets the single readAll below log everything the tool printed
    // when it fails.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(testenv::python(),
            QStringList{testenv::sourceDir() + QStringLiteral("/tools/sampledevice/sampledevice.py"), parent,
                        QStringLiteral("--folder"), folder, QStringLiteral("--seed"), QStringLiteral("3")} +
                options);
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        qWarning() << p.readAll();
        return {};
    }
    return QDir(parent).absoluteFilePath(folder);
}

// Picks the country named by the keyword and confirms it (the confirmation is the next box).
ModalDriver::Handler chooseCountry(const QString& keyword)
{
    // keyword is captured by value, because the driver calls this handler later, after
    // chooseCountry has returned.
    return [keyword](QWidget* w) {
        auto* dialog = qobject_cast<CountrySelForm*>(w);
        QVERIFY(dialog);
        // With a readable country table the dialog must offer no Cancel button;
        // corruptCountryTable checks the opposite case.
        QVERIFY(!dialog->findChild<QPushButton*>(QStringLiteral("btnCancel")));
        // With a readable table a choice is the only way out.
        QTest::keyClick(dialog, Qt::Key_Escape);
        QVERIFY(dialog->isVisible());
        dialog->findChild<QLineEdit*>(QStringLiteral("txtKW"))->setText(keyword);
        auto* list = dialog->findChild<QListWidget*>(QStringLiteral("ltCountries"));
        // The filter also finds names that merely contain the keyword ("British Indian Ocean
        // Territory" sorts first); pick the country itself.
        const QList<QListWidgetItem*> found = list->findItems(keyword + QStringLiteral(" (+"), Qt::MatchStartsWith);
        // Exactly one item must start with "<keyword> (+", so for the "India" keyword only "India
        // (+91)" matches.
        QCOMPARE(found.size(), 1);
        list->setCurrentItem(found.first());
        // Later: the confirmation box it opens is the driver's next box, not one inside this call.
        QTimer::singleShot(0, dialog,
                           [dialog] { emit dialog->findChild<QPushButton*>(QStringLiteral("btnOK"))->pressed(); });
    };
}
} // namespace

// Test functions that depend on one another's order: the window and the device folder outlive each
// function.
class TestMainWindowDevices : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void devTxt_data();
    void devTxt();
    void unsafeUidsSkipped();
    void arrivalShowsDevice();
    void sameDeviceTwiceAndRemoval();
    void longNameKeepsTheWindow();
    void disconnectRemovesThatVirtualDevice();
    void deviceReplacesVirtualWithItsUdid();
    void refusedSessionShowsItsText();
    void oddIdentity_data();
    void oddIdentity();
    void countryQuestions_data();
    void countryQuestions();
    void corruptCountryTable();
    void eventsWaitForRunningWorker();
    void arrivalWaitsForEarlierArrival();

private:
    // Counts every device node in the model, virtual and simulated alike; initTestCase expects 3
    // from the three dev.txt files.
    int deviceCount() const { return int(m_window->model()->deviceNodes().size()); }
    // Returns the first device node whose uniqueDeviceId equals udid, or nullptr when none does.
    _IOSDeviceItemNode* nodeByUdid(const QString& udid) const;

    // The watched device directory. A folder made in it shows up as an arriving device, and
    // removing the folder makes that device leave.
    QTemporaryDir m_devices;
    // Created once in initTestCase and destroyed in cleanupTestCase, so the tree and the current
    // page carry over from one test function to the next.
    std::unique_ptr<MainWindow> m_window;
};

_IOSDeviceItemNode* TestMainWindowDevices::nodeByUdid(const QString& udid) const
{
    // A linear scan over deviceNodes(). It is cheap enough to call again on every poll of the
    // QTRY_ macros.
    for (auto* node : m_window->model()->deviceNodes())
        if (node->device.uniqueDeviceId == udid)
            return node;
    return nullptr;
}

void TestMainWindowDevices::initTestCase()
{
    // Static, because an installed translator must outlive this function. loadEnglish gives the
    // English texts that later tests compare word for word.
    static Translator translator;
    QVERIFY(translator.loadEnglish());
    QCoreApplication::installTranslator(&translator);
    // Set before the libraries load and before the window is made, so that both see the temporary
    // device directory.
    qputenv("HC_SIMULATED_DEVICES", m_devices.path().toUtf8());
    const QDir data = dataDir();
    // The third virtual device's uid 00aa11bb is taken over later by a simulated device in
    // deviceReplacesVirtualWithItsUdid.
    writeFile(data.filePath(QStringLiteral("virtual_ios/v1/dev.txt")), "uid=virtual-1;displayName=First");
    writeFile(data.filePath(QStringLiteral("virtual_ios/v2/dev.txt")), "uid=virtual-2;displayName=Second");
    writeFile(data.filePath(QStringLiteral("virtual_ios/v3/dev.txt")), "uid=00aa11bb;displayName=Replaced");
    QString error;
    QVERIFY(mobiledevice_load_libraries(error));
    m_window = std::make_unique<MainWindow>();
    m_window->show();
    // Only the three virtual devices exist at this point; no simulated folder has been made yet.
    QCOMPARE(deviceCount(), 3);
}

void TestMainWindowDevices::cleanupTestCase()
{
    m_window.reset();
}

// Each row gives raw dev.txt bytes and the name, uid and model expected from them. The text is
// split on ';' into key=value pairs.
void TestMainWindowDevices::devTxt_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("uid");
    QTest::addColumn<QString>("model");
    QTest::newRow("one line") << QByteArray("displayName=Lab phone;model=iPhone5,2;ios=7.1;uid=ab-1") << "Lab phone"
                              << "ab-1"
                              << "iPhone5,2";
    QTest::newRow("empty") << QByteArray() << ""
                           << ""
                           << "";
    // A key given twice keeps its last value: "A" then "B" gives "B".
    QTest::newRow("repeated name, later wins") << QByteArray("displayName=A;displayName=B") << "B"
                                               << ""
                                               << "";
    // After the line break, model=M is not picked up, but displayName=N after it still is, and
    // uid=x1 before it is kept.
    QTest::newRow("line break starts the next name") << QByteArray("uid=x1;\nmodel=M;displayName=N") << "N"
                                                     << "x1"
                                                     << "";
    // The explicit length 23 keeps the NUL byte and the bytes after it in the array. Reading stops
    // at the NUL, so model stays empty.
    QTest::newRow("stops at NUL") << QByteArray("displayName=A\0;model=M", 23) << "A"
                                  << ""
                                  << "";
    // The lone byte 0xf6 is not valid UTF-8 and comes back as U+00F6, the Latin-1 reading of that
    // byte.
    QTest::newRow("Latin-1 bytes") << QByteArray("displayName=J\xf6rg") << QString::fromUtf8("J\u00f6rg") << ""
                                   << "";
    // The value ends at a second '=', so displayName=a=b gives "a", and the following uid still
    // parses.
    QTest::newRow("value with equals sign") << QByteArray("displayName=a=b;uid=u") << "a"
                                            << "u"
                                            << "";
}

void TestMainWindowDevices::devTxt()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, name);
    QFETCH(QString, uid);
    QFETCH(QString, model);
    QTemporaryDir dir;
    writeFile(dir.filePath(QStringLiteral("dev.txt")), bytes);
    const _IOSDevice record = virtualdevices::readDevice(dir.path());
    QCOMPARE(record.deviceName, name);
    QCOMPARE(record.uniqueDeviceId, uid);
    QCOMPARE(record.productType, model);
    // deviceFolder is the absolute path of the folder that holds dev.txt, not the path of the file
    // itself.
    QCOMPARE(record.deviceFolder, QDir(dir.path()).absolutePath());
}

// Folders whose uid could escape or break a path are skipped, and an oversized description is read
// only in part.
void TestMainWindowDevices::unsafeUidsSkipped()
{
    QTemporaryDir dir;
    // Of these, "..", "../x", "a/b" and "a b" are dropped. "ok-1" and the empty uid are kept, each
    // with the one-letter name D.
    const QList<QByteArray> uids{"..", "../x", "a/b", "a b", "ok-1", ""};
    for (int i = 0; i < uids.size(); ++i)
        writeFile(dir.filePath(QStringLiteral("d%1/dev.txt").arg(i)), "displayName=D;uid=" + uids.at(i));
    // With 100000 x's the file is far past the 64 KiB read limit, so the name is cut: 65536 - 22
    // bytes of "uid=big-1;displayName=" = 65514 characters.
    writeFile(dir.filePath(QStringLiteral("big/dev.txt")), "uid=big-1;displayName=" + QByteArray(100000, 'x'));
    QStringList kept;
    for (const _IOSDevice& d : virtualdevices::readAll(dir.path()))
        kept << d.uniqueDeviceId + QLatin1Char(':') + QString::number(d.deviceName.size());
    // readAll's order is not relied on; sorting gives a fixed order to compare against.
    kept.sort();
    // An empty uid still gives a (nameable) device; a description is read up to 64 KiB.
    QCOMPARE(kept,
             (QStringList{":1", "big-1:" + QString::number(65536 - int(qstrlen("uid=big-1;displayName="))), "ok-1:1"}));
}

// A simulated device arrives. Its arrival box is answered, and the device's node becomes current,
// is expanded and shows the device info page.
void TestMainWindowDevices::arrivalShowsDevice()
{
    // A 20 s limit for each wait, since the Python tool and the device watcher both run before the
    // box appears.
    ModalDriver driver(20000);
    driver.answer(QMessageBox::Ok);
    // The markup and ampersand in --name check that the name is kept as literal text in the node
    // and on the page.
    QVERIFY(!makeDevice(m_devices.path(), QStringLiteral("lab"),
                        {QStringLiteral("--udid"), QStringLiteral("0a0b0c0d"), QStringLiteral("--name"),
                         QStringLiteral("Lab <i>phone</i> & co"), QStringLiteral("--mcc"), QStringLiteral("234"),
                         QStringLiteral("--product-type"), QStringLiteral("iPhone5,2"), QStringLiteral("--serial"),
                         QStringLiteral("SER1")})
                 .isEmpty());
    QVERIFY(driver.waitAnswered(20000));
    QVERIFY2(driver.failures().isEmpty(), qPrintable(driver.failures().join(QStringLiteral("; "))));
    // The arrival box is the first box seen. It opens before the node is checked, so the node is
    // awaited with QTRY below.
    QCOMPARE(driver.seen().at(0).text,
             QStringLiteral("Found iPhone Device. If your iPhone is protected with a passcode, please enter your "
                            "passcode on iPhone first"));
    QTRY_VERIFY(nodeByUdid(QStringLiteral("0a0b0c0d")));
    auto* node = nodeByUdid(QStringLiteral("0a0b0c0d"));
    // 14 child nodes are expected under a device node made from this sample device.
    QCOMPARE(node->children.size(), 14);
    QCOMPARE(node->text, QStringLiteral("Lab <i>phone</i> & co"));
    QCOMPARE(node->device.mcc, QStringLiteral("234"));
    const QModelIndex index = m_window->model()->indexOfNode(node);
    QCOMPARE(m_window->tree()->currentIndex(), index);
    QVERIFY(m_window->tree()->isExpanded(index));
    QCOMPARE(m_window->currentPage()->metaObject()->className(), "IOSDeviceInfoForm");
    QCOMPARE(m_window->currentPage()->findChild<QLabel*>(QStringLiteral("lbSerial"))->text(), QStringLiteral("SER1"));
    QCOMPARE(m_window->currentPage()->findChild<QLabel*>(QStringLiteral("lbDeviceName"))->text(), node->text);
    // Arrival creates a cache folder named after the UDID under ios_cache in the data directory.
    // The page links to it as an encoded file URL.
    const QString cache = dataDir().absoluteFilePath(QStringLiteral("ios_cache/0a0b0c0d"));
    QVERIFY(QFileInfo(cache).isDir());
    auto* link = m_window->currentPage()->findChild<QLabel*>(QStringLiteral("lbCachePath"));
    QVERIFY(link->text().contains(QUrl::fromLocalFile(cache).toEncoded()));
}

// Needs the "lab" device from arrivalShowsDevice. Announcing the same handle again must not add a
// node, and removing the folder must remove it.
void TestMainWindowDevices::sameDeviceTwiceAndRemoval()
{
    auto* first = nodeByUdid(QStringLiteral("0a0b0c0d"));
    QVERIFY(first);
    // The device's raw handle, used below to announce the same device again and later to
    // disconnect a handle that no node holds.
    void* handle = first->device.device;
    const int before = deviceCount();
    ModalDriver driver;
    driver.answer(QMessageBox::Ok);
    // Queued, so the slot runs later from the event loop while the driver waits, not inside this
    // call.
    QMetaObject::invokeMethod(m_window.get(), "iosDeviceConnected", Qt::QueuedConnection, Q_ARG(void*, handle));
    QVERIFY(driver.waitAnswered());
    QVERIFY2(driver.failures().isEmpty(), qPrintable(driver.failures().join(QStringLiteral("; "))));
    // pendingEvents() reaching 0 means the window has worked through its queued device events, so
    // the count below is final.
    QTRY_VERIFY(nodeByUdid(QStringLiteral("0a0b0c0d")) && m_window->pendingEvents() == 0);
    QCOMPARE(deviceCount(), before);
    QCOMPARE(m_window->tree()->currentIndex(), m_window->model()->indexOfNode(nodeByUdid(QStringLiteral("0a0b0c0d"))));

    // Deleting the folder unplugs the device. The node goes away on a later poll, hence
    // QTRY_COMPARE.
    QVERIFY(QDir(m_devices.filePath(QStringLiteral("lab"))).removeRecursively());
    QTRY_COMPARE(deviceCount(), before - 1);
    QVERIFY(!nodeByUdid(QStringLiteral("0a0b0c0d")));
    // With its node gone, the window falls back to the start page.
    QCOMPARE(m_window->currentPage()->metaObject()->className(), "GetStartForm");
    // The handle's node was already removed; disconnecting it again must leave the count
    // unchanged.
    m_window->iosDeviceDisconnected(handle); // a handle no node holds
    QCOMPARE(deviceCount(), before - 1);
}

// A name far wider than the page: the title shows what fits and ends in "…", the whole name in
// its tool tip; the window keeps its width and the tree its fifth; every fact shows whole.
void TestMainWindowDevices::longNameKeepsTheWindow()
{
    // The 22-character phrase repeated 5 times gives 110 characters, cut to 89, plus "Z": 90
    // characters that end in a known letter.
    const QString name = QStringLiteral("Sam's iPhone & <iPad> ").repeated(5).left(89) + QStringLiteral("Z");
    QCOMPARE(name.size(), 90);
    // The checks that follow assume this starting width, and the same width is checked again after
    // the device shows.
    QCOMPARE(m_window->width(), 1000);
    ModalDriver driver(20000);
    driver.answer(QMessageBox::Ok);
    // Runs on every exit, even after a failed check, so the long-named device never stays for
    // later tests.
    const auto unplug = qScopeGuard([this] {
        QDir(m_devices.filePath(QStringLiteral("long"))).removeRecursively();
        (void)QTest::qWaitFor([this] { return !nodeByUdid(QStringLiteral("10e9")); }, 10000);
    });
    QVERIFY(!makeDevice(m_devices.path(), QStringLiteral("long"),
                        {QStringLiteral("--udid"), QStringLiteral("10e9"), QStringLiteral("--name"), name,
                         QStringLiteral("--mcc"), QStringLiteral("234")})
                 .isEmpty());
    QVERIFY(driver.waitAnswered(20000));
    QVERIFY2(driver.failures().isEmpty(), qPrintable(driver.failures().join(QStringLiteral("; "))));
    QTRY_VERIFY(nodeByUdid(QStringLiteral("10e9")) && m_window->pendingEvents() == 0 &&
                m_window->currentPage()->metaObject()->className() == QByteArray("IOSDeviceInfoForm"));
    QTest::qWait(50); // let the layouts settle

    QCOMPARE(m_window->width(), 1000);
    const QList<int> split = m_window->findChild<QSplitter*>(QStringLiteral("splitter"))->sizes();
    QCOMPARE(split.size(), 2);
    // A fifth of 1000 is 200; the 195 floor leaves a few pixels for splitter handles and rounding.
    QVERIFY2(split.at(0) >= 195, qPrintable(QString::number(split.at(0))));
    AbsMainForm* page = m_window->currentPage();
    auto* title = page->findChild<QLabel*>(QStringLiteral("lbDeviceName"));
    QVERIFY(title->text().endsWith(QChar(0x2026)));
    // Without the ellipsis, the title must be a prefix of the name, so the cut is made only at the
    // end.
    QVERIFY(name.startsWith(title->text().chopped(1)));
    QVERIFY(title->geometry().right() < page->width());
    // Checks that the elided text truly fits, in the label's own font, within its content
    // rectangle.
    QVERIFY(title->fontMetrics().horizontalAdvance(title->text()) <= title->contentsRect().width());
    // Read the tool tip as QToolTip shows it: rich text only when it looks like some.
    QTextDocument tip;
    if (Qt::mightBeRichText(title->toolTip()))
        tip.setHtml(title->toolTip());
    else
        tip.setPlainText(title->toolTip());
    QCOMPARE(tip.toPlainText(), name);
    // Only visible labels count. Each must be at least as wide as its size hint and lie wholly
    // inside the page, so no fact is cut or pushed out.
    for (QLabel* label : page->findChildren<QLabel*>()) {
        if (label == title || !label->isVisible())
            continue;
        QVERIFY2(label->width() >= label->sizeHint().width(), qPrintable(label->objectName() + ": " + label->text()));
        const QRect inPage(label->mapTo(page, QPoint(0, 0)), label->size());
        QVERIFY2(page->rect().contains(inPage), qPrintable(label->objectName()));
    }
    QVERIFY(saveScreenshot(m_window.get(), QStringLiteral("device-page-long-name")));
}

// Needs the three virtual devices from initTestCase. Unmounting the current one removes only that
// node.
void TestMainWindowDevices::disconnectRemovesThatVirtualDevice()
{
    auto* second = nodeByUdid(QStringLiteral("virtual-2"));
    QVERIFY(second);
    m_window->tree()->setCurrentIndex(m_window->model()->indexOfNode(second));
    // Acts on the tree's current index, which is why virtual-2 is made current first.
    m_window->miUnmountDevice();
    // Checked at once, without QTRY: the unmount removes the node within the call.
    QVERIFY(!nodeByUdid(QStringLiteral("virtual-2")));
    QVERIFY(nodeByUdid(QStringLiteral("virtual-1")));
    // Virtual nodes hold a null handle; a null disconnect must not be matched to them.
    m_window->iosDeviceDisconnected(nullptr); // virtual devices hold no handle
    QVERIFY(nodeByUdid(QStringLiteral("virtual-1")));
}

// A simulated device with the same UDID as the virtual device v3 takes over its node instead of
// adding a second one.
void TestMainWindowDevices::deviceReplacesVirtualWithItsUdid()
{
    // Before the device arrives, the node is the virtual one, with no handle.
    QVERIFY(nodeByUdid(QStringLiteral("00aa11bb"))->device.device == nullptr);
    ModalDriver driver;
    driver.answer(QMessageBox::Ok);
    QVERIFY(!makeDevice(
                 m_devices.path(), QStringLiteral("rep"),
                 {QStringLiteral("--udid"), QStringLiteral("00aa11bb"), QStringLiteral("--mcc"), QStringLiteral("310")})
                 .isEmpty());
    QVERIFY(driver.waitAnswered(20000));
    // The node must exist and hold a handle, and since the virtual one had none, this node comes
    // from the simulated device.
    QTRY_VERIFY(nodeByUdid(QStringLiteral("00aa11bb")) && nodeByUdid(QStringLiteral("00aa11bb"))->device.device);
    // Counts nodes with this UDID to rule out a virtual node left next to the new one.
    int same = 0;
    for (auto* node : m_window->model()->deviceNodes())
        same += node->device.uniqueDeviceId == QLatin1String("00aa11bb") ? 1 : 0;
    QCOMPARE(same, 1);
    QVERIFY(QDir(m_devices.filePath(QStringLiteral("rep"))).removeRecursively());
    // Unplugging leaves no node at all, so the virtual entry does not come back.
    QTRY_VERIFY(!nodeByUdid(QStringLiteral("00aa11bb")));
}

// A device that refuses its session: the error box reads as the device layer wrote it, its
// markup rendered.
void TestMainWindowDevices::refusedSessionShowsItsText()
{
    // The refused device must not end up in the tree, so the count taken here must hold at the
    // end.
    const int before = deviceCount();
    ModalDriver driver(20000);
    driver.answer(QMessageBox::Ok); // the arrival box
    driver.answer(QMessageBox::Ok); // the error box
    const auto unplug =
        qScopeGuard([this] { QDir(m_devices.filePath(QStringLiteral("refusing"))).removeRecursively(); });
    // --start-session-error makes the simulated device fail StartSession with 0xE8000005.
    QVERIFY(!makeDevice(m_devices.path(), QStringLiteral("refusing"),
                        {QStringLiteral("--udid"), QStringLiteral("5e55"), QStringLiteral("--start-session-error"),
                         QStringLiteral("0xE8000005")})
                 .isEmpty());
    QVERIFY(driver.waitAnswered(20000));
    QVERIFY2(driver.failures().isEmpty(), qPrintable(driver.failures().join(QStringLiteral("; "))));
    QTRY_COMPARE(m_window->pendingEvents(), 0);
    // The second box seen is the error box, after the arrival box.
    QCOMPARE(driver.seen().at(1).icon, QMessageBox::Critical);
    const QString shown = driver.seen().at(1).shownText;
    // The code 0xE8000005 appears as the signed 32-bit number -402653179, and each <br/> in the
    // device text renders as a line break.
    QVERIFY2(shown.contains(QStringLiteral("please click \"Trust\".\n\nError code: AMDeviceStartSession(-402653179)")),
             qPrintable(shown));
    // Raw tags or entities in the shown text would mean the device text was escaped rather than
    // rendered.
    QVERIFY2(!shown.contains(QLatin1String("<br")) && !shown.contains(QLatin1String("&gt;")), qPrintable(shown));
    QCOMPARE(deviceCount(), before);
}

// Identity values as a device may give them: an unusable UDID (it would name the cache folder)
// is refused with an error box showing it literally; values missing or of another type leave
// empty fields.
void TestMainWindowDevices::oddIdentity_data()
{
    // The UDID passed to the tool. An unusable one is expected to be refused.
    QTest::addColumn<QString>("udid");
    QTest::addColumn<QString>("edit"); // python statements on the lockdown values `v`
    QTest::addColumn<bool>("added");
    // Each row its own folder: the stand-in sees a folder removed and made again between two of
    // its looks as the same device, and would announce nothing.
    QTest::addColumn<QString>("name");
    // "../" would lead out of ios_cache, and the tags and ampersand check that the error box shows
    // the UDID literally.
    QTest::newRow("unusable UDID with markup") << "../<b>A&B</b>"
                                               << "" << false << "odd1";
    // DeviceName becomes a number, ProductVersion is deleted, and SerialNumber becomes a list;
    // each is expected to come out empty.
    QTest::newRow("values missing or not strings")
        << "fade01"
        << "v['DeviceName'] = 7; del v['ProductVersion']; v['SerialNumber'] = [1]" << true << "odd2";
}

// The device is built in a staging directory, edited there, then renamed into the watched
// directory in one step.
void TestMainWindowDevices::oddIdentity()
{
    QFETCH(QString, udid);
    QFETCH(QString, edit);
    QFETCH(bool, added);
    QFETCH(QString, name);
    // Made and changed aside, then moved in whole, so the device is read as changed.
    QTemporaryDir staging;
    QVERIFY(!makeDevice(staging.path(), name,
                        {QStringLiteral("--udid"), udid, QStringLiteral("--mcc"), QStringLiteral("234")})
                 .isEmpty());
    if (!edit.isEmpty()) {
        const QString plist = staging.filePath(name + QStringLiteral("/lockdown/default.plist"));
        // Loads the lockdown plist, runs the row's statements on its dictionary v, and writes it
        // back. A nonzero exit fails the row.
        QCOMPARE(
            QProcess::execute(testenv::python(),
                              {QStringLiteral("-c"),
                               QStringLiteral("import plistlib,sys\np=sys.argv[1]\nv=plistlib.load(open(p,'rb'))\n%1\n"
                                              "plistlib.dump(v,open(p,'wb'))")
                                   .arg(edit),
                               plist}),
            0);
    }
    const int before = deviceCount();
    ModalDriver driver(20000);
    driver.answer(QMessageBox::Ok);
    // A refused UDID brings a second box, the error, after the arrival box.
    if (!added)
        driver.answer(QMessageBox::Ok);
    const QString folder = m_devices.filePath(name);
    // Captures by reference, since folder and before live in this scope. It waits until the count
    // returns to its earlier value, so the next row starts clean.
    const auto unplug = qScopeGuard([&] {
        QDir(folder).removeRecursively();
        (void)QTest::qWaitFor([&] { return deviceCount() == before; }, 10000);
    });
    // The rename must happen after the driver has its answers, because the arrival box can open as
    // soon as the folder shows up.
    QVERIFY(QDir().rename(staging.filePath(name), folder));
    QVERIFY(driver.waitAnswered(20000));
    QVERIFY2(driver.failures().isEmpty(), qPrintable(driver.failures().join(QStringLiteral("; "))));
    QTRY_COMPARE(m_window->pendingEvents(), 0);
    if (!added) {
        QCOMPARE(driver.seen().size(), 2);
        QCOMPARE(driver.seen().at(1).icon, QMessageBox::Critical);
        // The driver's text is the box's source, where the UDID is escaped; shownText below is
        // what renders, where it reads literally.
        QVERIFY2(driver.seen().at(1).text.contains(QStringLiteral("(../&lt;b&gt;A&amp;B&lt;/b&gt;)")),
                 qPrintable(driver.seen().at(1).text));
        QVERIFY2(driver.seen().at(1).shownText.contains(QStringLiteral("(../<b>A&B</b>)")),
                 qPrintable(driver.seen().at(1).shownText));
        QCOMPARE(deviceCount(), before);
        // ios_cache/../<b>A&B</b> would resolve to this path in the data directory, so the refused
        // UDID made no folder.
        QVERIFY(!QFileInfo::exists(dataDir().absoluteFilePath(QStringLiteral("<b>A&B</b>")))); // ios_cache/../
        return;
    }
    QTRY_VERIFY(nodeByUdid(udid));
    const _IOSDevice& device = nodeByUdid(udid)->device;
    // A number where a string was expected gives an empty name, just as the deleted version and
    // the list serial do.
    QCOMPARE(device.deviceName, QString());
    QCOMPARE(device.productVersion, QString());
    QCOMPARE(device.serialNumber, QString());
    // Fields the edit did not touch are still read normally.
    QCOMPARE(device.productType, QStringLiteral("iPhone5,2"));
    QCOMPARE(m_window->currentPage()->findChild<QLabel*>(QStringLiteral("lbSerial"))->text(), QString());
}

// Rows give the device's mobile country code options, the expected sequence of box classes, the
// country to pick in the dialog, and the code stored in the end.
void TestMainWindowDevices::countryQuestions_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<QString>("country"); // chosen in the dialog
    QTest::addColumn<QString>("mcc");
    // No code: arrival box, a box about the missing code, the country dialog, then a confirmation
    // box; India stores 404.
    QTest::newRow("no code: box and dialog")
        << QStringList{"--no-mcc"} << QStringList{"QMessageBox", "QMessageBox", "CountrySelForm", "QMessageBox"}
        << "India (+91)"
        << "404";
    // Code 999: arrival box, then the dialog without the extra box, then the confirmation box.
    QTest::newRow("unknown code: dialog only")
        << QStringList{"--mcc", "999"} << QStringList{"QMessageBox", "CountrySelForm", "QMessageBox"} << "India (+91)"
        << "404";
    // Jersey's networks use the United Kingdom's code.
    QTest::newRow("no code, Jersey chosen")
        << QStringList{"--no-mcc"} << QStringList{"QMessageBox", "QMessageBox", "CountrySelForm", "QMessageBox"}
        << "Jersey (+44)"
        << "234";
    // Code 262 needs no question, so only the arrival box appears.
    QTest::newRow("known code: neither") << QStringList{"--mcc", "262"} << QStringList{"QMessageBox"} << QString()
                                         << "262";
}

// Answers are queued in the order the boxes are expected to appear, and the driver hands them out
// in that order.
void TestMainWindowDevices::countryQuestions()
{
    QFETCH(QStringList, options);
    QFETCH(QStringList, boxes);
    QFETCH(QString, country);
    QFETCH(QString, mcc);
    ModalDriver driver(20000);
    driver.answer(QMessageBox::Ok);
    // Only the four-box sequence has the extra box about the missing code.
    if (boxes.size() == 4)
        driver.answer(QMessageBox::Ok);
    if (boxes.size() > 1) {
        // section() keeps the part before " (+", so "India (+91)" becomes the keyword "India". Yes
        // then answers the confirmation box.
        driver.answerWith(chooseCountry(country.section(QStringLiteral(" (+"), 0, 0)));
        driver.answer(QMessageBox::Yes);
    }
    // The device leaves with its row, passed or not, so the next row starts without it.
    const auto unplug = qScopeGuard([this] {
        QDir(m_devices.filePath(QStringLiteral("c"))).removeRecursively();
        (void)QTest::qWaitFor([this] { return !nodeByUdid(QStringLiteral("c0ffee")); }, 10000);
    });
    QVERIFY(!makeDevice(m_devices.path(), QStringLiteral("c"), QStringList{"--udid", "c0ffee"} + options).isEmpty());
    QVERIFY(driver.waitAnswered(20000));
    QVERIFY2(driver.failures().isEmpty(), qPrintable(driver.failures().join(QStringLiteral("; "))));
    QStringList seen;
    for (const auto& s : driver.seen())
        seen << s.className;
    QCOMPARE(seen, boxes);
    // The last box, the confirmation, must name the chosen country.
    if (boxes.size() > 1)
        QVERIFY2(driver.seen().last().text.contains(country), qPrintable(driver.seen().last().text));
    QTRY_VERIFY(nodeByUdid(QStringLiteral("c0ffee")));
    // The stored code comes from the chosen country, or from the device when its code is known.
    QCOMPARE(nodeByUdid(QStringLiteral("c0ffee"))->device.mcc, mcc);
}

// A country table that cannot be read leaves the dialog empty, lets it be cancelled, and leaves
// the device with no code.
void TestMainWindowDevices::corruptCountryTable()
{
    const QString db = dataDir().absoluteFilePath(QStringLiteral("countries.db"));
    QFile::remove(db);
    // 4096 'x' bytes replace the table, so it exists but cannot be read.
    writeFile(db, QByteArray(4096, 'x'));
    int listed = -1;
    bool cancelled = false;
    ModalDriver driver(20000);
    driver.answer(QMessageBox::Ok); // the arrival box
    driver.answer(QMessageBox::Ok); // no country code
    driver.answer(QMessageBox::Ok); // the error box of the country table
    // Runs on the fourth box, the country dialog. It records the row count and whether Cancel
    // closed the dialog.
    driver.answerWith([&](QWidget* w) {
        listed = w->findChild<QListWidget*>(QStringLiteral("ltCountries"))->count();
        // The way out the dialog shows.
        auto* cancel = w->findChild<QPushButton*>(QStringLiteral("btnCancel"));
        // The Cancel button is clicked only if it exists and is shown; cancelled reports whether
        // that closed the dialog.
        if (cancel && cancel->isVisible())
            QTest::mouseClick(cancel, Qt::LeftButton);
        cancelled = !w->isVisible();
        if (!cancelled) // not to hang the run on a dialog with no way out
            qobject_cast<QDialog*>(w)->done(QDialog::Rejected);
    });
    QVERIFY(!makeDevice(m_devices.path(), QStringLiteral("k"), {"--udid", "badc0de", "--no-mcc"}).isEmpty());
    QVERIFY(driver.waitAnswered(20000));
    QVERIFY2(driver.failures().isEmpty(), qPrintable(driver.failures().join(QStringLiteral("; "))));
    // The third box is the table error, after the arrival box and the box about the missing code.
    QCOMPARE(driver.seen().at(2).icon, QMessageBox::Critical);
    QCOMPARE(listed, 0);
    QVERIFY(cancelled);
    QTRY_VERIFY(nodeByUdid(QStringLiteral("badc0de")));
    QCOMPARE(nodeByUdid(QStringLiteral("badc0de"))->device.mcc, QString());
    // The table is deleted and the device unplugged, so later tests do not meet either one.
    QVERIFY(QFile::remove(db));
    QVERIFY(QDir(m_devices.filePath(QStringLiteral("k"))).removeRecursively());
    QTRY_VERIFY(!nodeByUdid(QStringLiteral("badc0de")));
}

// A removal of the current page's node and an arrival, posted while a worker of that page runs
// under its progress dialog, wait for the dialog, then run in order and end on the start page.
void TestMainWindowDevices::eventsWaitForRunningWorker()
{
    // Adds the device feed01 and waits for its info page, which then hosts the progress dialog.
    ModalDriver driver(20000);
    driver.answer(QMessageBox::Ok);
    QVERIFY(!makeDevice(m_devices.path(), QStringLiteral("w"), {"--udid", "feed01", "--mcc", "234"}).isEmpty());
    QVERIFY(driver.waitAnswered(20000));
    QTRY_VERIFY(nodeByUdid(QStringLiteral("feed01")) &&
                m_window->currentPage()->metaObject()->className() == QByteArray("IOSDeviceInfoForm"));
    // QPointer becomes null if the page is deleted, so the checks below can tell whether the page
    // outlived the worker.
    QPointer<AbsMainForm> page = m_window->currentPage();
    void* handle = nodeByUdid(QStringLiteral("feed01"))->device.device;

    // Set by the third handler below: true if feed01 was already gone when the arrival's error box
    // opened.
    bool removedFirst = false;
    driver.answer(QMessageBox::Ok); // the dialog's success box
    driver.answer(QMessageBox::Ok); // the arrival box of the unreadable handle
    // The arrival of handle 0x10 ends in an error box. When that box opens, the queued removal
    // must already have run.
    driver.answerWith([&](QWidget* box) {
        removedFirst = !nodeByUdid(QStringLiteral("feed01"));
        QTest::keyClick(box, Qt::Key_Escape);
    });
    {
        // As a page's slot runs its operation: the dialog, a child of the page, lives on the
        // slot's stack and is gone before the queued events get their turn.
        ProgressForm dialog(QString(), page);
        // The driver must leave the progress dialog alone and not treat it as an unexpected box.
        driver.ignore(&dialog);
        FakeWorker worker(&dialog);
        // The worker waits in hold until release() and then succeeds with "done", which brings up
        // the dialog's success box.
        worker.hold().succeed(QStringLiteral("done"));
        int pendingWhileHeld = -1;
        bool nodeWhileHeld = false;
        // Queued, so the device events are posted only once the worker has started holding under
        // the dialog.
        connect(
            &worker, &FakeWorker::holding, this,
            [&] {
                QMetaObject::invokeMethod(m_window.get(), "iosDeviceDisconnected", Qt::QueuedConnection,
                                          Q_ARG(void*, handle));
                QMetaObject::invokeMethod(m_window.get(), "iosDeviceConnected", Qt::QueuedConnection,
                                          Q_ARG(void*, reinterpret_cast<void*>(quintptr(0x10))));
                // After 300 ms, both posted events must still be pending and the node and page
                // still present; then the worker is let go.
                QTimer::singleShot(300, this, [&] {
                    pendingWhileHeld = m_window->pendingEvents();
                    nodeWhileHeld = nodeByUdid(QStringLiteral("feed01")) && !page.isNull();
                    worker.release();
                });
            },
            Qt::QueuedConnection);
        QVERIFY(runWorker(dialog, worker));
        // Both the disconnect and the connect were held back while the worker ran.
        QCOMPARE(pendingWhileHeld, 2);
        QVERIFY(nodeWhileHeld);
        QVERIFY(!page.isNull()); // the page outlived its worker
        QVERIFY(nodeByUdid(QStringLiteral("feed01")));
    }
    QVERIFY(driver.waitAnswered(20000));
    QTRY_COMPARE(m_window->pendingEvents(), 0);
    // The removal ran before the later arrival, in the order the two were posted.
    QVERIFY(removedFirst);
    QVERIFY(!nodeByUdid(QStringLiteral("feed01")));
    // Removing the current page's node ends on the start page.
    QCOMPARE(m_window->currentPage()->metaObject()->className(), "GetStartForm");
    QVERIFY(QDir(m_devices.filePath(QStringLiteral("w"))).removeRecursively());
}

// A second arrival, posted while the first arrival's box is open, runs only after both of the
// first arrival's boxes.
void TestMainWindowDevices::arrivalWaitsForEarlierArrival()
{
    QStringList order;
    ModalDriver driver(20000);
    // Returns a handler that logs tag:icon and closes the box with Escape. Information is 1 and
    // Critical is 3.
    auto record = [&order](const QString& tag) {
        return [&order, tag](QWidget* box) {
            order << tag + QLatin1Char(':') + QString::number(int(qobject_cast<QMessageBox*>(box)->icon()));
            QTest::keyClick(box, Qt::Key_Escape);
        };
    };
    // Only the first handler posts the second arrival (handle 0x20), so at least one arrival is
    // still open when it comes in.
    driver.answerWith([&](QWidget* box) {
        // A second arrival while the first one's box is open.
        QMetaObject::invokeMethod(m_window.get(), "iosDeviceConnected", Qt::QueuedConnection,
                                  Q_ARG(void*, reinterpret_cast<void*>(quintptr(0x20))));
        record(QStringLiteral("tips"))(box);
    });
    driver.answerWith(record(QStringLiteral("error")));
    driver.answerWith(record(QStringLiteral("tips")));
    driver.answerWith(record(QStringLiteral("error")));
    // Called directly. The driver answers each box as it opens, which lets this call run to its
    // end.
    m_window->iosDeviceConnected(reinterpret_cast<void*>(quintptr(0x10)));
    QVERIFY(driver.waitAnswered(20000));
    QTRY_COMPARE(m_window->pendingEvents(), 0);
    QVERIFY2(driver.failures().isEmpty(), qPrintable(driver.failures().join(QStringLiteral("; "))));
    // Tips and error alternate in pairs: the boxes of the two arrivals never mix.
    QCOMPARE(order, (QStringList{"tips:1", "error:3", "tips:1", "error:3"}));
}

// Creates the application object the window needs and runs the private slots in declaration order.
QTEST_MAIN(TestMainWindowDevices)
#include "test_main_window_devices.moc"
