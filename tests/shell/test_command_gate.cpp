// The window's input while a command waits. User input reaches a small window at four moments:
// between events of the outermost loop (nothing runs), right after a dialog closed (its event
// loop, nested inside the command that opened it, runs the rest of its pass), while a read runs
// off the GUI thread, and while a worker stops after its dialog was cancelled. It comes both
// posted to the widget and through the window-system queue, as the mouse and keyboard put it
// (which a loop that excluded user input would hold back until the wait had ended). Input that
// could start a command only acts at the first moment; a click or a cursor key on a list
// (navigation) acts at the first two, only on the navigation tree during the read, and nothing
// acts while a worker still runs.
#include "CommandGate.h"
#include "EventStack.h"
#include "FakeWorker.h"
#include "MyListView.h"
#include "OffGuiThread.h"
#include "ProgressForm.h"
#include "UserInput.h"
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
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>

namespace {

enum class Moment { Idle, AfterDialog, OffGuiRead, WorkerStopping };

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
    MyListView* m_tree = nullptr; // the window's navigation tree
    QLineEdit* m_text = nullptr;
    QStringListModel m_rows{QStringList{QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")}};
    QStringListModel m_treeRows{QStringList{QStringLiteral("device"), QStringLiteral("messages")}};

    QPoint rowCenter(int row) const { return m_list->visualRect(m_rows.index(row, 0)).center(); }
    QPoint treeRowCenter(int row) const { return m_tree->visualRect(m_treeRows.index(row, 0)).center(); }

    // Makes the input at the moment asked (as the user does when USER), and returns once the
    // window has taken it.
    void deliver(Moment moment, bool user, const std::function<void()>& make)
    {
        switch (moment) {
        case Moment::Idle:
            make();
            QTest::qWait(50);
            break;
        case Moment::AfterDialog: {
            QDialog dialog(&m_window);
            auto* ok = new QPushButton(QStringLiteral("OK"), &dialog);
            connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
            // The input right behind a click on the dialog's OK button, in one pass of its loop.
            QTimer::singleShot(0, &dialog, [&] {
                if (user) {
                    userinput::click(ok);
                } else {
                    postMouse(ok, QEvent::MouseButtonPress, ok->rect().center());
                    postMouse(ok, QEvent::MouseButtonRelease, ok->rect().center());
                }
                make();
            });
            dialog.exec();
            break;
        }
        case Moment::OffGuiRead:
            QTimer::singleShot(0, &m_window, make);
            runOffGuiThread([] { QThread::msleep(300); });
            break;
        case Moment::WorkerStopping: {
            ProgressForm dialog(QStringLiteral("Working"), &m_window);
            FakeWorker worker(&dialog);
            worker.hold().checkCanceled();
            connect(
                &worker, &FakeWorker::holding, &dialog,
                [&] {
                    dialog.findChild<QPushButton*>(QStringLiteral("btnCancel"))->click();
                    // Once the dialog has gone, while the worker still runs; it ends once the
                    // window has taken the input.
                    QTimer::singleShot(50, &m_window, make);
                    QTimer::singleShot(150, &m_window, [&worker] { worker.release(); });
                },
                Qt::QueuedConnection);
            QVERIFY(!runWorker(dialog, worker));
            QVERIFY(!workerRunning());
            break;
        }
        }
        // What is left (input that a wait held back) would come at the outermost loop, where
        // everything goes through.
        QTest::qWait(50);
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
        m_tree = new MyListView(&m_window);
        m_tree->setModel(&m_treeRows);
        m_text = new QLineEdit(&m_window);
        layout->addWidget(m_button);
        layout->addWidget(m_tree);
        layout->addWidget(m_list);
        layout->addWidget(m_text);
        new CommandGate(&m_window, m_tree);
        m_window.resize(300, 400);
        m_window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&m_window));
        eventstack::watch();
        QTest::qWait(1);
    }

