/*
 * Paints conversations onto a printer's pages as chat bubbles. beginMessagePage sets the content
 * rectangle and fills and numbers the first page. paintMessage is then called once per message,
 * and endMessagePaint finishes the output. All of them share the _MsgPaintContext: the painter,
 * the running y and page number, and the time of the last date line. Each bubble is built as a
 * QImage framed by nine slices in drawBubbleFrame and placed at the left (received) or right
 * (sent) of the content. Texts taller than the free room go through WrappedText and placeLines,
 * which split them between lines across pages.
 */
#include "MessagePainter.h"

#include "MessageArt.h"
#include "MessageHtml.h"
#include "VCardImage.h"

#include <Emoji.h>
#include <MsgAttachment.h>
#include <MsgHelpers.h>
#include <RegularFile.h>

#include <QFileInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPrinter>
#include <QTextLayout>
#include <QtMath>

#include <functional>
#include <memory>
#include <vector>

namespace {

// Added to a message's date, this gives the Unix seconds that messageDateLine and lastDateShown
// use.
constexpr int kAppleEpoch = 978307200;

// Sizes of the fixed corner cells of the nine-slice bubble frame; only the middle row and column
// stretch.
struct SliceMargins
{
    int top, right, bottom, left;
};

// The sent and received frames differ, so each has its own corner sizes.
SliceMargins marginsOf(bool sent)
{
    return sent ? SliceMargins{27, 41, 25, 29} : SliceMargins{28, 29, 24, 40};
}

// Built once on first use: the application font at 12 points, shared by every text bubble.
const QFont& bubbleFont()
{
    static const QFont font = [] {
        QFont f = QGuiApplication::font();
        f.setPointSize(12);
        return f;
    }();
    return font;
}

QColor pageTextColour()
{
    return QColor(146, 146, 165, 255);
}

void drawPageNumber(_MsgPaintContext& ctx)
{
    const QRect& c = ctx.content;
    ctx.painter.drawText(QRect(c.left(), c.bottom() + 2, c.width(), 18), Qt::AlignRight,
                         QString::number(ctx.pageNumber));
}

// Each page's content area gets the bubble background before anything is drawn, so bubbles blend
// into the page.
void startPage(_MsgPaintContext& ctx)
{
    ctx.painter.fillRect(ctx.content, bubbleBackground());
    drawPageNumber(ctx);
}

// The order matters: the printer turns the page first, then y goes back to the content's top and
// the new page is filled and numbered.
void turnPage(_MsgPaintContext& ctx)
{
    ctx.printer->newPage();
    ctx.pageNumber += 1;
    ctx.y = ctx.content.top();
    startPage(ctx);
}

// A text laid out once, as drawText lays it out (CR and tab a blank, LF a line break, the direction
// of each paragraph its own), except that a word wider than the box breaks anywhere: no line is
// wider than the box. Lines sit on whole pixels, so any run of them can be drawn on its own, as a
// piece of a text split over pages.
class WrappedText
{
public:
    // Measured for `device`, the device drawn on, or an image when null.
    WrappedText(const QString& text, const QFont& font, int boxWidth, Qt::Alignment alignment,
                QPaintDevice* device = nullptr)
        : m_boxWidth(qMax(1, boxWidth))
    {
        // CR and tab become blanks and LF becomes a QTextLayout line separator, so the layout
        // breaks lines where drawText would.
        QString laidOut = text;
        for (QChar& c : laidOut) {
            if (c == QLatin1Char('\r') || c == QLatin1Char('\t'))
                c = QLatin1Char(' ');
            else if (c == QLatin1Char('\n'))
                c = QChar::LineSeparator;
        }
        // Without a device the text is measured for a 1 x 1 image; printed text passes ctx.printer
        // so metrics match the paper's resolution.
        QImage image;
        if (!device) {
            image = QImage(1, 1, QImage::Format_ARGB32);
            device = &image;
        }
        m_layout = std::make_unique<QTextLayout>(laidOut, font, device);
        QTextOption option(alignment);
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        m_layout->setTextOption(option);
        const qreal leading = QFontMetricsF(font, device).leading();
        qreal y = -leading;
        qreal width = 0;
        m_layout->beginLayout();
        for (QTextLine line = m_layout->createLine(); line.isValid(); line = m_layout->createLine()) {
            // Each line gets the full box width. WrapAtWordBoundaryOrAnywhere breaks an over-long
            // word mid-word instead of letting it overflow.
            line.setLineWidth(m_boxWidth);
            y = qCeil(y + leading);
            line.setPosition(QPointF(0, y));
            y += line.height();
            m_tops.push_back(int(line.y()));
            m_bottoms.push_back(qCeil(y));
            width = qMax(width, line.naturalTextWidth());
        }
        m_layout->endLayout();
        // The width of the widest line, capped at the box, so a short text gets a narrow bubble.
        m_width = qMin(qCeil(width), m_boxWidth);
    }

