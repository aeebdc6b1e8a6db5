#!/usr/bin/python3
"""Writes the five local store files of a local database or a virtual device folder
("bookmarks.db", "calendars.db", "calls.db", "notes.db", "playlists.db") from the program's
schemas (src/res/schemas), with the sample cast, and the records each holds as JSON.

Independent of the program's code (Python's own sqlite3 and hashlib), so its files also check
the local stores and the pages on them.

  localstores.py FOLDER [--calls N] [--events N] [--calendars M] [--notes N] [--bookmarks N]
                        [--playlists N] [--only STORE]... [--expected FILE]

  --calls, --events, --notes, --bookmarks, --playlists N   add N generated records beside the
                   fixed set (benchmark sizes: 100000 calls, 20000 events in 50 calendars, ...)
  --calendars M    spread the generated events over M calendars (default 3)
  --only STORE     write only this store (calls, calendars, bookmarks, notes, playlists; repeatable)
  --expected FILE  the records as JSON, in the order the stores return them: calls newest first,
                   calendars by name with their events by start (latest first), the bookmark tree
                   by order index, notes by modification date (latest first), playlists by name

Each file is written under a temporary name and renamed when complete; a store that fails
leaves no file. Dates are Unix seconds, as the stores keep them.
"""

import argparse
import hashlib
import json
import os
import sqlite3
import struct
import sys

HERE = os.path.dirname(os.path.realpath(__file__))
sys.path.insert(0, HERE)
import calldb  # noqa: E402  the call cast: numbers that the sample address book resolves

SCHEMAS = os.path.join(HERE, "..", "..", "src", "res", "schemas")
STORES = {
    "bookmarks": ("bookmarks.db", "local_bookmarks_db.sql"),
    "calendars": ("calendars.db", "local_calendars_db.sql"),
    "calls": ("calls.db", "local_callhistory_db.sql"),
    "notes": ("notes.db", "local_notes_db.sql"),
    "playlists": ("playlists.db", "local_playlists_db.sql"),
}
BASE_DATE = calldb.BASE_DATE


def md5_hex(data):
    return hashlib.md5(data).hexdigest()


def le32(value):
    return struct.pack("<I", value & 0xFFFFFFFF)


# ---------------------------------------------------------------- records

def call_rows(count):
    """Calls of the call cast (names as the address book resolves them), then COUNT generated."""
    rows = []
    for c in calldb.calls(count, 0):
        rows.append({"address": c["address"], "date": c["unix"], "duration": c["duration"], "flags": c["type"],
                     "person": c["person"],
                     "hash": md5_hex(le32(c["unix"]) + c["address"].encode("utf-8") + le32(c["type"]))})
    rows.sort(key=lambda r: -r["date"])
    return rows


CALENDARS = ["Home", "Work", "Birthdays"]
EVENTS = [
    # calendar, start offset (s), length (s), summary, description, rrule, all day, reminder minutes
    ("Work", 86400, 3600, "Team meeting", "Room 4 with Ann Lee", "FREQ=WEEKLY;INTERVAL=1", 0, [15]),
    ("Work", 2 * 86400, 1800, "Call Bob Ray", "", "", 0, []),
    ("Home", 3 * 86400, 86400, "Dee's birthday party", "Bring cake\nand candles", "", 1, [60, 1440]),
    ("Home", 4 * 86400, 7200, "Dentist", "", "", 0, [30]),
    ("Birthdays", 5 * 86400, 86400, "Fay Far", "", "FREQ=YEARLY;INTERVAL=1", 1, []),
    ("Home", 6 * 86400, 3600, "Piano <lesson> & tea", "Grieg, \"Morning\"", "", 0, []),
]


