#!/usr/bin/python3
"""Writes one virtual device folder, as the program keeps them under "virtual_ios" in its data
folder: "dev.txt", the five local store files (tools/sampledata/localstores.py) and, in the same
folder, a plain iTunes backup (tools/backupgen) holding voicemail.db and its AMR files
(tools/sampledata/voicemaildb.py).

  virtualdevice.py FOLDER [--name NAME] [--uid UID] [--model M] [--ios V] [--imei I] [--serial S]
                          [--voicemails N] [--password P] [--expected FILE] [store sizes]

  --voicemails N   keep the first N voicemails of the generator (default: all it writes)
  --password P     encrypt the backup (a virtual device's voicemail cannot be read then)
  --expected FILE  the stores' records (localstores.py) and the voicemail rows, as JSON
  store sizes      --calls, --events, --calendars, --notes, --bookmarks, --playlists as in
                   localstores.py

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
    print(make_device(p.parse_args(argv)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
