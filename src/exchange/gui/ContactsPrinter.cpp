/*
 * Prints contact cards. PageGeometry measures the printer's page once per run and owns the
 * painter. onPaintRequested passes each contact to paintPages, which places the cards two to a row
 * and starts a new page before every ninth card. Each card is first painted off-screen into a
 * QImage by paintContact, using the lines from cardLines and the picture from cardPhoto, then
 * drawn onto the printer. drawHeaderText draws each labelled line and returns its height, so the
 * lines can be stacked.
 */
#include "ContactsPrinter.h"

#include <ContactLabels.h>
#include <ContactOps.h>
#include <ContactRowText.h>
#include <EntityType.h>
#include <FieldMaps.h>

#include <QPrinter>

#include <algorithm>

namespace {

QString column(const pim::_Entity& row, const char* name)
{
    return pim::columnText(row, name);
}

} // namespace

PageGeometry::Layout PageGeometry::layoutFor(int contentWidth)
{
    Layout layout;
    // Example: a content width of 820 gives columnGap 20, rowGap 36900/570 = 64, cardWidth
    // (820-20)/2 = 400 and cardHeight 250.
    layout.columnGap = contentWidth / 41;
    layout.rowGap = contentWidth * 45 / 570;
    layout.cardWidth = (contentWidth - layout.columnGap) / 2;
    layout.cardHeight = layout.cardWidth * 10 / 16;
    return layout;
}

PageGeometry::PageGeometry(QPrinter* printerToUse) : printer(printerToUse)
{
    const QMarginsF margins = printer->pageLayout().margins(QPageLayout::Point);
    const QRectF page = printer->pageRect(QPrinter::DevicePixel);
    const int contentWidth = int(page.width() - margins.left() - margins.right());
    const int contentHeight = int(page.height() - margins.top() - margins.bottom());
    // The margins in points serve as offsets in device units, as the cards always were placed.
    left = int(margins.left());
    top = int(margins.top());
    // right and bottom are the last pixel inside the content area, hence the -1.
    right = left + contentWidth - 1;
    bottom = top + contentHeight - 1;
    const Layout layout = layoutFor(contentWidth);
    columnGap = layout.columnGap;
    rowGap = layout.rowGap;
    cardWidth = layout.cardWidth;
    cardHeight = layout.cardHeight;
    currentY = top;
    // When begin fails the painter stays inactive: paintPages then draws nothing and end() returns
    // false.
    if (painter.begin(printer))
        painter.setFont(ContactsPrinter::cardFont());
}

PageGeometry::~PageGeometry()
{
    // Covers a run whose end() was never called; the result is ignored here.
    if (painter.isActive())
        (void)painter.end();
}

bool PageGeometry::end()
{
    if (!painter.isActive())
        return false;
    // A failed newPage makes the run fail even when the painter itself ends well.
    return painter.end() && !failed;
}

CardSizes CardSizes::forWidth(int w)
{
    // Order follows the fields: border, inset, spacing, fontSize, photoSide. Example: w = 399
    // gives 2, 10, 3, 12 and 133.
    return {w * 2 / 399, w * 10 / 399, w / 113, w * 12 / 339, w / 3};
}

ContactsPrinter::ContactsPrinter(QObject* parent) : QObject(parent) {}

QFont ContactsPrinter::cardFont()
{
    QFont font(QStringLiteral("DejaVu Sans"));
    // The hint picks some sans-serif face when the named family is not installed.
    font.setStyleHint(QFont::SansSerif);
    return font;
}

void ContactsPrinter::paintPages(PageGeometry& page, const pim::_Contact& contact)
{
    if (!page.painter.isActive())
        return;
    // Before cards 8, 16, and so on, a new page begins. A failure is recorded but placing goes on.
    if (page.cardCount > 0 && page.cardCount % 8 == 0) {
        if (!page.printer->newPage())
            page.failed = true;
        page.currentY = page.top;
    }
    const QImage card = paintContact(page.cardWidth, page.cardHeight, contact);
    // An even count fills the left column; an odd count fills the right one and then moves down a
    // row. Example: cardCount 3 is the right card of the second row.
    if (page.cardCount % 2 == 0) {
        page.painter.drawImage(page.left, page.currentY, card);
    } else {
        page.painter.drawImage(page.left + page.cardWidth + page.columnGap, page.currentY, card);
        page.currentY += page.rowGap + page.cardHeight;
    }
    ++page.cardCount;
}

QImage decodeContactPhoto(const QByteArray& bytes)
{
    // Only JPEG, then PNG, are tried; any other format, or empty bytes, gives a null image.
    QImage photo = QImage::fromData(bytes, "JPEG");
    return photo.isNull() ? QImage::fromData(bytes, "PNG") : photo;
}

QImage ContactsPrinter::cardPhoto(const pim::_Contact& contact)
{
    // Only the data15 bytes of the first photo row are used.
    const QList<pim::_Entity> photos = contact.entities.value(pim::ENTITY_PHOTO);
    QImage photo;
    if (!photos.isEmpty())
        photo = decodeContactPhoto(photos.first().values.value(QStringLiteral("data15")).toByteArray());
    if (photo.isNull())
        photo.load(QStringLiteral(":res/empty_contact.png"));
    return photo;
}

