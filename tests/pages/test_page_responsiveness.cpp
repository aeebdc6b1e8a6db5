// The device pages load off the GUI thread: on a slow device the window keeps painting, a click
// on another node waits for the load and a device removed during a load ends on the start page.
#include "AbsMainForm.h"
#include "BoxRecorder.h"
#include "FileSysMainForm.h"
#include "ItemModelMain.h"
#include "ItemNodeType.h"
#include "MainWindow.h"
#include "ModalDriver.h"
#include "MusicMainForm.h"
#include "MyTreeView.h"
#include "OffGuiThread.h"
#include "PhotosMainForm.h"
#include "RecordingMainForm.h"
#include "SampleDeviceWindow.h"
#include "TestEnvironment.h"

#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {
const QString kSlow = QStringLiteral("Slow iPhone");
} // namespace

class TestPageResponsiveness : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void loadKeepsTimerFiring_data();
    void loadKeepsTimerFiring();
    void clickDuringLoadSwitchesAfterIt();
    void removalDuringLoadEndsOnStartPage_data();
    void removalDuringLoadEndsOnStartPage();

private:
    bool slowDown(int ms) const { return m_sample.slowDown(QStringLiteral("slow"), ms); }
    QString slowFolder() const { return m_sample.devicesFolder() + QStringLiteral("/slow"); }
    QString parkedFolder() const { return m_parked.path() + QStringLiteral("/slow"); }
    // Gives the slow device its node again after a removal, as a new arrival.
    bool bringBackSlowDevice();
    QModelIndex indexOf(const QString& source, int type) const;
    void click(const QModelIndex& index);

    SampleDeviceWindow m_sample;
    QTemporaryDir m_parked; // where the slow device's folder goes while it is "unplugged"
    void* m_slowHandle = nullptr;
};

void TestPageResponsiveness::initTestCase()
{
    pages::registerMusicPage();
    pages::registerRecordingPage();
    pages::registerFileSysPage();
    pages::registerPhotosPage();
    QString error;
    QVERIFY2(m_sample.start(&error), qPrintable(error));
    QVERIFY2(m_sample.addDevice(QStringLiteral("slow"), kSlow,
                                {"--udid", "51051051", "--name", kSlow, "--mcc", "234", "--seed", "3", "--no-contacts",
                                 "--no-messages", "--contacts-media", "--content", "media", "--content", "plain-apps",
                                 "--content", "photos"},
                                &error),
             qPrintable(error));
    // A library of 1000 songs: one file-information request each.
    QProcess library;
    library.setProcessChannelMode(QProcess::MergedChannels);
    library.start(testenv::python(), {testenv::sourceDir() + QStringLiteral("/tools/sampledata/medialibrary.py"),
                                      slowFolder() + QStringLiteral("/media"), "--only", "library", "--songs", "1000",
                                      "--bytes-per-second", "0"});
    QVERIFY(library.waitForFinished(120000));
    QVERIFY2(library.exitCode() == 0, library.readAll().constData());
}

void TestPageResponsiveness::cleanup()
{
    if (!m_sample.sourceNamed(kSlow))
        QVERIFY(bringBackSlowDevice());
}

QModelIndex TestPageResponsiveness::indexOf(const QString& source, int type) const
{
    AbsTreeItemModel::_ItemNode* device = m_sample.sourceNamed(source);
    if (!device)
        return {};
    for (auto* child : device->children)
        if (child->type == type)
            return m_sample.window()->model()->indexOfNode(child);
    return {};
}

void TestPageResponsiveness::click(const QModelIndex& index)
{
    MyTreeView* tree = m_sample.window()->tree();
    tree->expand(index.parent());
    tree->scrollTo(index);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(index).center());
}

void TestPageResponsiveness::loadKeepsTimerFiring_data()
{
    QTest::addColumn<int>("category");
    QTest::addColumn<int>("delayMs");
    QTest::addColumn<int>("rows");
    // Music asks once per song, the other pages a few times: each gets a delay that makes its
    // load last several ticks of the timer.
    QTest::newRow("music, 1000 songs") << int(NODE_MUSIC) << 1 << 1000;
    QTest::newRow("voice memos") << int(NODE_RECORDINGS) << 150 << 4;
    QTest::newRow("file system") << int(NODE_FILE_SYSTEM) << 150 << 2;
}

// The page reads the device off the GUI thread, whose timers keep firing meanwhile. How long the
// window may pause is a matter of the machine: bench_page_pauses measures it.
void TestPageResponsiveness::loadKeepsTimerFiring()
{
    QFETCH(int, category);
    QFETCH(int, delayMs);
    QFETCH(int, rows);
    QVERIFY(slowDown(delayMs));
    const QModelIndex index = indexOf(kSlow, category);
    QVERIFY(index.isValid());
    BoxRecorder boxes;
    int ticksDuringRead = 0;
    QTimer timer;
    connect(&timer, &QTimer::timeout, this, [&ticksDuringRead] { ticksDuringRead += offGuiThreadWaiting() ? 1 : 0; });
    timer.start(20);
    m_sample.window()->tree()->setCurrentIndex(index);
    timer.stop();
    QVERIFY2(boxes.texts.isEmpty(), qPrintable(boxes.texts.join(QStringLiteral("; "))));
    AbsMainForm* page = m_sample.window()->currentPage();
    QVERIFY(page);
    auto* list = page->findChild<MyTreeView*>();
    QVERIFY(list && list->model());
    QCOMPARE(list->model()->rowCount(), rows);
    // A read on the GUI thread, or a wait that runs no timers, would give none.
    QVERIFY2(ticksDuringRead >= 2, qPrintable(QString::number(ticksDuringRead)));
}

