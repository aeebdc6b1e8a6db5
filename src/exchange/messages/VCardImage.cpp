/*
 * Turns a vCard file into a small JPEG card picture cached in the private cache folder.
 * renderVCardImage checks the cache, reads and size-checks the file, then parses the first card
 * with readVCardImageInfo. vcardCardRows then orders its fields into label and value rows,
 * drawVCardImage paints photo and rows on a 200 x 90 image, and drawCardRow draws one row at a
 * time. The picture is written through QSaveFile and reused while it is not older than the vCard.
 */
#include "VCardImage.h"

#include <DataFolders.h>
#include <FieldMaps.h>
#include <RegularFile.h>
#include <VCardCodec.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QLocale>
#include <QPainter>
#include <QSaveFile>

namespace {

constexpr qint64 kMaxVCardBytes = 16 * 1024 * 1024;
constexpr int kMargin = 5;
constexpr int kPhoto = 47;
// Text starts 53 px from the left, just right of the 47 px photo and its 5 px margin, leaving 137
// px of the 190 px text width.
constexpr int kTextLeft = kMargin + kPhoto + 1;
constexpr int kTextWidth = 190 - kTextLeft;

QString propertyText(const _VCardProperty& p)
{
    // The charset is decoded before the text escapes are undone.
    return vcard_unescape_text(vcard_decode_charset(p));
}

QString birthdayText(const QString& text)
{
    // An unparsable birthday gives an empty value, so its row shows only the "Birthday:" label.
    const QDate date = pim::dateFields(text).date();
    return date.isValid() ? QLocale::system().toString(date, QLocale::ShortFormat) : QString();
}

QImage photoOf(const QByteArray& bytes)
{
    QImage photo;
    if (bytes.isEmpty() || (!photo.loadFromData(bytes, "JPEG") && !photo.loadFromData(bytes, "PNG")))
        photo.load(QStringLiteral(":/res/contact.png"));
    return photo;
}

} // namespace

bool readVCardImageInfo(const QByteArray& data, _VCardImageInfo* info)
{
    // Only the first card is read. Any further cards in the same file are ignored.
    const QList<VCardPropertyList> cards = vcard_parse(data);
    if (cards.isEmpty())
        return false;
    *info = _VCardImageInfo();
    for (const _VCardProperty& p : cards.first()) {
        // Whole names only: a grouped "item1.TEL" is none of these.
        const QString name = p.name.toUpper();
        // A repeated single-value property overwrites the earlier one, so the last FN wins. TEL is
        // the only property that collects every value.
        if (name == QLatin1String("FN"))
            info->name = propertyText(p);
        else if (name == QLatin1String("BDAY"))
            info->birthday = propertyText(p);
        else if (name == QLatin1String("ADR"))
            info->address = propertyText(p);
        else if (name == QLatin1String("TEL"))
            info->phones.append(propertyText(p));
        else if (name == QLatin1String("EMAIL"))
            info->email = propertyText(p);
        else if (name == QLatin1String("TITLE"))
            info->title = propertyText(p);
        else if (name == QLatin1String("ORG"))
            info->organization = propertyText(p);
        else if (name == QLatin1String("PHOTO"))
            info->photo = p.value;
    }
    return true;
}

QList<_VCardCardRow> vcardCardRows(const _VCardImageInfo& info)
{
    QList<_VCardCardRow> rows;
    // The name row comes first even when the name is empty, so the remaining rows always start one
    // row down.
    rows.append({info.name, QString(), false, true});
    if (!info.title.isEmpty() || !info.organization.isEmpty()) {
        QString line = info.title;
        if (!info.organization.isEmpty())
            line += QLatin1Char(' ') + info.organization;
        // Title and organisation share one line. Trimming drops the joining blank when the title
        // is empty.
        rows.append({line.trimmed(), QString(), false, false});
    }
    if (!info.birthday.isEmpty())
        rows.append({QStringLiteral("Birthday:"), birthdayText(info.birthday), false, false});
    // At most the first four phone numbers are shown.
    for (const QString& phone : info.phones.mid(0, 4))
        rows.append({QStringLiteral("Phone:"), phone, true, false});
    if (!info.email.isEmpty())
        rows.append({QStringLiteral("E-Mail:"), info.email, true, false});
    if (!info.address.isEmpty())
        rows.append({QStringLiteral("Address:"), info.address, false, false});
    return rows;
}

