#!/usr/bin/python3
"""Writes gzip'd newc cpio archives like the ones a device's file_relay service streams, directly
(no cpio tool, no root: device and link entries are only header fields).

  relaycpio.py OUT.cpio.gz clean     folders and files of the relay tree (sms.db, address book)
  relaycpio.py OUT.cpio.gz hostile   the clean entries plus "../escape", "/abs", "./a/../../up",
                                     a symbolic link "./var/link" -> "/etc/passwd", a character
                                     device "./var/dev", names with ":" and "*"
  relaycpio.py OUT.cpio.gz truncated the clean archive cut in the middle of its gzip stream
  relaycpio.py OUT.cpio.gz corrupt   bytes that are no archive
  relaycpio.py OUT.cpio.gz empty     no bytes at all
Every entry's mtime is 1400000000 + its index.
"""

import gzip
import sys

DIR, REG, LNK, CHR = 0o040755, 0o100644, 0o120777, 0o020644

CLEAN = [
    (".", DIR, b""), ("./var", DIR, b""), ("./var/mobile", DIR, b""), ("./var/mobile/Library", DIR, b""),
    ("./var/mobile/Library/SMS", DIR, b""),
    ("./var/mobile/Library/SMS/sms.db", REG, bytes(range(256)) * 4000),
    ("./var/mobile/Library/AddressBook", DIR, b""),
    ("./var/mobile/Library/AddressBook/AddressBook.sqlitedb", REG, b"contacts" * 100),
    ("./var/mobile/Library/AddressBook/empty", REG, b""),
]
HOSTILE = CLEAN + [
    ("../escape", REG, b"escaped"), ("/abs", REG, b"absolute"), ("./a/../../up", REG, b"up"),
    ("./var/link", LNK, b"/etc/passwd"), ("./var/dev", CHR, b""), ("./var/we:ird*.txt", REG, b"weird"),
]


def entry(index, name, mode, data):
    raw = name.encode() + b"\0"
    fields = [index + 1, mode, 0, 0, 1, 1400000000 + index, len(data), 0, 0, 0, 0, len(raw), 0]
    header = b"070701" + b"".join(b"%08X" % f for f in fields)
    out = header + raw
    out += b"\0" * (-len(out) % 4)
    out += data + b"\0" * (-len(data) % 4)
    return out


def archive(entries):
    body = b"".join(entry(i, n, m, d) for i, (n, m, d) in enumerate(entries))
    body += entry(len(entries), "TRAILER!!!", 0, b"")
    return gzip.compress(body, mtime=0)


def main(argv):
    out, kind = argv
    if kind == "clean":
        data = archive(CLEAN)
    elif kind == "hostile":
        data = archive(HOSTILE)
    elif kind == "truncated":
        data = archive(CLEAN)
        data = data[: len(data) // 2]
    elif kind == "corrupt":
        data = b"this is no archive at all\n" * 50
    else:
        data = b""
    with open(out, "wb") as f:
        f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
