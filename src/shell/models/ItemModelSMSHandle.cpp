/*
 * Lists the conversations, newest first: setHandles sorts the groups and turns each into a node
 * that shows the first chat's display name and keeps the chat pointers for the icon; data answers
 * the roles from that node.
 */
#include "ItemModelSMSHandle.h"
#include "ModelCells.h"

#include <QBrush>
#include <QColor>
#include <algorithm>

namespace {
// Every node built here gets this type; data draws an icon only for this type and adds it into the
// row tint.
const int ConversationNode = 1;
}

ItemModelSMSHandle::_HandleItemNode::_HandleItemNode(const _MsgChatGroup& group)
    : _ItemNode(ConversationNode,
                group.chats.isEmpty() || !group.chats.first() ? QString() : chatDisplayName(group.chats.first(), false),
                nullptr),
      chats(group.chats), newestLast(group.last)
{
}

ItemModelSMSHandle::ItemModelSMSHandle(QObject* parent) : AbsTreeItemModel(parent) {}

void ItemModelSMSHandle::setHandles(QList<_MsgChatGroup> groups)
{
    std::stable_sort(groups.begin(), groups.end(), chatGroupLastGreater);
    QList<_ItemNode*> roots;
    roots.reserve(groups.size());
    for (const _MsgChatGroup& group : groups)
        roots.append(new _HandleItemNode(group));
    resetRoots(roots);
}

int ItemModelSMSHandle::columnCount(const QModelIndex&) const
{
    return 1;
}

QVariant ItemModelSMSHandle::data(const QModelIndex& index, int role) const
{
    const auto* node = static_cast<const _HandleItemNode*>(nodeOf(index));
    if (!node)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return node->text;
    case Qt::DecorationRole:
        if (node->type != ConversationNode || node->chats.isEmpty() || !node->chats.first())
            return {};
        return modelcells::icon18(node->chats.first()->isGroup() ? QStringLiteral(":res/group.png")
                                                                 : QStringLiteral(":/res/sms_handle.png"));
    case Qt::BackgroundRole:
        // With type 1, row 0 sums to 1 and is tinted blue, and row 1 sums to 2 and is white, so
        // even rows are tinted.
        return QBrush((index.row() + node->type) % 2 != 0 ? QColor(242, 246, 249) : QColor(Qt::white));
    default:
        return {};
    }
}

QVariant ItemModelSMSHandle::headerData(int, Qt::Orientation, int) const
{
    return {};
}
