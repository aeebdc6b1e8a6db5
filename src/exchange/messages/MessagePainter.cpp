#include "MessagePainter.h"

#include "MessageArt.h"
#include "MessageHtml.h"
#include "VCardImage.h"

#include <Emoji.h>
#include <MsgAttachment.h>
#include <MsgHelpers.h>

#include <QFileInfo>
#include <QGuiApplication>
#include <QPrinter>

namespace {

constexpr int kAppleEpoch = 978307200;

struct SliceMargins
{
    int top, right, bottom, left;
};

SliceMargins marginsOf(bool sent)
{
    return sent ? SliceMargins{27, 41, 25, 29} : SliceMargins{28, 29, 24, 40};
}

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

void startPage(_MsgPaintContext& ctx)
{
    ctx.painter.fillRect(ctx.content, bubbleBackground());
    drawPageNumber(ctx);
}

QImage loadPicture(const QString& path)
{
    QImage image;
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return image;
    if (!image.load(path, "JPEG"))
        image.load(path, "PNG");
    return image;
}

void placeBubble(_MsgPaintContext& ctx, const QImage& bubble, const QString& sender, bool sent)
{
    const QRect& c = ctx.content;
    if (!sender.isEmpty()) {
        ensureMessageSpace(ctx, 19);
        ctx.painter.drawText(QRect(c.left() + 25, ctx.y, c.width() - 50, 18), Qt::AlignLeft, sender);
        ctx.y += 19;
    }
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
    const QRect paper = printer->paperRect(QPrinter::DevicePixel).toRect();
    const QMargins m = printer->pageLayout().marginsPixels(printer->resolution());
    ctx.content = QRect(QPoint(m.left(), m.top()), QPoint(m.left() - 1 + (paper.width() - m.left() - m.right()),
                                                          m.top() - 1 + (paper.height() - m.top() - m.bottom())));
    ctx.y = ctx.content.top();
    ctx.pageNumber = 1;
    ctx.lastDateShown = 0;
    if (!ctx.painter.begin(printer))
        return false;
    QFont font = QGuiApplication::font();
    font.setPointSize(12);
    ctx.painter.setFont(font);
    ctx.painter.setPen(pageTextColour());
    startPage(ctx);
    return true;
}

void ensureMessageSpace(_MsgPaintContext& ctx, int height)
{
    // Something taller than a whole page is drawn where it starts rather than page after page.
    if (height <= ctx.content.bottom() + 1 - ctx.y || ctx.y == ctx.content.top())
        return;
    ctx.printer->newPage();
    ctx.pageNumber += 1;
    ctx.y = ctx.content.top();
    startPage(ctx);
}

void paintMessage(_MsgPaintContext& ctx, const _MsgMessage& message)
{
    if (!ctx.painter.isActive())
        return;
    const QRect& c = ctx.content;
    const QString sender = messageSenderName(message);
    if (message.item_type != 0) {
        QFont font = ctx.painter.font();
        font.setPointSize(10);
        ctx.painter.setFont(font);
        const QString text = msgDisplayText(&message);
        const int h =
            ctx.painter.boundingRect(QRect(c.left(), 0, c.width(), 0), Qt::TextWordWrap | Qt::AlignHCenter, text)
                .height();
        ensureMessageSpace(ctx, h + 8);
        ctx.painter.drawText(QRect(c.left(), ctx.y, c.width(), h), Qt::TextWordWrap | Qt::AlignHCenter, text);
        ctx.y += h + 8;
        font.setPointSize(12);
        ctx.painter.setFont(font);
        return;
    }
    const qint64 t = qint64(message.date) + kAppleEpoch;
    if (t - ctx.lastDateShown > 60) {
        ctx.lastDateShown = int(t);
        ensureMessageSpace(ctx, 24);
        ctx.painter.drawText(QRect(c.left(), ctx.y, c.width(), 22), Qt::AlignHCenter, messageDateLine(t));
        ctx.y += 24;
    }
    const bool sent = message.is_from_me != 0;
    const int maxWidth = int(c.width() * 0.8);
    const QString text = replaceEmoji(messageBubbleText(message), emojiPlaceholder);
    if (!text.isEmpty() || message.msgAttachments.isEmpty())
        placeBubble(ctx, makeTextBubble(text, maxWidth, sent), sender, sent);

    for (const _MsgAttachment* a : sortMessageIds(&message)) {
        const QString mime = a->mime_type;
        QImage bubble;
        if (mime.startsWith(QLatin1String("image/"), Qt::CaseInsensitive)) {
            QImage picture = loadPicture(attachmentThumbnail(a));
            if (picture.isNull())
                picture = emptyPhoto();
            bubble = makeImageBubble(picture, sent);
        } else if (mime.startsWith(QLatin1String("video/"), Qt::CaseInsensitive)) {
            bubble = makeTextBubble(QStringLiteral("[VIDEO]"), maxWidth, sent);
        } else if (mime.startsWith(QLatin1String("audio/"), Qt::CaseInsensitive)) {
            bubble = makeTextBubble(QStringLiteral("[AUDIO]"), maxWidth, sent);
        } else if (isVCardMime(mime)) {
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
            QString fileText;
            if (!readTextAttachment(a->localPath, &fileText)) {
                ctx.y += 10;
                continue;
            }
            bubble = makeTextBubble(fileText, maxWidth, sent);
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
    const QFont& font = bubbleFont();
    QImage image(1, 1, QImage::Format_ARGB32);
    QRect r;
    {
        QPainter measure(&image);
        measure.setFont(font);
        r = measure.boundingRect(QRect(sent ? 20 : 30, 10, qMax(1, maxWidth - 50), 0), Qt::TextWordWrap | Qt::AlignLeft,
                                 text);
    }
    image = QImage(qMax(90, r.width() + 50), qMax(52, r.height() + 20), QImage::Format_ARGB32);
    image.fill(bubbleBackground());
    QPainter painter(&image);
    drawBubbleFrame(painter, image.rect(), sent);
    painter.setFont(font);
    painter.drawText(r, Qt::TextWordWrap | Qt::AlignLeft, text);
    return image;
}

QImage makeImageBubble(const QImage& picture, bool sent)
{
    if (picture.isNull())
        return QImage();
    const int w = picture.width();
    const int h = picture.height();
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
    const int midW = x2 - m.right - x1 - m.left + 1;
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
        if (!slice.isNull() && cells[i].width() > 0 && cells[i].height() > 0)
            painter.drawImage(cells[i], slice);
    }
}
