// The window's input while a command waits. User input is posted to a small window as the window
// system delivers it, at three moments: between events of the outermost loop (nothing runs), right
// after a dialog closed (its event loop, nested inside the command that opened it, runs the rest
// of its pass), and while a worker stops after its dialog was cancelled. Input that could start a
// command only acts at the first moment; a click or a cursor key on a list (navigation) acts at
// the first two, and nothing acts while a worker still runs.
#include "CommandGate.h"
#include "EventStack.h"
#include "FakeWorker.h"
#include "MyListView.h"
#include "ProgressForm.h"
#include "WorkerRun.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QStringListModel>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>

namespace {

enum class Moment { Idle, AfterDialog, WorkerStopping };

void postMouse(QWidget* w, QEvent::Type type, QPoint pos)
{
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QCoreApplication::postEvent(
        w, new QMouseEvent(type, QPointF(pos), QPointF(w->mapToGlobal(pos)), Qt::LeftButton, buttons, Qt::NoModifier));
}

void postKey(QWidget* w, int key, const QString& text = QString())
{
    QCoreApplication::postEvent(w, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier, text));
    QCoreApplication::postEvent(w, new QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier, text));
}

// Records whether the input reaching WINDOW came while an event loop ran nested in a command.
class NestingSpy : public QObject
{
public:
    explicit NestingSpy(QWidget* window) : m_window(window) { QCoreApplication::instance()->installEventFilter(this); }
    int inputs = 0;
    int nestedInputs = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const auto* w = qobject_cast<QWidget*>(watched);
        const bool input = event->type() == QEvent::MouseButtonPress || event->type() == QEvent::KeyPress ||
                           event->type() == QEvent::ContextMenu || event->type() == QEvent::Shortcut;
        if (input && ((w && w->window() == m_window) || qobject_cast<QAction*>(watched))) {
            ++inputs;
            nestedInputs += eventstack::nested();
        }
        return false;
    }

private:
    QWidget* m_window;
};

} // namespace

class TestCommandGate : public QObject
{
    Q_OBJECT

private:
    QWidget m_window;
    QAction* m_command = nullptr;
    QToolButton* m_button = nullptr;
    MyListView* m_list = nullptr;
    QLineEdit* m_text = nullptr;
    QStringListModel m_rows{QStringList{QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")}};

    QPoint rowCenter(int row) const { return m_list->visualRect(m_rows.index(row, 0)).center(); }

    // Posts the input at the moment asked, and returns once the window has taken it.
    void deliver(Moment moment, const std::function<void()>& post)
    {
        switch (moment) {
        case Moment::Idle:
            post();
            QCoreApplication::processEvents();
            break;
        case Moment::AfterDialog: {
            QDialog dialog(&m_window);
            // The input right behind what closes the dialog, in one pass of its loop, as a click
            // on its OK button with another click queued behind it.
            QTimer::singleShot(0, &dialog, [&] {
                QMetaObject::invokeMethod(&dialog, &QDialog::accept, Qt::QueuedConnection);
                post();
            });
            dialog.exec();
            break;
        }
        case Moment::WorkerStopping: {
            ProgressForm dialog(QStringLiteral("Working"), &m_window);
            FakeWorker worker(&dialog);
            worker.hold().checkCanceled();
            connect(
                &worker, &FakeWorker::holding, &dialog,
                [&] {
                    dialog.findChild<QPushButton*>(QStringLiteral("btnCancel"))->click();
                    post();
                    // Queued behind the input: the worker ends once the window has taken it.
                    QMetaObject::invokeMethod(
                        &dialog, [&worker] { worker.release(); }, Qt::QueuedConnection);
                },
                Qt::QueuedConnection);
            QVERIFY(!runWorker(dialog, worker));
            QVERIFY(!workerRunning());
            break;
        }
        }
        // What is left would come at the outermost loop, where everything goes through.
        QCoreApplication::processEvents();
    }

private slots:
    void initTestCase()
    {
        auto* layout = new QVBoxLayout(&m_window);
        m_command = new QAction(QStringLiteral("Delete"), &m_window);
        m_command->setShortcut(QKeySequence(QStringLiteral("Ctrl+D")));
        m_window.addAction(m_command);
        m_button = new QToolButton(&m_window);
        m_button->setDefaultAction(m_command);
        m_list = new MyListView(&m_window);
        m_list->setModel(&m_rows);
        m_text = new QLineEdit(&m_window);
        layout->addWidget(m_button);
        layout->addWidget(m_list);
        layout->addWidget(m_text);
        new CommandGate(&m_window);
        m_window.resize(300, 300);
        m_window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&m_window));
        eventstack::watch();
        QTest::qWait(1);
    }

