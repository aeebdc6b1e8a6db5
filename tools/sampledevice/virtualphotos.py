#!/usr/bin/python3
"""Writes a virtual device's photo and video albums: FOLDER/photos/<album>/*.jpg and
FOLDER/videos/<album>/*.jpg (real JPEGs drawn with python3-pil, as photolibrary.py draws them),
with some "<base name>.thm" thumbnails (128 x 128 JPEGs) beside them and some missing, so the
photos page makes those once.

    virtualphotos.py FOLDER

  photos/Camera Roll  IMG_0001.jpg (.thm), IMG_0002.jpg (no .thm), IMG_0003.jpg (.thm)
  photos/Holidays     IMG_0002.jpg, the camera roll's picture again (no .thm)
  photos/Empty        nothing
  videos/Clips        MOV_0001.jpg (.thm), MOV_0002.jpg (no .thm)
Modification times are fixed, one hour apart, IMG_0003 the latest photo.

Importable: write_albums(folder) -> {"photos": {album: [names]}, "videos": {...}}, each album's
names newest first (base names, as the page shows them).
"""

import os
import sys

import photolibrary

BASE = 1400000000
PHOTOS = (
    ("Camera Roll", "IMG_0001", (640, 480), 1, True),
    ("Camera Roll", "IMG_0002", (480, 640), 2, False),
    ("Camera Roll", "IMG_0003", (800, 600), 3, True),
    ("Holidays", "IMG_0002", (480, 640), 2, False),
)
VIDEOS = (
    ("Clips", "MOV_0001", (320, 240), 4, True),
    ("Clips", "MOV_0002", (240, 320), 5, False),
)


def thumbnail(size, seed):
    from PIL import Image
    import io
    picture = Image.open(io.BytesIO(photolibrary.jpeg(size, seed)))
    picture.thumbnail((128, 128))
    canvas = Image.new("RGB", (128, 128), (255, 255, 255))
    canvas.paste(picture, ((128 - picture.width) // 2, (128 - picture.height) // 2))
    out = io.BytesIO()
    canvas.save(out, "JPEG")
    return out.getvalue()


def write_kind(root, items, empty=()):
    albums = {}
    for album, name, size, hour, with_thumbnail in items:
        folder = os.path.join(root, album)
        path = os.path.join(folder, name + ".jpg")
        photolibrary.write_bytes(path, photolibrary.jpeg(size, hour))
        os.utime(path, (BASE + hour * 3600, BASE + hour * 3600))
        if with_thumbnail:
            photolibrary.write_bytes(os.path.join(folder, name + ".thm"), thumbnail(size, hour))
        albums.setdefault(album, []).append((hour, name))
    for album in empty:
        os.makedirs(os.path.join(root, album), exist_ok=True)
        albums[album] = []
    return {album: [name for _, name in sorted(names, reverse=True)] for album, names in albums.items()}


def write_albums(folder):
    return {"photos": write_kind(os.path.join(folder, "photos"), PHOTOS, empty=("Empty",)),
            "videos": write_kind(os.path.join(folder, "videos"), VIDEOS)}


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    write_albums(sys.argv[1])