def calendar_rows(count, calendars):
    names = list(CALENDARS) + ["Calendar %02d" % i for i in range(max(calendars - len(CALENDARS), 0))]
    events = []
    for cal, offset, length, summary, description, rrule, all_day, reminders in EVENTS:
        events.append((cal, BASE_DATE + offset, length, summary, description, rrule, all_day, reminders))
    for i in range(count):
        events.append((names[i % len(names)], BASE_DATE - 3600 * (i + 1), 1800, "Event %d" % i,
                       "Generated event %d" % i, "", 0, [10] if i % 4 == 0 else []))
    result = []
    for cal_id, name in enumerate(names, 1):
        result.append({"id": cal_id, "name": name, "events": []})
    by_name = {c["name"]: c for c in result}
    for event_id, (cal, start, length, summary, description, rrule, all_day, reminders) in enumerate(events, 1):
        first_line = summary.split("\n")[0]
        by_name[cal]["events"].append({
            "id": event_id, "start": start, "end": start + length, "summary": summary, "description": description,
            "rrule": rrule, "allDay": all_day, "reminders": reminders, "srcId": "ev-%d" % event_id,
            "hash": md5_hex(le32(start) + first_line.encode("utf-8"))})
    for c in result:
        c["events"].sort(key=lambda e: (-e["start"], e["id"]))
    # Calendars without events are not kept by the store; every generated one has some when
    # COUNT covers them, the fixed three always do.
    result = [c for c in result if c["events"]]
    result.sort(key=lambda c: c["name"])
    return result


BOOKMARKS = [
    # id, parent (None: top level), folder, title, url, order index
    (1, None, True, "Favourites", "", 0),
    (2, 1, False, "Example", "http://www.example.com/", 0),
    (3, 1, False, "Example secure", "https://example.org/path?q=1", 1),
    (4, 1, True, "Travel", "", 2),
    (5, 4, False, "Timetables", "https://trains.example/", 0),
    (6, None, False, "Ann's blog", "http://ann.example/", 1),
    (7, None, False, "Script link", "javascript:alert(1)", 2),
    (8, None, False, "Local file", "file:///etc/passwd", 3),
    (9, None, False, "No address", "", 4),
]


def bookmark_rows(count):
    rows = [dict(id=i, parent=p, folder=f, title=t, url=u, order=o, srcId="bm-%d" % i)
            for i, p, f, t, u, o in BOOKMARKS]
    if count:
        folder_id = len(rows) + 1
        rows.append(dict(id=folder_id, parent=None, folder=True, title="Generated", url="", order=len(BOOKMARKS),
                         srcId="bm-%d" % folder_id))
        for i in range(count):
            rid = folder_id + 1 + i
            rows.append(dict(id=rid, parent=folder_id, folder=False, title="Site %d" % i,
                             url="https://site%d.example/" % i, order=i, srcId="bm-%d" % rid))
    return rows


def bookmark_tree(rows):
    def children(parent):
        kids = [r for r in rows if r["parent"] == parent]
        kids.sort(key=lambda r: (r["order"], r["title"].encode("utf-16-le")))
        out = []
        for r in kids:
            node = {"title": r["title"], "folder": r["folder"], "url": "" if r["folder"] else r["url"]}
            if r["folder"]:
                node["children"] = children(r["id"])
            out.append(node)
        return out
    return children(None)


NOTES = [
    ("Shopping", "Milk, bread and <b>eggs</b>", 2 * 86400),
    ("Call Ann", "Ask Ann Lee about the fair.\nNumber: (201) 555-0100", 3 * 86400),
    ("Ideas & plans", "One\nTwo\nThree", 4 * 86400),
    ("Quotes \"of\" the day", "Tak for sidst — Ingrid", 5 * 86400),
]


def note_rows(count):
    notes = [(t, c, BASE_DATE + d) for t, c, d in NOTES]
    notes += [("Note %d" % i, "Generated note %d body" % i, BASE_DATE - 60 * (i + 1)) for i in range(count)]
    rows = []
    for i, (title, content, modified) in enumerate(notes, 1):
        rows.append({"id": i, "created": modified - 3600, "modified": modified, "title": title,
                     "summary": content.split("\n")[0][:100], "content": content, "srcId": "note-%d" % i,
                     "hash": md5_hex(title.encode("utf-8") + content.encode("utf-8"))})
    rows.sort(key=lambda r: (-r["modified"], r["id"]))
    return rows


PLAYLISTS = [
    ("Road trip", ["Morning Mood", "Hall of the Mountain King"]),
    ("Quiet", ["Solveig's Song"]),
    ("Empty", []),
]


def playlist_rows(count):
    lists = list(PLAYLISTS) + [("Mix %d" % i, ["Song %d" % i, "Song %d" % (i + 1)]) for i in range(count)]
    rows = [{"name": n, "members": m, "hash": md5_hex(n.encode("utf-8") + "/".join(m).encode("utf-8"))}
            for n, m in lists]
    rows.sort(key=lambda r: r["name"].lower())
    return rows


# ---------------------------------------------------------------- files