int drawCardRow(QPainter& painter, QFont font, int x, int y, int width, const QString& label, const QString& value,
                bool isInline)
{
    font.setBold(true);
    font.setItalic(true);
    painter.setFont(font);
    // A zero-height rectangle makes boundingRect report the label's own size, so the value can
    // start 3 px to its right.
    const QRect l = painter.boundingRect(QRect(x, y, width, 0), Qt::TextSingleLine, label);
    painter.drawText(l, Qt::TextSingleLine, label);
    if (value.isEmpty())
        return l.height();
    font.setBold(false);
    font.setItalic(false);
    painter.setFont(font);
    if (isInline) {
        // An inline value is clipped to the label's row, ending 2 px before the row's right end.
        const QRect box(QPoint(l.right() + 3, l.top()), QPoint(l.left() + width - 2, l.bottom()));
        painter.drawText(box, Qt::TextSingleLine, value);
        return l.height();
    }
    // A block value wraps and may take several lines. Its height, not the label's, becomes the row
    // height.
    const QRect v = painter.boundingRect(QRect(l.right() + 3, y, width, 0), Qt::TextWordWrap, value);
    painter.drawText(v, Qt::TextWordWrap, value);
    return v.height();
}

QImage drawVCardImage(const _VCardImageInfo& info)
{
    QImage image(200, 90, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(219, 226, 237, 255));
    QPainter painter(&image);
    QPen border(QColor(185, 185, 187, 255), 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    painter.setPen(border);
    // A 1-pixel border on the image's outer edge.
    painter.drawRect(QRect(QPoint(0, 0), QPoint(198, 88)));
    const QImage photo = photoOf(info.photo);
    if (!photo.isNull())
        painter.drawImage(QPoint(kMargin, kMargin),
                          photo.scaled(kPhoto, kPhoto, Qt::KeepAspectRatio, Qt::FastTransformation));
    painter.setPen(Qt::black);
    QFont font = QGuiApplication::font();
    int y = kMargin;
    for (const _VCardCardRow& row : vcardCardRows(info)) {
        // The name uses 11 + 11/7 = 12 pixels in integer arithmetic; all other rows use 11.
        font.setPixelSize(row.isName ? 11 + 11 / 7 : 11);
        // Rows stack with 1 px between them. Rows reaching past 90 px are cut off by the image's
        // edge.
        y += drawCardRow(painter, font, kTextLeft, y, kTextWidth, row.label, row.value, row.isInline) + 1;
    }
    return image;
}

QString renderVCardImage(const QString& vcardPath)
{
    const QString cache = privateCacheDir();
    const QFileInfo source(vcardPath);
    // No cache folder or no source file means no picture.
    if (cache.isEmpty() || vcardPath.isEmpty() || !source.isFile())
        return QString();
    // The cache name depends only on the vCard's path. A changed file at the same path reuses that
    // name and is told apart by its modification time.
    const QString path = QDir(cache).absoluteFilePath(md5Hex(vcardPath) + QStringLiteral(".jpg"));
    const QFileInfo card(path);
    if (card.isFile() && card.lastModified() >= source.lastModified())
        return path;

    // Checked before reading, and again after. Reading up to one byte over the limit catches a
    // file that grew since it was measured.
    if (source.size() > kMaxVCardBytes)
        return QString();
    RegularFile file;
    QByteArray data;
    if (!file.open(vcardPath) || !file.readAll(&data, kMaxVCardBytes + 1) || data.size() > kMaxVCardBytes)
        return QString();
    _VCardImageInfo info;
    if (!readVCardImageInfo(data, &info))
        return QString();
    QSaveFile out(path);
    // QSaveFile writes to a temporary file until commit, so a failed save leaves no partial
    // picture under the cache name.
    if (!out.open(QIODevice::WriteOnly) || !drawVCardImage(info).save(&out, "JPEG") || !out.commit())
        return QString();
    return path;
}
