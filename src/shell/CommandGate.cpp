#include "CommandGate.h"

#include "EventStack.h"
#include "OffGuiThread.h"
#include "WorkerRun.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

namespace {

bool isInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::Drop:
        return true;
    default:
        return false;
    }
}

// The list view TARGET is, or whose viewport it is; null for anything else (a button placed on a
// row included).
QAbstractItemView* listOf(QObject* target)
{
    if (auto* view = qobject_cast<QAbstractItemView*>(target))
        return view;
    auto* w = qobject_cast<QWidget*>(target);
    auto* view = w ? qobject_cast<QAbstractItemView*>(w->parentWidget()) : nullptr;
    return view && view->viewport() == w ? view : nullptr;
}

bool movesCursor(int key)
{
    switch (key) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
        return true;
    default:
        return false;
    }
}

// A click or a cursor key on a list selects; a double click, Return and a context menu act.
bool isNavigation(QObject* target, const QEvent* event)
{
    if (!listOf(target))
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
        return true;
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        return movesCursor(static_cast<const QKeyEvent*>(event)->key());
    default:
        return false;
    }
}

} // namespace

CommandGate::CommandGate(QWidget* window, QAbstractItemView* tree) : QObject(window), m_window(window), m_tree(tree)
{
    QCoreApplication::instance()->installEventFilter(this);
}

CommandGate::~CommandGate() = default;

bool CommandGate::inWindow(QObject* target) const
{
    // A shortcut goes to its action, which belongs to a widget of some window.
    for (QObject* o = target; o; o = o->parent())
        if (o->isWidgetType())
            return static_cast<QWidget*>(o)->window() == m_window;
    return false;
}

bool CommandGate::navigationPasses(QObject* watched) const
{
    // A worker owns what its command handed it until it has finished (also after a cancel has
    // closed its dialog): nothing on the page may change meanwhile, not even by a click on a row.
    if (workerRunning())
        return false;
    // A read off the GUI thread works for a page (its build, or a folder's listing): a row of that
    // page clicked meanwhile would start another read on the same connection.
    return !offGuiThreadWaiting() || (m_tree && listOf(watched) == m_tree);
}

bool CommandGate::eventFilter(QObject* watched, QEvent* event)
{
    if (!isInput(event->type()) || !m_window || !eventstack::nested() || !inWindow(watched))
        return false;
    if (isNavigation(watched, event) && navigationPasses(watched))
        return false;
    event->accept();
    return true;
}
