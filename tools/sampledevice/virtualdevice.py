#!/usr/bin/python3
"""Writes one virtual device folder, as the program keeps them under "virtual_ios" in its data
folder: "dev.txt", the five local store files (tools/sampledata/localstores.py) and, in the same
folder, a plain iTunes backup (tools/backupgen) holding voicemail.db and its AMR files
(tools/sampledata/voicemaildb.py). The media pages' files sit beside them: "music.txt" and
"ringtones.txt" (one "title;yyyy-M-d h:m:s;bytes;seconds" line a song), the folder "file-sys"
(the file system page's tree) and the voice memo database under its backup file name
"303e04f2a5b473c5ca2127d65365db4c3e055c05" (tools/sampledata/medialibrary.py).

  virtualdevice.py FOLDER [--name NAME] [--uid UID] [--model M] [--ios V] [--imei I] [--serial S]
                          [--voicemails N] [--password P] [--expected FILE] [store sizes]
                          [--songs N] [--ringtones N] [--no-file-sys] [--no-memos]

  --voicemails N   keep the first N voicemails of the generator (default: all it writes)
  --password P     encrypt the backup (a virtual device's voicemail cannot be read then)
  --expected FILE  the stores' records (localstores.py) and the voicemail rows, as JSON
  store sizes      --calls, --events, --calendars, --notes, --bookmarks, --playlists as in
                   localstores.py
  --songs N        lines of music.txt (default 13; two songs titled alike, one CJK title)
  --ringtones N    lines of ringtones.txt (default 3)
  --no-file-sys    leave the folder "file-sys" out
  --no-memos       leave the voice memo database out

FOLDER is written under a hidden name beside it and renamed when complete. Needs Debian's
/usr/bin/python3 (python3-cryptography, for the backup generator).
"""

import argparse
import json
import os
import shutil
import sys
import tempfile

HERE = os.path.dirname(os.path.realpath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "sampledata"))
sys.path.insert(0, os.path.join(HERE, "..", "backupgen"))
import backupgen  # noqa: E402
import localstores  # noqa: E402
import medialibrary  # noqa: E402
import virtualphotos  # noqa: E402
import voicemaildb  # noqa: E402


def dev_txt(options):
    # One line of name=value pairs without blanks, as the device list reads it.
    pairs = [("displayName", options.name), ("model", options.model), ("ios", options.ios), ("uid", options.uid),
             ("imei", options.imei), ("serial", options.serial)]
    for key, value in pairs:
        if any(c in value for c in "=;"):
            raise SystemExit("%s cannot hold '=' or ';': %r" % (key, value))
    return ";".join("%s=%s" % pair for pair in pairs)


def write_voicemail_backup(folder, options):
    """The plain (or encrypted) backup of voicemail.db and its audio, written into FOLDER."""
    with tempfile.TemporaryDirectory() as tmp:
        voicemail = os.path.join(tmp, "HomeDomain", "Library", "Voicemail")
        rows = voicemaildb.write(voicemail, count=options.voicemails)
        for name in os.listdir(voicemail):
            os.utime(os.path.join(voicemail, name), (1368523815, 1368523815))
        backupgen.generate_backup(tmp, folder, password=options.password, iterations=options.iterations,
                                  device={"UniqueDeviceID": options.uid, "DeviceName": options.name})
    return [{"rowid": r[0], "sender": r[1], "date": r[2], "duration": r[3], "file": r[4]} for r in rows]


# The voice memo database as a backup keeps it: MediaDomain, "Media/Recordings/Recordings.db".
MEMOS_DB = "303e04f2a5b473c5ca2127d65365db4c3e055c05"
RINGTONE_NAMES = ("Marimba Morning", "Harbour Bell", "Old Phone", "Night Owl", "Glass Chime")


def media_line(title, number):
    """One music.txt or ringtones.txt line; its expected row beside it."""
    date = "2013-%d-%d %d:%d:%d" % (number % 12 + 1, number % 28 + 1, number % 24, number * 7 % 60, number * 13 % 60)
    size = 40000 + number * 7919
    seconds = 30 + number * 17 % 300
    return "%s;%s;%d;%d" % (title, date, size, seconds), {"title": title, "date": date, "size": size,
                                                          "duration": seconds}


