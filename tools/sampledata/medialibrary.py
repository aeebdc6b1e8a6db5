#!/usr/bin/python3
"""Writes a device's media library and voice memos under a media area folder (the device's
/var/mobile/Media):

  iTunes_Control/iTunes/MediaLibrary.sqlitedb  tables item, base_location, item_extra (item_pid,
      title, location, file_size, total_time_ms), container (container_pid, name, is_hidden) and
      container_items (container_pid, item_pid_data: the members as packed signed 64-bit
      little-endian ids); 13 songs (or --songs N) with random 64-bit ids, some negative, two of
      them titled alike; 4 playlists, one hidden, one empty (an empty member list), one with a
      song twice
  iTunes_Control/Music/F00-F02/XXXX.mp3        the songs: ID3v2-headed placeholders of 40 to 200 KB
  Recordings/Recordings.db                     ZRECORDING (ZDATE and ZDURATION reals in Apple time
      and seconds, ZPATH under /var/mobile/Media/Recordings/) with 4 memos
  Recordings/*.m4a                             their files: an "ftypM4A " box and filler

Independent of the program's code (Python's own sqlite3 and struct).

  medialibrary.py MEDIA_FOLDER [--seed N] [--songs N] [--bytes-per-second B] [--only library|recordings]
"""

import argparse
import os
import random
import sqlite3
import struct
import sys

TITLES = ["Northern Lights", "Fjord Morning", "Café del Mar", "Sakura Rain", "Lagos Nights", "Rue de Rivoli",
          "Göteborg Harbour", "Monsoon Code", "Chang'an Avenue", "Atlas Road", "Galway Bay", "Paulista Walk",
          "Sauna Evening", "Midnight Ferry", "Blue Hour", "Копейка", "夜の散歩", "Στο Λιμάνι", "Desert Wind",
          "Harbour Lights", "Slow River", "Paper Planes", "City of Glass", "Last Tram Home", "Quiet Storm",
          "Salt and Pine", "Over the Dunes", "Open Window"]

# The library's songs: the two "Blue Hour"s test exports of songs titled alike.
SONG_TITLES = ["Northern Lights", "Fjord Morning", "Café del Mar", "Blue Hour", "Lagos Nights", "夜の散歩",
               "Göteborg Harbour", "Копейка", "Blue Hour", "Atlas Road", "Galway Bay", "Στο Λιμάνι", "Midnight Ferry"]
SONG_FOLDERS = 3

LIBRARY_SCHEMA = """
CREATE TABLE base_location (base_location_id INTEGER PRIMARY KEY, path TEXT);
CREATE TABLE item (item_pid INTEGER PRIMARY KEY, media_type INTEGER, title_order INTEGER,
    base_location_id INTEGER, in_my_library INTEGER);
CREATE TABLE item_extra (item_pid INTEGER PRIMARY KEY, title TEXT, sort_title TEXT, location TEXT,
    file_size INTEGER, total_time_ms REAL, year INTEGER);
CREATE TABLE container (container_pid INTEGER PRIMARY KEY, distinguished_kind INTEGER, name TEXT,
    name_order INTEGER, is_hidden INTEGER, date_created INTEGER);
CREATE TABLE container_items (container_pid INTEGER PRIMARY KEY, item_pid_data BLOB);
"""

RECORDINGS_SCHEMA = """
CREATE TABLE ZRECORDING (Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, ZDATE TIMESTAMP,
    ZDURATION FLOAT, ZPATH VARCHAR, ZCUSTOMLABEL VARCHAR);
CREATE TABLE Z_PRIMARYKEY (Z_ENT INTEGER PRIMARY KEY, Z_NAME VARCHAR, Z_SUPER INTEGER, Z_MAX INTEGER);
CREATE TABLE Z_METADATA (Z_VERSION INTEGER PRIMARY KEY, Z_UUID VARCHAR(255), Z_PLIST BLOB);
"""


def id3_song(rng, title, seconds, bytes_per_second=500):
    """An ID3v2.3 tag with the title, then filler standing in for the audio frames."""
    text = b"\x01" + b"\xff\xfe" + title.encode("utf-16-le")
    frame = b"TIT2" + struct.pack(">I", len(text)) + b"\0\0" + text
    size = len(frame)
    synchsafe = bytes([(size >> 21) & 0x7f, (size >> 14) & 0x7f, (size >> 7) & 0x7f, size & 0x7f])
    # By default about 500 bytes a second, so the sizes read in whole KB.
    filler = seconds * bytes_per_second + rng.randint(0, 999)
    return b"ID3\x03\x00\x00" + synchsafe + frame + rng.randbytes(filler)


def random_pid(rng, negative):
    value = rng.randint(1 << 40, (1 << 63) - 1)
    return -value if negative else value


def pack(ids):
    return b"".join(struct.pack("<q", i) for i in ids)


