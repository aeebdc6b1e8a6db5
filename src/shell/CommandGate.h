#pragma once

#include <QObject>
#include <QPointer>

class QAbstractItemView;
class QWidget;

// Lets the window run one command at a time. Every command of the window starts from user input
// on it: a tool-bar button, a page's button, a menu of the menu bar, a context menu (opened by a
// right click or the menu key), a double click or Return on a row, a shortcut. Whatever a command
// waits in (a dialog, a box, a file dialog, a print preview, a menu, a worker's progress) is an
// event loop nested inside the handling of that input; a page build that waits in a box is one
// too. While such a loop runs (eventstack::nested), input to the window that could start a command
// is dropped: the command clicked meanwhile is not run at all, whatever it is, and the user clicks
// it again once the running one has returned. Navigation goes on: a click, or a cursor key, on the
// tree or on a row of a page's list selects it as before, and the command that runs keeps what it
// acts on in its own list; only while a worker runs (workerRunning) is that input dropped too, as
// the worker owns what its command handed it (a page's records, store or device connection), and
// while a read runs off the GUI thread (offGuiThreadWaiting) only the tree takes it: the page's
// lists belong to that read, and the window shows the page of a node clicked meanwhile once the
// read is over.
//
// The gate decides as the input comes, so no wait may hold input back (an event loop run with
// QEventLoop::ExcludeUserInputEvents): Qt would hand it over once the wait had ended, when nothing
// is nested any more, to whatever widget is under the point by then.
//
// Input to other windows (the dialogs and menus the running command opened) is left alone, and so
// are mouse moves, wheels and everything that is no input. An application event filter, so no
// widget or command can be missed; GUI thread only.
class CommandGate : public QObject
{
public:
    // Watches the input to WINDOW and its widgets for the window's life; TREE is its navigation
    // tree.
    CommandGate(QWidget* window, QAbstractItemView* tree);
    ~CommandGate() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool inWindow(QObject* target) const;
    // Whether navigation on the list WATCHED belongs to may go through now.
    bool navigationPasses(QObject* watched) const;

    QPointer<QWidget> m_window;
    QPointer<QAbstractItemView> m_tree;
};
