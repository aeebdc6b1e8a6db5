#pragma once

#include "AbsTreeItemModel.h"
#include "FileEntry.h"

#include <QIcon>

// One file or folder of the file system page's tree; points at an entry of the page's entry
// tree, which must outlive it.
class _FileItemNode : public AbsTreeItemModel::_ItemNode
{
public:
    _FileItemNode(_FileEntry* fileEntry, _ItemNode* parentNode);
    _FileEntry* entry;          // not owned
    bool childrenAdded = false; // the page has added the folder's children
};

// The file system page's lazily grown tree of device or local files, four columns (name, date,
// type, size). GUI thread only.
class ItemModelFileSys : public AbsTreeItemModel
{
    Q_OBJECT
public:
    explicit ItemModelFileSys(QObject* parent = nullptr);

    // A node for the entry appended under the parent (the top level for null), announced.
    _FileItemNode* addFileNode(_FileItemNode* parent, _FileEntry* entry);
    // The same for a batch, announced once.
    QList<_FileItemNode*> addFileNodes(_FileItemNode* parent, const QList<_FileEntry*>& entries);

    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // "%L1 KB" with the kilobytes rounded up, as a 'g' number of six significant digits.
    static QString sizeText(qint64 bytes);

private:
    // Members, not statics: a QIcon must not outlive the application object.
    QIcon m_folderIcon;
    QIcon m_fileIcon;
};
