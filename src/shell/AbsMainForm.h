#pragma once

#include <QList>
#include <QWidget>

class QAction;

// The base of every page shown right of the navigation tree. The main window creates one page
// for the selected node, asks its tool-bar actions once (and from then on holds them: those with
// an icon go on the tool bar), and retires the page at the next switch. GUI thread only.
class AbsMainForm : public QWidget
{
    Q_OBJECT
public:
    explicit AbsMainForm(QWidget* parent = nullptr);
    ~AbsMainForm() override;

    virtual QList<QAction*> toolbarActions() = 0;

    // Takes the page out of sight for good. It is destroyed, with ACTIONS (the tool-bar actions it
    // gave), once the GUI thread has returned from every event it is handling: a command of the
    // page still on the stack, whatever it waits in, finishes on a live page first.
    void retire(const QList<QAction*>& actions);
};
