#!/usr/bin/python3
"""Deletes rows from a sample database the way a device does, and records what was deleted.

Used by smsdb.py and sms5db.py (--page-size, --delete, --deleted-json) and on its own:

  deletions.py generic DB --page-size N [--table T] [--delete MODES] [--deleted-json FILE] [--damage KIND]
        a table t (or T; id INTEGER PRIMARY KEY, a INTEGER, b TEXT, c BLOB, d REAL, e TEXT) with small
        and overflowing rows and an index on b; the reader's differential tests use it.

Deletion modes (comma-separated): "scattered" deletes every 7th row (freeblocks and unallocated
space inside live pages), "range" deletes a run of consecutive rows large enough to free whole
pages (freelist pages), "wal" makes the deletions in a write-ahead log left beside the file
(the main file keeps the rows until a checkpoint). SQLite's secure_delete is turned off, so the
freed bytes really keep the old records.

The JSON lists each deleted row: {"table", "rowid", "values" (column 1 on; blobs as hex),
"survives"}: whether the record's serial types and body (everything from column 1's serial type
on) still stand, whole, somewhere in the file after the deletion. Rows whose payload overflows
its page are listed with "survives" false.

Damage kinds (generic only, applied to the file after writing): "freeblock-back" (a freeblock
pointing back to itself), "child-ancestor" (an interior page's child pointing to the root),
"trunk-cycle" (the freelist trunk naming itself next), "leaf-count" (a trunk leaf count of 2^31),
"overflow-cycle" (an overflow page naming itself next under a huge payload size),
"cell-past-page" (a cell pointer past its page), "truncated" (the last page cut in half).
"""

import argparse
import json
import os
import shutil
import sqlite3
import struct
import sys
import tempfile


def varint(v):
    v &= (1 << 64) - 1
    if v > 0x00FFFFFFFFFFFFFF:
        out = [v & 0xFF]
        v >>= 8
        for _ in range(8):
            out.append((v & 0x7F) | 0x80)
            v >>= 7
        return bytes(reversed(out))
    out = [v & 0x7F]
    v >>= 7
    while v:
        out.append((v & 0x7F) | 0x80)
        v >>= 7
    return bytes(reversed(out))


def serial(value):
    """(serial type, body bytes) as SQLite's file format 4 stores a value."""
    if value is None:
        return 0, b""
    if isinstance(value, int):
        if value == 0:
            return 8, b""
        if value == 1:
            return 9, b""
        for stype, width in ((1, 1), (2, 2), (3, 3), (4, 4), (5, 6), (6, 8)):
            if -(1 << (8 * width - 1)) <= value < (1 << (8 * width - 1)):
                return stype, value.to_bytes(width, "big", signed=True)
    if isinstance(value, float):
        return 7, struct.pack(">d", value)
    if isinstance(value, str):
        data = value.encode()
        return 13 + 2 * len(data), data
    data = bytes(value)
    return 12 + 2 * len(data), data


def record_tail(values):
    """Column 1's serial type on, through the end of the body; and the whole payload size."""
    types = b""
    body = b""
    for v in values[1:]:
        t, b = serial(v)
        types += varint(t)
        body += b
    header = 1 + 1 + len(types)  # length varint and column 0 (the rowid alias, NULL)
    if header >= 128:
        header += 1
    return types + body, header + len(body)


def plain(value):
    return value.hex() if isinstance(value, (bytes, bytearray, memoryview)) else value


def rows_of(db, table):
    cursor = db.execute("SELECT rowid, * FROM %s ORDER BY rowid" % table)
    return [list(r) for r in cursor]


