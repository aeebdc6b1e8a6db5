#pragma once

#include <QImage>

// Memory for decoded thumbnails of Side x Side pixels (Format_RGB32), kept and handed out again:
// a picture made by image() gives its buffer back here when its last copy goes. Memory the
// process has never touched costs far more on its first write than reused memory (each page
// comes from the kernel, on a virtual machine also from its host: ten to twenty times a decode
// of such a picture), so pictures are decoded into kept buffers, and a page reserves some while
// it loads instead of paying for them while it paints. At most MaxKept buffers are kept; the
// rest are freed. Thread-safe.
namespace thumbnailmemory {

constexpr int Side = 128;
constexpr int MaxKept = 128;

// A Side x Side Format_RGB32 picture over a kept buffer (a new one when none is kept), its pixels
// undefined: for QImageReader::read(QImage*), which decodes a picture of that size and format in
// place and replaces any other.
QImage image();

// Keeps at least COUNT (at most MaxKept) buffers ready, each page written once.
void reserve(int count);

// Starts reserve(COUNT) on a thread of the global pool and returns.
void reserveInBackground(int count);

// The number of buffers kept now.
int kept();

} // namespace thumbnailmemory