def create(folder, store):
    name, schema = STORES[store]
    final = os.path.join(folder, name)
    temp = os.path.join(folder, ".%s.partial-%d" % (name, os.getpid()))
    if os.path.exists(temp):
        os.remove(temp)
    db = sqlite3.connect(temp)
    db.execute("PRAGMA synchronous=OFF")  # fixtures: speed over durability
    with open(os.path.join(SCHEMAS, schema), encoding="utf-8") as f:
        db.executescript(f.read())
    return db, temp, final


def finish(db, temp, final):
    db.commit()
    db.close()
    os.replace(temp, final)


def write_store(folder, store, rows):
    db, temp, final = create(folder, store)
    try:
        if store == "calls":
            db.executemany("INSERT INTO call (address, date, duration, flags, person, hash) VALUES (?,?,?,?,?,?)",
                           [(r["address"], r["date"], r["duration"], r["flags"], r["person"], r["hash"])
                            for r in rows])
        elif store == "calendars":
            for cal in rows:
                db.execute("INSERT INTO calendars (_id, name, dev_id, src_id) VALUES (?,?,?,?)",
                           (cal["id"], cal["name"], "", "cal-%d" % cal["id"]))
                for e in cal["events"]:
                    db.execute("INSERT INTO events (_id, calendar_id, tz, create_date, start_date, end_date, summary, "
                               "description, rrule, all_day, dev_id, src_id, hash) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?)",
                               (e["id"], cal["id"], "UTC", e["start"] - 86400, e["start"], e["end"], e["summary"],
                                e["description"], e["rrule"], e["allDay"], "", e["srcId"], e["hash"]))
                    for minutes in e["reminders"]:
                        db.execute("INSERT INTO reminders (event_id, minutes, method, dev_id, src_id) "
                                   "VALUES (?,?,1,'','')", (e["id"], minutes))
        elif store == "bookmarks":
            db.executemany("INSERT INTO bookmarks (id, parent, type, title, url, order_index, src_id) "
                           "VALUES (?,?,?,?,?,?,?)",
                           [(r["id"], r["parent"], 1 if r["folder"] else 0, r["title"],
                             None if r["folder"] else r["url"], r["order"], r["srcId"]) for r in rows])
        elif store == "notes":
            db.executemany("INSERT INTO notes (_id, create_date, modified_date, title, summary, content, dev_id, "
                           "src_id, hash) VALUES (?,?,?,?,?,?,?,?,?)",
                           [(r["id"], r["created"], r["modified"], r["title"], r["summary"], r["content"], "",
                             r["srcId"], r["hash"]) for r in rows])
        else:
            db.executemany("INSERT INTO playlists (name, members, hash) VALUES (?,?,?)",
                           [(r["name"], "/".join(r["members"]), r["hash"]) for r in rows])
        finish(db, temp, final)
    except BaseException:
        db.close()
        if os.path.exists(temp):
            os.remove(temp)
        raise


def write(folder, calls=0, events=0, calendars=3, notes=0, bookmarks=0, playlists=0, only=None, expected=None):
    """Writes the stores into FOLDER and returns the expected records by store name."""
    os.makedirs(folder, exist_ok=True)
    records = {}
    bookmark_list = bookmark_rows(bookmarks)
    made = {
        "calls": lambda: call_rows(calls),
        "calendars": lambda: calendar_rows(events, calendars),
        "bookmarks": lambda: bookmark_list,
        "notes": lambda: note_rows(notes),
        "playlists": lambda: playlist_rows(playlists),
    }
    for store in sorted(STORES):
        if only and store not in only:
            continue
        rows = made[store]()
        write_store(folder, store, rows)
        records[store] = bookmark_tree(rows) if store == "bookmarks" else rows
    if expected:
        with open(expected, "w", encoding="utf-8") as f:
            json.dump(records, f, indent=1, ensure_ascii=False)
    return records


def main(argv):
    p = argparse.ArgumentParser(description="Write the five local store files with sample records.")
    p.add_argument("folder")
    for option in ("calls", "events", "notes", "bookmarks", "playlists"):
        p.add_argument("--" + option, type=int, default=0)
    p.add_argument("--calendars", type=int, default=3)
    p.add_argument("--only", action="append", choices=sorted(STORES))
    p.add_argument("--expected")
    args = p.parse_args(argv)
    write(args.folder, args.calls, args.events, args.calendars, args.notes, args.bookmarks, args.playlists,
          args.only, args.expected)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
