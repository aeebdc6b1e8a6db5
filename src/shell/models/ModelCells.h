#pragma once

#include "AbsTreeItemModel.h"

#include <QDateTime>
#include <QImage>
#include <QSize>
#include <QStringList>
#include <QVariant>

// Cell values shared by the item models of the data pages: icons, row tints, header texts and
// the date, duration and size texts. GUI thread only (the icon cache is not locked).
namespace modelcells {

// The resource image scaled to a width of 18 pixels (fast transformation), loaded and scaled once
// for the life of the program. A QImage, unlike a QPixmap or QIcon, may outlive the application.
QImage icon18(const QString& resource);
// The empty-photo picture, unscaled, loaded once.
QImage emptyPhoto();
// The empty-contact picture, scaled to a width of 18 pixels, loaded once.
QImage emptyContact18();

// A solid brush: RGB 250, 250, 250 on even rows, white on odd ones.
QVariant greyEvenRows(int row);
// A solid brush: RGB 242, 246, 249 on odd rows, white on even ones.
QVariant blueOddRows(int row);
inline QSize rowHeight(int height)
{
    return QSize(0, height);
}

// One node per record, in the list's order, made by Node(record).
template <typename Node, typename Record> QList<AbsTreeItemModel::_ItemNode*> nodesFor(const QList<Record>& records)
{
    QList<AbsTreeItemModel::_ItemNode*> nodes;
    nodes.reserve(records.size());
    for (const Record& record : records)
        nodes.append(new Node(record));
    return nodes;
}

// The row-level roles of the plain lists (notes, playlists, voice memos, voicemail): the file icon
// in column 0, grey even rows, a height of 25; invalid for any other role.
QVariant plainListRole(int row, int column, int role);

// The header text of the section for the horizontal display role; invalid for anything else.
QVariant horizontalHeader(const QStringList& headers, int section, Qt::Orientation orientation, int role);

// The date-time in the system locale's short format; empty when invalid.
QString shortDateTime(const QDateTime& when);
// "%1' %2''": whole minutes and the remaining seconds, unpadded.
QString minutesSeconds(int seconds);
// "%1 s" with the whole seconds.
QString seconds(int seconds);

} // namespace modelcells
