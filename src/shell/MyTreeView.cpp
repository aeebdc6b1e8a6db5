/*
 * Forwards the tree view's selection changes and context-menu requests as signals, each emitted
 * before the base class handles the event.
 */
#include "MyTreeView.h"

MyTreeView::MyTreeView(QWidget* parent)
    : QTreeView(parent)
{
}

void MyTreeView::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected)
{
    emit onSelectionChanged(selected, deselected);
    QTreeView::selectionChanged(selected, deselected);
}

void MyTreeView::contextMenuEvent(QContextMenuEvent* event)
{
    emit createContextMenu();
    QAbstractScrollArea::contextMenuEvent(event);
}