    int lineCount() const { return int(m_tops.size()); }
    int width() const { return m_width; }
    // Height of lines [first, last).
    int height(int first, int last) const { return last > first ? m_bottoms[last - 1] - m_tops[first] : 0; }
    // Lines [first, last) with the top of the first at `origin`.
    void draw(QPainter& painter, const QPointF& origin, int first, int last) const
    {
        for (int i = first; i < last; ++i)
            m_layout->lineAt(i).draw(&painter, origin - QPointF(0, m_tops[first]));
    }

private:
    std::unique_ptr<QTextLayout> m_layout;
    std::vector<int> m_tops, m_bottoms;
    int m_boxWidth;
    int m_width = 0;
};

// Lines [first, last) of a text bubble framed as one bubble image.
QImage textBubblePiece(const WrappedText& text, int first, int last, bool sent)
{
    // The text is inset 20 px (sent) or 30 px (received) from the left and 10 px from the top, so
    // a text of width w needs w + 50. Width is at least 90 and height at least 52, so even an
    // empty text gets a full frame.
    QImage image(qMax(90, text.width() + 50), qMax(52, text.height(first, last) + 20), QImage::Format_ARGB32);
    image.fill(bubbleBackground());
    QPainter painter(&image);
    drawBubbleFrame(painter, image.rect(), sent);
    text.draw(painter, QPointF(sent ? 20 : 30, 10), first, last);
    return image;
}

// Places laid-out lines from y on, each piece taking `pieceHeight(first, last)` of the page and
// drawn by `drawPiece(first, last)` at y. What fits on a page goes whole (on the next page when it
// does not fit below y); what is taller fills the page and goes on, split between lines, on the
// next ones, so nothing runs past the content's foot.
void placeLines(_MsgPaintContext& ctx, const WrappedText& text, const std::function<int(int, int)>& pieceHeight,
                const std::function<void(int, int)>& drawPiece)
{
    // The pieceHeight(0, lines) test gives a text that fits on one page the normal treatment: it
    // moves whole to the next page rather than being split.
    const int lines = text.lineCount();
    if (pieceHeight(0, lines) <= ctx.content.height()) {
        ensureMessageSpace(ctx, pieceHeight(0, lines));
        drawPiece(0, lines);
        ctx.y += pieceHeight(0, lines);
        return;
    }
    for (int first = 0; first < lines;) {
        // The room left on this page, counting the content's bottom row. With content rows 50–1049
        // and y 900 this is 150.
        const int room = ctx.content.bottom() + 1 - ctx.y;
        int last = first;
        // Takes as many following lines as fit in the room. pieceHeight includes any frame, so a
        // bubble piece's 20 px padding and 52 px minimum count too.
        while (last < lines && pieceHeight(first, last + 1) <= room)
            ++last;
        if (last == first) {
            // Nothing fits below y: a fresh page is tried before splitting any further.
            if (ctx.y != ctx.content.top()) {
                turnPage(ctx);
                continue;
            }
            last = first + 1; // one line taller than a page: it cannot be split further
        }
        drawPiece(first, last);
        ctx.y += pieceHeight(first, last);
        first = last;
    }
}

// Nothing is drawn for an empty name, so sent messages and one-to-one chats take no sender row.
void drawSender(_MsgPaintContext& ctx, const QString& sender)
{
    if (sender.isEmpty())
        return;
    const QRect& c = ctx.content;
    ensureMessageSpace(ctx, 19);
    // The name is elided to the content width less 50 px, within a 19 px row.
    const QRect line(c.left() + 25, ctx.y, c.width() - 50, 18);
    ctx.painter.drawText(line, Qt::AlignLeft,
                         ctx.painter.fontMetrics().elidedText(sender, Qt::ElideRight, line.width()));
    ctx.y += 19;
}

// A text bubble at the content's left (received) or right (sent), split over pages when taller
// than one.
void placeTextBubble(_MsgPaintContext& ctx, const QString& text, int maxWidth, const QString& sender, bool sent)
{
    // The text box is 50 px narrower than the bubble's maximum, because textBubblePiece adds those
    // 50 px back as frame padding.
    const WrappedText wrapped(text, bubbleFont(), maxWidth - 50, Qt::AlignLeft);
    drawSender(ctx, sender);
    // Must match the size textBubblePiece gives a piece. placeLines checks page room with this
    // figure, and a mismatch would let pieces run past the foot.
    const auto height = [&wrapped](int first, int last) { return qMax(52, wrapped.height(first, last) + 20); };
    placeLines(ctx, wrapped, height, [&](int first, int last) {
        const QImage piece = textBubblePiece(wrapped, first, last, sent);
        // A sent piece is right-aligned: its last column lands on the content's right edge.
        const int x = sent ? ctx.content.right() + 1 - piece.width() : ctx.content.left();
        ctx.painter.drawImage(QPoint(x, ctx.y), piece);
    });
    // A 10 px gap follows every bubble, whether or not it was split.
    ctx.y += 10;
}

// Returns a null image for an empty path or an unreadable file. Bytes are tried as JPEG first,
// then PNG.
QImage loadPicture(const QString& path)
{
    QImage image;
    RegularFile file;
    QByteArray bytes;
    if (path.isEmpty() || !file.open(path) || !file.readAll(&bytes))
        return image;
    if (!image.loadFromData(bytes, "JPEG"))
        image.loadFromData(bytes, "PNG");
    return image;
}

void placeBubble(_MsgPaintContext& ctx, const QImage& bubble, const QString& sender, bool sent)
{
    const QRect& c = ctx.content;
    drawSender(ctx, sender);
    // A null bubble still gets its sender row and the 10 px gap, but nothing else.
    if (!bubble.isNull()) {
        ensureMessageSpace(ctx, bubble.height());
        const int x = sent ? c.right() + 1 - bubble.width() : c.left();
        ctx.painter.drawImage(QPoint(x, ctx.y), bubble);
        ctx.y += bubble.height();
    }
    ctx.y += 10;
}

} // namespace

