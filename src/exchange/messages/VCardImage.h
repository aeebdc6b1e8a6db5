#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

class QFont;
class QImage;
class QPainter;

// The card picture of a vCard attachment: the first card's name, photo, title, organisation,
// birthday, phones, e-mail and address on a 200 x 90 JPEG in the private cache folder, named by
// the MD5 of the vCard's path. Any thread (QImage only). The picture is kept and reused while it
// is not older than the vCard; it is written whole or not at all.
// Empty when the file cannot be read, holds no card or is larger than 16 MiB, or when the
// picture cannot be saved; callers still check that the path names a file.
QString renderVCardImage(const QString& vcardPath);

// The values a card shows, texts decoded by their CHARSET and text-value unescaped.
struct _VCardImageInfo
{
    QByteArray photo;
    QString name;
    QString title;
    QString organization;
    QString birthday;
    QString email;
    QString address;
    QStringList phones;
};

// The first card of vCard bytes; false when they hold none.
bool readVCardImageInfo(const QByteArray& data, _VCardImageInfo* info);

// One text row of the card, top to bottom.
struct _VCardCardRow
{
    QString label;
    QString value;
    bool isInline = false;
    bool isName = false; // drawn in the 12-pixel font
};
QList<_VCardCardRow> vcardCardRows(const _VCardImageInfo& info);

// The 200 x 90 picture of a card.
QImage drawVCardImage(const _VCardImageInfo& info);

// Draws one row: the label bold and italic, then the value inline (one line after the label) or
// as a block (wrapped). Returns the row's height.
int drawCardRow(QPainter& painter, QFont font, int x, int y, int width, const QString& label, const QString& value,
                bool isInline);
