/*
 * Builds mouse, key and close events and hands them to QWindowSystemInterface for the widget's
 * top-level window. Every call except clickNow queues its events asynchronously, so widgets get
 * them only when an event loop next drains that queue. Mouse positions are converted from the
 * widget's coordinates to both window and screen coordinates.
 */
#include "UserInput.h"

#include <QTreeView>
#include <QWidget>
#include <QWindow>
#include <qpa/qwindowsysteminterface.h>

namespace {

using Async = QWindowSystemInterface::AsynchronousDelivery;
using Sync = QWindowSystemInterface::SynchronousDelivery;

template <typename Delivery = Async> void mouse(QWidget* widget, QPoint pos, Qt::MouseButton button, QEvent::Type type)
{
    QWidget* top = widget->window();
    if (pos.isNull())
        pos = widget->rect().center();
    // The window system expects window-relative and global positions: POS (5,5) in a child placed
    // at (10,20) of its window becomes local (15,25).
    const QPointF local(widget->mapTo(top, pos));
    const QPointF global(widget->mapToGlobal(pos));
    // Only a press reports BUTTON as held; a release reports no buttons down.
    const Qt::MouseButtons state = type == QEvent::MouseButtonPress ? Qt::MouseButtons(button) : Qt::NoButton;
    QWindowSystemInterface::handleMouseEvent<Delivery>(top->windowHandle(), local, global, state, button, type);
}

} // namespace

void userinput::press(QWidget* widget, QPoint pos, Qt::MouseButton button)
{
    mouse(widget, pos, button, QEvent::MouseButtonPress);
}

void userinput::release(QWidget* widget, QPoint pos, Qt::MouseButton button)
{
    mouse(widget, pos, button, QEvent::MouseButtonRelease);
}

void userinput::click(QWidget* widget, QPoint pos, Qt::MouseButton button)
{
    press(widget, pos, button);
    release(widget, pos, button);
}

void userinput::clickNow(QWidget* widget, QPoint pos, Qt::MouseButton button)
{
    // Synchronous delivery handles each event before returning, so the press is fully processed
    // before the release is sent.
    mouse<Sync>(widget, pos, button, QEvent::MouseButtonPress);
    mouse<Sync>(widget, pos, button, QEvent::MouseButtonRelease);
}

void userinput::key(QWidget* widget, Qt::Key key, Qt::KeyboardModifiers modifiers, const QString& text)
{
    QWindow* window = widget->window()->windowHandle();
    QWindowSystemInterface::handleKeyEvent<Async>(window, QEvent::KeyPress, key, modifiers, text);
    QWindowSystemInterface::handleKeyEvent<Async>(window, QEvent::KeyRelease, key, modifiers, text);
}

void userinput::closeWindow(QWidget* widget)
{
    QWindowSystemInterface::handleCloseEvent<Async>(widget->window()->windowHandle());
}

QPoint userinput::shownRow(QTreeView* tree, const QModelIndex& index)
{
    // Unfold every ancestor first, since a row under a collapsed parent has no place on the
    // viewport for visualRect to report.
    for (QModelIndex p = index.parent(); p.isValid(); p = p.parent())
        tree->expand(p);
    tree->scrollTo(index);
    return tree->visualRect(index).center();
}