void TestPageResponsiveness::clickDuringLoadSwitchesAfterIt()
{
    QVERIFY(slowDown(150));
    MainWindow* window = m_sample.window();
    const QModelIndex memos = indexOf(kSlow, NODE_RECORDINGS);
    const QModelIndex ringtones = indexOf(SampleDeviceWindow::sampleName(), NODE_RINGTONES);
    QVERIFY(memos.isValid() && ringtones.isValid());
    window->tree()->setCurrentIndex(indexOf(SampleDeviceWindow::sampleName(), NODE_MUSIC));
    BoxRecorder boxes;
    const quint64 before = window->pageGeneration();
    quint64 generationAfterClick = 0;
    int pendingAfterClick = -1;
    QTimer::singleShot(100, this, [&] {
        click(ringtones);
        generationAfterClick = window->pageGeneration();
        pendingAfterClick = window->pendingEvents();
    });
    window->tree()->setCurrentIndex(memos);
    // The memo page was finished and shown before the click's page came.
    QCOMPARE(generationAfterClick, before);
    QCOMPARE(pendingAfterClick, 1);
    QTRY_COMPARE(window->pendingEvents(), 0);
    QCOMPARE(window->pageGeneration(), before + 2);
    auto* page = qobject_cast<MusicMainForm*>(window->currentPage());
    QVERIFY(page);
    QCOMPARE(window->tree()->currentIndex(), ringtones);
    QCOMPARE(page->findChild<MyTreeView*>()->model()->rowCount(), 3);
    QVERIFY2(boxes.texts.isEmpty(), qPrintable(boxes.texts.join(QStringLiteral("; "))));
}

bool TestPageResponsiveness::bringBackSlowDevice()
{
    ModalDriver driver(30000);
    driver.answer(QMessageBox::Ok);
    if (QFileInfo::exists(parkedFolder())) {
        if (!QDir().rename(parkedFolder(), slowFolder()))
            return false;
    } else {
        // Only the notice came: the library still has the device, so it arrives again as it was.
        QMetaObject::invokeMethod(m_sample.window(), "iosDeviceConnected", Qt::QueuedConnection,
                                  Q_ARG(void*, m_slowHandle));
    }
    if (!driver.waitAnswered(30000) || !driver.failures().isEmpty())
        return false;
    QElapsedTimer timer;
    timer.start();
    while (!m_sample.sourceNamed(kSlow) && timer.elapsed() < 30000)
        QTest::qWait(20);
    return m_sample.sourceNamed(kSlow) != nullptr;
}

void TestPageResponsiveness::removalDuringLoadEndsOnStartPage_data()
{
    QTest::addColumn<int>("category");
    QTest::addColumn<bool>("unplug"); // the folder goes (the library notices); else only the notice
    QTest::newRow("file system, notice") << int(NODE_FILE_SYSTEM) << false;
    QTest::newRow("file system, folder goes") << int(NODE_FILE_SYSTEM) << true;
    // Its load runs in a worker's dialog.
    QTest::newRow("photos, folder goes") << int(NODE_PHOTOS) << true;
}

// A device removed during a load waits for it, then the page goes: the window ends on the start
// page without the node, whether only the notice comes or the device's folder goes (the load then
// fails: one error box at most).
void TestPageResponsiveness::removalDuringLoadEndsOnStartPage()
{
    QFETCH(int, category);
    QFETCH(bool, unplug);
    QVERIFY(slowDown(150));
    MainWindow* window = m_sample.window();
    const QModelIndex index = indexOf(kSlow, category);
    QVERIFY(index.isValid());
    window->tree()->setCurrentIndex(indexOf(SampleDeviceWindow::sampleName(), NODE_MUSIC));
    void* handle = static_cast<_IOSDeviceItemNode*>(m_sample.sourceNamed(kSlow))->device.device;
    m_slowHandle = handle;
    bool moved = false;
    BoxRecorder boxes;
    QTimer::singleShot(100, this, [&] {
        if (unplug)
            moved = QDir().rename(slowFolder(), parkedFolder());
        else // the notice as the library's watcher sends it when the cable goes
            QMetaObject::invokeMethod(window, "iosDeviceDisconnected", Qt::QueuedConnection, Q_ARG(void*, handle));
    });
    window->tree()->setCurrentIndex(index);
    if (unplug) {
        QVERIFY(moved);
    } else {
        // The notice came during the load and waited for it.
        QCOMPARE(window->pendingEvents(), 1);
        QVERIFY(m_sample.sourceNamed(kSlow));
    }
    QTRY_VERIFY_WITH_TIMEOUT(!m_sample.sourceNamed(kSlow), 20000);
    QTRY_COMPARE(window->pendingEvents(), 0);
    QCOMPARE(window->currentPage()->metaObject()->className(), "GetStartForm");
    QVERIFY(!window->tree()->currentIndex().isValid());
    QVERIFY2(boxes.texts.size() <= (unplug ? 1 : 0), qPrintable(boxes.texts.join(QStringLiteral("; "))));
}

QTEST_MAIN(TestPageResponsiveness)
#include "test_page_responsiveness.moc"
