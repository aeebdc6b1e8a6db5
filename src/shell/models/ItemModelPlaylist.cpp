#include "ItemModelPlaylist.h"
#include "ModelCells.h"

#include <algorithm>

_PlaylistItemNode::_PlaylistItemNode(const _PlaylistRecord& record)
    : _ItemNode(0, record.name, nullptr), playlist(record)
{
}

ItemModelPlaylist::ItemModelPlaylist(QObject* parent) : AbsTreeItemModel(parent) {}

void ItemModelPlaylist::setPlaylists(QList<_PlaylistRecord> list)
{
    std::stable_sort(list.begin(), list.end(), lessPlaylistByName);
    playlists = list;
    QList<_ItemNode*> roots;
    roots.reserve(playlists.size());
    for (const _PlaylistRecord& playlist : playlists)
        roots.append(new _PlaylistItemNode(playlist));
    resetRoots(roots);
}

int ItemModelPlaylist::columnCount(const QModelIndex&) const
{
    return 2;
}

QVariant ItemModelPlaylist::data(const QModelIndex& index, int role) const
{
    const auto* node = static_cast<const _PlaylistItemNode*>(nodeOf(index));
    if (!node)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        if (index.column() == 0)
            return node->playlist.name;
        return node->playlist.members.join(QStringLiteral(", "));
    case Qt::DecorationRole:
        return index.column() == 0 ? QVariant(modelcells::icon18(QStringLiteral(":res/file.png"))) : QVariant();
    case Qt::BackgroundRole:
        return modelcells::greyEvenRows(index.row());
    case Qt::SizeHintRole:
        return modelcells::rowHeight(25);
    default:
        return {};
    }
}

QVariant ItemModelPlaylist::headerData(int section, Qt::Orientation orientation, int role) const
{
    static const QStringList headers{QStringLiteral("Name"), QStringLiteral("Members")};
    return modelcells::horizontalHeader(headers, section, orientation, role);
}
