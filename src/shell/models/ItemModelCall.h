#pragma once

#include "AbsTreeItemModel.h"
#include "CallRecord.h"

// The call history page's flat list of calls, five columns (flag, number, contact, date,
// duration), latest first. Each node holds its own copy of the call. GUI thread only.
class ItemModelCall : public AbsTreeItemModel
{
    Q_OBJECT
public:
    class _CallItemNode : public _ItemNode
    {
    public:
        explicit _CallItemNode(const _CallRecord& record);
        _CallRecord call;
    };

    explicit ItemModelCall(QObject* parent = nullptr);

    // Replaces every row inside one reset. Sorts the caller's list in place, latest first (calls
    // of the same date keep their order), and keeps it as calls.
    void setCalls(QList<_CallRecord>& list);

    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // Latest first; an invalid date counts as the earliest.
    static bool callLaterThan(const _CallRecord& a, const _CallRecord& b);

    QList<_CallRecord> calls;
};