def delete_quickly(db, table, modes):
    """The rows delete() chooses, deleted by one statement: for benchmark sizes, nothing recorded."""
    n = db.execute("SELECT count(*) FROM %s" % table).fetchone()[0]
    tests = []
    if "scattered" in modes:
        tests.append("i % 7 = 3")
    if "range" in modes and n:
        tests.append("(i >= %d AND i < %d)" % (n // 3, n // 3 + max(8, n // 4)))
    if tests:
        db.execute("DELETE FROM %s WHERE rowid IN (SELECT r FROM (SELECT rowid AS r, row_number() OVER "
                   "(ORDER BY rowid) - 1 AS i FROM %s) WHERE %s)" % (table, table, " OR ".join(tests)))


def delete(path, table, modes, record=True):
    """Deletes rows of table from the database at path by modes; returns the JSON entries (none
    when record is false)."""
    db = sqlite3.connect(path)
    db.execute("PRAGMA secure_delete=OFF")
    page_size = db.execute("PRAGMA page_size").fetchone()[0]
    if "wal" in modes:
        db.execute("PRAGMA journal_mode=WAL")
        db.execute("PRAGMA wal_autocheckpoint=0")
    if not record and "wal" not in modes:
        delete_quickly(db, table, modes)
        db.commit()
        db.close()
        return []
    rows = rows_of(db, table)
    chosen = set()
    if "scattered" in modes:
        chosen.update(r[0] for i, r in enumerate(rows) if i % 7 == 3)
    if "range" in modes and rows:
        start = len(rows) // 3
        chosen.update(r[0] for r in rows[start:start + max(8, len(rows) // 4)])
    deleted = [r for r in rows if r[0] in chosen]
    for r in deleted:
        db.execute("DELETE FROM %s WHERE rowid=?" % table, (r[0],))
    db.commit()
    if "wal" in modes:
        # Keep the log: copy both files while the connection is open (closing would checkpoint).
        shutil.copyfile(path, path + ".keep")
        shutil.copyfile(path + "-wal", path + "-wal.keep")
        db.close()
        os.replace(path + ".keep", path)
        os.replace(path + "-wal.keep", path + "-wal")
    else:
        db.close()
    regions = scanned_regions(path, table)
    out = []
    for r in deleted:
        tail, payload = record_tail([None] + r[2:])
        local = payload <= page_size - 35
        out.append({"table": table, "rowid": r[0], "values": [plain(v) for v in r[2:]],
                    "survives": local and any(tail in region for region in regions)})
    return out


def write_json(path, entries):
    if path:
        with open(path, "w") as f:
            json.dump(entries, f, indent=1)


def scanned_regions(path, table):
    """The pages a deleted-row scan reads: the table's leaves and the freelist pages, as the file
    stands after a checkpoint of its log (made on a copy)."""
    with tempfile.TemporaryDirectory() as tmp:
        copy = os.path.join(tmp, "copy.db")
        shutil.copyfile(path, copy)
        if os.path.exists(path + "-wal"):
            shutil.copyfile(path + "-wal", copy + "-wal")
        db = sqlite3.connect(copy)
        db.execute("PRAGMA wal_checkpoint(TRUNCATE)")
        leaves = [r[0] for r in db.execute("SELECT pageno FROM dbstat WHERE name=? AND pagetype='leaf'", (table,))]
        db.execute("PRAGMA journal_mode=DELETE")
        db.close()
        with open(copy, "rb") as f:
            data = f.read()
    size = u16(data, 16)
    size = 65536 if size == 1 else size
    pages = set(leaves)
    trunk = u32(data, 32)
    seen = set()
    while 0 < trunk <= len(data) // size and trunk not in seen:
        seen.add(trunk)
        pages.add(trunk)
        start = (trunk - 1) * size
        count = min(u32(data, start + 4), size // 4 - 2)
        pages.update(u32(data, start + 8 + 4 * i) for i in range(count))
        trunk = u32(data, start)
    return [data[(n - 1) * size:n * size] for n in sorted(pages)]


def generic(path, page_size, count=None, table="t"):
    if os.path.exists(path):
        os.remove(path)
    db = sqlite3.connect(path)
    db.execute("PRAGMA page_size=%d" % page_size)
    db.execute("PRAGMA secure_delete=OFF")
    db.execute("CREATE TABLE %s (id INTEGER PRIMARY KEY, a INTEGER, b TEXT, c BLOB, d REAL, e TEXT)" % table)
    db.execute("CREATE INDEX %s_b ON %s(b)" % (table, table))
    count = count or max(60, min(1500, 6 * page_size // 90))
    for i in range(1, count + 1):
        big = i % 13 == 5
        e = ("long-%d " % i) * (page_size // 6) if big else (None if i % 4 == 0 else "e%d" % i)
        a = [0, 1, -1, 200, -40000, 1 << 20, -(1 << 40), 1 << 62][i % 8]
        db.execute("INSERT INTO %s VALUES (?,?,?,?,?,?)" % table,
                   (i, a, "row %05d" % i, bytes([i % 256, 0, 255]) if i % 3 else None, i + 0.5, e))
    db.commit()
    db.close()


def read_varint(data, at):
    value = 0
    for i in range(9):
        b = data[at + i]
        if i == 8:
            return (value << 8) | b, 9
        value = (value << 7) | (b & 0x7F)
        if not b & 0x80:
            return value, i + 1
    return value, 9


def u16(data, at):
    return struct.unpack(">H", data[at:at + 2])[0]


def u32(data, at):
    return struct.unpack(">I", data[at:at + 4])[0]


def damage(path, kind):
    with open(path, "rb") as f:
        data = bytearray(f.read())
    size = u16(data, 16) or 65536
    size = 65536 if size == 1 else size
    pages = [data[i:i + size] for i in range(0, len(data), size)]

    def header(n):
        return 100 if n == 1 else 0

    def find(types):
        for n in range(1, len(pages) + 1):
            if pages[n - 1][header(n)] in types:
                return n
        raise SystemExit("no page for damage %s" % kind)

    def put(n, at, fmt, value):
        struct.pack_into(fmt, data, (n - 1) * size + at, value)

    if kind == "freeblock-back":
        n = next(n for n in range(1, len(pages) + 1) if pages[n - 1][header(n)] == 13 and u16(pages[n - 1], header(n) + 1))
        first = u16(pages[n - 1], header(n) + 1)
        put(n, first, ">H", first)
    elif kind == "child-ancestor":
        n = find((5,))
        put(n, header(n) + 8, ">I", n)
    elif kind in ("trunk-cycle", "leaf-count"):
        trunk = u32(data, 32)
        if not trunk:
            raise SystemExit("no freelist")
        if kind == "trunk-cycle":
            put(trunk, 0, ">I", trunk)
        else:
            put(trunk, 4, ">I", 1 << 31)
    elif kind == "overflow-cycle":
        # The overflow chain of a table leaf's overflowing cell names its first page as next.
        usable = size - data[20]
        for n in range(1, len(pages) + 1):
            page = pages[n - 1]
            h = header(n)
            if page[h] != 13:
                continue
            for i in range(u16(page, h + 3)):
                cell = u16(page, h + 8 + 2 * i)
                payload, used = read_varint(page, cell)
                _, used2 = read_varint(page, cell + used)
                if payload <= usable - 35:
                    continue
                m = ((usable - 12) * 32 // 255) - 23
                k = m + ((payload - m) % (usable - 4))
                local = k if k <= usable - 35 else m
                first = u32(page, cell + used + used2 + local)
                put(first, 0, ">I", first)
                break
            else:
                continue
            break
        else:
            raise SystemExit("no overflowing cell")
    elif kind == "cell-past-page":
        n = find((13,))
        put(n, header(n) + 8, ">H", 0xFFFF)
        put(n, header(n) + 3, ">H", 0xFFFF)
    elif kind == "truncated":
        del data[len(data) - size // 2:]
    else:
        raise SystemExit("unknown damage %s" % kind)
    with open(path, "wb") as f:
        f.write(data)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("what", choices=("generic",))
    parser.add_argument("db")
    parser.add_argument("--page-size", type=int, default=4096)
    parser.add_argument("--rows", type=int, default=0)
    parser.add_argument("--table", default="t")
    parser.add_argument("--delete", default="")
    parser.add_argument("--deleted-json")
    parser.add_argument("--damage")
    options = parser.parse_args(argv)
    generic(options.db, options.page_size, options.rows, options.table)
    modes = [m for m in options.delete.split(",") if m]
    if modes:
        write_json(options.deleted_json, delete(options.db, options.table, modes))
    if options.damage:
        damage(options.db, options.damage)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
