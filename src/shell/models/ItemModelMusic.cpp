/*
 * Shows the music or ringtone page's songs as a flat list of rows appended at the end, each node
 * holding its own song. kind, fixed at construction, chooses the icon of every row.
 */
#include "ItemModelMusic.h"
#include "ItemNodeType.h"
#include "ModelCells.h"

_MusicItemNode::_MusicItemNode(const _SongRecord& record) : _ItemNode(0, record.title, nullptr), song(record) {}

ItemModelMusic::ItemModelMusic(int category, QObject* parent) : AbsTreeItemModel(parent), kind(category) {}

void ItemModelMusic::appendFile(_MusicItemNode* node)
{
    appendNodes(nullptr, {node});
}

void ItemModelMusic::appendFiles(const QList<_MusicItemNode*>& nodes)
{
    // Rebuilds the list in the base pointer type so the batch is appended and announced in one
    // call.
    appendNodes(nullptr, QList<_ItemNode*>(nodes.begin(), nodes.end()));
}

int ItemModelMusic::columnCount(const QModelIndex&) const
{
    return 4;
}

QString ItemModelMusic::sizeText(qint64 bytes)
{
    // Integer division: 1535 bytes show as 1 KB, and anything under 1024 bytes shows as 0 KB.
    return QStringLiteral("%L1 KB").arg(bytes / 1024);
}

QVariant ItemModelMusic::data(const QModelIndex& index, int role) const
{
    const auto* node = static_cast<const _MusicItemNode*>(nodeOf(index));
    if (!node)
        return {};
    const _SongRecord& s = node->song;
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        switch (index.column()) {
        case 0:
            return s.title;
        case 1:
            return modelcells::shortDateTime(s.modified);
        case 2:
            return modelcells::minutesSeconds(s.duration);
        case 3:
            return sizeText(s.size);
        default:
            return {};
        }
    case Qt::DecorationRole:
        if (index.column() != 0)
            return {};
        // Every row of a model shows the same icon, chosen by kind alone.
        return modelcells::icon18(kind == NODE_MUSIC ? QStringLiteral(":res/mu.png") : QStringLiteral(":res/ring.png"));
    case Qt::BackgroundRole:
        // Odd rows get the blue tint, and each row asks for a height of 28.
        return modelcells::blueOddRows(index.row());
    case Qt::SizeHintRole:
        return modelcells::rowHeight(28);
    default:
        return {};
    }
}

// Both orientations answer, as the page has always shown them.
QVariant ItemModelMusic::headerData(int section, Qt::Orientation, int role) const
{
    static const QStringList headers{QStringLiteral("Name"), QStringLiteral("Date modified"),
                                     QStringLiteral("Duration"), QStringLiteral("Size")};
    return modelcells::horizontalHeader(headers, section, Qt::Horizontal, role);
}
