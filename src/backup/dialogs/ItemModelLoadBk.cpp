/*
 * Holds the chooser's backups as a flat, single-level table of owned nodes, kept newest first by
 * manifest date. index puts each node's pointer into the index, nodeOf turns an index back into a
 * node after checking that it belongs to this model, and indexOfNode finds a node's row by search.
 * addBackup is the only way rows enter; none leave before the destructor deletes every node.
 */
#include "ItemModelLoadBk.h"

#include "BackupManifest.h"

#include <QBrush>
#include <QColor>
#include <QLocale>
#include <QPixmap>
#include <QSize>

ItemModelLoadBk::_BKItemNode::_BKItemNode(const QSharedPointer<BackupManifest>& bk) : text(bk->displayName), backup(bk)
{
}

ItemModelLoadBk::ItemModelLoadBk(QObject* parent) : QAbstractItemModel(parent) {}

ItemModelLoadBk::~ItemModelLoadBk()
{
    // Deleting a node drops its share of the backup; a dialog that kept the shared pointer still
    // holds it.
    qDeleteAll(m_nodes);
}

QModelIndex ItemModelLoadBk::index(int row, int column, const QModelIndex& parent) const
{
    // A valid parent would mean a child level, which this flat list lacks, so it and any
    // out-of-range cell give an invalid index.
    if (parent.isValid() || row < 0 || row >= m_nodes.size() || column < 0 || column >= 3)
        return QModelIndex();
    return createIndex(row, column, m_nodes.at(row));
}

QModelIndex ItemModelLoadBk::parent(const QModelIndex&) const
{
    return QModelIndex();
}

int ItemModelLoadBk::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_nodes.size());
}

int ItemModelLoadBk::columnCount(const QModelIndex&) const
{
    return 3;
}

QVariant ItemModelLoadBk::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QVariant();
    switch (section) {
    case 0:
        return QStringLiteral("Name");
    case 1:
        return QStringLiteral("Backup Date");
    case 2:
        return QStringLiteral("Path");
    default:
        return QVariant();
    }
}

ItemModelLoadBk::_BKItemNode* ItemModelLoadBk::nodeOf(const QModelIndex& index) const
{
    // An index of another model, or one past the end of the list, gives null rather than a wrong
    // node.
    if (!index.isValid() || index.model() != this || index.row() >= m_nodes.size())
        return nullptr;
    return m_nodes.at(index.row());
}

QModelIndex ItemModelLoadBk::indexOfNode(const _BKItemNode* node) const
{
    const qsizetype row = m_nodes.indexOf(const_cast<_BKItemNode*>(node));
    // A node not in the list gives an invalid index; a found node gives its column 0 index.
    return row < 0 ? QModelIndex() : index(int(row), 0);
}

QVariant ItemModelLoadBk::data(const QModelIndex& index, int role) const
{
    const _BKItemNode* node = nodeOf(index);
    if (!node)
        return QVariant();
    const BackupManifest& bk = *node->backup;
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        if (index.column() == 0)
            return bk.displayName;
        if (index.column() == 1)
            return QLocale::system().toString(bk.info.date, QLocale::ShortFormat);
        if (index.column() == 2)
            return bk.dir.absolutePath();
        return QVariant();
    case Qt::DecorationRole:
        if (index.column() == 0)
            return QPixmap(QStringLiteral(":res/iphone.png")).scaledToWidth(18, Qt::FastTransformation);
        return QVariant();
    case Qt::BackgroundRole:
        // Odd rows white, even rows a light grey, for striping.
        return QBrush(index.row() % 2 ? QColor(255, 255, 255) : QColor(250, 250, 250));
    case Qt::SizeHintRole:
        return QSize(0, 25);
    default:
        return QVariant();
    }
}

ItemModelLoadBk::_BKItemNode* ItemModelLoadBk::addBackup(const QSharedPointer<BackupManifest>& backup)
{
    int row = int(m_nodes.size());
    for (int i = 0; i < m_nodes.size(); ++i) {
        // Linear scan: with dates 10, 8, 8, 5 a new backup dated 8 goes to row 3, after both
        // existing 8s; one dated 12 goes to row 0; one older than all goes last.
        if (m_nodes.at(i)->backup->info.date < backup->info.date) {
            row = i;
            break;
        }
    }
    auto* node = new _BKItemNode(backup);
    // The begin and end calls around the insert let attached views shift their rows and selection.
    beginInsertRows(QModelIndex(), row, row);
    m_nodes.insert(row, node);
    endInsertRows();
    return node;
}
