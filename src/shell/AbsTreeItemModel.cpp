/*
 * Implements the shared tree bookkeeping behind every model. An index's internal pointer is its
 * _ItemNode, and rows are found again by searching the sibling list on demand. Each structural
 * change is wrapped in the matching begin/end call: row insert or remove for appendNode,
 * appendNodes, removeChildren, removeNode and takeNode, and a full reset for clearAll and
 * resetRoots. Deletion is recursive, because each node's destructor deletes its children.
 */
#include "AbsTreeItemModel.h"

AbsTreeItemModel::_ItemNode::_ItemNode(int nodeType, const QString& caption, _ItemNode* parentNode)
    : type(nodeType)
    , text(caption)
    , parent(parentNode)
{
}

AbsTreeItemModel::_ItemNode::~_ItemNode()
{
    // Recursive: each child's destructor deletes its own subtree in turn.
    qDeleteAll(children);
    children.clear();
}

int AbsTreeItemModel::_ItemNode::countChildren(int childType) const
{
    int n = 0;
    for (const _ItemNode* child : children)
        n += child->type == childType ? 1 : 0;
    return n;
}

AbsTreeItemModel::AbsTreeItemModel(QObject* parent)
    : QAbstractItemModel(parent)
{
}

AbsTreeItemModel::~AbsTreeItemModel()
{
    qDeleteAll(m_roots);
    m_roots.clear();
}

AbsTreeItemModel::_ItemNode* AbsTreeItemModel::nodeOf(const QModelIndex& index) const
{
    // An index from another model, or a negative row or column, maps to no node; callers then
    // treat it as the root level.
    if (!index.isValid() || index.model() != this || index.row() < 0 || index.column() < 0)
        return nullptr;
    return static_cast<_ItemNode*>(index.internalPointer());
}

QModelIndex AbsTreeItemModel::index(int row, int column, const QModelIndex& parent) const
{
    // hasIndex checks row and column against rowCount and columnCount, so list.at(row) below stays
    // in range.
    if (!hasIndex(row, column, parent))
        return {};
    const _ItemNode* parentNode = nodeOf(parent);
    const QList<_ItemNode*>& list = parentNode ? parentNode->children : m_roots;
    // Every column of a row carries the same node pointer.
    return createIndex(row, column, list.at(row));
}

// The row comes from the grandparent's list each time: a cached row would go stale when an
// earlier sibling of the parent is removed.
QModelIndex AbsTreeItemModel::parent(const QModelIndex& index) const
{
    const _ItemNode* node = nodeOf(index);
    if (!node || !node->parent)
        return {};
    return indexOfNode(node->parent);
}

int AbsTreeItemModel::rowCount(const QModelIndex& parent) const
{
    // Only column 0 has children; other columns report none, so views do not expand them.
    if (parent.isValid() && parent.column() > 0)
        return 0;
    const _ItemNode* node = nodeOf(parent);
    return node ? int(node->children.size()) : int(m_roots.size());
}

void AbsTreeItemModel::notifyLayoutChanged()
{
    // Emitted back to back with no change in between, so views simply re-query the whole model.
    emit layoutAboutToBeChanged();
    emit layoutChanged();
}

const QList<AbsTreeItemModel::_ItemNode*>& AbsTreeItemModel::siblingsOf(const _ItemNode* node) const
{
    return node->parent ? node->parent->children : m_roots;
}

QModelIndex AbsTreeItemModel::indexOfNode(const _ItemNode* node) const
{
    if (!node)
        return {};
    // A linear search of the sibling list; the const_cast only matches indexOf's parameter type. A
    // node detached by takeNode is found nowhere and gets an invalid index.
    const int row = int(siblingsOf(node).indexOf(const_cast<_ItemNode*>(node)));
    if (row < 0)
        return {};
    return createIndex(row, 0, const_cast<_ItemNode*>(node));
}

