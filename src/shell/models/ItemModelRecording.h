#pragma once

#include "AbsTreeItemModel.h"
#include "RecordingRecord.h"

// The voice memos page's flat list, three columns (name, date, duration), in the order given.
// GUI thread only.
class ItemModelRecording : public AbsTreeItemModel
{
    Q_OBJECT
public:
    class _RecordingItemNode : public _ItemNode
    {
    public:
        explicit _RecordingItemNode(const _RecordingRecord& record);
        _RecordingRecord recording;
    };

    explicit ItemModelRecording(QObject* parent = nullptr);

    // Replaces every row inside one reset and keeps the list as recordings.
    void setRecordings(QList<_RecordingRecord> list);

    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    QList<_RecordingRecord> recordings;
};