QList<CardLine> ContactsPrinter::cardLines(const pim::_Contact& contact)
{
    QList<CardLine> lines;
    // The name line always comes first, even when fullName is empty.
    lines.append({CardLine::Name, contact.fullName, QString()});

    const QList<pim::_Entity> organizations = contact.entities.value(pim::ENTITY_ORGANIZATION);
    if (!organizations.isEmpty()) {
        const pim::_Entity& first = organizations.first();
        // Company (data4), then data5 and data1 each after a space when not empty; trimming
        // removes the space left when data4 is empty.
        QString text = column(first, "data4");
        for (const char* name : {"data5", "data1"}) {
            if (!column(first, name).isEmpty())
                text += u' ' + column(first, name);
        }
        lines.append({CardLine::Header, text.trimmed(), QString()});
    }

    for (const pim::_Entity& date : contact.entities.value(pim::ENTITY_EVENT)) {
        // Only an event whose data2 code is 3 makes the birthday line, and only the first such
        // event.
        if (pim::fieldCode(date.values.value(QStringLiteral("data2"))) != 3)
            continue;
        lines.append({CardLine::Wrapped, QStringLiteral("Birthday:"), pim::contactDateText(column(date, "data1"))});
        break;
    }

    QList<pim::_Entity> phones = contact.entities.value(pim::ENTITY_PHONE);
    // Phones of equal rank keep their stored order; the loop below shows at most four.
    std::stable_sort(phones.begin(), phones.end(), pim::lessByPhoneType);
    const QMap<int, QString> phoneLabels = pim::phoneTypeLabels();
    for (qsizetype i = 0; i < phones.size() && i < 4; ++i) {
        // A code missing from the label map gives an empty label, so the line starts with a bare
        // ":".
        const QString label = phoneLabels.value(pim::fieldCode(phones.at(i).values.value(QStringLiteral("data2"))));
        lines.append({CardLine::SameLine, label + u':', column(phones.at(i), "data1")});
    }

    const QList<pim::_Entity> emails = contact.entities.value(pim::ENTITY_EMAIL);
    if (!emails.isEmpty())
        lines.append({CardLine::SameLine, QStringLiteral("E-Mail:"), column(emails.first(), "data1")});

    const QList<pim::_Entity> addresses = contact.entities.value(pim::ENTITY_POSTAL);
    if (!addresses.isEmpty())
        lines.append({CardLine::Wrapped, QStringLiteral("Address:"), pim::postalAddressText(addresses.first())});
    return lines;
}

QImage ContactsPrinter::paintContact(int width, int height, const pim::_Contact& contact)
{
    const CardSizes sizes = CardSizes::forWidth(width);
    // At least 1×1, so an image of zero width still exists and the painter can begin on it.
    QImage image(qMax(1, width), qMax(1, height), QImage::Format_ARGB32);
    image.fill(QColor(255, 255, 255));
    QPainter painter(&image);
    const int b = sizes.border;
    painter.setPen(QPen(QBrush(QColor(185, 185, 187)), b, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    // The frame's corners run from b/2 to width-1-b, so a pen of width b stays inside the image.
    painter.drawRect(QRect(QPoint(b / 2, b / 2), QPoint(width - 1 - b, height - 1 - b)));

    const int s = sizes.photoSide;
    const QImage photo = cardPhoto(contact);
    if (!photo.isNull())
        painter.drawImage(sizes.inset, sizes.inset, photo.scaled(s, s, Qt::KeepAspectRatio, Qt::FastTransformation));

    // Text begins right of the photo and leaves 10 pixels free at the card's right edge.
    const int x = s + sizes.spacing + sizes.inset;
    const int textWidth = width - x - 10;
    int y = sizes.inset;
    painter.setPen(QColor(0, 0, 0));
    QFont font = cardFont();
    for (const CardLine& line : cardLines(contact)) {
        switch (line.kind) {
        case CardLine::Name:
            // The name is a seventh larger (fontSize 12 gives 13); y restarts below it and the
            // size goes back for the following lines.
            font.setPixelSize(qMax(1, sizes.fontSize + sizes.fontSize / 7));
            y = sizes.inset + drawHeaderText(painter, font, x, y, textWidth, line.header, QString(), false) +
                sizes.spacing;
            font.setPixelSize(qMax(1, sizes.fontSize));
            break;
        case CardLine::Header:
            y += drawHeaderText(painter, font, x, y, textWidth, line.header, QString(), false) + sizes.spacing;
            break;
        case CardLine::SameLine:
        case CardLine::Wrapped:
            y += drawHeaderText(painter, font, x, y, textWidth, line.header, line.value,
                                line.kind == CardLine::SameLine) +
                 sizes.spacing;
            break;
        }
    }
    painter.end();
    return image;
}

void ContactsPrinter::onPaintRequested(QPrinter* printer)
{
    PageGeometry page(printer);
    for (const pim::_Contact& contact : m_contacts)
        paintPages(page, contact);
    (void)page.end();
}

int drawHeaderText(QPainter& painter, QFont& font, int x, int y, int width, const QString& header, const QString& value,
                   bool sameLine)
{
    // Height 0 with TextSingleLine makes boundingRect measure one line of the header.
    font.setWeight(QFont::Bold);
    font.setItalic(true);
    painter.setFont(font);
    const QRect headerRect = painter.boundingRect(QRect(x, y, width, 0), Qt::TextSingleLine, header);
    painter.drawText(headerRect, Qt::TextSingleLine, header);
    if (value.isEmpty())
        return headerRect.height();

    font.setWeight(QFont::Normal);
    font.setItalic(false);
    painter.setFont(font);
    if (sameLine) {
        // The same-line value starts 3 pixels after the header and is confined to the header's
        // line height.
        painter.drawText(QRect(QPoint(headerRect.right() + 3, headerRect.top()),
                               QPoint(headerRect.left() + width - 2, headerRect.bottom())),
                         Qt::TextSingleLine, value);
        return headerRect.height();
    }
    // A wrapped value starts beside the header, and its own height is what is returned.
    const QRect valueRect = painter.boundingRect(QRect(headerRect.right() + 3, y, width, 0), Qt::TextWordWrap, value);
    painter.drawText(valueRect, Qt::TextWordWrap, value);
    return valueRect.height();
}
