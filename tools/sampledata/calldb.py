#!/usr/bin/python3
"""Writes a backup's call-history files and its address book into FOLDER under their backup
file names.

Independent of the program's code (Python's own sqlite3 and hashlib), so its files also check
the call-history readers and writers.

  calldb.py FOLDER [--layout ios5|ios6|ios7|ios8] ... [--entity-name NAME] [--wal]
                   [--calls N] [--contacts M] [--no-addressbook] [--expected FILE]
  calldb.py find-person BOOK NUMBER...
  calldb.py source ROOT [--version V] [--wal]

  --layout (repeatable; default ios8) chooses the call files:
      ios5  call_history.db, "_ClientVersion" 11, no "answered": flags 4, 5, 8 and the odd 6 and 7
      ios6  call_history.db, "_ClientVersion" 12, no "answered": flags 0, 9 and 17
      ios7  call_history.db with "answered" and the phone's timer triggers: flags 0 and 9, and the
            other values real phones write, whose bit 0 is the direction (17, 1114121, 1769481 and
            4521993 out; 16 and 1507328 in, answered or not)
      ios8  CallHistory.storedata, a Core Data store in WAL mode: one ZDATE with a fraction, some
            ZUNIQUE_IDs derived from the call's identity hash, the rest random
  --entity-name  the Z_NAME of the call entity (default CallRecord; "none" leaves the row out)
  --wal          leaves calls 901.. in a non-empty "-wal" companion (its own backup file name)
                 that the main file lacks
  --calls N / --contacts M   add N generated calls and M generated people (benchmark sizes)
  --expected FILE            the calls each layout holds, newest first, as JSON
  source         writes the files at their device paths in a backup source tree (one folder per
                 domain, as backupgen.py reads it): below iOS 8 only call_history.db (ios5, ios6
                 or ios7 by the major version), from 8 on only the store, without a version both
  find-person    runs the person lookup of the call restore (number_suffix of every phone value
                 against the number's) and prints the first person rowid per number as JSON

The address book (smsdb.py's tables) holds the sample cast; its numbers are written with and
without country prefix, blanks and brackets, so they match the calls only through the number key
(digits only, the last nine). Ann's e-mail address is the address of a FaceTime call; Dee Old
(person 4) and Dee New (person 5) share one number key.
"""

import argparse
import datetime
import hashlib
import json
import os
import random
import shutil
import sqlite3
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from smsdb import ADDRESSBOOK_TABLES, insert  # noqa: E402

APPLE_EPOCH = 978307200
BASE_DATE = 1400000000  # Unix seconds, May 2014


def file_id(domain, path):
    return hashlib.sha1((domain + "-" + path).encode("utf-8")).hexdigest()


STORE = ("HomeDomain", "Library/CallHistoryDB/CallHistory.storedata")
CALL_DB = ("WirelessDomain", "Library/CallHistory/call_history.db")
BOOK = ("HomeDomain", "Library/AddressBook/AddressBook.sqlitedb")
STORE_ID, CALL_DB_ID, BOOK_ID = file_id(*STORE), file_id(*CALL_DB), file_id(*BOOK)
STORE_WAL_ID = file_id(STORE[0], STORE[1] + "-wal")

PHONE, EMAIL = 3, 4

# The sample cast: rowid, first, middle, last, multi-values (property, value).
PEOPLE = [
    (1, "Ann", "", "Lee", [(PHONE, "(201) 555-0100"), (EMAIL, "ann@example.com")]),
    (2, "Bob", "J.", "Ray", [(PHONE, "201 555 0101")]),
    (3, "", "", "Solo", [(PHONE, "020 7946 0958")]),
    (4, "Dee", "", "Old", [(PHONE, "+1 (201) 555-0177")]),
    (5, "Dee", "", "New", [(PHONE, "201-555-0177")]),
    (6, "Fay", "", "Far", [(PHONE, "+33 1 45 67 89 01"), (EMAIL, "fay@example.org")]),
]

