/*
 * Forwards the list view's selection changes and context-menu requests as signals, each emitted
 * before the base class handles the event.
 */
#include "MyListView.h"

MyListView::MyListView(QWidget* parent)
    : QListView(parent)
{
}

void MyListView::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected)
{
    emit onSelectionChanged(selected, deselected);
    QListView::selectionChanged(selected, deselected);
}

void MyListView::contextMenuEvent(QContextMenuEvent* event)
{
    emit createContextMenu();
    QAbstractScrollArea::contextMenuEvent(event);
}
