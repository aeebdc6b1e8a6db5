#include "AbsMainForm.h"
#include "DataFolders.h"
#include "FakeWorker.h"
#include "ItemModelMain.h"
#include "ItemNodeType.h"
#include "MainWindow.h"
#include "MessageBoxes.h"
#include "ModalDriver.h"
#include "MyTreeView.h"
#include "OffGuiThread.h"
#include "PageTable.h"
#include "ProgressForm.h"
#include "TestEnvironment.h"
#include "WorkerRun.h"

#include <QAbstractButton>
#include <QFile>
#include <QMessageBox>
#include <QPointer>
#include <QScopeGuard>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <stdexcept>

namespace {
// A page whose load runs off the GUI thread, as the device pages' loads do.
class LoadingPage : public AbsMainForm
{
public:
    using AbsMainForm::AbsMainForm;
    QList<QAction*> toolbarActions() override { return {}; }
    void load(int ms)
    {
        runOffGuiThread([ms] { QThread::msleep(ms); });
    }
};
} // namespace

class TestOffGuiThread : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void bodyRunsBesideLiveEventLoop();
    void exceptionComesBack_data();
    void exceptionComesBack();
    void windowQueuesSwitchDuringLoad();
    void removalWaitsForClosingWidget_data();
    void removalWaitsForClosingWidget();
};

void TestOffGuiThread::initTestCase()
{
    // A virtual device gives the window a category node to show a page for.
    qunsetenv("HC_SIMULATED_DEVICES");
    const QString path = dataDir().filePath(QStringLiteral("virtual_ios/lab/dev.txt"));
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile dev(path);
    QVERIFY(dev.open(QIODevice::WriteOnly));
    QVERIFY(dev.write("displayName=Lab phone;uid=0123abcd") > 0);
}

void TestOffGuiThread::bodyRunsBesideLiveEventLoop()
{
    QThread* bodyThread = nullptr;
    bool waitingSeen = false;
    int ticks = 0;
    QTimer timer;
    timer.setInterval(20);
    connect(&timer, &QTimer::timeout, [&] {
        ++ticks;
        waitingSeen = waitingSeen || offGuiThreadWaiting();
    });
    timer.start();
    runOffGuiThread([&] {
        bodyThread = QThread::currentThread();
        QThread::msleep(400);
    });
    timer.stop();
    QVERIFY(bodyThread);
    QVERIFY(bodyThread != QThread::currentThread());
    QVERIFY2(ticks >= 5, qPrintable(QString::number(ticks)));
    QVERIFY(waitingSeen);
    QVERIFY(!offGuiThreadWaiting());

    // A body that ends at once returns at once, and nested waits unwind in order.
    bool inner = false;
    runOffGuiThread([] {});
    QTimer::singleShot(0, [&] { runOffGuiThread([&] { inner = true; }); });
    runOffGuiThread([] { QThread::msleep(100); });
    QVERIFY(inner);
    QVERIFY(!offGuiThreadWaiting());
}

void TestOffGuiThread::exceptionComesBack_data()
{
    QTest::addColumn<bool>("slow");
    QTest::newRow("thrown at once") << false;
    QTest::newRow("thrown after a wait") << true;
}

void TestOffGuiThread::exceptionComesBack()
{
    QFETCH(bool, slow);
    QString caught;
    try {
        runOffGuiThread([slow] {
            if (slow)
                QThread::msleep(100);
            throw std::runtime_error("device gone");
        });
    } catch (const std::runtime_error& e) {
        caught = QString::fromUtf8(e.what());
    }
    QCOMPARE(caught, QStringLiteral("device gone"));
    QVERIFY(!offGuiThreadWaiting());
}

void TestOffGuiThread::windowQueuesSwitchDuringLoad()
{
    PageEntry entry;
    entry.create = [](AbsTreeItemModel::_ItemNode*, _RootDeviceItemNode*, QWidget* w) -> AbsMainForm* {
        return new LoadingPage(w);
    };
    pagetable::setEntry(NODE_SMS, entry);
    MainWindow window;
    window.show();
    AbsTreeItemModel::_ItemNode* sms = nullptr;
    for (auto* node : window.model()->allNodes())
        if (node->type == NODE_SMS && !sms)
            sms = node;
    QVERIFY(sms);
    window.tree()->setCurrentIndex(window.model()->indexOfNode(sms));
    QPointer<AbsMainForm> page = window.currentPage();
    QVERIFY(dynamic_cast<LoadingPage*>(page.data()));
    const quint64 generation = window.pageGeneration();

    // A switch that comes while the page loads would delete it under its own load.
    int pendingDuringLoad = -1;
    bool pageAliveDuringLoad = false;
    QTimer::singleShot(50, [&] {
        window.showPageForCurrentNode();
        pendingDuringLoad = window.pendingEvents();
        pageAliveDuringLoad = !page.isNull() && window.currentPage() == page;
    });
    static_cast<LoadingPage*>(page.data())->load(400);
    QCOMPARE(pendingDuringLoad, 1);
    QVERIFY(pageAliveDuringLoad);
    QVERIFY(!page.isNull());
    QCOMPARE(window.pageGeneration(), generation);
    // Replayed once the load is over.
    QTRY_COMPARE(window.pendingEvents(), 0);
    QCOMPARE(window.pageGeneration(), generation + 1);
    QVERIFY(page.isNull());
    pagetable::setEntry(NODE_SMS, {});
}

