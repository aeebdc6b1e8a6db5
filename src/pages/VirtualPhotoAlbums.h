#pragma once

#include <PhotoBucket.h>

#include <QList>
#include <QString>

// A virtual device's albums: the sub-folders of its "photos" or "videos" folder, in the order the
// file system lists them (numbered from 1), each holding the "*.jpg" pictures in it (letter case
// ignored). A picture without its thumbnail "<base name>.thm" beside it ("<file name>.thm" when
// another picture of the folder has the same base name) gets one, 128 x 128 JPEG, made once; a
// picture that does not decode, or a ".thm" that cannot be written (a link stands there, say),
// leaves none. A missing folder gives no albums; symbolic links (the folder, an album, a picture)
// are passed over. Pictures are read as RegularFile reads, thumbnails written by writeWholeFile.
// Plain files and QImage only: any thread.
namespace virtualphotos {
QList<_PhotoBucket> readAlbums(const QString& folder);
// Writes the thumbnail of PICTURE to THUMBNAIL; false when the picture does not decode or the
// file cannot be written (nothing is left then).
bool makeThumbnailFile(const QString& picture, const QString& thumbnail);
} // namespace virtualphotos