def song_title(n):
    if n < len(SONG_TITLES):
        return SONG_TITLES[n]
    return "%s %d" % (TITLES[n % len(TITLES)], n // len(TITLES) + 1)


def write_library(media, rng, count=len(SONG_TITLES), bytes_per_second=500):
    """Returns {"songs": [(pid, title)], "playlists": [(pid, name, hidden, member pids)]}."""
    itunes = os.path.join(media, "iTunes_Control", "iTunes")
    os.makedirs(itunes, exist_ok=True)
    path = os.path.join(itunes, "MediaLibrary.sqlitedb")
    if os.path.exists(path):
        os.remove(path)
    db = sqlite3.connect(path)
    db.executescript(LIBRARY_SCHEMA)
    songs = []
    for n in range(count):
        pid = random_pid(rng, negative=n % 4 == 1)
        title = song_title(n)
        folder = "F%02d" % (n % SONG_FOLDERS)
        location = "%s.mp3" % "".join(rng.choice("ABCDEFGHIJKLMNOPQRSTUVWXYZ") for _ in range(4))
        seconds = rng.randint(120, 360)
        data = id3_song(rng, title, seconds, bytes_per_second)
        music = os.path.join(media, "iTunes_Control", "Music", folder)
        os.makedirs(music, exist_ok=True)
        with open(os.path.join(music, location), "wb") as f:
            f.write(data)
        # Added over the months before the library's date, as a synced library would be.
        added = 1400000000 - n * 86400 * 9 - n * 3917
        os.utime(os.path.join(music, location), (added, added))
        base = n % SONG_FOLDERS + 1
        db.execute("INSERT OR IGNORE INTO base_location VALUES (?, ?)", (base, "iTunes_Control/Music/" + folder))
        db.execute("INSERT INTO item VALUES (?, 8, ?, ?, 1)", (pid, n, base))
        db.execute("INSERT INTO item_extra VALUES (?, ?, ?, ?, ?, ?, 2013)",
                   (pid, title, title.lower(), location, len(data), seconds * 1000.0))
        songs.append((pid, title))
    pids = [s[0] for s in songs]
    playlists = [
        (random_pid(rng, False), "Road Trip", 0, [pids[3], pids[1], pids[7], pids[1], pids[12], pids[5]]),
        (random_pid(rng, True), "Quiet Evenings", 0, [pids[n] for n in range(0, len(pids), 3)]),
        (random_pid(rng, False), "Purchased (hidden)", 1, pids[:4]),
        (random_pid(rng, False), "New Playlist", 0, []),
    ]
    for pid, name, hidden, members in playlists:
        db.execute("INSERT INTO container VALUES (?, 0, ?, 0, ?, 1400000000)", (pid, name, hidden))
        db.execute("INSERT INTO container_items VALUES (?, ?)", (pid, pack(members)))
    db.commit()
    db.close()
    return {"songs": songs, "playlists": playlists}


def m4a(rng, seconds):
    ftyp = struct.pack(">I", 24) + b"ftypM4A " + struct.pack(">I", 0) + b"M4A mp42"
    filler = rng.randbytes(400 + seconds * 400)
    return ftyp + struct.pack(">I", 8 + len(filler)) + b"free" + filler


def write_recordings(media, rng):
    """Returns the memos as (ZDATE, ZDURATION, ZPATH)."""
    folder = os.path.join(media, "Recordings")
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, "Recordings.db")
    if os.path.exists(path):
        os.remove(path)
    db = sqlite3.connect(path)
    db.executescript(RECORDINGS_SCHEMA)
    memos = []
    date = 390000000.0 + rng.randint(0, 86400)
    for n in range(4):
        date += rng.randint(3600, 20 * 86400) + rng.random()
        seconds = rng.uniform(3.0, 95.0)
        stamp = "20%02d%02d%02d %02d%02d%02d" % (13 + n // 3, n + 1, 10 + n, 9 + n, 30, 15)
        name = stamp + ".m4a"
        with open(os.path.join(folder, name), "wb") as f:
            f.write(m4a(rng, int(seconds)))
        # The file dates from its recording (ZDATE counts from 2001-01-01).
        recorded = int(date) + 978307200
        os.utime(os.path.join(folder, name), (recorded, recorded))
        zpath = "/var/mobile/Media/Recordings/" + name
        db.execute("INSERT INTO ZRECORDING VALUES (?, 1, 1, ?, ?, ?, ?)",
                   (n + 1, date, seconds, zpath, "Memo %d" % (n + 1)))
        memos.append((date, seconds, zpath))
    db.execute("INSERT INTO Z_PRIMARYKEY VALUES (1, 'Recording', 0, ?)", (len(memos),))
    db.commit()
    db.close()
    return memos


def write(media, seed=7, only=None, songs=len(SONG_TITLES), bytes_per_second=500):
    if songs < len(SONG_TITLES):
        raise SystemExit("the playlists need at least %d songs" % len(SONG_TITLES))
    rng = random.Random(seed)
    result = {}
    if only in (None, "library"):
        result.update(write_library(media, rng, songs, bytes_per_second))
    if only in (None, "recordings"):
        result["memos"] = write_recordings(media, rng)
    return result


def main(argv):
    p = argparse.ArgumentParser(description="Write the media library and voice memos into a media folder.")
    p.add_argument("media")
    p.add_argument("--seed", type=int, default=7)
    p.add_argument("--only", choices=("library", "recordings"))
    p.add_argument("--songs", type=int, default=len(SONG_TITLES), help="songs in the library (at least 13)")
    p.add_argument("--bytes-per-second", type=int, default=500, help="song file bytes per second of playing time")
    args = p.parse_args(argv)
    write(args.media, args.seed, args.only, args.songs, args.bytes_per_second)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