    void input_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<Moment>("moment");
        QTest::addColumn<bool>("user");
        QTest::addColumn<bool>("acts");
        // Inputs that only select (navigation) act right after a dialog too, and on the tree while
        // a read runs off the GUI thread.
        enum Kind { Command, Navigation, TreeNavigation };
        const QList<std::pair<const char*, Kind>> inputs{
            {"click on a tool button", Command},   {"shortcut", Command},
            {"context menu on a row", Command},    {"double click on a row", Command},
            {"Return on a row", Command},          {"typing into a field", Command},
            {"click on a row", Navigation},        {"cursor key on a list", Navigation},
            {"click on the tree", TreeNavigation}, {"cursor key on the tree", TreeNavigation},
        };
        const QList<std::pair<const char*, Moment>> moments{
            {"idle", Moment::Idle},
            {"right after a dialog", Moment::AfterDialog},
            {"while a read runs off the GUI thread", Moment::OffGuiRead},
            {"while a worker stops", Moment::WorkerStopping}};
        for (const auto& [input, kind] : inputs) {
            for (const auto& [when, moment] : moments) {
                const bool acts = moment == Moment::Idle || (moment == Moment::AfterDialog && kind != Command) ||
                                  (moment == Moment::OffGuiRead && kind == TreeNavigation);
                for (const bool user : {false, true})
                    QTest::addRow("%s, %s, %s", input, when, user ? "user input" : "posted")
                        << QString::fromLatin1(input) << moment << user << acts;
            }
        }
    }

    void input()
    {
        QFETCH(QString, input);
        QFETCH(Moment, moment);
        QFETCH(bool, user);
        QFETCH(bool, acts);
        m_list->setCurrentIndex(m_rows.index(0, 0));
        m_tree->setCurrentIndex(m_treeRows.index(0, 0));
        m_text->clear();
        // Keys go to the focus widget of the active window, as the keyboard's do.
        m_window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&m_window));
        QSignalSpy triggered(m_command, &QAction::triggered);
        QSignalSpy menus(m_list, &MyListView::createContextMenu);
        QSignalSpy doubleClicks(m_list, &QAbstractItemView::doubleClicked);
        QSignalSpy activations(m_list, &QAbstractItemView::activated);
        NestingSpy nesting(&m_window);

        // Each input as posted, as the user makes it, and what it does when it acts.
        const auto click = [user](QWidget* w, QPoint pos) {
            if (user) {
                userinput::click(w, pos);
                return;
            }
            postMouse(w, QEvent::MouseButtonPress, pos);
            postMouse(w, QEvent::MouseButtonRelease, pos);
        };
        const auto key = [user](QWidget* w, Qt::Key k, const QString& text = QString()) {
            w->setFocus();
            if (user)
                userinput::key(w, k, Qt::NoModifier, text);
            else
                postKey(w, k, text);
        };
        struct Input
        {
            std::function<void()> make;
            std::function<bool()> acted;
        };
        const QHash<QString, Input> inputs{
            {QStringLiteral("click on a tool button"),
             {[&] { click(m_button, m_button->rect().center()); }, [&] { return triggered.count() == 1; }}},
            {QStringLiteral("shortcut"),
             {[&] {
                  if (user)
                      userinput::key(m_list, Qt::Key_D, Qt::ControlModifier);
                  else
                      QCoreApplication::postEvent(m_command, new QShortcutEvent(m_command->shortcut(), 0));
              },
              [&] { return triggered.count() == 1; }}},
            {QStringLiteral("context menu on a row"),
             {[&] {
                  const QPoint at = rowCenter(1);
                  if (user)
                      userinput::click(m_list->viewport(), at, Qt::RightButton);
                  else
                      QCoreApplication::postEvent(
                          m_list->viewport(),
                          new QContextMenuEvent(QContextMenuEvent::Mouse, at, m_list->viewport()->mapToGlobal(at)));
              },
              [&] { return menus.count() == 1; }}},
            {QStringLiteral("double click on a row"),
             {[&] {
                  if (user) {
                      // The second press in the double-click time is the double click.
                      userinput::click(m_list->viewport(), rowCenter(2));
                      userinput::click(m_list->viewport(), rowCenter(2));
                      return;
                  }
                  for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease,
                                            QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease})
                      postMouse(m_list->viewport(), type, rowCenter(2));
              },
              [&] { return doubleClicks.count() == 1; }}},
            {QStringLiteral("Return on a row"),
             {[&] { key(m_list, Qt::Key_Return); }, [&] { return activations.count() == 1; }}},
            {QStringLiteral("typing into a field"),
             {[&] { key(m_text, Qt::Key_X, QStringLiteral("x")); }, [&] { return m_text->text() == "x"; }}},
            {QStringLiteral("click on a row"),
             {[&] { click(m_list->viewport(), rowCenter(2)); }, [&] { return m_list->currentIndex().row() == 2; }}},
            {QStringLiteral("cursor key on a list"),
             {[&] { key(m_list, Qt::Key_Down); }, [&] { return m_list->currentIndex().row() == 1; }}},
            {QStringLiteral("click on the tree"),
             {[&] { click(m_tree->viewport(), treeRowCenter(1)); }, [&] { return m_tree->currentIndex().row() == 1; }}},
            {QStringLiteral("cursor key on the tree"),
             {[&] { key(m_tree, Qt::Key_Down); }, [&] { return m_tree->currentIndex().row() == 1; }}},
        };
        const Input made = inputs.value(input);
        deliver(moment, user, made.make);
        if (QTest::currentTestFailed())
            return;
        // The input came at the moment asked for, none of it later.
        QVERIFY(nesting.inputs > 0);
        QCOMPARE(nesting.nestedInputs, moment == Moment::Idle ? 0 : nesting.inputs);
        QCOMPARE(made.acted(), acts);
    }
};

QTEST_MAIN(TestCommandGate)
#include "test_command_gate.moc"