void TestOffGuiThread::removalWaitsForClosingWidget_data()
{
    QTest::addColumn<QString>("where");
    QTest::addColumn<QString>("widget");
    QTest::newRow("box in a page build") << "build"
                                         << "box";
    QTest::newRow("box in a page's slot") << "slot"
                                          << "box";
    QTest::newRow("worker dialog in a page's slot") << "slot"
                                                    << "worker";
}

// A device page that loaded, failed and then shows a box (or runs a worker's dialog) when its
// device goes: the removal comes during the load and must wait until that box's caller goes on.
// A closed box's loop still runs the rest of its last pass before exec returns; here the pass
// lasts 60 ms, so a replay inside it would be seen for sure.
void TestOffGuiThread::removalWaitsForClosingWidget()
{
    QFETCH(QString, where);
    QFETCH(QString, widget);
    MainWindow window;
    window.show();
    static int cable = 0;
    _IOSDevice record;
    record.device = &cable;
    record.uniqueDeviceId = QStringLiteral("0a0b0c0d");
    record.deviceName = QStringLiteral("Cabled phone");
    _IOSDeviceItemNode* device = window.model()->addDevice(record);
    window.model()->addDeviceCategories(device);
    AbsTreeItemModel::_ItemNode* category = nullptr;
    for (auto* child : device->children)
        if (child->type == NODE_FILE_SYSTEM)
            category = child;
    QVERIFY(category);

    ModalDriver driver;
    const auto lingerAfterClose = [](QDialog* dialog) {
        connect(dialog, &QDialog::finished, dialog, [] { QTest::qWait(60); });
    };
    bool stillThereAfter = false; // the page, or during its build its node
    int pendingAfter = -1;
    QPointer<AbsMainForm> page;
    // The page's code: a load during which the device goes, then the box or dialog.
    const auto failAfterLoad = [&](LoadingPage* self) {
        QTimer::singleShot(20, &window, [&] { window.iosDeviceDisconnected(&cable); });
        self->load(150);
        if (widget == QLatin1String("box")) {
            driver.answerWith([&](QWidget* w) {
                auto* box = qobject_cast<QMessageBox*>(w);
                lingerAfterClose(box);
                box->button(QMessageBox::Ok)->click();
            });
            showExceptionMessage(QStringLiteral("device gone"));
        } else {
            driver.passOver(QStringLiteral("ProgressForm"));
            driver.answer(QMessageBox::Ok);
            ProgressForm dialog(QStringLiteral("Loading"), self);
            lingerAfterClose(&dialog);
            FakeWorker worker(&dialog);
            worker.throwError(QStringLiteral("device gone"));
            QVERIFY(!runWorker(dialog, worker));
        }
        pendingAfter = window.pendingEvents();
    };
    PageEntry entry;
    entry.create = [&](AbsTreeItemModel::_ItemNode* node, _RootDeviceItemNode*, QWidget* w) -> AbsMainForm* {
        auto* built = new LoadingPage(w);
        if (where == QLatin1String("build")) {
            failAfterLoad(built);
            stillThereAfter = window.model()->deviceNodes().contains(static_cast<_IOSDeviceItemNode*>(node->parent));
        }
        return built;
    };
    pagetable::setEntry(NODE_FILE_SYSTEM, entry);
    const auto clearEntry = qScopeGuard([] { pagetable::setEntry(NODE_FILE_SYSTEM, {}); });
    window.tree()->setCurrentIndex(window.model()->indexOfNode(category));
    page = window.currentPage();
    QVERIFY(dynamic_cast<LoadingPage*>(page.data()));
    if (where == QLatin1String("slot")) {
        failAfterLoad(static_cast<LoadingPage*>(page.data()));
        stillThereAfter = !page.isNull();
    }
    // Nothing ran inside the closing widget's loop: the page (or its node, during the build) was
    // still there when its code went on, and the removal came afterwards.
    QVERIFY(stillThereAfter);
    QCOMPARE(pendingAfter, 1);
    QVERIFY(window.model()->deviceNodes().contains(device));
    QTRY_COMPARE(window.pendingEvents(), 0);
    QVERIFY(page.isNull());
    QCOMPARE(window.currentPage()->metaObject()->className(), "GetStartForm");
    QVERIFY(!window.model()->deviceNodes().contains(device));
    QVERIFY(driver.waitAnswered());
    QVERIFY2(driver.failures().isEmpty(), qPrintable(driver.failures().join(QStringLiteral("; "))));
}

QTEST_MAIN(TestOffGuiThread)
#include "test_off_gui_thread.moc"