bool beginMessagePage(_MsgPaintContext& ctx, QPrinter* printer)
{
    ctx.printer = printer;
    // The painter's origin is the paper's corner; the margins are kept inside the content.
    printer->setFullPage(true);
    // With full-page mode the margins are not applied by the printer, so they are turned into
    // device pixels and kept in ctx.content. For a 1000-pixel-wide paper with 50 px side margins,
    // content spans x 50–949, a width of 900.
    const QRect paper = printer->paperRect(QPrinter::DevicePixel).toRect();
    const QMargins m = printer->pageLayout().marginsPixels(printer->resolution());
    ctx.content = QRect(QPoint(m.left(), m.top()), QPoint(m.left() - 1 + (paper.width() - m.left() - m.right()),
                                                          m.top() - 1 + (paper.height() - m.top() - m.bottom())));
    ctx.y = ctx.content.top();
    ctx.pageNumber = 1;
    // Zero makes the first ordinary message always get a date line.
    ctx.lastDateShown = 0;
    if (!ctx.painter.begin(printer))
        return false;
    // The 12-point page font; paintMessage temporarily switches to 10 points for non-ordinary
    // items and sets 12 again afterwards.
    QFont font = QGuiApplication::font();
    font.setPointSize(12);
    ctx.painter.setFont(font);
    ctx.painter.setPen(pageTextColour());
    startPage(ctx);
    return true;
}

