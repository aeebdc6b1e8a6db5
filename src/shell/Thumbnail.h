#pragma once

#include <QImage>
#include <QSize>

// Replaces the image by a thumbnail: the image scaled (fast, keeping its aspect ratio) to fit
// 128 by 128 and centred on an opaque white ARGB32 canvas of the given size. A null image stays
// as it is. Usable from any thread (QImage only).
void makeThumbnail(QImage& image, const QSize& canvasSize);
