#pragma once

#include "AbsTreeItemModel.h"
#include "MsgHelpers.h"

// The messages page's list of conversations, one column. Nodes point at chats of the page's
// message store, which must outlive them. GUI thread only.
class ItemModelSMSHandle : public AbsTreeItemModel
{
    Q_OBJECT
public:
    class _HandleItemNode : public _ItemNode
    {
    public:
        explicit _HandleItemNode(const _MsgChatGroup& group);
        QList<_MsgChat*> chats; // not owned
        int newestLast;
    };

    explicit ItemModelSMSHandle(QObject* parent = nullptr);

    // Replaces every row inside one reset, newest conversation first (chatGroupLastGreater;
    // equal values keep their order).
    void setHandles(QList<_MsgChatGroup> groups);

    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
};