# Local call types: 4 incoming, 5 outgoing, 8 not answered, 0 other.
# The fixed calls: address, Unix date, duration, local type, ISO country, mobile country code.
CALLS = [
    ("+12015550100", BASE_DATE + 600, 61, 4, "us", "310"),
    ("+1 201 555 0101", BASE_DATE + 500, 0, 8, "us", "310"),
    ("+442079460958", BASE_DATE + 400, 125, 5, "gb", "234"),
    ("ann@example.com", BASE_DATE + 300, 300, 4, "", ""),
    ("+12015550177", BASE_DATE + 200, 12, 5, "us", "310"),
    ("+15550009999", BASE_DATE + 100, 5, 4, "", ""),
    ("0145678901", BASE_DATE + 50, 33, 8, "fr", "208"),
]
# Rows of other device flags, appended per layout: address, Unix date, duration, flags, answered.
# iOS 5's 6 and 7 tell no direction; iOS 7's values are those of a real phone's history: a FaceTime
# call out of three minutes (17), calls out (1114121, 1769481, 4521993), an answered call in of a
# minute (1507328) and calls in answered and missed (16).
ODD_CALLS = {
    "ios5": [("+15550001006", BASE_DATE + 40, 1, 6, 1), ("+15550001007", BASE_DATE + 30, 1, 7, 1)],
    "ios7": [("+15550001015", BASE_DATE + 20, 2, 1507328, 1),
             ("fay@example.org", BASE_DATE + 19, 183, 17, 1),
             ("+12015550177", BASE_DATE + 18, 75, 1114121, 1),
             ("+33145678901", BASE_DATE + 17, 240, 1769481, 1),
             ("+12015550100", BASE_DATE + 16, 0, 4521993, 0),
             ("+442079460958", BASE_DATE + 15, 60, 1507328, 1),
             ("+12015550101", BASE_DATE + 14, 42, 16, 1),
             ("+12015550101", BASE_DATE + 13, 0, 16, 0)],
}
# The iOS 8 row whose ZDATE has a fraction (index into CALLS).
FRACTION_CALL = 2
# iOS 8 rows whose ZUNIQUE_ID is derived from the identity hash (indexes into CALLS).
DERIVED_ID_CALLS = (0, 3, 5)


def person_name(first, middle, last):
    name = (first or "") + (" " + middle if middle else "") + " " + (last or "")
    return name.strip()


def number_suffix(text):
    text = text or ""
    if any(("a" <= c <= "z") or ("A" <= c <= "Z") for c in text):
        return text
    digits = "".join(c for c in text if "0" <= c <= "9")
    return digits[-9:] if len(digits) > 9 else digits


def identity_hash(unix, address, local_type):
    data = struct.pack("<I", unix & 0xFFFFFFFF) + address.encode("utf-8") + struct.pack("<I", local_type & 0xFFFFFFFF)
    return hashlib.md5(data).hexdigest()


def derived_unique_id(unix, address, local_type):
    h = hashlib.md5(identity_hash(unix, address, local_type).encode("ascii")).hexdigest().upper()
    return "-".join((h[:8], h[8:12], h[12:16], h[16:20], h[20:]))


