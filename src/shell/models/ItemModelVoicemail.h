#pragma once

#include "AbsTreeItemModel.h"
#include "VoicemailRecord.h"

// The voicemail page's flat list, four columns (name, date, sender, duration), in the order
// given. GUI thread only.
class ItemModelVoicemail : public AbsTreeItemModel
{
    Q_OBJECT
public:
    class _VoicemailItemNode : public _ItemNode
    {
    public:
        explicit _VoicemailItemNode(const _VoicemailRecord& record);
        _VoicemailRecord voicemail;
    };

    explicit ItemModelVoicemail(QObject* parent = nullptr);

    // Replaces every row inside one reset and keeps the list as voicemails.
    void setVoicemails(QList<_VoicemailRecord> list);

    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    QList<_VoicemailRecord> voicemails;
};
