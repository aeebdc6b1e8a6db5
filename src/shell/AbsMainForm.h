#pragma once

#include <QList>
#include <QWidget>

class QAction;

// The base of every page shown right of the navigation tree. The main window creates one page
// for the selected node, asks its tool-bar actions once (and from then on owns them: those with
// an icon go on the tool bar, all are deleted when the page is replaced), and deletes the page
// at the next switch. GUI thread only.
class AbsMainForm : public QWidget
{
    Q_OBJECT
public:
    explicit AbsMainForm(QWidget* parent = nullptr);
    ~AbsMainForm() override;

    virtual QList<QAction*> toolbarActions() = 0;
};
