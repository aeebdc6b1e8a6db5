/*
 * Shows the voicemails in the order given: setVoicemails keeps the list in voicemails and builds
 * one node per record from it. data formats each of the four columns from the node's record, so
 * the node's own text stays empty.
 */
#include "ItemModelVoicemail.h"
#include "ModelCells.h"

ItemModelVoicemail::_VoicemailItemNode::_VoicemailItemNode(const _VoicemailRecord& record)
    : _ItemNode(0, QString(), nullptr), voicemail(record)
{
}

ItemModelVoicemail::ItemModelVoicemail(QObject* parent) : AbsTreeItemModel(parent) {}

void ItemModelVoicemail::setVoicemails(QList<_VoicemailRecord> list)
{
    voicemails = list;
    resetRoots(modelcells::nodesFor<_VoicemailItemNode>(voicemails));
}

int ItemModelVoicemail::columnCount(const QModelIndex&) const
{
    return 4;
}

QVariant ItemModelVoicemail::data(const QModelIndex& index, int role) const
{
    const auto* node = static_cast<const _VoicemailItemNode*>(nodeOf(index));
    if (!node)
        return {};
    const _VoicemailRecord& v = node->voicemail;
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        switch (index.column()) {
        case 0:
            return v.audioName;
        case 1:
            // In the system locale's short format; an invalid date gives an empty cell.
            return modelcells::shortDateTime(v.date);
        case 2:
            return v.sender;
        case 3:
            // The duration is shown as whole seconds, not as minutes and seconds: 95 gives "95 s".
            return modelcells::seconds(v.duration);
        default:
            return {};
        }
    default:
        // The icon, tint and height are the same as those of the other plain lists.
        return modelcells::plainListRole(index.row(), index.column(), role);
    }
}

QVariant ItemModelVoicemail::headerData(int section, Qt::Orientation orientation, int role) const
{
    static const QStringList headers{QStringLiteral("Name"), QStringLiteral("Date"), QStringLiteral("Sender"),
                                     QStringLiteral("Duration")};
    return modelcells::horizontalHeader(headers, section, orientation, role);
}
