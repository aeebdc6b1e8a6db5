#!/usr/bin/python3
"""Fills a simulated device folder (see platform/mobiledevice/README.md) with what its services
serve: a media tree for AFC, app containers with apps.plist for house_arrest and
installation_proxy, relay archives for file_relay, and a photo library (photolibrary.py).

    devicecontent.py DEVICE_FOLDER [--media] [--apps] [--relay] [--photos] [--seed N]
                     [--big-size BYTES] [--previews thmb|v2|none] [--wal]

With none of --media, --apps, --relay and --photos, all four are written; the photo library's
real JPEGs then take the place of the media tree's three DCIM/100APPLE stand-ins. The relay archive is packed
here (newc headers written by hand, gzip from the standard library, "./" names) so the program's
archive reader is checked against a writer independent of libarchive. Stdlib only.

Importable: write_media(folder, rng, big_size), write_apps(folder, apps), write_ringtones(folder, rng), write_relay(folder, rng),
pack_newc(root) -> bytes.
"""

import argparse
import gzip
import os
import plistlib
import random
import sys

import photolibrary

UNICODE_NAME = "\u00dcn\u00efc\u00f8d\u00e9 \u540d.txt"
BIG_SIZE = 3 * 1024 * 1024 + 17

APPS = (
    ("com.example.notes", "Notes Example"),
    ("com.example.blank", ""),
    ("com.example.dots", "../x"),
)

# The run command's sample device shows these: plain names, a lower-case one among them.
PLAIN_APPS = (
    ("com.example.notes", "Notes Example"),
    ("com.example.atlas", "atlas Maps"),
    ("com.example.weather", "Weather Now"),
)


