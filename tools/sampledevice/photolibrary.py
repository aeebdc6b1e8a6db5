#!/usr/bin/python3
"""Writes a device's photo library into a simulated device folder: media/PhotoData/Photos.sqlite
(Python's own sqlite3) over real JPEG pictures (drawn with python3-pil) in media/DCIM.

    photolibrary.py DEVICE_FOLDER [--previews thmb|v2|none] [--wal] [--seed N]
                    [--bulk N --bulk-size WxH]

The library (entity numbers and name cases chosen unlike a real device's, so the reader must
look them up):
  Z_PRIMARYKEY    27 "ALBUM", 33 "genericAsset", 26 "GenericAlbum", 5 "Adjustment"
  ZGENERICALBUM   1 camera roll (kind 1000, no title), 2 "Holidays", 3 untitled (kind 2),
                  4 "Clips" (videos only), 5 "Empty" (no assets)
  ZGENERICASSET   fractional dates; DCIM/100APPLE: IMG_0001.JPG 640x480, IMG_0002.JPG 480x640,
                  IMG_0003.JPG 600x800, IMG_0004.MOV, IMG_0005.MOV; DCIM/101APPLE: IMG_0101.JPG,
                  IMG_0102.MOV, IMG_0103.JPG and IMG_0104.JPG (the latest two); DCIM/Imports
                  (no NNNAPPLE name): IMG_0900.JPG; an empty ZDIRECTORY: IMG_0901.JPG
  Z_27ASSETS      the camera roll holds every asset; Holidays 2 and 101; untitled 3 and 900;
                  Clips the videos 4 and 102
Every video has a JPEG preview media/PhotoData/Metadata/DCIM/<folder>/<name>.THM. --previews thmb
adds photo previews media/DCIM/.THMB/<t mod 100>/<folder>___<name>.<t>; v2 adds
media/PhotoData/Thumbnails/V2/<asset path>/5005.JPG; none (default) leaves photos without.
--wal keeps the latest two assets only in Photos.sqlite-wal (the files copied while the writer
holds them). --bulk N writes N more photos of --bulk-size pixels in DCIM/102APPLE (benchmarks).

Importable: write_photo_library(folder, rng, previews="none", wal=False, bulk=0,
bulk_size=(4000, 3000)) -> list of the asset dictionaries.
"""

import argparse
import io
import os
import random
import shutil
import sqlite3
import sys
import tempfile

APPLE_EPOCH = 978307200
ALBUM_ENT, ASSET_ENT = 27, 33

ALBUMS = ((1, 1000, None), (2, 2, "Holidays"), (3, 2, None), (4, 2, "Clips"), (5, 2, "Empty"))


def assets():
    """(pk, directory, file name, kind, pixel size or None, apple seconds)."""
    base = 410000000.25
    rows = [
        (1, "DCIM/100APPLE", "IMG_0001.JPG", 0, (640, 480), base + 90.5),
        (2, "DCIM/100APPLE", "IMG_0002.JPG", 0, (480, 640), base + 1000.75),
        (3, "DCIM/100APPLE", "IMG_0003.JPG", 0, (600, 800), base + 2000.125),
        (4, "DCIM/100APPLE", "IMG_0004.MOV", 1, None, base + 3000.5),
        (5, "DCIM/100APPLE", "IMG_0005.MOV", 1, None, base + 4000.5),
        (6, "DCIM/101APPLE", "IMG_0101.JPG", 0, (800, 600), base + 5000.5),
        (7, "DCIM/101APPLE", "IMG_0102.MOV", 1, None, base + 6000.5),
        (8, "DCIM/Imports", "IMG_0900.JPG", 0, (320, 240), base + 7000.5),
        (9, "", "IMG_0901.JPG", 0, None, base + 7500.5),
        (10, "DCIM/101APPLE", "IMG_0103.JPG", 0, (640, 480), base + 8000.5),
        (11, "DCIM/101APPLE", "IMG_0104.JPG", 0, (480, 640), base + 9000.5),
    ]
    return [dict(zip(("pk", "directory", "name", "kind", "size", "date"), row)) for row in rows]


MEMBERS = {1: list(range(1, 12)), 2: [2, 6], 3: [3, 8], 4: [4, 7]}
LATEST = (10, 11)


