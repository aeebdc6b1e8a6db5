#!/usr/bin/python3
"""Writes a device's voicemail folder: voicemail.db (the device's voicemail table, dates in Unix
seconds) and the audio files "<ROWID>.amr" in real AMR-NB (the "#!AMR\\n" magic, then 12.2 kbit/s
frames, 50 a second, as many as the message lasts).

Independent of the program's code (Python's own sqlite3). Rows 12 and 13 are always there: 12
with its audio, 13 without; the audio of row 14 is named "14.AMR" (upper-case suffix).

  voicemaildb.py FOLDER [--seed N] [--empty] [--count N]
"""

import argparse
import os
import random
import sqlite3
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.realpath(__file__)), "..", "sampledevice"))
from syncrecords import SAMPLE_PEOPLE  # noqa: E402  the shared cast

SCHEMA = """
CREATE TABLE _SqliteDatabaseProperties (key TEXT, value TEXT, UNIQUE(key));
CREATE TABLE voicemail (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, remote_uid INTEGER, date INTEGER, token TEXT,
    sender TEXT, callback_num TEXT, duration INTEGER, expiration INTEGER, trashed_date INTEGER, flags INTEGER);
CREATE INDEX date_index ON voicemail(date);
CREATE INDEX remote_uid_index ON voicemail(remote_uid);
"""

# Mode 7 (12.2 kbit/s) with the quality bit: 1 header byte and 31 bytes of speech bits a frame.
FRAME_HEADER = 0x3C
FRAME_BYTES = 31
FRAMES_PER_SECOND = 50


def amr(rng, seconds):
    frames = bytearray(b"#!AMR\n")
    for _ in range(seconds * FRAMES_PER_SECOND):
        frames.append(FRAME_HEADER)
        frames += rng.randbytes(FRAME_BYTES)
    return bytes(frames)


def messages(rng):
    """(ROWID, sender, date, duration, audio file name or None), ROWIDs from 10 on."""
    people = [p for p in SAMPLE_PEOPLE if p[5]]
    count = rng.randint(5, 8)
    rows = []
    date = 1389000000 + rng.randint(0, 86400)
    for n in range(count):
        rowid = 10 + n
        person = people[n % len(people)]
        sender = person[5][0][1].replace(" ", "")
        duration = rng.randint(2, 9)
        name = "%d.amr" % rowid
        if rowid == 13:
            name = None
        elif rowid == 14:
            name = "14.AMR"
        rows.append((rowid, sender, date, duration, name))
        date += rng.randint(3600, 5 * 86400)
    return rows


def write(folder, seed=5, empty=False, count=None):
    """Writes voicemail.db and the audio into FOLDER; returns the rows written. COUNT keeps only
    the first rows (10, 11 and 12 all have audio)."""
    rng = random.Random(seed)
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, "voicemail.db")
    if os.path.exists(path):
        os.remove(path)
    rows = [] if empty else messages(rng)
    if count is not None:
        rows = rows[:count]
    db = sqlite3.connect(path)
    db.executescript(SCHEMA)
    db.execute("INSERT INTO _SqliteDatabaseProperties VALUES ('_ClientVersion', '13')")
    for rowid, sender, date, duration, name in rows:
        db.execute("INSERT INTO voicemail (ROWID, remote_uid, date, token, sender, callback_num, duration, "
                   "expiration, trashed_date, flags) VALUES (?, ?, ?, 'Complete', ?, ?, ?, ?, 0, 3)",
                   (rowid, 100 + rowid, date, sender, sender, duration, date + 30 * 86400))
        if name:
            with open(os.path.join(folder, name), "wb") as f:
                f.write(amr(rng, duration))
    db.commit()
    db.close()
    return rows


def main(argv):
    p = argparse.ArgumentParser(description="Write voicemail.db and its AMR files into a folder.")
    p.add_argument("folder")
    p.add_argument("--seed", type=int, default=5)
    p.add_argument("--empty", action="store_true", help="an empty voicemail table, no audio")
    p.add_argument("--count", type=int, help="keep only the first N voicemails")
    args = p.parse_args(argv)
    write(args.folder, args.seed, args.empty, args.count)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
