#!/usr/bin/python3
"""Writes iTunes backup folders (Manifest.plist, Manifest.mbdb, stored files, keybag) from a
source tree, plain or encrypted, and reads Manifest.mbdb files back.

It shares no code with the program, so the program's reader, writer and decryption can be
checked against it. Run it with Debian's /usr/bin/python3 (python3-cryptography).

Source layout: one folder per domain ("HomeDomain", "MediaDomain", "AppDomain-<id>", ...)
holding the files at their device paths. The same layout is a simulated device's backup source.

    backupgen.py sample-source DIR [--version V] [--messages N] [--wal]
    backupgen.py backup SOURCE OUT [--password P] [--iter N] [--binary] [--expected FILE]
                                   [--cases] [--records N] [--big-file BYTES] [--udid U] [--name N]
                                   [--recorded-size DOMAIN/PATH=[+|-]BYTES ...] [--manifest-db]
                                   [--product-version V] [--phone-number "+261 34 04 335 11"]
    backupgen.py read-mbdb FILE

Importable: generate_backup(), make_sample_source(), read_mbdb(), write_mbdb(), file_id().
"""

import argparse
import datetime
import hashlib
import json
import os
import plistlib
import random
import struct
import sqlite3
import sys
import tempfile

from cryptography.hazmat.primitives import hashes, padding
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
from cryptography.hazmat.primitives.kdf.pbkdf2 import PBKDF2HMAC
from cryptography.hazmat.primitives.keywrap import aes_key_wrap

MODE_DIR = 0o040755
MODE_FILE = 0o100644
MODE_LINK = 0o120755
CHUNK = 1 << 20

# Protection classes of the generated keybag. Classes in PASSWORD_CLASSES are wrapped with the
# password key (WRAP bit 2); DEVICE_ONLY_CLASS only with the device key (WRAP 1), which a
# backup password cannot open.
PASSWORD_CLASSES = (1, 2, 3, 4, 11)
DEVICE_ONLY_CLASS = 6
DEFAULT_CLASS = 4

DEFAULT_DEVICE = {
    "UniqueDeviceID": "0123456789abcdef0123456789abcdef01234567",
    "DeviceName": "Office phone",
    "ProductType": "iPhone4,1",
    "ProductVersion": "6.1.3",
    "SerialNumber": "C39GQ0ABCDEF",
}
DEFAULT_DATE = datetime.datetime(2013, 5, 14, 9, 30, 15)


def file_id(domain, path):
    return hashlib.sha1((domain + "-" + path).encode("utf-8")).hexdigest()


# ---------------------------------------------------------------- Manifest.mbdb

class Record:
    """One Manifest.mbdb record. Strings are bytes, or None for an absent string."""

    def __init__(self, domain, path, mode=MODE_FILE, size=0, link=None, data_hash=None, key=None,
                 inode=0, uid=501, gid=501, mtime=0, atime=0, ctime=0, pclass=0, properties=None):
        self.domain = domain if isinstance(domain, bytes) or domain is None else domain.encode()
        self.path = path if isinstance(path, bytes) or path is None else path.encode()
        self.link = link
        self.data_hash = data_hash
        self.key = key
        self.mode = mode
        self.inode = inode
        self.uid, self.gid = uid, gid
        self.mtime, self.atime, self.ctime = mtime, atime, ctime
        self.size = size
        self.pclass = pclass
        self.properties = properties or []

    def text(self, value):
        return (value or b"").split(b"\0")[0].decode("utf-8", "replace")

    def file_id(self):
        return file_id(self.text(self.domain), self.text(self.path))

    def sort_key(self):
        # Domain, then path, by UTF-16 code units: big-endian UTF-16 bytes compare the same way.
        return (self.text(self.domain).encode("utf-16-be"), self.text(self.path).encode("utf-16-be"))

    def as_dict(self):
        def s(v):
            return None if v is None else v.hex()
        return {
            "domain": self.text(self.domain), "path": self.text(self.path), "fileId": self.file_id(),
            "link": s(self.link), "dataHash": s(self.data_hash), "key": s(self.key),
            "mode": self.mode, "inode": self.inode, "uid": self.uid, "gid": self.gid,
            "mtime": self.mtime, "atime": self.atime, "ctime": self.ctime, "size": self.size,
            "protectionClass": self.pclass,
            "properties": [[s(n), s(v)] for n, v in self.properties],
        }


def _pack_string(value):
    if value is None:
        return b"\xff\xff"
    if len(value) >= 0xFFFF:
        raise ValueError("string too long for Manifest.mbdb")
    return struct.pack(">H", len(value)) + value