def jpeg(size, seed, quality=85):
    """A real JPEG of that size: a colour gradient with a diagonal band, so scaling shows."""
    from PIL import Image, ImageDraw
    width, height = size
    rng = random.Random(seed)
    image = Image.new("RGB", size, (rng.randrange(256), rng.randrange(256), rng.randrange(256)))
    draw = ImageDraw.Draw(image)
    for x in range(0, width, max(1, width // 32)):
        draw.line([(x, 0), (x, height)], fill=(x * 255 // max(1, width), 90, 200 - x * 150 // max(1, width)),
                  width=max(1, width // 32))
    draw.line([(0, 0), (width, height)], fill=(20, 20, 20), width=max(2, width // 40))
    out = io.BytesIO()
    image.save(out, "JPEG", quality=quality)
    return out.getvalue()


def write_bytes(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def unix_seconds(apple):
    return int(apple) + APPLE_EPOCH


def create_schema(db):
    db.executescript("""
        CREATE TABLE Z_PRIMARYKEY (Z_ENT INTEGER PRIMARY KEY, Z_NAME VARCHAR, Z_SUPER INTEGER, Z_MAX INTEGER);
        CREATE TABLE ZGENERICALBUM (Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, ZKIND INTEGER,
            ZTITLE VARCHAR);
        CREATE TABLE ZGENERICASSET (Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, ZKIND INTEGER,
            ZMODIFICATIONDATE TIMESTAMP, ZDIRECTORY VARCHAR, ZFILENAME VARCHAR);
        CREATE TABLE Z_%dASSETS (Z_%dALBUMS INTEGER, Z_%dASSETS INTEGER, Z_FOK_%dASSETS INTEGER,
            PRIMARY KEY (Z_%dALBUMS, Z_%dASSETS));
    """ % (ALBUM_ENT, ALBUM_ENT, ASSET_ENT, ASSET_ENT, ALBUM_ENT, ASSET_ENT))
    db.executemany("INSERT INTO Z_PRIMARYKEY VALUES (?,?,0,0)",
                   [(5, "Adjustment"), (26, "GenericAlbum"), (ALBUM_ENT, "ALBUM"), (ASSET_ENT, "genericAsset")])
    db.executemany("INSERT INTO ZGENERICALBUM VALUES (?,?,1,?,?)",
                   [(pk, ALBUM_ENT, kind, title) for pk, kind, title in ALBUMS])


def insert_assets(db, rows):
    db.executemany("INSERT INTO ZGENERICASSET VALUES (?,?,1,?,?,?,?)",
                   [(a["pk"], ASSET_ENT, a["kind"], a["date"], a["directory"], a["name"]) for a in rows])
    for album, members in MEMBERS.items():
        for a in rows:
            if a["pk"] in members:
                db.execute("INSERT INTO Z_%dASSETS VALUES (?,?,1)" % ALBUM_ENT, (album, a["pk"]))


def write_files(media, rows, previews, rng):
    for a in rows:
        if not a["directory"]:
            continue
        folder = a["directory"].split("/")[-1]
        path = os.path.join(media, a["directory"], a["name"])
        stem = a["name"].split(".")[0]
        if a["kind"] == 1:
            write_bytes(path, b"\0\0\0\x18ftypqt  " + rng.randbytes(30000 + a["pk"]))
            write_bytes(os.path.join(media, "PhotoData", "Metadata", "DCIM", folder, stem + ".THM"),
                        jpeg((160, 120), a["pk"]))
            continue
        write_bytes(path, jpeg(a["size"], a["pk"]))
        if not folder.upper().endswith("APPLE"):
            continue
        t = unix_seconds(a["date"])
        if previews == "thmb":
            write_bytes(os.path.join(media, "DCIM", ".THMB", "%02d" % (t % 100),
                                     "%s___%s.%d" % (folder, a["name"], t)),
                        jpeg((a["size"][0] // 8, a["size"][1] // 8), a["pk"] + 100))
        elif previews == "v2":
            write_bytes(os.path.join(media, "PhotoData", "Thumbnails", "V2", a["directory"], a["name"], "5005.JPG"),
                        jpeg((a["size"][0] // 4, a["size"][1] // 4), a["pk"] + 200))


def bulk_assets(count, size):
    return [{"pk": 1000 + i, "directory": "DCIM/102APPLE", "name": "IMG_%04d.JPG" % (2000 + i), "kind": 0,
             "size": size, "date": 420000000.5 + i} for i in range(count)]


def write_photo_library(folder, rng, previews="none", wal=False, bulk=0, bulk_size=(4000, 3000)):
    media = os.path.join(folder, "media")
    rows = assets() + bulk_assets(bulk, bulk_size)
    write_files(media, rows, previews, rng)
    target = os.path.join(media, "PhotoData")
    os.makedirs(target, exist_ok=True)
    for suffix in ("", "-wal", "-shm"):
        if os.path.exists(os.path.join(target, "Photos.sqlite" + suffix)):
            os.remove(os.path.join(target, "Photos.sqlite" + suffix))
    early = [a for a in rows if a["pk"] not in LATEST]
    late = [a for a in rows if a["pk"] in LATEST]
    if not wal:
        db = sqlite3.connect(os.path.join(target, "Photos.sqlite"))
        create_schema(db)
        insert_assets(db, early + late)
        db.commit()
        db.close()
        return rows
    work = tempfile.mkdtemp()
    try:
        path = os.path.join(work, "Photos.sqlite")
        db = sqlite3.connect(path)
        db.execute("PRAGMA journal_mode=WAL")
        db.execute("PRAGMA wal_autocheckpoint=0")
        create_schema(db)
        insert_assets(db, early)
        db.commit()
        db.execute("PRAGMA wal_checkpoint(TRUNCATE)")
        insert_assets(db, late)
        db.commit()
        # Copied while the connection still holds them, as a device's files are.
        for suffix in ("", "-wal", "-shm"):
            shutil.copyfile(path + suffix, os.path.join(target, "Photos.sqlite" + suffix))
        db.close()
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return rows


def main(argv):
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("folder", help="the simulated device folder")
    p.add_argument("--previews", choices=("thmb", "v2", "none"), default="none")
    p.add_argument("--wal", action="store_true")
    p.add_argument("--seed", type=int, default=1)
    p.add_argument("--bulk", type=int, default=0)
    p.add_argument("--bulk-size", default="4000x3000")
    args = p.parse_args(argv)
    size = tuple(int(v) for v in args.bulk_size.split("x"))
    write_photo_library(args.folder, random.Random(args.seed), args.previews, args.wal, args.bulk, size)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
