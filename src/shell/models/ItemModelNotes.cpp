/*
 * Shows notes as a flat list, newest first, with date, title and summary columns. setNotes sorts
 * the list, keeps it as notes and rebuilds the rows, each node with its own copy.
 */
#include "ItemModelNotes.h"
#include "ModelCells.h"

#include <algorithm>

_NotesItemNode::_NotesItemNode(const _NoteRecord& record) : _ItemNode(0, QString(), nullptr), note(record) {}

ItemModelNotes::ItemModelNotes(QObject* parent) : AbsTreeItemModel(parent) {}

bool ItemModelNotes::noteNewerThan(const _NoteRecord& a, const _NoteRecord& b)
{
    // Ties compare equal, so stable_sort keeps notes of the same time in the given order.
    return a.modified > b.modified;
}

void ItemModelNotes::setNotes(QList<_NoteRecord> list)
{
    // The list is taken by value, so the caller's list keeps its own order.
    std::stable_sort(list.begin(), list.end(), noteNewerThan);
    notes = list;
    resetRoots(modelcells::nodesFor<_NotesItemNode>(notes));
}

int ItemModelNotes::columnCount(const QModelIndex&) const
{
    return 3;
}

QVariant ItemModelNotes::data(const QModelIndex& index, int role) const
{
    const auto* node = static_cast<const _NotesItemNode*>(nodeOf(index));
    if (!node)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        switch (index.column()) {
        case 0:
            return modelcells::shortDateTime(node->note.modified);
        case 1:
            return node->note.title;
        case 2:
            return node->note.summary;
        default:
            return {};
        }
    default:
        // Roles other than display and tooltip are all answered by modelcells::plainListRole from
        // the row and column.
        return modelcells::plainListRole(index.row(), index.column(), role);
    }
}

QVariant ItemModelNotes::headerData(int section, Qt::Orientation orientation, int role) const
{
    static const QStringList headers{QStringLiteral("Modification Date"), QStringLiteral("Title"),
                                     QStringLiteral("Summary")};
    return modelcells::horizontalHeader(headers, section, orientation, role);
}