    void input_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<Moment>("moment");
        QTest::addColumn<bool>("acts");
        // Inputs that only select (navigation) act right after a dialog too.
        const QList<std::pair<const char*, bool>> inputs{
            {"click on a tool button", false}, {"shortcut", false},
            {"context menu on a row", false},  {"double click on a row", false},
            {"Return on a row", false},        {"typing into a field", false},
            {"click on a row", true},          {"cursor key on a list", true},
        };
        for (const auto& [input, navigation] : inputs) {
            QTest::addRow("%s, idle", input) << QString::fromLatin1(input) << Moment::Idle << true;
            QTest::addRow("%s, right after a dialog", input)
                << QString::fromLatin1(input) << Moment::AfterDialog << navigation;
            QTest::addRow("%s, while a worker stops", input)
                << QString::fromLatin1(input) << Moment::WorkerStopping << false;
        }
    }

    void input()
    {
        QFETCH(QString, input);
        QFETCH(Moment, moment);
        QFETCH(bool, acts);
        m_list->setCurrentIndex(m_rows.index(0, 0));
        m_text->clear();
        QSignalSpy triggered(m_command, &QAction::triggered);
        QSignalSpy menus(m_list, &MyListView::createContextMenu);
        QSignalSpy doubleClicks(m_list, &QAbstractItemView::doubleClicked);
        QSignalSpy activations(m_list, &QAbstractItemView::activated);
        NestingSpy nesting(&m_window);

        // Each input, and what it does when it acts.
        const QHash<QString, std::pair<std::function<void()>, std::function<bool()>>> inputs{
            {QStringLiteral("click on a tool button"),
             {[&] {
                  postMouse(m_button, QEvent::MouseButtonPress, m_button->rect().center());
                  postMouse(m_button, QEvent::MouseButtonRelease, m_button->rect().center());
              },
              [&] { return triggered.count() == 1; }}},
            {QStringLiteral("shortcut"),
             {[&] { QCoreApplication::postEvent(m_command, new QShortcutEvent(m_command->shortcut(), 0)); },
              [&] { return triggered.count() == 1; }}},
            {QStringLiteral("context menu on a row"),
             {[&] {
                  const QPoint at = rowCenter(1);
                  QCoreApplication::postEvent(
                      m_list->viewport(),
                      new QContextMenuEvent(QContextMenuEvent::Mouse, at, m_list->viewport()->mapToGlobal(at)));
              },
              [&] { return menus.count() == 1; }}},
            {QStringLiteral("double click on a row"),
             {[&] {
                  for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease,
                                            QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease})
                      postMouse(m_list->viewport(), type, rowCenter(2));
              },
              [&] { return doubleClicks.count() == 1; }}},
            {QStringLiteral("Return on a row"),
             {[&] { postKey(m_list, Qt::Key_Return); }, [&] { return activations.count() == 1; }}},
            {QStringLiteral("typing into a field"),
             {[&] { postKey(m_text, Qt::Key_X, QStringLiteral("x")); }, [&] { return m_text->text() == "x"; }}},
            {QStringLiteral("click on a row"),
             {[&] {
                  postMouse(m_list->viewport(), QEvent::MouseButtonPress, rowCenter(2));
                  postMouse(m_list->viewport(), QEvent::MouseButtonRelease, rowCenter(2));
              },
              [&] { return m_list->currentIndex().row() == 2; }}},
            {QStringLiteral("cursor key on a list"),
             {[&] { postKey(m_list, Qt::Key_Down); }, [&] { return m_list->currentIndex().row() == 1; }}},
        };
        const auto& [post, acted] = inputs.value(input);
        deliver(moment, post);
        if (QTest::currentTestFailed())
            return;
        // The input came at the moment asked for, none of it later.
        QVERIFY(nesting.inputs > 0);
        QCOMPARE(nesting.nestedInputs, moment == Moment::Idle ? 0 : nesting.inputs);
        QCOMPARE(acted(), acts);
    }
};

QTEST_MAIN(TestCommandGate)
#include "test_command_gate.moc"
