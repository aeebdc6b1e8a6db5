#pragma once

#include "AbsTreeItemModel.h"
#include "CallRecord.h"

// The call history page's flat list of calls, five columns (flag, number, contact, date,
// duration), latest first. Each node refers to its call in the model's list (a copy per node was
// most of the memory a 100k-call list took). GUI thread only.
class ItemModelCall : public AbsTreeItemModel
{
    Q_OBJECT
public:
    class _CallItemNode : public _ItemNode
    {
    public:
        explicit _CallItemNode(const _CallRecord& record);
        const _CallRecord& call; // in the model's list
    };

    explicit ItemModelCall(QObject* parent = nullptr);

    // Replaces every row inside one reset. Sorts the caller's list in place, latest first (calls
    // of the same date keep their order), and keeps it as calls().
    void setCalls(QList<_CallRecord>& list);

    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // Latest first; an invalid date counts as the earliest.
    static bool callLaterThan(const _CallRecord& a, const _CallRecord& b);

    const QList<_CallRecord>& calls() const { return m_calls; }

private:
    // Changed only by setCalls: the nodes refer into it, so nothing else may touch it (even a
    // non-const read could detach it under them).
    QList<_CallRecord> m_calls;
};
