/*
 * Shows the voice memos in the order given: setRecordings keeps the list and builds one node per
 * record from it, and data formats each column from the node's record on every request, so the
 * node's own text stays empty.
 */
#include "ItemModelRecording.h"
#include "ModelCells.h"

ItemModelRecording::_RecordingItemNode::_RecordingItemNode(const _RecordingRecord& record)
    : _ItemNode(0, QString(), nullptr), recording(record)
{
}

ItemModelRecording::ItemModelRecording(QObject* parent) : AbsTreeItemModel(parent) {}

void ItemModelRecording::setRecordings(QList<_RecordingRecord> list)
{
    recordings = list;
    resetRoots(modelcells::nodesFor<_RecordingItemNode>(recordings));
}

int ItemModelRecording::columnCount(const QModelIndex&) const
{
    return 3;
}

QVariant ItemModelRecording::data(const QModelIndex& index, int role) const
{
    const auto* node = static_cast<const _RecordingItemNode*>(nodeOf(index));
    if (!node)
        return {};
    const _RecordingRecord& r = node->recording;
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        switch (index.column()) {
        case 0:
            // The name is the path's last segment, so "/a/b/memo.m4a" gives "memo.m4a"; a
            // recording with no path shows its date here, so the name cell is not blank.
            return r.path.isEmpty() ? modelcells::shortDateTime(r.date) : r.path.section(QLatin1Char('/'), -1);
        case 1:
            return modelcells::shortDateTime(r.date);
        case 2:
            // Whole seconds with a unit: 42 gives "42 s".
            return modelcells::seconds(r.duration);
        default:
            return {};
        }
    default:
        return modelcells::plainListRole(index.row(), index.column(), role);
    }
}

QVariant ItemModelRecording::headerData(int section, Qt::Orientation orientation, int role) const
{
    static const QStringList headers{QStringLiteral("Name"), QStringLiteral("Date"), QStringLiteral("Duration")};
    return modelcells::horizontalHeader(headers, section, orientation, role);
}
