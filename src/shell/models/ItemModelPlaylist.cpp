/*
 * Holds the playlists page's rows: the sorted records are kept in playlists, and one node per
 * record is built from that kept list, so row n shows playlists[n].
 */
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
    // Sorting the by-value copy leaves the caller's list untouched; the sort is stable, so
    // playlists with equal names keep their given order.
    std::stable_sort(list.begin(), list.end(), lessPlaylistByName);
    playlists = list;
    resetRoots(modelcells::nodesFor<_PlaylistItemNode>(playlists));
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
        // Any column but 0 joins the member names: members A and B give "A, B", and no members
        // give an empty text.
        return node->playlist.members.join(QStringLiteral(", "));
    default:
        return modelcells::plainListRole(index.row(), index.column(), role);
    }
}

QVariant ItemModelPlaylist::headerData(int section, Qt::Orientation orientation, int role) const
{
    static const QStringList headers{QStringLiteral("Name"), QStringLiteral("Members")};
    return modelcells::horizontalHeader(headers, section, orientation, role);
}
