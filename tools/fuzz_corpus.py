#!/usr/bin/python3
"""Writes the seed corpora of the fuzz targets into tests/fuzz/corpus/<target>/ with the project's
own generators (backupgen, relaycpio, devicecontent, importset, plist_fixtures): valid files and
the truncated and edge cases the tests use.

  fuzz_corpus.py [CORPUS_DIR]     default: tests/fuzz/corpus beside this tools folder

Only files named "seed-*" are written and replaced; crash inputs found by the fuzzers (named after
what they found, never "seed-*") are kept as they are.
"""
import datetime
import gzip
import io
import os
import plistlib
import random
import struct
import sys
import tarfile
import tempfile

HERE = os.path.dirname(os.path.realpath(__file__))
for sub in ("backupgen", "sampledata", "sampledevice", "."):
    sys.path.insert(0, os.path.join(HERE, sub))

import backupgen  # noqa: E402
import devicecontent  # noqa: E402
import importset  # noqa: E402
import plist_fixtures  # noqa: E402
import relaycpio  # noqa: E402


def cuts(data, count=3):
    """Truncations of DATA inside it: the damage a cut-off transfer leaves."""
    return [data[: len(data) * i // (count + 1)] for i in range(1, count + 1)]


def mbdb_seeds():
    props = [(b"RequiredProductType", b"iPhone5,1"), (b"Empty", b"")]
    records = [
        backupgen.Record("HomeDomain", "", mode=backupgen.MODE_DIR),
        backupgen.Record("HomeDomain", "Library/SMS/sms.db", size=4096, data_hash=b"\x11" * 20, inode=2**40 + 5,
                         mtime=1368523815, atime=1368523815, ctime=1368523815, pclass=3),
        backupgen.Record("HomeDomain", "Library/link", mode=backupgen.MODE_LINK, link=b"../target"),
        backupgen.Record("AppDomain-com.example.app", "Documents/Grüße.txt", size=12, key=b"\x22" * 44,
                         pclass=4, properties=props),
        backupgen.Record("CameraRollDomain", "Media/DCIM/100APPLE/IMG_0001.JPG", size=2**33),
        backupgen.Record(None, None),
    ]
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "Manifest.mbdb")
        backupgen.write_mbdb(path, records[:-1])
        with open(path, "rb") as f:
            valid = f.read()
        backupgen.write_mbdb(path, records, sort=False)
        with open(path, "rb") as f:
            with_null = f.read()
    seeds = {"valid": valid, "null-strings": with_null, "header-only": b"mbdb\x05\x00", "short-header": b"mbd",
             "wrong-header": b"MBDB\x04\x00" + valid[6:]}
    for i, cut in enumerate(cuts(valid, 4)):
        seeds["truncated-%d" % i] = cut
    return seeds


def keybag(iterations=1):
    return backupgen.KeyBag("password", iterations, random.Random(5))


def keybag_seeds():
    blob = keybag().blob
    seeds = {"unlocks": blob, "empty": b"", "one-item": blob[:28]}
    for i, cut in enumerate(cuts(blob)):
        seeds["truncated-%d" % i] = cut
    # A length that claims more than the blob holds.
    seeds["long-length"] = b"VERS" + struct.pack(">I", 0xFFFFFFF0) + b"\0\0\0\3"
    return seeds


def manifest(encrypted, fmt):
    value = {"Lockdown": dict(backupgen.DEFAULT_DEVICE), "Date": datetime.datetime(2013, 5, 14, 9, 30, 15),
             "IsEncrypted": encrypted, "Version": "9.1", "WasPasscodeSet": False, "Applications": {}}
    if encrypted:
        value["BackupKeyBag"] = keybag().blob
    return plistlib.dumps(value, fmt=fmt)


def manifest_seeds():
    seeds = {}
    for name, fmt in (("xml", plistlib.FMT_XML), ("binary", plistlib.FMT_BINARY)):
        seeds["plain-" + name] = manifest(False, fmt)
        seeds["encrypted-" + name] = manifest(True, fmt)
        for i, cut in enumerate(cuts(manifest(True, fmt), 2)):
            seeds["truncated-%s-%d" % (name, i)] = cut
    seeds["array-at-top"] = plistlib.dumps(["Lockdown"])
    seeds["mistyped"] = plistlib.dumps({"Lockdown": "text", "Date": 5, "IsEncrypted": "yes", "BackupKeyBag": 1})
    return seeds


def nested(depth, binary):
    value = []
    for _ in range(depth):
        value = [value]
    if binary:
        return plistlib.dumps(value, fmt=plistlib.FMT_BINARY)
    return b"<plist><array>" * 1 + b"<array>" * depth + b"</array>" * depth + b"</array></plist>"


def plist_seeds():
    seeds = {}
    for name, binary in (("xml", False), ("binary", True)):
        data = plistlib.dumps(plist_fixtures.tree(binary), fmt=plistlib.FMT_BINARY if binary else plistlib.FMT_XML)
        seeds["tree-" + name] = data
        for i, cut in enumerate(cuts(data, 2)):
            seeds["truncated-%s-%d" % (name, i)] = cut
        seeds["nested-500-" + name] = nested(500, binary)
        seeds["nested-600-" + name] = nested(600, binary)
    seeds["uid"] = plistlib.dumps({"$objects": [plistlib.UID(1)]}, fmt=plistlib.FMT_BINARY)
    seeds["batch"] = plistlib.dumps(["SDMessageProcessChanges", "com.apple.Contacts", {"1": {"name": "x"}}],
                                    fmt=plistlib.FMT_BINARY)
    seeds["not-a-plist"] = b"bplist00"
    return seeds


def frame(value, binary=True):
    body = value if isinstance(value, bytes) else plistlib.dumps(
        value, fmt=plistlib.FMT_BINARY if binary else plistlib.FMT_XML)
    return struct.pack(">I", len(body)) + body


def service_seeds():
    ack = {"Status": "Acknowledged"}
    seeds = {"ack-xml": frame(ack, False), "ack-binary": frame(ack),
             "two-frames": frame({"Request": "QueryType"}) + frame(["DLMessageDeviceReady"], False),
             "zero-length": struct.pack(">I", 0), "negative-length": b"\xff\xff\xff\xf0",
             "huge-length": struct.pack(">I", 0x7FFFFFFF), "short-length": b"\0\0",
             "short-body": frame(ack)[:-5], "not-a-plist": frame(b"no property list here")}
    return seeds


def devicelink_seeds():
    exchange = frame(["DLMessageVersionExchange", 300, 0])
    ready = frame(["DLMessageDeviceReady"])
    process = frame(["DLMessageProcessMessage", {"MessageType": "SDMessageSyncDataClassWithDevice",
                                                 "Data": b"\x01\x02"}])
    return {"handshake": exchange + ready + process + process,
            "ready-at-once": ready + process,
            "wrong-name": ready + frame(["XXMessageProcessMessage", {}]),
            "disconnect": ready + frame(["DLMessageDisconnect", "bye"]),
            "not-an-array": ready + frame({"DLMessageProcessMessage": 1}),
            "no-item": ready + frame(["DLMessageProcessMessage"]),
            "truncated": (exchange + ready + process)[:-7]}


AFC_MAGIC = b"CFA6LPAA"


def afc(operation, payload=b"", number=1):
    length = 40 + len(payload)
    return AFC_MAGIC + struct.pack("<QQQQ", length, length, number, operation) + payload


def status(code=0):
    return afc(1, struct.pack("<Q", code))


def afc_round():
    """Replies in the order the target asks: directory, file info, open, lock, read, write, close."""
    return (afc(2, b".\0..\0IMG_0001.JPG\0")
            + afc(2, b"st_size\x0012\0st_blocks\x008\0st_nlink\x001\0st_ifmt\0S_IFREG\0")
            + afc(14, struct.pack("<Q", 7)) + status(0)
            + afc(2, b"JPEG content") + afc(2) + status(0) + status(0))


def afc_seeds():
    return {"round": afc_round(), "two-rounds": afc_round() * 2,
            "status-error": status(8), "short-status": afc(1, b"\1\0"),
            "unknown-operation": afc(99, b"\1\2\3\4\5\6\7\x08"), "short-header": afc(2)[:20],
            "below-header": AFC_MAGIC + struct.pack("<QQQQ", 8, 8, 1, 2),
            "huge-length": AFC_MAGIC + struct.pack("<QQQQ", 2**63, 40, 1, 2),
            "short-open": afc(2, b".\0") + afc(2, b"k\0v\0") + afc(14, b"\1\2"),
            "truncated": afc_round()[:-30]}


def tar(entries):
    out = io.BytesIO()
    with tarfile.open(fileobj=out, mode="w") as archive:
        for name, kind, data in entries:
            info = tarfile.TarInfo(name)
            info.mtime = 1400000000
            if kind == "dir":
                info.type = tarfile.DIRTYPE
            elif kind == "link":
                info.type, info.linkname = tarfile.SYMTYPE, data.decode()
                data = b""
            elif kind == "hard":
                info.type, info.linkname = tarfile.LNKTYPE, data.decode()
                data = b""
            info.size = len(data)
            archive.addfile(info, io.BytesIO(data))
    return out.getvalue()


def relay_seeds():
    small = [(n, m, d[:300]) for n, m, d in relaycpio.CLEAN]
    hostile = small + relaycpio.HOSTILE[len(relaycpio.CLEAN):]
    clean = relaycpio.archive(small)
    seeds = {"clean": clean, "hostile": relaycpio.archive(hostile), "truncated": clean[: len(clean) // 2],
             "corrupt": b"this is no archive at all\n" * 4, "empty": b""}
    with tempfile.TemporaryDirectory() as tmp:
        devicecontent.write_bytes(os.path.join(tmp, "var", "mobile", "Library", "SMS", "sms.db"), b"sms" * 50)
        devicecontent.write_bytes(os.path.join(tmp, "var", "mobile", "Library", "Notes", "notes.sqlite"), b"n" * 20)
        plain = devicecontent.pack_newc(tmp)
    seeds["plain-newc"] = plain
    seeds["plain-newc-gzip"] = gzip.compress(plain, mtime=0)
    seeds["tar-hostile"] = tar([("var", "dir", b""), ("var/ok.db", "file", b"ok"), ("../escape", "file", b"x"),
                                ("/abs", "file", b"x"), ("var/link", "link", b"/etc/passwd"),
                                ("var/link/through", "file", b"x"), ("var/hard", "hard", b"var/ok.db"),
                                ("var\\..\\..\\win", "file", b"x"), ("C:/drive", "file", b"x")])
    return seeds


def contact_seeds():
    seeds_vcf, seeds_csv = {}, {}
    with open(os.path.join(HERE, "..", "tests", "data", "exchange", "seed.vcf"), "rb") as f:
        seed = f.read()
    seeds_vcf["seed"] = seed
    for i, cut in enumerate(cuts(seed, 3)):
        seeds_vcf["seed-truncated-%d" % i] = cut
    with tempfile.TemporaryDirectory() as tmp:
        importset.write_all(tmp)
        for name in sorted(os.listdir(tmp)):
            with open(os.path.join(tmp, name), "rb") as f:
                data = f.read()
            stem = os.path.splitext(name)[0]
            if name.endswith(".vcf"):
                seeds_vcf[stem] = data
            elif name.endswith(".csv") and len(data) < 8000:
                seeds_csv[stem] = data
    seeds_csv["unclosed-quote"] = b"Name,Mobile Phone\r\n\"Ada,123\r\n"
    seeds_csv["quotes-and-cr"] = b"First Name,Notes\r\nAda,\"line\r\nnext \"\"quoted\"\"\"tail\r\r\n"
    seeds_vcf["unterminated"] = b"BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ada\r\n"
    seeds_vcf["nested-begin"] = b"BEGIN:VCARD\r\nBEGIN:VCARD\r\nEND:VCARD\r\nEND:VCARD\r\n"
    return seeds_vcf, seeds_csv


def write(corpus, target, seeds):
    folder = os.path.join(corpus, target)
    os.makedirs(folder, exist_ok=True)
    for name in os.listdir(folder):
        if name.startswith("seed-"):
            os.remove(os.path.join(folder, name))
    for name, data in seeds.items():
        with open(os.path.join(folder, "seed-" + name), "wb") as f:
            f.write(data)


def main(argv):
    corpus = argv[0] if argv else os.path.join(HERE, "..", "tests", "fuzz", "corpus")
    plists = plist_seeds()
    vcards, csvs = contact_seeds()
    for target, seeds in (("mbdb", mbdb_seeds()), ("keybag", keybag_seeds()), ("manifestplist", manifest_seeds()),
                          ("plist", plists), ("cfplist", plists), ("serviceframe", service_seeds()),
                          ("devicelink", devicelink_seeds()), ("afc", afc_seeds()), ("relayarchive", relay_seeds()),
                          ("vcard", vcards), ("csv", csvs)):
        write(corpus, target, seeds)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