def pack_record(r):
    out = [_pack_string(v) for v in (r.domain, r.path, r.link, r.data_hash, r.key)]
    out.append(struct.pack(">HIIIIIIIQBB", r.mode, r.inode >> 32, r.inode & 0xFFFFFFFF, r.uid, r.gid,
                           r.mtime, r.atime, r.ctime, r.size, r.pclass, len(r.properties)))
    for name, value in r.properties:
        out.append(_pack_string(name) + _pack_string(value))
    return b"".join(out)


def write_mbdb(path, records, sort=True):
    if sort:
        records = sorted(records, key=Record.sort_key)
    with open(path, "wb") as f:
        f.write(b"mbdb\x05\x00")
        for r in records:
            f.write(pack_record(r))


class TruncatedError(ValueError):
    pass


def read_mbdb(path):
    """Every record of a Manifest.mbdb file in file order. Raises TruncatedError when the file
    ends inside a record, ValueError on a wrong header."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:6] != b"mbdb\x05\x00":
        raise ValueError("%s: not a Manifest.mbdb header" % path)
    pos = 6

    def take(n):
        nonlocal pos
        if pos + n > len(data):
            raise TruncatedError("%s: truncated at byte %d" % (path, pos))
        chunk = data[pos:pos + n]
        pos += n
        return chunk

    def string():
        (n,) = struct.unpack(">H", take(2))
        return None if n == 0xFFFF else take(n)

    records = []
    while pos < len(data):
        strings = [string() for _ in range(5)]
        (mode, ihi, ilo, uid, gid, mtime, atime, ctime, size, pclass, count) = struct.unpack(
            ">HIIIIIIIQBB", take(40))
        props = [(string(), string()) for _ in range(count)]
        records.append(Record(strings[0], strings[1], mode, size, strings[2], strings[3], strings[4],
                              (ihi << 32) | ilo, uid, gid, mtime, atime, ctime, pclass, props))
    return records


# ---------------------------------------------------------------- keybag and encryption

def _item(tag, value):
    return tag.encode("ascii") + struct.pack(">I", len(value)) + value


def password_key(password, salt, iterations, dp_salt=None, dp_iterations=0):
    secret = password.encode("utf-8")
    if dp_salt is not None:
        # iOS 10.2 and later derive with PBKDF2-SHA256 first (DPSL, DPIC), then as before.
        kdf = PBKDF2HMAC(algorithm=hashes.SHA256(), length=32, salt=dp_salt, iterations=max(1, dp_iterations))
        secret = kdf.derive(secret)
    kdf = PBKDF2HMAC(algorithm=hashes.SHA1(), length=32, salt=salt, iterations=max(1, iterations))
    return kdf.derive(secret)


class KeyBag:
    """A backup keybag: random class keys, those of PASSWORD_CLASSES wrapped with the password.
    DOUBLE_PROTECTION adds the second derivation of iOS 10.2 and later (DPWT, DPIC, DPSL)."""

    def __init__(self, password, iterations, rng, double_protection=False):
        self.salt = rng.randbytes(20)
        self.iterations = iterations
        self.class_keys = {c: rng.randbytes(32) for c in PASSWORD_CLASSES + (DEVICE_ONLY_CLASS,)}
        dp_salt = rng.randbytes(20) if double_protection else None
        pkey = password_key(password, self.salt, iterations, dp_salt, iterations)
        items = [_item("VERS", struct.pack(">I", 4 if double_protection else 3)), _item("TYPE", struct.pack(">I", 1)),
                 _item("UUID", rng.randbytes(16)), _item("HMCK", rng.randbytes(40)),
                 _item("WRAP", struct.pack(">I", 0)), _item("SALT", self.salt),
                 _item("ITER", struct.pack(">I", iterations))]
        if double_protection:
            items += [_item("DPWT", struct.pack(">I", 1)), _item("DPIC", struct.pack(">I", iterations)),
                      _item("DPSL", dp_salt)]
        for c in sorted(self.class_keys):
            if c == DEVICE_ONLY_CLASS:
                wrap, wpky = 1, aes_key_wrap(rng.randbytes(32), self.class_keys[c])
            else:
                wrap, wpky = 3, aes_key_wrap(pkey, self.class_keys[c])
            items += [_item("UUID", rng.randbytes(16)), _item("CLAS", struct.pack(">I", c)),
                      _item("WRAP", struct.pack(">I", wrap)), _item("KTYP", struct.pack(">I", 0)),
                      _item("WPKY", wpky)]
            if c % 2:
                items.append(_item("PBKY", rng.randbytes(32)))
        self.blob = b"".join(items)

    def wrap_file_key(self, pclass, key):
        return struct.pack("<I", pclass) + aes_key_wrap(self.class_keys[pclass], key)


def _encryptor(key):
    cipher = Cipher(algorithms.AES(key), modes.CBC(b"\0" * 16))
    return cipher.encryptor(), padding.PKCS7(128).padder()


# ---------------------------------------------------------------- content sources

class _Content:
    """Plain content of one file: a path on disk, bytes in memory, or a large synthetic stream."""

    def __init__(self, path=None, data=None, synthetic=0):
        self.path, self.data, self.synthetic = path, data, synthetic

    def size(self):
        if self.path is not None:
            return os.path.getsize(self.path)
        if self.data is not None:
            return len(self.data)
        return self.synthetic

    def chunks(self):
        if self.path is not None:
            with open(self.path, "rb") as f:
                while True:
                    chunk = f.read(CHUNK)
                    if not chunk:
                        return
                    yield chunk
        elif self.data is not None:
            yield self.data
        else:
            block = random.Random(7).randbytes(CHUNK)
            left, n = self.synthetic, 0
            while left > 0:
                # A counter per block keeps large files from being one repeated block.
                chunk = struct.pack(">Q", n) + block[8:]
                chunk = chunk[:min(left, CHUNK)]
                left -= len(chunk)
                n += 1
                yield chunk


def _store(content, dest, file_key):
    """Writes the stored form; returns (SHA-1 of the plain content, stored size)."""
    sha = hashlib.sha1()
    stored = 0
    with open(dest, "wb") as out:
        if file_key is None:
            for chunk in content.chunks():
                sha.update(chunk)
                out.write(chunk)
                stored += len(chunk)
        else:
            enc, pad = _encryptor(file_key)
            for chunk in content.chunks():
                sha.update(chunk)
                data = enc.update(pad.update(chunk))
                out.write(data)
                stored += len(data)
            data = enc.update(pad.finalize()) + enc.finalize()
            out.write(data)
            stored += len(data)
    return sha.digest(), stored


# ---------------------------------------------------------------- the backup

class _Entry:
    def __init__(self, domain, path, kind, content=None, link=None, mtime=0, ctime=0,
                 pclass=DEFAULT_CLASS, key_rule="normal", properties=None, empty_link=False):
        self.domain, self.path, self.kind = domain, path, kind
        self.content, self.link = content, link
        self.mtime, self.ctime = mtime, ctime
        self.pclass, self.key_rule = pclass, key_rule
        self.properties = properties or []
        self.empty_link = empty_link


def _scan_source(source):
    entries = []
    for domain in sorted(os.listdir(source)):
        top = os.path.join(source, domain)
        if not os.path.isdir(top):
            continue
        st = os.stat(top)
        entries.append(_Entry(domain, "", "dir", mtime=int(st.st_mtime), ctime=int(st.st_ctime)))
        for folder, dirs, files in os.walk(top):
            dirs.sort()
            rel_folder = os.path.relpath(folder, top)
            for name in sorted(dirs) + sorted(files):
                full = os.path.join(folder, name)
                rel = name if rel_folder == "." else rel_folder + "/" + name
                st = os.lstat(full)
                common = dict(mtime=int(st.st_mtime), ctime=int(st.st_ctime))
                if os.path.islink(full):
                    entries.append(_Entry(domain, rel, "link", link=os.readlink(full), **common))
                elif os.path.isdir(full):
                    entries.append(_Entry(domain, rel, "dir", **common))
                elif os.path.isfile(full):
                    entries.append(_Entry(domain, rel, "file", _Content(path=full), **common))
    return entries


def _case_entries(rng):
    """Edge cases added by --cases: names that must stay plain tree names, one path in two
    domains, a file whose parent folders have no records, keys the program cannot use, many
    extended attributes, and empty versus absent strings."""
    t = 1368523815
    e = []
    e.append(_Entry("HomeDomain", "Library/..", "dir", mtime=t, ctime=t))
    e.append(_Entry("HomeDomain", "Media/../outside.txt", "file", _Content(data=b"dot dot\n"), mtime=t, ctime=t))
    e.append(_Entry("HomeDomain", "Library/Shared", "dir", mtime=t, ctime=t))
    e.append(_Entry("HomeDomain", "Library/Shared/home.txt", "file", _Content(data=b"home\n"), mtime=t, ctime=t))
    e.append(_Entry("SystemPreferencesDomain", "", "dir", mtime=t, ctime=t))
    e.append(_Entry("SystemPreferencesDomain", "Library", "dir", mtime=t, ctime=t))
    e.append(_Entry("SystemPreferencesDomain", "Library/Shared", "dir", mtime=t, ctime=t))
    e.append(_Entry("SystemPreferencesDomain", "Library/Shared/system.txt", "file",
                    _Content(data=b"system\n"), mtime=t, ctime=t))
    e.append(_Entry("CameraRollDomain", "Media/Orphan/100APPLE/IMG_9000.JPG", "file",
                    _Content(data=rng.randbytes(300)), mtime=t, ctime=t))
    e.append(_Entry("HomeDomain", "Library/Cases", "dir", mtime=t, ctime=t))
    e.append(_Entry("HomeDomain", "Library/Cases/no-key.txt", "file", _Content(data=b"stored plain\n"),
                    mtime=t, ctime=t, key_rule="none"))
    e.append(_Entry("HomeDomain", "Library/Cases/short-key.txt", "file", _Content(data=b"short key\n"),
                    mtime=t, ctime=t, key_rule="short"))
    e.append(_Entry("HomeDomain", "Library/Cases/device-only.txt", "file", _Content(data=b"device class\n"),
                    mtime=t, ctime=t, pclass=DEVICE_ONLY_CLASS))
    props = [(b"name-%03d" % i, b"value-%03d" % i) for i in range(200)]
    e.append(_Entry("HomeDomain", "Library/Cases/attributes.txt", "file", _Content(data=b"xattrs\n"),
                    mtime=t, ctime=t, properties=props))
    e.append(_Entry("HomeDomain", "Library/Cases/empty-link", "dir", mtime=t, ctime=t, empty_link=True))
    return e


def _synthetic_entries(count, rng):
    e = [_Entry("HomeDomain", "Library/Bulk", "dir", mtime=1368523815, ctime=1368523815)]
    for i in range(count):
        e.append(_Entry("HomeDomain", "Library/Bulk/%03d/item-%07d.dat" % (i % 997, i), "file",
                        _Content(data=b"item %d\n" % i), mtime=1368523815, ctime=1368523815))
    return e


def generate_backup(source, out, password=None, iterations=10000, binary_plist=False, expected=None,
                    cases=False, records=0, big_file=0, device=None, date=DEFAULT_DATE, seed=1,
                    recorded_sizes=None, manifest_db=False, phone_number=None, leave_out=None):
    """Writes a complete backup of SOURCE into OUT and returns the expected records (a list of
    dicts: domain, path, fileId, mode, size, fileSize, sha1, storedSize, encrypted, ...). EXPECTED,
    when given, receives them as JSON, with the keybag blob and paths of truncated copies.

    RECORDED_SIZES maps "DOMAIN/PATH" to the size its record states instead of the file's own
    ("+N" or "-N": that many bytes more or less), as a device's records hold the size a file had
    at another moment; "size" is then the record's and "fileSize" the file's. MANIFEST_DB writes
    the layout of iOS 10 and later instead: Manifest.db (encrypted with a ManifestKey when there
    is a password), the stored files in folders by the first two digits of their ids, a keybag
    with the second derivation of iOS 10.2. PHONE_NUMBER, when given, is the device's own number
    in Info.plist ("Phone Number", as iTunes writes it). LEAVE_OUT names records ("DOMAIN/PATH")
    the file list does not hold, as a backup that lists a folder's files but not the folder."""
    rng = random.Random(seed)
    recorded_sizes = dict(recorded_sizes or {})
    leave_out = set(leave_out or [])
    os.makedirs(out, exist_ok=True)
    entries = _scan_source(source) if source else []
    if cases:
        entries += _case_entries(rng)
    if records:
        entries += _synthetic_entries(records, rng)
    if big_file:
        entries.append(_Entry("MediaDomain", "Media/Big/big.bin", "file", _Content(synthetic=big_file),
                              mtime=1368523815, ctime=1368523815))

    keybag = KeyBag(password, iterations, rng, manifest_db) if password is not None else None
    mbdb = []
    result = []
    inode = 0
    seen = set()
    for entry in entries:
        key = (entry.domain, entry.path)
        if key in seen:
            continue
        seen.add(key)
        if entry.domain + "/" + entry.path in leave_out:
            leave_out.discard(entry.domain + "/" + entry.path)
            continue
        inode += 1
        rec = Record(entry.domain, entry.path, inode=inode, mtime=entry.mtime, atime=entry.mtime,
                     ctime=entry.ctime, properties=entry.properties)
        info = {"sha1": None, "storedSize": 0, "encrypted": False, "stored": False}
        if entry.kind == "dir":
            rec.mode = MODE_DIR
            if entry.empty_link:
                rec.link = b""
        elif entry.kind == "link":
            rec.mode = MODE_LINK
            rec.link = entry.link.encode("utf-8")
        else:
            rec.mode = MODE_FILE
            rec.size = _recorded_size(entry.content.size(), recorded_sizes.pop(entry.domain + "/" + entry.path, None))
            rec.pclass = entry.pclass
            file_key = None
            if keybag is not None and entry.key_rule != "none":
                file_key = rng.randbytes(32)
                rec.key = keybag.wrap_file_key(entry.pclass, file_key)
                if entry.key_rule == "short":
                    rec.key = rec.key[:-4]
            folder = os.path.join(out, rec.file_id()[:2]) if manifest_db else out
            os.makedirs(folder, exist_ok=True)
            digest, stored = _store(entry.content, os.path.join(folder, rec.file_id()), file_key)
            rec.data_hash = digest
            info = {"sha1": digest.hex(), "storedSize": stored, "encrypted": file_key is not None,
                    "stored": True, "fileKey": file_key.hex() if file_key else None,
                    "fileSize": entry.content.size()}
        mbdb.append(rec)
        d = rec.as_dict()
        d.update(info)
        d["keyRule"] = entry.key_rule
        result.append(d)

    if recorded_sizes:
        raise ValueError("no file for the recorded sizes of " + ", ".join(sorted(recorded_sizes)))
    if leave_out:
        raise ValueError("no record to leave out at " + ", ".join(sorted(leave_out)))
    manifest_key = None
    if manifest_db:
        manifest_key = _write_manifest_db(out, mbdb, keybag, rng)
    else:
        write_mbdb(os.path.join(out, "Manifest.mbdb"), mbdb)

    dev = dict(DEFAULT_DEVICE)
    dev.update(device or {})
    manifest = {"Lockdown": dev, "Date": date, "IsEncrypted": keybag is not None,
                "Version": "10.0" if manifest_db else "9.1", "WasPasscodeSet": False, "Applications": {}}
    if keybag is not None:
        manifest["BackupKeyBag"] = keybag.blob
    if manifest_key is not None:
        manifest["ManifestKey"] = manifest_key
    with open(os.path.join(out, "Manifest.plist"), "wb") as f:
        plistlib.dump(manifest, f, fmt=plistlib.FMT_BINARY if binary_plist else plistlib.FMT_XML)
    info = {"Device Name": dev["DeviceName"], "Unique Identifier": dev["UniqueDeviceID"]}
    if phone_number is not None:
        info["Phone Number"] = phone_number
    with open(os.path.join(out, "Info.plist"), "wb") as f:
        plistlib.dump(info, f)
    with open(os.path.join(out, "Status.plist"), "wb") as f:
        plistlib.dump({"IsFullBackup": True, "SnapshotState": "finished", "Version": "2.4"}, f)

    if expected:
        extra = {"records": result, "keybag": keybag.blob.hex() if keybag else "",
                 "password": password, "iterations": iterations, "device": dev}
        if cases and not manifest_db:
            base = os.path.splitext(expected)[0]
            with open(os.path.join(out, "Manifest.mbdb"), "rb") as f:
                data = f.read()
            # Cut inside the last record: the reader must call the file truncated.
            last = len(pack_record(sorted(mbdb, key=Record.sort_key)[-1]))
            extra["truncatedMbdb"] = base + "-truncated.mbdb"
            with open(extra["truncatedMbdb"], "wb") as f:
                f.write(data[:len(data) - last // 2])
            if keybag is not None:
                extra["truncatedKeybag"] = base + "-truncated.keybag"
                with open(extra["truncatedKeybag"], "wb") as f:
                    f.write(keybag.blob[:len(keybag.blob) - 21])
        with open(expected, "w", encoding="utf-8") as f:
            json.dump(extra, f, indent=1)
    return result


def _recorded_size(size, recorded):
    if recorded is None:
        return size
    recorded = str(recorded)
    if recorded[:1] in "+-":
        return size + int(recorded)
    return int(recorded)


def _archived_file(rec):
    """The "file" column of a Manifest.db row: an MBFile in NSKeyedArchiver form."""
    objects = ["$null"]
    mbfile = {"LastModified": rec.mtime, "LastStatusChange": rec.ctime, "Birth": rec.ctime,
              "Size": rec.size, "Mode": rec.mode, "InodeNumber": rec.inode, "UserID": rec.uid,
              "GroupID": rec.gid, "ProtectionClass": rec.pclass, "Flags": 0}
    objects.append(mbfile)
    objects.append(rec.text(rec.path))
    mbfile["RelativePath"] = plistlib.UID(2)
    if rec.link is not None:
        objects.append(rec.link.decode("utf-8", "replace"))
        mbfile["Target"] = plistlib.UID(len(objects) - 1)
    if rec.key is not None:
        objects.append({"NS.data": rec.key, "$class": plistlib.UID(len(objects) + 1)})
        mbfile["EncryptionKey"] = plistlib.UID(len(objects) - 1)
        objects.append({"$classname": "NSMutableData", "$classes": ["NSMutableData", "NSData", "NSObject"]})
    objects.append({"$classname": "MBFile", "$classes": ["MBFile", "NSObject"]})
    mbfile["$class"] = plistlib.UID(len(objects) - 1)
    return plistlib.dumps({"$version": 100000, "$archiver": "NSKeyedArchiver", "$top": {"root": plistlib.UID(1)},
                           "$objects": objects}, fmt=plistlib.FMT_BINARY)


def _write_manifest_db(out, records, keybag, rng):
    """Writes the file list of iOS 10 and later; returns the ManifestKey of an encrypted backup."""
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "Manifest.db")
        db = sqlite3.connect(path)
        db.execute("CREATE TABLE Files (fileID TEXT PRIMARY KEY, domain TEXT, relativePath TEXT, flags INTEGER,"
                   " file BLOB)")
        db.execute("CREATE INDEX FilesDomainIdx ON Files(domain)")
        db.execute("CREATE INDEX FilesRelativePathIdx ON Files(relativePath)")
        db.execute("CREATE INDEX FilesFlagsIdx ON Files(flags)")
        db.execute("CREATE TABLE Properties (key TEXT PRIMARY KEY, value BLOB)")
        for rec in sorted(records, key=Record.sort_key):
            kind = rec.mode & 0o170000
            flags = 2 if kind == 0o040000 else 4 if kind == 0o120000 else 1
            db.execute("INSERT OR REPLACE INTO Files VALUES (?,?,?,?,?)",
                       (rec.file_id(), rec.text(rec.domain), rec.text(rec.path), flags, _archived_file(rec)))
        db.commit()
        db.close()
        manifest_key = rng.randbytes(32) if keybag is not None else None
        _store(_Content(path=path), os.path.join(out, "Manifest.db"), manifest_key)
    return keybag.wrap_file_key(DEFAULT_CLASS, manifest_key) if keybag is not None else None


# ---------------------------------------------------------------- sample source

def _write(root, rel, data, mtime=1368523815):
    full = os.path.join(root, rel)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, "wb") as f:
        f.write(data)
    os.utime(full, (mtime, mtime))


