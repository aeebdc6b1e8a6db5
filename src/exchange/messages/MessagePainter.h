#pragma once

#include <MsgHelpers.h>
#include <MsgMessage.h>

#include <QImage>
#include <QPainter>
#include <QRect>

class QPrinter;

// Painting conversations on a printer: each bubble is drawn into a QImage framed by the nine
// bubble slices, then placed on the page (received at the content's left, sent at its right).
// Used by the print preview (GUI thread) and the PDF export (worker thread); only QImage is
// painted off the printer, and the slices and bubble font are shared read-only after a
// thread-safe first use.

struct _MsgPaintContext
{
    QPrinter* printer = nullptr;
    QPainter painter;
    QRect content; // null until beginMessagePage
    int y = 0;
    int pageNumber = 1;
    int lastDateShown = 0;                 // Unix seconds of the last date line
    TextExtent extent = TextExtent::Whole; // Shown in the print preview
};

// Starts painting on the printer: content rectangle within its margins, first page filled and
// numbered. False (nothing painted) when the painter cannot begin.
[[nodiscard]] bool beginMessagePage(_MsgPaintContext& ctx, QPrinter* printer);
// Starts a new page when `height` does not fit below y.
void ensureMessageSpace(_MsgPaintContext& ctx, int height);
void paintMessage(_MsgPaintContext& ctx, const _MsgMessage& message);
// Ends the painter, which completes the printer's output; false when that fails.
[[nodiscard]] bool endMessagePaint(_MsgPaintContext& ctx);

QImage makeTextBubble(const QString& text, int maxWidth, bool sent);
// A null picture gives a null image.
QImage makeImageBubble(const QImage& picture, bool sent);
void drawBubbleFrame(QPainter& painter, const QRect& rect, bool sent);