def write_media_lists(folder, songs, ringtones):
    """music.txt and ringtones.txt; returns their expected rows."""
    records = {}
    for file_name, titles in (("music.txt", [medialibrary.song_title(n) for n in range(songs)]),
                              ("ringtones.txt", [RINGTONE_NAMES[n % len(RINGTONE_NAMES)] + ("" if n < len(
                                  RINGTONE_NAMES) else " %d" % (n // len(RINGTONE_NAMES) + 1)) for n in range(ringtones)])):
        lines = [media_line(title, n) for n, title in enumerate(titles)]
        with open(os.path.join(folder, file_name), "w", encoding="utf-8", newline="\n") as f:
            f.write("".join(line + "\n" for line, _ in lines))
        records[file_name[:-4]] = [row for _, row in lines]
    return records


FILE_SYS = {
    "Applications/Notes Example/Documents/readme.txt": b"Notes Example\n",
    "Applications/Notes Example/Library/Preferences/com.example.notes.plist": b"<plist version=\"1.0\"><dict/></plist>\n",
    "Applications/Weather Now/Documents/cities.txt": "Bergen\nGöteborg\n".encode("utf-8"),
    "Media/DCIM/100APPLE/IMG_0001.JPG": b"\xff\xd8\xff\xe0" + bytes(range(256)) * 8,
    "Media/DCIM/100APPLE/IMG_0002.JPG": b"\xff\xd8\xff\xe0" + bytes(range(255, -1, -1)) * 12,
    "Media/Downloads/Caf\u00e9 \u540d.txt": "café\n".encode("utf-8"),
    "Media/Downloads/guide.pdf": b"%PDF-1.4\n" + b"0" * 5000,
}
FILE_SYS_EMPTY = ("Media/Books",)


def write_file_sys(folder):
    """The file system page's tree; returns its files and empty folders, relative to "file-sys"."""
    root = os.path.join(folder, "file-sys")
    for relative, data in FILE_SYS.items():
        path = os.path.join(root, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        os.utime(path, (1368523815, 1368523815))
    for relative in FILE_SYS_EMPTY:
        os.makedirs(os.path.join(root, relative), exist_ok=True)
    return {"files": {relative: len(data) for relative, data in sorted(FILE_SYS.items())},
            "folders": list(FILE_SYS_EMPTY)}


def write_memos(folder):
    """Recordings.db under its backup file name; returns the memos (ZDATE, ZDURATION, ZPATH)."""
    with tempfile.TemporaryDirectory() as tmp:
        memos = medialibrary.write(tmp, only="recordings")["memos"]
        shutil.copyfile(os.path.join(tmp, "Recordings", "Recordings.db"), os.path.join(folder, MEMOS_DB))
    return [{"date": date, "duration": seconds, "path": path} for date, seconds, path in memos]


def make_device(options):
    final = os.path.abspath(options.folder)
    parent, name = os.path.split(final)
    if os.path.lexists(final) and not options.force:
        raise SystemExit("already exists: " + final)
    os.makedirs(parent, exist_ok=True)
    temp = os.path.join(parent, ".%s.partial-%d" % (name, os.getpid()))
    shutil.rmtree(temp, ignore_errors=True)
    os.makedirs(temp)
    try:
        with open(os.path.join(temp, "dev.txt"), "w", encoding="latin-1", newline="") as f:
            f.write(dev_txt(options))
        records = localstores.write(temp, options.calls, options.events, options.calendars, options.notes,
                                    options.bookmarks, options.playlists)
        records["voicemail"] = write_voicemail_backup(temp, options)
        records.update(write_media_lists(temp, options.songs, options.ringtones))
        if not options.no_file_sys:
            records["file_sys"] = write_file_sys(temp)
        if not options.no_memos:
            records["memos"] = write_memos(temp)
        # The photo and video albums ("photos/", "videos/").
        records["albums"] = virtualphotos.write_albums(temp)
        if os.path.lexists(final):
            shutil.rmtree(final)
        os.rename(temp, final)
    except BaseException:
        shutil.rmtree(temp, ignore_errors=True)
        raise
    if options.expected:
        with open(options.expected, "w", encoding="utf-8") as f:
            json.dump(records, f, indent=1, ensure_ascii=False)
    return final


def main(argv):
    p = argparse.ArgumentParser(description="Write one virtual device folder.")
    p.add_argument("folder")
    p.add_argument("--name", default="Lab phone")
    p.add_argument("--uid", default="0123456789abcdef0123456789abcdef01234567")
    p.add_argument("--model", default="iPhone5,2")
    p.add_argument("--ios", default="7.1.2")
    p.add_argument("--imei", default="013977000272744")
    p.add_argument("--serial", default="C39LAB000001")
    p.add_argument("--voicemails", type=int)
    p.add_argument("--password")
    p.add_argument("--iterations", type=int, default=10)
    p.add_argument("--force", action="store_true", help="replace an existing folder")
    p.add_argument("--expected")
    for option in ("calls", "events", "notes", "bookmarks", "playlists"):
        p.add_argument("--" + option, type=int, default=0)
    p.add_argument("--calendars", type=int, default=3)
    p.add_argument("--songs", type=int, default=len(medialibrary.SONG_TITLES))
    p.add_argument("--ringtones", type=int, default=3)
    p.add_argument("--no-file-sys", action="store_true")
    p.add_argument("--no-memos", action="store_true")
    print(make_device(p.parse_args(argv)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