def make_sample_source(root, version=None, wal=False):
    """A small source tree touching every file role the backup folder object indexes. The call
    history and the address book are real databases (tools/sampledata/calldb.py): for a product
    VERSION below 8 only call_history.db, from 8 on only CallHistory.storedata, without one both. So
    are the calendar, bookmark and notes databases (tools/sampledata/pimdb.py). The messages are the
    realistic sample set (tools/sampledata/samplechats.py: sms.db in HomeDomain, its attachments in
    MediaDomain), and the address book also holds its people (from rowid 101, pictures included).
    WAL keeps some committed rows only in "-wal" companions: calls of the store, messages of sms.db."""
    rng = random.Random(3)
    home = {
        "Library/SMS/sms.db": b"sms database\n",
        "Library/AddressBook/AddressBookImages.sqlitedb": b"contact pictures\n",
        "Library/Calendar/Extras.db": b"calendar extras\n",
        "Library/Voicemail/voicemail.db": b"voicemail\n",
        "Library/Voicemail/17.amr": b"#!AMR\n17",
        "Library/Voicemail/18.AMR": b"#!AMR\n18",
        "Library/Voicemail/99999999999.amr": b"#!AMR\noverflow",
        "Library/Preferences/com.apple.home.plist": b"home prefs\n",
        "Library/Sizes/size-0.bin": b"",
        "Library/Sizes/size-1.bin": b"1",
        "Library/Sizes/size-16.bin": rng.randbytes(16),
        "Library/Sizes/size-100.bin": rng.randbytes(100),
        "Library/Sizes/size-24592.bin": rng.randbytes(3 * 8192 + 16),
    }
    media = {
        "Media/Recordings/Recordings.db": b"recordings\n",
        "Media/Recordings/20130514 093015.m4a": b"memo 1",
        "Media/Recordings/memo2.m4a": b"memo 2",
        "Library/SMS/Attachments/0a/10/IMG_0001.JPG": rng.randbytes(64),
        "Library/SMS/Attachments/0a/10/IMG_0001-preview-left.jpg": rng.randbytes(32),
        "Library/SMS/Attachments/0a/IMG_0002.jpg": rng.randbytes(48),
        "Library/SMS/Parts/3f/01/12-1.jpg": rng.randbytes(40),
        "Library/SMS/Parts/3f/01/12-2.txt": b"part text",
        "Library/SMS/Attachments/0b/empty.dat": b"",
    }
    camera = {
        "Media/DCIM/100APPLE/IMG_0001.JPG": rng.randbytes(200),
        "Media/DCIM/100APPLE/IMG_0002.PNG": rng.randbytes(150),
        "Media/DCIM/100APPLE/IMG_0003.MOV": rng.randbytes(250),
        "Media/DCIM/100APPLE/IMG_0004.GIF": rng.randbytes(50),
        "Media/PhotoData/MetaData/DCIM/100APPLE/IMG_0001.THM": rng.randbytes(20),
        "Media/DCIM/.THMB/120x120/100APPLE___IMG_0002.jpg": rng.randbytes(20),
    }
    app = {"Documents/a.txt": b"application file\n"}
    for domain, files in (("HomeDomain", home), ("MediaDomain", media), ("CameraRollDomain", camera),
                          ("AppDomain-com.example.app", app)):
        for rel, data in files.items():
            _write(os.path.join(root, domain), rel, data)
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "sampledata"))
    import calldb
    calldb.write_source(root, version, wal)
    for domain, path in (calldb.BOOK, calldb.STORE, calldb.CALL_DB):
        full = os.path.join(root, domain, path)
        if os.path.exists(full):
            os.utime(full, (1368523815, 1368523815))
    link = os.path.join(root, "HomeDomain", "Library", "Preferences", "link.plist")
    if not os.path.lexists(link):
        os.symlink("com.apple.home.plist", link)
    write_sample_contact_images(root)
    write_sample_chats(root, wal)
    # Calendars, bookmarks and notes in the device's layouts (notes also as "Notes.SQLITE", the
    # spelling the backup folder object finds first).
    import pimdb
    pimdb.write_source(root, 1368523815)