def write_bytes(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def write_media(folder, rng, big_size=BIG_SIZE):
    """DCIM photos, a symbolic link, a non-ASCII name, a large file of an odd size and an empty folder."""
    media = os.path.join(folder, "media")
    for number in range(1, 4):
        write_bytes(os.path.join(media, "DCIM", "100APPLE", "IMG_%04d.JPG" % number),
                    b"\xff\xd8\xff\xe0" + rng.randbytes(2000 + number))
    write_bytes(os.path.join(media, UNICODE_NAME), "caf\u00e9\n".encode("utf-8"))
    write_bytes(os.path.join(media, "Downloads", "big.bin"), rng.randbytes(big_size))
    os.makedirs(os.path.join(media, "Empty"), exist_ok=True)
    link = os.path.join(media, "PhotosLink")
    if not os.path.lexists(link):
        os.symlink("DCIM", link)


def write_apps(folder, apps=APPS):
    """One container per app (apps/<id>/Documents, Library) and apps.plist listing them."""
    entries = []
    for identifier, name in apps:
        container = os.path.join(folder, "apps", identifier)
        write_bytes(os.path.join(container, "Documents", "readme.txt"), ("%s\n" % identifier).encode())
        os.makedirs(os.path.join(container, "Library", "Preferences"), exist_ok=True)
        entries.append({"CFBundleIdentifier": identifier, "CFBundleName": name,
                        "CFBundleVersion": "1.0", "ApplicationType": "User"})
    with open(os.path.join(folder, "apps.plist"), "wb") as f:
        plistlib.dump(entries, f)


RINGTONES = (("Marimba Morning", 28000), ("Harbour Bell", 15500), ("Old Phone", 9000))


def write_ringtones(folder, rng):
    """media/iTunes_Control/Ringtones/*.m4r and the binary Ringtones.plist that lists them."""
    media = os.path.join(folder, "media", "iTunes_Control")
    listing = {}
    for number, (name, milliseconds) in enumerate(RINGTONES):
        file_name = "%s.m4r" % "".join(rng.choice("ABCDEFGHIJKLMNOPQRSTUVWXYZ") for _ in range(4))
        path = os.path.join(media, "Ringtones", file_name)
        write_bytes(path, b"\0\0\0\x18ftypM4A \0\0\0\0M4A mp42" + rng.randbytes(20000 + number * 7000))
        made = 1380000000 + number * 86400 * 30
        os.utime(path, (made, made))
        listing[file_name] = {"GUID": "%016X" % rng.getrandbits(64), "Name": name, "Total Time": milliseconds,
                              "PID": rng.getrandbits(62), "Protected Content": False}
    os.makedirs(os.path.join(media, "iTunes"), exist_ok=True)
    with open(os.path.join(media, "iTunes", "Ringtones.plist"), "wb") as f:
        plistlib.dump({"Ringtones": listing}, f, fmt=plistlib.FMT_BINARY)


def newc_entry(name, mode, data, inode, mtime):
    name_bytes = name.encode("utf-8") + b"\0"
    fields = (inode, mode, 0, 0, 2 if mode & 0o040000 else 1, mtime, len(data), 0, 0, 0, 0, len(name_bytes), 0)
    header = b"070701" + b"".join(b"%08X" % value for value in fields)
    out = header + name_bytes
    out += b"\0" * (-len(out) % 4)
    out += data + b"\0" * (-len(data) % 4)
    return out


def pack_newc(root, mtime=1400000000):
    """A newc cpio archive of the tree under root, names "./...", folders before their content."""
    out = bytearray()
    inode = 1
    for directory, folders, files in os.walk(root):
        folders.sort()
        relative = os.path.relpath(directory, root)
        if relative != ".":
            out += newc_entry("./" + relative.replace(os.sep, "/"), 0o040755, b"", inode, mtime)
            inode += 1
        for name in sorted(files):
            path = os.path.join(directory, name)
            with open(path, "rb") as f:
                data = f.read()
            archived = "./" + os.path.relpath(path, root).replace(os.sep, "/")
            out += newc_entry(archived, 0o100644, data, inode, mtime)
            inode += 1
    out += newc_entry("TRAILER!!!", 0, b"", 0, 0)
    return bytes(out)


def write_relay(folder, rng):
    """relay/UserDatabases/ and its archive relay/UserDatabases.cpio.gz."""
    tree = os.path.join(folder, "relay", "UserDatabases")
    library = os.path.join(tree, "var", "mobile", "Library")
    write_bytes(os.path.join(library, "SMS", "sms.db"), rng.randbytes(200000))
    write_bytes(os.path.join(library, "AddressBook", "AddressBook.sqlitedb"), rng.randbytes(50001))
    write_bytes(os.path.join(library, "CallHistory", "call_history.db"), rng.randbytes(777))
    archive = pack_newc(tree)
    with open(os.path.join(folder, "relay", "UserDatabases.cpio.gz"), "wb") as f:
        f.write(gzip.compress(archive, mtime=0))


def main(argv):
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("folder", help="the simulated device folder")
    p.add_argument("--media", action="store_true")
    p.add_argument("--apps", action="store_true")
    p.add_argument("--relay", action="store_true")
    p.add_argument("--photos", action="store_true", help="the photo library (needs python3-pil)")
    p.add_argument("--previews", choices=("thmb", "v2", "none"), default="thmb",
                   help="the photos' device previews (photolibrary.py)")
    p.add_argument("--wal", action="store_true", help="the latest photos only in Photos.sqlite-wal")
    p.add_argument("--seed", type=int, default=1)
    p.add_argument("--big-size", type=int, default=BIG_SIZE, help="bytes of media/Downloads/big.bin")
    args = p.parse_args(argv)
    everything = not (args.media or args.apps or args.relay or args.photos)
    rng = random.Random(args.seed)
    if everything or args.media:
        write_media(args.folder, rng, args.big_size)
    if everything or args.apps:
        write_apps(args.folder)
    if everything or args.relay:
        write_relay(args.folder, rng)
    if everything or args.photos:
        photolibrary.write_photo_library(args.folder, rng, args.previews, args.wal)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
