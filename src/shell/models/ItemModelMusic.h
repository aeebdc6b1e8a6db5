#pragma once

#include "AbsTreeItemModel.h"
#include "SongRecord.h"

// One song or ringtone row: its own copy of the record; the text is the title.
class _MusicItemNode : public AbsTreeItemModel::_ItemNode
{
public:
    explicit _MusicItemNode(const _SongRecord& record);
    _SongRecord song;
};

// The music and ringtones pages' flat list, four columns (name, date, duration, size). GUI
// thread only.
class ItemModelMusic : public AbsTreeItemModel
{
    Q_OBJECT
public:
    // The page's category: 17 shows the music icon, any other the ringtone icon.
    explicit ItemModelMusic(int category, QObject* parent = nullptr);

    // Append as the last rows, announced (the list form once for the batch). Take ownership.
    void appendFile(_MusicItemNode* node);
    void appendFiles(const QList<_MusicItemNode*>& nodes);

    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // "%L1 KB" with the kilobytes rounded toward zero.
    static QString sizeText(qint64 bytes);

    const int kind;
};