def write_sample_contact_images(root):
    """Writes the source's AddressBookImages.sqlitedb as a real database without pictures, so the
    real address book beside it reads as a whole."""
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.realpath(__file__)), "..", "sampledata"))
    import smsdb
    path = os.path.join(root, "HomeDomain", "Library", "AddressBook", "AddressBookImages.sqlitedb")
    with tempfile.TemporaryDirectory() as tmp:
        db = sqlite3.connect(os.path.join(tmp, "images.db"))
        for name, columns in smsdb.IMAGES_TABLES.items():
            db.execute("CREATE TABLE %s (%s)" % (name, columns))
        db.commit()
        db.close()
        with open(os.path.join(tmp, "images.db"), "rb") as f:
            _write(os.path.join(root, "HomeDomain"), "Library/AddressBook/AddressBookImages.sqlitedb", f.read())


def write_sample_cast(root):
    """Replaces the source's address book and its pictures with the sample device's pictured people
    (tools/sampledata/addressbook.py, people "cast")."""
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.realpath(__file__)), "..", "sampledata"))
    import addressbook
    with tempfile.TemporaryDirectory() as tmp:
        addressbook.write(tmp, True, "", [], "cast")
        for path in (addressbook.BOOK, addressbook.IMAGES):
            with open(os.path.join(tmp, addressbook.backup_file_name(path)), "rb") as f:
                _write(os.path.join(root, "HomeDomain"), path, f.read())