void ensureMessageSpace(_MsgPaintContext& ctx, int height)
{
    // A page turn cannot make room for more than a page; texts that tall are split by placeLines.
    if (height <= ctx.content.bottom() + 1 - ctx.y || ctx.y == ctx.content.top())
        return;
    turnPage(ctx);
}

void paintMessage(_MsgPaintContext& ctx, const _MsgMessage& message)
{
    // The painter is inactive when beginMessagePage failed; every message is then skipped.
    if (!ctx.painter.isActive())
        return;
    const QRect& c = ctx.content;
    const QString sender = messageSenderName(message);
    // Non-ordinary items (item_type not 0) get no bubble or date. Their display text is centred
    // across the full content width in 10 points, with 8 px below it, and split over pages like
    // bubble text.
    if (message.item_type != 0) {
        QFont font = ctx.painter.font();
        font.setPointSize(10);
        ctx.painter.setFont(font);
        const WrappedText text(msgDisplayText(&message, ctx.extent), font, c.width(), Qt::AlignHCenter, ctx.printer);
        placeLines(
            ctx, text, [&text](int first, int last) { return text.height(first, last) + 8; },
            [&](int first, int last) { text.draw(ctx.painter, QPointF(c.left(), ctx.y), first, last); });
        font.setPointSize(12);
        ctx.painter.setFont(font);
        return;
    }
    const qint64 t = qint64(message.date) + kAppleEpoch;
    // A date line is written only when this message is over 60 s after the last one shown.
    // Messages 30 s apart share a date line; 90 s apart each get one.
    if (t - ctx.lastDateShown > 60) {
        ctx.lastDateShown = int(t);
        ensureMessageSpace(ctx, 24);
        ctx.painter.drawText(QRect(c.left(), ctx.y, c.width(), 22), Qt::AlignHCenter, messageDateLine(t));
        ctx.y += 24;
    }
    const bool sent = message.is_from_me != 0;
    // Bubbles take at most 80% of the content width: 720 px of a 900 px content.
    const int maxWidth = int(c.width() * 0.8);
    const QString text = replaceEmoji(messageBubbleText(message, ctx.extent), emojiPlaceholder);
    // A message with attachments but no text shows only its attachment bubbles. A message with
    // neither still gets an empty text bubble.
    if (!text.isEmpty() || message.msgAttachments.isEmpty())
        placeTextBubble(ctx, text, maxWidth, sender, sent);

    // Each attachment gets its own bubble, in the order sortMessageIds returns. Every one repeats
    // the sender row.
    for (const _MsgAttachment* a : sortMessageIds(&message)) {
        const QString mime = a->mime_type;
        QImage bubble;
        if (mime.startsWith(QLatin1String("image/"), Qt::CaseInsensitive)) {
            // A missing or undecodable thumbnail falls back to emptyPhoto, so an image attachment
            // always shows a picture.
            QImage picture = loadPicture(attachmentThumbnail(a));
            if (picture.isNull())
                picture = emptyPhoto();
            bubble = makeImageBubble(picture, sent);
        } else if (mime.startsWith(QLatin1String("video/"), Qt::CaseInsensitive)) {
            bubble = makeTextBubble(QStringLiteral("[VIDEO]"), maxWidth, sent);
        } else if (mime.startsWith(QLatin1String("audio/"), Qt::CaseInsensitive)) {
            bubble = makeTextBubble(QStringLiteral("[AUDIO]"), maxWidth, sent);
        } else if (isVCardMime(mime)) {
            // The card picture is used only when a path came back and it names a file; otherwise a
            // [VCARD] placeholder is shown.
            const QString card = renderVCardImage(a->localPath);
            if (!card.isEmpty() && QFileInfo(card).isFile()) {
                QImage picture = loadPicture(card);
                if (picture.isNull())
                    picture = emptyPhoto();
                bubble = makeImageBubble(picture, sent);
            } else {
                bubble = makeTextBubble(QStringLiteral("[VCARD]"), maxWidth, sent);
            }
        } else if (mime.compare(QLatin1String("text/plain"), Qt::CaseInsensitive) != 0) {
            bubble = makeTextBubble(QStringLiteral("[ATTACHMENT]"), maxWidth, sent);
        } else {
            // Plain-text attachments are inlined as text bubbles, split over pages like the
            // message text. An unreadable file leaves only a 10 px gap.
            QString fileText;
            if (!readTextAttachment(a->localPath, &fileText)) {
                ctx.y += 10;
                continue;
            }
            placeTextBubble(ctx, fileText, maxWidth, sender, sent);
            continue;
        }
        placeBubble(ctx, bubble, sender, sent);
    }
}