void AbsTreeItemModel::notifyNodeChanged(const _ItemNode* node)
{
    const QModelIndex index = indexOfNode(node);
    if (index.isValid())
        emit dataChanged(index, index.siblingAtColumn(columnCount(index.parent()) - 1));
}

void AbsTreeItemModel::collect(_ItemNode* node, QList<_ItemNode*>& out) const
{
    out.append(node);
    for (_ItemNode* child : node->children)
        collect(child, out);
}

QList<AbsTreeItemModel::_ItemNode*> AbsTreeItemModel::allNodes() const
{
    QList<_ItemNode*> out;
    for (_ItemNode* root : m_roots)
        collect(root, out);
    return out;
}

void AbsTreeItemModel::removeChildren(_ItemNode* node)
{
    QList<_ItemNode*>& list = node ? node->children : m_roots;
    if (list.isEmpty())
        return;
    beginRemoveRows(node ? indexOfNode(node) : QModelIndex(), 0, int(list.size()) - 1);
    // The list is emptied before deletion, so no model list points at a node while it is being
    // destroyed.
    const QList<_ItemNode*> doomed = list;
    list.clear();
    qDeleteAll(doomed);
    endRemoveRows();
}

void AbsTreeItemModel::removeNode(_ItemNode* node)
{
    if (!node)
        return;
    // The children go in their own announced removal while the node is still listed, so their
    // parent index is still valid.
    removeChildren(node);
    QList<_ItemNode*>& list = node->parent ? node->parent->children : m_roots;
    const int row = int(list.indexOf(node));
    if (row < 0)
        return;
    beginRemoveRows(node->parent ? indexOfNode(node->parent) : QModelIndex(), row, row);
    list.removeAt(row);
    // Its children were removed above, so the destructor deletes only the node itself.
    delete node;
    endRemoveRows();
}

AbsTreeItemModel::_ItemNode* AbsTreeItemModel::takeNode(_ItemNode* node)
{
    if (!node)
        return nullptr;
    QList<_ItemNode*>& list = node->parent ? node->parent->children : m_roots;
    const int row = int(list.indexOf(node));
    // The node is returned undeleted, with its parent field still naming the old parent; the
    // caller then owns it.
    if (row < 0)
        return nullptr;
    beginRemoveRows(node->parent ? indexOfNode(node->parent) : QModelIndex(), row, row);
    list.removeAt(row);
    endRemoveRows();
    return node;
}

void AbsTreeItemModel::appendNode(_ItemNode* node)
{
    // The row is taken from the parent's current list size, so the caller must set node->parent
    // before calling.
    QList<_ItemNode*>& list = node->parent ? node->parent->children : m_roots;
    const int row = int(list.size());
    beginInsertRows(node->parent ? indexOfNode(node->parent) : QModelIndex(), row, row);
    list.append(node);
    endInsertRows();
}

void AbsTreeItemModel::clearAll()
{
    beginResetModel();
    qDeleteAll(m_roots);
    m_roots.clear();
    endResetModel();
}

void AbsTreeItemModel::resetRoots(const QList<_ItemNode*>& roots)
{
    beginResetModel();
    // The old roots are deleted only after m_roots holds the new list, inside the reset, so views
    // never see a dangling pointer.
    const QList<_ItemNode*> doomed = m_roots;
    m_roots = roots;
    qDeleteAll(doomed);
    endResetModel();
}

void AbsTreeItemModel::appendNodes(_ItemNode* parent, const QList<_ItemNode*>& nodes)
{
    if (nodes.isEmpty())
        return;
    QList<_ItemNode*>& list = parent ? parent->children : m_roots;
    const int first = int(list.size());
    // Example: a parent with 3 children receiving 2 nodes announces rows 3 to 4.
    beginInsertRows(parent ? indexOfNode(parent) : QModelIndex(), first, first + int(nodes.size()) - 1);
    list.append(nodes);
    endInsertRows();
}