def write_sample_chats(root, wal=False):
    """The realistic message set (smsdb.py --sample) as HomeDomain Library/SMS/sms.db with its
    attachments in MediaDomain, and its people added to the source's address book. WAL adds three
    messages (smsdb.WAL_TEXTS) that stand only in the "-wal" companion of sms.db."""
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.realpath(__file__)), "..", "sampledata"))
    import samplechats
    import smsdb
    with tempfile.TemporaryDirectory() as tmp:
        smsdb.write_sample(tmp)
        library = os.path.join(tmp, "file-relay", "var", "mobile", "Library")
        if wal:
            smsdb.add_wal_messages(os.path.join(library, "SMS", "sms.db"))
        for name in ("sms.db", "sms.db-wal") if wal else ("sms.db",):
            with open(os.path.join(library, "SMS", name), "rb") as f:
                _write(os.path.join(root, "HomeDomain"), "Library/SMS/" + name, f.read())
        attachments = os.path.join(library, "SMS", "Attachments")
        for folder, _, files in os.walk(attachments):
            for name in files:
                rel = os.path.relpath(os.path.join(folder, name), library).replace(os.sep, "/")
                with open(os.path.join(folder, name), "rb") as f:
                    _write(os.path.join(root, "MediaDomain"), "Library/" + rel, f.read())
    home = os.path.join(root, "HomeDomain", "Library", "AddressBook")
    samplechats.write_address_book(os.path.join(home, "AddressBook.sqlitedb"),
                                   os.path.join(home, "AddressBookImages.sqlitedb"), 101)
    for name in ("AddressBook.sqlitedb", "AddressBookImages.sqlitedb"):
        os.utime(os.path.join(home, name), (1368523815, 1368523815))


