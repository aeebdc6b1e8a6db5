#include "AbsMainForm.h"
#include "DataFolders.h"
#include "ItemModelMain.h"
#include "ItemNodeType.h"
#include "MainWindow.h"
#include "MyTreeView.h"
#include "OffGuiThread.h"
#include "PageTable.h"
#include "TestEnvironment.h"

#include <QFile>
#include <QPointer>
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

QTEST_MAIN(TestOffGuiThread)
#include "test_off_gui_thread.moc"
