#pragma once

#include "AbsTreeItemModel.h"
#include "PlaylistRecord.h"

// One playlist row: its own copy of the record; the text is the name.
class _PlaylistItemNode : public AbsTreeItemModel::_ItemNode
{
public:
    explicit _PlaylistItemNode(const _PlaylistRecord& record);
    _PlaylistRecord playlist;
};

// The playlists page's flat list, two columns (name, members), by name without regard to case.
// GUI thread only.
class ItemModelPlaylist : public AbsTreeItemModel
{
    Q_OBJECT
public:
    explicit ItemModelPlaylist(QObject* parent = nullptr);

    // Replaces every row inside one reset, ordered by lessPlaylistByName (equal names keep their
    // order), and keeps the ordered list as playlists.
    void setPlaylists(QList<_PlaylistRecord> list);

    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    QList<_PlaylistRecord> playlists;
};