def people(contacts):
    result = list(PEOPLE)
    for i in range(contacts):
        rowid = len(PEOPLE) + 1 + i
        result.append((rowid, "Gen%d" % i, "", "Person", [(PHONE, "+1 (303) %03d-%04d" % (i // 10000, i % 10000))]))
    return result


def names_by_key(contacts=0):
    """Person names by the number key of each phone number and e-mail address."""
    names = {}
    for _, first, middle, last, values in people(contacts):
        for _, value in values:
            names[number_suffix(value)] = person_name(first, middle, last)  # the later person wins
    return names


def calls(count, contacts):
    """Every call of the set as dicts: address, unix, duration, type, cn, mcc, person."""
    names = names_by_key(contacts)
    result = []
    for address, unix, duration, ltype, cn, mcc in CALLS:
        result.append(dict(address=address, unix=unix, duration=duration, type=ltype, cn=cn, mcc=mcc))
    rng = random.Random(7)
    for i in range(count):
        n = rng.randrange(max(contacts, 1) * 2)
        address = "+1303%03d%04d" % (n // 10000, n % 10000)
        result.append(dict(address=address, unix=BASE_DATE - 60 * (i + 1), duration=rng.randrange(600),
                           type=rng.choice((4, 5, 8)), cn="us", mcc="310"))
    for call in result:
        call["person"] = names.get(number_suffix(call["address"]), "")
    return result


# ---------------------------------------------------------------- address book

def connect(path):
    db = sqlite3.connect(path)
    db.execute("PRAGMA synchronous=OFF")  # fixtures: speed over durability
    return db


def write_address_book(path, contacts=0):
    if os.path.exists(path):
        os.remove(path)
    db = connect(path)
    for name, columns in ADDRESSBOOK_TABLES.items():
        db.execute("CREATE TABLE %s (%s)" % (name, columns))
    db.execute("INSERT INTO ABMultiValueLabel (value) VALUES ('_$!<Mobile>!$_')")
    uid = 0
    for rowid, first, middle, last, values in people(contacts):
        insert(db, "ABPerson", {"ROWID": rowid, "First": first, "Middle": middle, "Last": last})
        for prop, value in values:
            uid += 1
            insert(db, "ABMultiValue", {"UID": uid, "record_id": rowid, "property": prop, "label": 1,
                                        "value": value})
    db.commit()
    db.close()


def find_person(book, numbers):
    """The restore's person lookup, run as stated: the first row of the join."""
    db = sqlite3.connect("file:%s?mode=ro" % book, uri=True)
    db.create_function("number_suffix", 1, number_suffix)
    result = {}
    for number in numbers:
        row = db.execute("select b.rowid from ABMultiValue as a inner join abperson as b on a.record_id = b.rowid "
                         "and a.property=3 and number_suffix(a.value)=?", (number_suffix(number),)).fetchone()
        result[number] = row[0] if row else -1
    db.close()
    return result


# ---------------------------------------------------------------- iOS 5 to 7

CALL_COLUMNS = {
    "ios5": "ROWID INTEGER PRIMARY KEY AUTOINCREMENT, address TEXT, date INTEGER, duration INTEGER, "
            "flags INTEGER, id INTEGER, name TEXT, country_code TEXT, network_code TEXT",
    "ios6": "ROWID INTEGER PRIMARY KEY AUTOINCREMENT, address TEXT, date INTEGER, duration INTEGER, "
            "flags INTEGER, id INTEGER, name TEXT, country_code TEXT, network_code TEXT, read INTEGER, "
            "assisted INTEGER, face_time_data BLOB, originalAddress TEXT",
    "ios7": "ROWID INTEGER PRIMARY KEY AUTOINCREMENT, address TEXT, date INTEGER, duration INTEGER, "
            "flags INTEGER, id INTEGER, name TEXT, country_code TEXT, network_code TEXT, read INTEGER, "
            "assisted INTEGER, face_time_data BLOB, originalAddress TEXT, answered INTEGER",
}
CLIENT_VERSION = {"ios5": 11, "ios6": 12, "ios7": 13}
# The iOS 7 file's running totals, kept by its own triggers: bit 0 of flags tells a call out from
# a call in.
TIMER_KEYS = ("timer_last", "timer_outgoing", "timer_incoming", "timer_all", "timer_lifetime")
IOS7_TRIGGERS = [
    "CREATE TRIGGER timer_last_trigger AFTER INSERT ON call BEGIN UPDATE _SqliteDatabaseProperties SET value ="
    " NEW.duration WHERE key = 'timer_last'; END",
    "CREATE TRIGGER timer_outgoing_trigger AFTER INSERT ON call WHEN (NEW.flags & (1 << 0) == 1) BEGIN UPDATE"
    " _SqliteDatabaseProperties SET value = value + NEW.duration WHERE key = 'timer_outgoing'; END",
    "CREATE TRIGGER timer_incoming_trigger AFTER INSERT ON call WHEN (NEW.flags & (1 << 0) == 0) BEGIN UPDATE"
    " _SqliteDatabaseProperties SET value = value + NEW.duration WHERE key = 'timer_incoming'; END",
    "CREATE TRIGGER timer_all_trigger AFTER INSERT ON call BEGIN UPDATE _SqliteDatabaseProperties SET value ="
    " value + NEW.duration WHERE key = 'timer_all'; END",
    "CREATE TRIGGER timer_lifetime_trigger AFTER INSERT ON call BEGIN UPDATE _SqliteDatabaseProperties SET value"
    " = value + NEW.duration WHERE key = 'timer_lifetime'; END",
]


def device_flags(layout, ltype):
    """(flags, answered) of a local type; answered None where the file has no such column."""
    if layout == "ios7":
        return {5: (9, 1), 4: (0, 1), 8: (0, 0)}.get(ltype, (1507328, 1))
    if layout == "ios6":
        return {5: 9, 8: 17}.get(ltype, 0), None
    return (ltype if ltype in (4, 5, 8) else 0), None


def write_call_db(path, layout, all_calls):
    if os.path.exists(path):
        os.remove(path)
    db = connect(path)
    db.execute("CREATE TABLE _SqliteDatabaseProperties (key TEXT, value TEXT, UNIQUE(key))")
    db.execute("INSERT INTO _SqliteDatabaseProperties VALUES ('_ClientVersion', ?)", (str(CLIENT_VERSION[layout]),))
    db.execute("CREATE TABLE call (%s)" % CALL_COLUMNS[layout])
    if layout == "ios7":
        db.executemany("INSERT INTO _SqliteDatabaseProperties VALUES (?, '0')", [(k,) for k in TIMER_KEYS])
        for trigger in IOS7_TRIGGERS:
            db.execute(trigger)
    for c in all_calls:
        flags, answered = device_flags(layout, c["type"])
        row = {"address": c["address"], "date": c["unix"], "duration": c["duration"], "flags": flags, "id": -1,
               "name": "", "country_code": c["mcc"], "network_code": "260" if c["mcc"] else ""}
        if layout != "ios5":
            row.update({"read": 1, "assisted": 0, "originalAddress": c["address"]})
            if "@" in c["address"]:
                row["face_time_data"] = b"\x01\x02facetime"
        if answered is not None:
            row["answered"] = answered
        insert(db, "call", row)
    for address, unix, duration, flags, answered in ODD_CALLS.get(layout, []):
        row = {"address": address, "date": unix, "duration": duration, "flags": flags, "id": -1, "name": ""}
        if layout == "ios7":
            row["answered"] = answered
        insert(db, "call", row)
    db.commit()
    db.close()


def expected_call_db(layout, all_calls):
    result = [dict(c, type=read_type(layout, *device_flags(layout, c["type"]))) for c in all_calls]
    for address, unix, duration, flags, answered in ODD_CALLS.get(layout, []):
        result.append(dict(address=address, unix=unix, duration=duration, type=read_type(layout, flags, answered),
                           cn="", mcc="", person=names_by_key().get(number_suffix(address), "")))
    return sorted(result, key=lambda c: -c["unix"])


def read_type(layout, flags, answered):
    if layout == "ios7":
        return 5 if flags & 1 else 4 if answered else 8
    if layout == "ios6":
        return 4 if flags == 0 else 5 if flags == 9 else 8
    return flags if flags in (4, 5, 8) else 0


# ---------------------------------------------------------------- iOS 8

STORE_SCHEMA = [
    "CREATE TABLE ZCALLRECORD (Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, ZANSWERED INTEGER, "
    "ZCALLTYPE INTEGER, ZNUMBER_AVAILABILITY INTEGER, ZORIGINATED INTEGER, ZREAD INTEGER, ZDATE TIMESTAMP, "
    "ZDURATION FLOAT, ZADDRESS VARCHAR, ZDEVICE_ID VARCHAR, ZISO_COUNTRY_CODE VARCHAR, ZNAME VARCHAR, "
    "ZUNIQUE_ID VARCHAR, ZFACE_TIME_DATA BLOB)",
    "CREATE INDEX ZCALLRECORD_ZDATE_INDEX ON ZCALLRECORD (ZDATE)",
    "CREATE TABLE Z_PRIMARYKEY (Z_ENT INTEGER PRIMARY KEY, Z_NAME VARCHAR, Z_SUPER INTEGER, Z_MAX INTEGER)",
    "CREATE TABLE Z_METADATA (Z_VERSION INTEGER PRIMARY KEY, Z_UUID VARCHAR(255), Z_PLIST BLOB)",
]
ENTITY = 2


def store_row(pk, c, index, rng):
    derived = index in DERIVED_ID_CALLS
    zdate = float(c["unix"] - APPLE_EPOCH)
    if index == FRACTION_CALL:
        zdate += 0.625
    facetime = "@" in c["address"]
    return {
        "Z_PK": pk, "Z_ENT": ENTITY, "Z_OPT": 1,
        "ZANSWERED": 1 if c["type"] == 4 else 0, "ZORIGINATED": 1 if c["type"] == 5 else 0,
        "ZCALLTYPE": 8 if facetime else 1, "ZNUMBER_AVAILABILITY": 0, "ZREAD": 1,
        "ZDATE": zdate, "ZDURATION": float(c["duration"]), "ZADDRESS": c["address"],
        "ZDEVICE_ID": None if index % 2 else "device-%d" % index,
        "ZISO_COUNTRY_CODE": c["cn"] or None, "ZNAME": None,
        "ZUNIQUE_ID": derived_unique_id(c["unix"], c["address"], c["type"]) if derived
        else "%08X-0000-4000-8000-%012X" % (rng.getrandbits(32), rng.getrandbits(48)),
        "ZFACE_TIME_DATA": b"\x01\x02facetime" if facetime else None,
    }


def write_store(path, all_calls, entity_name="CallRecord", wal_calls=None, wal_path=None):
    """The store in WAL mode; WAL_CALLS, when given, stay in a -wal companion copied to WAL_PATH."""
    for p in (path, path + "-wal", path + "-shm"):
        if os.path.exists(p):
            os.remove(p)
    rng = random.Random(11)
    db = connect(path)
    db.execute("PRAGMA journal_mode=WAL")
    for sql in STORE_SCHEMA:
        db.execute(sql)
    rows = [store_row(pk, c, pk - 1, rng) for pk, c in enumerate(all_calls, 1)]
    for row in rows:
        insert(db, "ZCALLRECORD", row)
    db.execute("INSERT INTO Z_PRIMARYKEY VALUES (1, 'CallDBProperties', 0, 1)")
    if entity_name != "none":
        db.execute("INSERT INTO Z_PRIMARYKEY VALUES (?, ?, 0, ?)", (ENTITY, entity_name, len(rows)))
    db.execute("INSERT INTO Z_METADATA VALUES (1, 'F2B4C0E2-0000-4000-8000-000000000001', X'00')")
    db.commit()
    result = []
    if wal_calls:
        db.execute("PRAGMA wal_checkpoint(TRUNCATE)")
        db.execute("PRAGMA wal_autocheckpoint=0")
        saved = path + ".main"
        shutil.copyfile(path, saved)
        for pk, c in enumerate(wal_calls, len(rows) + 1):
            row = store_row(pk, c, -1, rng)
            insert(db, "ZCALLRECORD", row)
            result.append(row)
        db.execute("UPDATE Z_PRIMARYKEY SET Z_MAX=? WHERE Z_ENT=?", (len(rows) + len(wal_calls), ENTITY))
        db.commit()
        kept = wal_path + ".kept"
        shutil.copyfile(path + "-wal", kept)
        db.close()
        os.replace(saved, path)
        os.replace(kept, wal_path)
    else:
        db.close()
    return rows + result


def expected_store(all_calls, rows):
    result = []
    for c, row in zip(all_calls, rows):
        result.append(dict(c, uniqueId=row["ZUNIQUE_ID"], derived=row["ZUNIQUE_ID"] ==
                           derived_unique_id(c["unix"], c["address"], c["type"]), zdate=row["ZDATE"]))
    return sorted(result, key=lambda c: -c["zdate"])


def wal_calls():
    return [dict(address="+1201555%04d" % (900 + i), unix=BASE_DATE + 1000 + i, duration=10 + i, type=4, cn="us",
                 mcc="310", person="") for i in range(1, 4)]


# ---------------------------------------------------------------- folders

def write_folder(folder, layouts=("ios8",), entity_name="CallRecord", wal=False, count=0, contacts=0,
                 addressbook=True):
    """Writes the files of LAYOUTS (one call_history.db at most) and the address book into FOLDER
    under their backup file names; returns the expected calls per layout."""
    os.makedirs(folder, exist_ok=True)
    all_calls = calls(count, contacts)
    expected = {}
    for layout in layouts:
        if layout == "ios8":
            rows = write_store(os.path.join(folder, STORE_ID), all_calls, entity_name,
                               wal_calls() if wal else None, os.path.join(folder, STORE_WAL_ID))
            expected[layout] = expected_store(all_calls, rows)
        else:
            write_call_db(os.path.join(folder, CALL_DB_ID), layout, all_calls)
            expected[layout] = expected_call_db(layout, all_calls)
    if addressbook:
        write_address_book(os.path.join(folder, BOOK_ID), contacts)
    return expected


def write_source(root, version=None, wal=False):
    """Real call files and address book at their device paths in a backup source tree: below
    iOS 8 only call_history.db, from 8 on only the store, with no version both. WAL leaves calls
    901.. in the store's "-wal" companion beside it."""
    major = int(str(version).split(".")[0]) if version else None
    all_calls = calls(0, 0)
    book = os.path.join(root, BOOK[0], BOOK[1])
    os.makedirs(os.path.dirname(book), exist_ok=True)
    write_address_book(book)
    if major is None or major < 8:
        path = os.path.join(root, CALL_DB[0], CALL_DB[1])
        os.makedirs(os.path.dirname(path), exist_ok=True)
        write_call_db(path, "ios5" if major == 5 else "ios6" if major == 6 else "ios7", all_calls)
    if major is None or major >= 8:
        path = os.path.join(root, STORE[0], STORE[1])
        os.makedirs(os.path.dirname(path), exist_ok=True)
        write_store(path, all_calls, wal_calls=wal_calls() if wal else None, wal_path=path + "-wal")


def main(argv):
    if argv[:1] == ["find-person"]:
        p = argparse.ArgumentParser(prog="calldb.py find-person")
        p.add_argument("book")
        p.add_argument("numbers", nargs="+")
        options = p.parse_args(argv[1:])
        json.dump(find_person(options.book, options.numbers), sys.stdout, indent=1)
        print()
        return 0
    if argv[:1] == ["source"]:
        p = argparse.ArgumentParser(prog="calldb.py source")
        p.add_argument("root")
        p.add_argument("--version")
        p.add_argument("--wal", action="store_true")
        options = p.parse_args(argv[1:])
        write_source(options.root, options.version, options.wal)
        return 0
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("folder")
    p.add_argument("--layout", action="append", choices=("ios5", "ios6", "ios7", "ios8"))
    p.add_argument("--entity-name", default="CallRecord")
    p.add_argument("--wal", action="store_true")
    p.add_argument("--calls", type=int, default=0)
    p.add_argument("--contacts", type=int, default=0)
    p.add_argument("--no-addressbook", action="store_true")
    p.add_argument("--expected")
    options = p.parse_args(argv)
    layouts = options.layout or ["ios8"]
    if len([x for x in layouts if x != "ios8"]) > 1:
        p.error("one call_history.db layout at most")
    expected = write_folder(options.folder, layouts, options.entity_name, options.wal, options.calls,
                            options.contacts, not options.no_addressbook)
    if options.expected:
        with open(options.expected, "w", encoding="utf-8") as f:
            json.dump({"layouts": expected, "storeId": STORE_ID, "callDbId": CALL_DB_ID, "bookId": BOOK_ID,
                       "storeWalId": STORE_WAL_ID}, f, indent=1)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
