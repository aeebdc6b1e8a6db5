/*
 * Fits an image into 128 by 128 and centres it on a white canvas of the caller's size, replacing
 * the image in place.
 */
#include "Thumbnail.h"

#include <QPainter>

void makeThumbnail(QImage& image, const QSize& canvasSize)
{
    if (image.isNull())
        return;
    const QImage scaled = image.scaled(128, 128, Qt::KeepAspectRatio, Qt::FastTransformation);
    QImage canvas(canvasSize, QImage::Format_ARGB32);
    if (canvas.isNull())
        return;
    canvas.fill(QColor(255, 255, 255, 255));
    if (!scaled.isNull()) {
        QPainter painter(&canvas);
        // Example: 400 by 200 scales to 128 by 64, which on a 150 by 150 canvas is drawn at (11,
        // 43).
        painter.drawImage((canvas.width() - scaled.width()) / 2, (canvas.height() - scaled.height()) / 2, scaled);
    }
    image = canvas;
}
