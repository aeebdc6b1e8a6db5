/*
 * Computes the shared cell values. Icons and brushes are built on first use and held in function
 * statics, so every later call returns the same picture or brush.
 */
#include "ModelCells.h"

#include <QBrush>
#include <QColor>
#include <QHash>
#include <QLocale>

namespace modelcells {

QImage icon18(const QString& resource)
{
    // Keyed by resource path: each path is read and scaled once, for example ":res/file.png" on
    // the first plain-list decoration, and every later request gets the cached picture.
    static QHash<QString, QImage> icons;
    auto it = icons.constFind(resource);
    if (it == icons.constEnd())
        it = icons.insert(resource, QImage(resource).scaledToWidth(18, Qt::FastTransformation));
    return it.value();
}

QImage emptyPhoto()
{
    static const QImage image(QStringLiteral(":res/empty_photo.jpg"));
    return image;
}

QImage emptyContact18()
{
    return icon18(QStringLiteral(":res/empty_contact.png"));
}

// Solid colour brushes hold no window-system resource, so they may be kept for the program's life.
QVariant greyEvenRows(int row)
{
    static const QVariant grey = QBrush(QColor(250, 250, 250));
    static const QVariant white = QBrush(Qt::white);
    // Row 0 gives the grey brush, row 1 white.
    return row % 2 == 0 ? grey : white;
}

QVariant blueOddRows(int row)
{
    static const QVariant blue = QBrush(QColor(242, 246, 249));
    static const QVariant white = QBrush(Qt::white);
    return row % 2 != 0 ? blue : white;
}

QVariant plainListRole(int row, int column, int role)
{
    switch (role) {
    case Qt::DecorationRole:
        return column == 0 ? QVariant(icon18(QStringLiteral(":res/file.png"))) : QVariant();
    case Qt::BackgroundRole:
        return greyEvenRows(row);
    case Qt::SizeHintRole:
        return rowHeight(25);
    default:
        return {};
    }
}

QVariant horizontalHeader(const QStringList& headers, int section, Qt::Orientation orientation, int role)
{
    // A section past the list gives an invalid value instead of an out-of-range read: section 4 of
    // four headers is refused.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= headers.size())
        return {};
    return headers.at(section);
}

QString shortDateTime(const QDateTime& when)
{
    return when.isValid() ? QLocale::system().toString(when, QLocale::ShortFormat) : QString();
}

QString minutesSeconds(int secs)
{
    // 125 seconds give "2' 5''".
    return QStringLiteral("%1' %2''").arg(QString::number(secs / 60), QString::number(secs % 60));
}

QString seconds(int secs)
{
    return QStringLiteral("%1 s").arg(secs);
}

} // namespace modelcells
