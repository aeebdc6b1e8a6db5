#pragma once

#include <QAbstractItemModel>
#include <QList>
#include <QString>

// The base of every tree and list model of the program: it keeps a tree of heap nodes and does
// the QAbstractItemModel bookkeeping once, so a concrete model only supplies its node classes,
// columnCount, data and headers. The model owns the root nodes; each node owns its children.
// GUI thread only. Every change goes through the begin/end calls of QAbstractItemModel, so views
// and persistent indexes stay right when nodes are appended or removed anywhere.
class AbsTreeItemModel : public QAbstractItemModel
{
    Q_OBJECT
public:
    class _ItemNode
    {
    public:
        _ItemNode(int type, const QString& text, _ItemNode* parent);
        virtual ~_ItemNode();
        _ItemNode(const _ItemNode&) = delete;
        _ItemNode& operator=(const _ItemNode&) = delete;

        // The number of direct children of this type.
        int countChildren(int childType) const;

        int type;
        QString text;
        _ItemNode* parent; // not owned; null for a root node
        QList<_ItemNode*> children; // owned
    };

    explicit AbsTreeItemModel(QObject* parent = nullptr);
    ~AbsTreeItemModel() override;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;

    // Emits layoutAboutToBeChanged and layoutChanged, for views to re-ask everything.
    void notifyLayoutChanged();
    // The node's index (column 0); invalid for a node that is in no list of this model.
    QModelIndex indexOfNode(const _ItemNode* node) const;
    // Emits dataChanged for the node's own row.
    void notifyNodeChanged(const _ItemNode* node);
    // Every node, pre-order, depth first.
    QList<_ItemNode*> allNodes() const;
    // Removes and deletes every child of the node (of the root list for null).
    void removeChildren(_ItemNode* node);
    // Removes and deletes one node with its subtree: first its children, then the node itself.
    void removeNode(_ItemNode* node);
    // Removes one node with its subtree in one announced removal and hands it, whole, to the
    // caller; null when the node is in no list of this model.
    [[nodiscard]] _ItemNode* takeNode(_ItemNode* node);
    // Appends a node (whose parent field names the parent, or null for the root list),
    // announced with beginInsertRows/endInsertRows. Takes ownership.
    void appendNode(_ItemNode* node);

    const QList<_ItemNode*>& rootNodes() const { return m_roots; }

    // The node of a valid index of this model, else null.
    _ItemNode* nodeOf(const QModelIndex& index) const;

protected:
    // Deletes all nodes inside beginResetModel/endResetModel.
    void clearAll();
    // Replaces every root node by the given ones (their parent fields null) inside one model
    // reset, so a setter announces its whole change once. Takes ownership of the new nodes.
    void resetRoots(const QList<_ItemNode*>& roots);
    // Appends nodes under one parent (null for the root list), announced by one insertion; each
    // node's parent field must name that parent. Takes ownership. An empty list emits nothing.
    void appendNodes(_ItemNode* parent, const QList<_ItemNode*>& nodes);
    QList<_ItemNode*> m_roots; // owned

private:
    const QList<_ItemNode*>& siblingsOf(const _ItemNode* node) const;
    void collect(_ItemNode* node, QList<_ItemNode*>& out) const;
};
