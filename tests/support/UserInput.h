#pragma once

#include <QPoint>
#include <QString>
#include <Qt>

class QModelIndex;
class QTreeView;
class QWidget;

// Input as the user's mouse, keyboard and title bar make it: put into Qt's window-system queue, as
// the platform plugin does, and taken from there by whatever event loop runs next. Unlike an event
// sent or posted to a widget, Qt holds it back from a loop that excludes user input, and drops it
// when a modal dialog blocks its window; it goes to the widget under the point at the moment it is
// delivered. GUI thread; WIDGET's window must be shown.
namespace userinput {

// A press and a release of BUTTON at POS of WIDGET (its centre when POS is null).
void click(QWidget* widget, QPoint pos = {}, Qt::MouseButton button = Qt::LeftButton);
// The same click, handled at once, before this returns: the platform plugin hands the window system
// a click that way when the GUI thread takes it straight from the system.
void clickNow(QWidget* widget, QPoint pos = {}, Qt::MouseButton button = Qt::LeftButton);
// Only the press, or only the release.
void press(QWidget* widget, QPoint pos = {}, Qt::MouseButton button = Qt::LeftButton);
void release(QWidget* widget, QPoint pos = {}, Qt::MouseButton button = Qt::LeftButton);
// A press and a release of KEY (typing TEXT) in WIDGET's window, for its focus widget.
void key(QWidget* widget, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = {});
// The title bar's close button of WIDGET's window.
void closeWindow(QWidget* widget);

// Where the user clicks the row INDEX of TREE, on its viewport: its parents unfolded and the row
// scrolled into sight first.
QPoint shownRow(QTreeView* tree, const QModelIndex& index);

} // namespace userinput