def write_sample_messages(root, messages=0):
    """Writes a real message database (tools/sampledata/smsdb.py, layout b, with MESSAGES generated
    messages beside its fixed set) as the source's HomeDomain Library/SMS/sms.db."""
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.realpath(__file__)), "..", "sampledata"))
    import smsdb
    with tempfile.TemporaryDirectory() as tmp:
        smsdb.write_messages(tmp, "b", [], messages)
        with open(os.path.join(tmp, "file-relay/var/mobile/Library/SMS/sms.db"), "rb") as f:
            _write(os.path.join(root, "HomeDomain"), "Library/SMS/sms.db", f.read())


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    sub = parser.add_subparsers(dest="command", required=True)
    p = sub.add_parser("sample-source", help="write a small source tree")
    p.add_argument("dir")
    p.add_argument("--version", help="the device's product version (chooses the call database)")
    p.add_argument("--messages", type=int, default=0, help="generated messages added to the sms.db")
    p.add_argument("--wal", action="store_true",
                   help="the call store (from 8) and sms.db keep some committed rows only in their -wal")
    p.add_argument("--cast", action="store_true",
                   help="the address book holds the sample device's pictured people with their portraits")
    p = sub.add_parser("backup", help="write a backup folder from a source tree")
    p.add_argument("source", help="source tree, or '-' for none")
    p.add_argument("out")
    p.add_argument("--password")
    p.add_argument("--iter", type=int, default=10000)
    p.add_argument("--binary", action="store_true", help="binary Manifest.plist")
    p.add_argument("--expected", help="JSON file of the expected records (outside the backup)")
    p.add_argument("--cases", action="store_true", help="add the built-in edge cases")
    p.add_argument("--records", type=int, default=0, help="add this many small files")
    p.add_argument("--big-file", type=int, default=0, help="add one file of this many bytes")
    p.add_argument("--udid")
    p.add_argument("--name")
    p.add_argument("--product-version")
    p.add_argument("--recorded-size", action="append", default=[], metavar="DOMAIN/PATH=[+|-]BYTES",
                   help="the record states this size (or this many bytes more or less) instead of the file's")
    p.add_argument("--manifest-db", action="store_true", help="the layout of iOS 10 and later (Manifest.db)")
    p.add_argument("--phone-number", help="the device's own number in Info.plist")
    p.add_argument("--leave-out", action="append", default=[], metavar="DOMAIN/PATH",
                   help="list no record for this entry (a folder's files stay listed)")
    p = sub.add_parser("read-mbdb", help="print a Manifest.mbdb as JSON")
    p.add_argument("file")
    args = parser.parse_args(argv)

    if args.command == "sample-source":
        make_sample_source(args.dir, args.version, args.wal)
        if args.messages:
            write_sample_messages(args.dir, args.messages)
        if args.cast:
            write_sample_cast(args.dir)
    elif args.command == "backup":
        device = {}
        if args.udid is not None:
            device["UniqueDeviceID"] = args.udid
        if args.name is not None:
            device["DeviceName"] = args.name
        if args.product_version is not None:
            device["ProductVersion"] = args.product_version
        recorded = dict(item.split("=", 1) for item in args.recorded_size)
        generate_backup(None if args.source == "-" else args.source, args.out, args.password, args.iter,
                        args.binary, args.expected, args.cases, args.records, args.big_file, device,
                        recorded_sizes=recorded, manifest_db=args.manifest_db, phone_number=args.phone_number,
                        leave_out=args.leave_out)
    else:
        try:
            records = read_mbdb(args.file)
        except ValueError as e:
            print(e, file=sys.stderr)
            return 1
        json.dump([r.as_dict() for r in records], sys.stdout, indent=1)
        print()
    return 0


if __name__ == "__main__":
    sys.exit(main())
