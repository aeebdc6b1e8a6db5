#pragma once

#include "AbsTreeItemModel.h"
#include "NoteRecord.h"

// One note row: its own copy of the record.
class _NotesItemNode : public AbsTreeItemModel::_ItemNode
{
public:
    explicit _NotesItemNode(const _NoteRecord& record);
    _NoteRecord note;
};

// The notes page's flat list, three columns (modification date, title, summary), newest first.
// GUI thread only.
class ItemModelNotes : public AbsTreeItemModel
{
    Q_OBJECT
public:
    explicit ItemModelNotes(QObject* parent = nullptr);

    // Replaces every row inside one reset, newest first (equal times keep their order), and
    // keeps the ordered list as notes.
    void setNotes(QList<_NoteRecord> list);

    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // Newest first; an invalid time counts as the earliest.
    static bool noteNewerThan(const _NoteRecord& a, const _NoteRecord& b);

    QList<_NoteRecord> notes;
};
