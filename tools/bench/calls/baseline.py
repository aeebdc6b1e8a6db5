"""The baselines of bench_calls, with Python's own sqlite3. Prints the milliseconds of the merge.

  baseline.py older DB BOOK CALLS.json   inserts the calls not yet present (same second and
                                         address), the person from a key-to-person dict built first
  baseline.py ios8 STORE CALLS.json      rebuilds ZCALLRECORD in date order with the calls not
                                         present (by unique id) and keys 1..N
"""
import hashlib
import json
import sqlite3
import struct
import sys
import time


def key(text):
    if any(("a" <= c <= "z") or ("A" <= c <= "Z") for c in text):
        return text
    digits = "".join(c for c in text if "0" <= c <= "9")
    return digits[-9:]


def unique_id(c):
    data = struct.pack("<I", c["unix"] & 0xFFFFFFFF) + c["address"].encode() + struct.pack("<I", c["type"])
    h = hashlib.md5(hashlib.md5(data).hexdigest().encode()).hexdigest().upper()
    return "-".join((h[:8], h[8:12], h[12:16], h[16:20], h[20:]))


def older(db_path, book_path, calls):
    start = time.perf_counter()
    book = sqlite3.connect("file:%s?mode=ro" % book_path, uri=True)
    person = {}
    for value, rowid in book.execute("select a.value, b.rowid from ABMultiValue a join ABPerson b "
                                     "on a.record_id=b.rowid and a.property=3 order by a.rowid"):
        person.setdefault(key(value or ""), rowid)
    db = sqlite3.connect(db_path, isolation_level=None)
    db.execute("begin")
    for c in calls:
        if db.execute("select rowid from call where date=? and address=?", (c["unix"], c["address"])).fetchone():
            continue
        flags, answered = {5: (9, 1), 4: (0, 1), 8: (0, 0)}.get(c["type"], (1507328, 1))
        db.execute("insert into call (address, date, duration, flags, id, name, country_code, network_code, read, "
                   "assisted, originalAddress, answered) values (?,?,?,?,?,?,?,?,?,?,?,?)",
                   (c["address"], c["unix"], c["duration"], flags, person.get(key(c["address"]), -1), "", "310", "",
                    1, 0, "", answered))
    db.execute("commit")
    db.close()
    return time.perf_counter() - start


def ios8(store, calls):
    start = time.perf_counter()
    db = sqlite3.connect(store, isolation_level=None)
    cur = db.execute("select * from ZCALLRECORD")
    names = [d[0] for d in cur.description]
    rows = cur.fetchall()
    pk, zdate, uid = names.index("Z_PK"), names.index("ZDATE"), names.index("ZUNIQUE_ID")
    taken = {r[uid] for r in rows}
    entries = [(r[zdate] or 0, 0, i) for i, r in enumerate(rows)]
    for i, c in enumerate(calls):
        u = unique_id(c)
        if u in taken:
            continue
        taken.add(u)
        entries.append((float(c["unix"] - 978307200), 1, i))
    entries.sort(key=lambda e: (e[0], e[1]))
    db.execute("begin")
    db.execute("delete from ZCALLRECORD")
    insert_row = "insert into ZCALLRECORD (%s) values (%s)" % (",".join(names), ",".join("?" * len(names)))
    for k, (_, is_call, i) in enumerate(entries, 1):
        if is_call:
            c = calls[i]
            u = unique_id(c)
            if db.execute("select rowid from ZCALLRECORD where ZUNIQUE_ID=?", (u,)).fetchone():
                continue
            db.execute("insert into ZCALLRECORD (Z_PK, Z_ENT, Z_OPT, ZORIGINATED, ZANSWERED, ZCALLTYPE, "
                       "ZNUMBER_AVAILABILITY, ZREAD, ZDATE, ZDURATION, ZADDRESS, ZISO_COUNTRY_CODE, ZUNIQUE_ID) "
                       "values (?,2,1,?,?,1,0,1,?,?,?,?,?)",
                       (k, 1 if c["type"] == 5 else 0, 1 if c["type"] == 4 else 0, float(c["unix"] - 978307200),
                        float(c["duration"]), c["address"], "us", u))
        else:
            row = list(rows[i])
            row[pk] = k
            db.execute(insert_row, row)
    db.execute("update Z_PRIMARYKEY set Z_MAX=(select max(Z_PK) from ZCALLRECORD) where Z_NAME='CallRecord'")
    db.execute("commit")
    db.close()
    return time.perf_counter() - start


def main(argv):
    with open(argv[-1], encoding="utf-8") as f:
        calls = json.load(f)
    seconds = older(argv[1], argv[2], calls) if argv[0] == "older" else ios8(argv[1], calls)
    print(int(seconds * 1000))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
