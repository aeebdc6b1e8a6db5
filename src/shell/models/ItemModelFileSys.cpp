/*
 * Builds the file system page's tree node by node as the page adds entries, and shows each entry's
 * name or label, modification date, type and size. Nodes only point at the page's entries, and
 * data reads them on each request.
 */
#include "ItemModelFileSys.h"
#include "ModelCells.h"

_FileItemNode::_FileItemNode(_FileEntry* fileEntry, _ItemNode* parentNode)
    : _ItemNode(fileEntry && fileEntry->isFolder ? 1 : 0, fileEntry ? fileEntry->name : QString(), parentNode),
      entry(fileEntry)
{
}

ItemModelFileSys::ItemModelFileSys(QObject* parent)
    : AbsTreeItemModel(parent), m_folderIcon(QStringLiteral(":res/folder.png")),
      m_fileIcon(QStringLiteral(":res/file.png"))
{
}

_FileItemNode* ItemModelFileSys::addFileNode(_FileItemNode* parent, _FileEntry* entry)
{
    auto* node = new _FileItemNode(entry, parent);
    appendNodes(parent, {node});
    return node;
}

QList<_FileItemNode*> ItemModelFileSys::addFileNodes(_FileItemNode* parent, const QList<_FileEntry*>& entries)
{
    // Two lists of the same nodes: one is returned as file nodes, the other is in the base type
    // appendNodes takes, so the batch is appended once.
    QList<_FileItemNode*> nodes;
    QList<_ItemNode*> plain;
    for (_FileEntry* entry : entries) {
        auto* node = new _FileItemNode(entry, parent);
        nodes.append(node);
        plain.append(node);
    }
    appendNodes(parent, plain);
    return nodes;
}

int ItemModelFileSys::columnCount(const QModelIndex&) const
{
    return 4;
}

QString ItemModelFileSys::sizeText(qint64 bytes)
{
    // Rounds up to whole kilobytes: 1 byte and 1024 bytes both give 1 KB, 1025 bytes give 2 KB,
    // and zero or negative sizes give 0 KB.
    const qint64 kilobytes = bytes > 0 ? (bytes - 1) / 1024 + 1 : 0;
    return QStringLiteral("%L1 KB").arg(double(kilobytes), 0, 'g');
}

QVariant ItemModelFileSys::data(const QModelIndex& index, int role) const
{
    const auto* node = static_cast<const _FileItemNode*>(nodeOf(index));
    if (!node || !node->entry)
        return {};
    const _FileEntry* entry = node->entry;
    if (role == Qt::DecorationRole)
        return index.column() == 0 ? (entry->isFolder ? m_folderIcon : m_fileIcon) : QVariant();
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
        return {};
    switch (index.column()) {
    case 0:
        // A label, when set, is shown instead of the name.
        return entry->label.isEmpty() ? entry->name : entry->label;
    case 1:
        return modelcells::shortDateTime(entry->modified);
    case 2:
        return entry->isFolder ? QStringLiteral("File Folder") : QStringLiteral("File");
    case 3:
        return entry->isFolder ? QString() : sizeText(entry->size);
    default:
        return {};
    }
}

QVariant ItemModelFileSys::headerData(int section, Qt::Orientation orientation, int role) const
{
    static const QStringList headers{QStringLiteral("Name"), QStringLiteral("Date modified"), QStringLiteral("Type"),
                                     QStringLiteral("Size")};
    return modelcells::horizontalHeader(headers, section, orientation, role);
}