bool endMessagePaint(_MsgPaintContext& ctx)
{
    if (!ctx.painter.isActive())
        return false;
    return ctx.painter.end();
}

QImage makeTextBubble(const QString& text, int maxWidth, bool sent)
{
    // Placeholder bubbles are short texts, so they are built as one image and never split.
    const WrappedText wrapped(text, bubbleFont(), maxWidth - 50, Qt::AlignLeft);
    return textBubblePiece(wrapped, 0, wrapped.lineCount(), sent);
}

QImage makeImageBubble(const QImage& picture, bool sent)
{
    if (picture.isNull())
        return QImage();
    const int w = picture.width();
    const int h = picture.height();
    // The picture is inset like text, 20 or 30 px from the left and 10 from the top. The minimum
    // 90 x 52 size keeps small pictures inside a full frame.
    QImage image(qMax(90, w + 50), qMax(52, h + 30), QImage::Format_ARGB32);
    image.fill(bubbleBackground());
    QPainter painter(&image);
    drawBubbleFrame(painter, image.rect(), sent);
    painter.drawImage(QRect(sent ? 20 : 30, 10, w, h + 10), picture);
    return image;
}

void drawBubbleFrame(QPainter& painter, const QRect& rect, bool sent)
{
    const SliceMargins m = marginsOf(sent);
    const int x1 = rect.left(), y1 = rect.top(), x2 = rect.right(), y2 = rect.bottom();
    // The stretched middle column's width. A sent bubble 90 px wide gives 90 − 41 − 29 = 20.
    const int midW = x2 - m.right - x1 - m.left + 1;
    // A sent bubble 52 px tall gives 52 − 27 − 25 = 0, so its middle row is skipped below.
    const int midH = y2 - m.bottom - y1 - m.top + 1;
    const QRect cells[9] = {
        {x1, y1, m.left, m.top},
        {x1 + m.left, y1, midW, m.top},
        {x2 - m.right, y1, m.right, m.top},
        {x1, y1 + m.top, m.left, midH},
        {x1 + m.left, y1 + m.top, midW, midH},
        {x2 - m.right, y1 + m.top, m.right, midH},
        {x1, y2 - m.bottom, m.left, m.bottom},
        {x1 + m.left, y2 - m.bottom, midW, m.bottom},
        {x2 - m.right, y2 - m.bottom, m.right, m.bottom},
    };
    for (int i = 0; i < 9; ++i) {
        const QImage& slice = bubbleSlice(sent, i);
        // Cells of zero or negative size and missing slices are skipped. A bubble smaller than its
        // corners then draws only what fits.
        if (!slice.isNull() && cells[i].width() > 0 && cells[i].height() > 0)
            painter.drawImage(cells[i], slice);
    }
}
