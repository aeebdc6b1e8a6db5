#!/usr/bin/python3
"""Writes a backup's calendar, bookmark and notes databases (Calendar.sqlitedb, Bookmarks.db and
notes.sqlite, the device's own table layouts) into FOLDER under their backup file names.

Independent of the program's code (Python's own sqlite3 and hashlib), so its files also check
the backup readers.

  pimdb.py FOLDER [--events N] [--expected FILE]
  pimdb.py source ROOT

  --events N       add N generated events with a location each (benchmark size)
  --expected FILE  what the readers should return, as JSON: calendars (ascending id, events by
                   item rowid then rule), the visible bookmark tree, notes by ZINTEGERID
  source           writes the files at their device paths in a backup source tree (one folder per
                   domain, as backupgen.py reads it); notes also as "Library/Notes/Notes.SQLITE",
                   the spelling the backup folder object finds first

Edge rows: calendar items of birthdays and of other entity types, items of every availability
(0 busy, 1 free, 2 tentative, 3 unavailable; a subscribed holiday calendar all free), two
recurrence rows for one item, an item of a calendar that does not exist, a fractional start, a
summary with blanks kept without a location and trimmed with one; the phone's default calendar
"DEFAULT_CALENDAR_NAME" (shown as "Calendar"); rules that end after a count or at a date and rules
on weekdays of the month ("D=+2SU;O=5", "D=-1MO", "D=+1SU", "M=15", "S=-1" over the weekdays); a bookmark folder whose id is
below its parent's (its content is still read), a hidden folder, a parent cycle, a bookmark as
parent, an unknown parent; note bodies of 100 and 101 characters, a surrogate pair at 100, a note
without a body row and two equal notes.
"""

import argparse
import datetime
import hashlib
import json
import os
import shutil
import sqlite3
import sys
import zoneinfo

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from calldb import PEOPLE  # noqa: E402  (the shared sample cast)

APPLE_EPOCH = 978307200
BASE = 400000000  # Apple seconds, 2013-09-05


def file_id(domain, path):
    return hashlib.sha1((domain + "-" + path).encode("utf-8")).hexdigest()


CALENDAR = ("HomeDomain", "Library/Calendar/Calendar.sqlitedb")
BOOKMARKS = ("HomeDomain", "Library/Safari/Bookmarks.db")
NOTES = ("HomeDomain", "Library/Notes/notes.sqlite")
NOTES_UPPER = ("HomeDomain", "Library/Notes/Notes.SQLITE")
CALENDAR_ID, BOOKMARKS_ID, NOTES_ID = file_id(*CALENDAR), file_id(*BOOKMARKS), file_id(*NOTES)


def cast(i):
    first, middle, last = PEOPLE[i][1:4]
    return (first + (" " + middle if middle else "") + " " + last).strip()


# ---------------------------------------------------------------- calendars

CALENDAR_SCHEMA = [
    "CREATE TABLE Calendar (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, store_id INTEGER, title TEXT, flags INTEGER,"
    " color TEXT, type TEXT, UUID TEXT, external_id TEXT, display_order INTEGER)",
    "CREATE TABLE CalendarItem (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, summary TEXT, location_id INTEGER,"
    " description TEXT, start_date REAL, start_tz TEXT, end_date REAL, all_day INTEGER, calendar_id INTEGER,"
    " orig_item_id INTEGER, status INTEGER, availability INTEGER, privacy_level INTEGER, url TEXT,"
    " last_modified REAL, sequence_num INTEGER, birthday_id INTEGER, external_id TEXT, unique_identifier TEXT,"
    " hidden INTEGER, has_recurrences INTEGER, UUID TEXT, entity_type INTEGER, creation_date REAL)",
    "CREATE TABLE Recurrence (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, frequency INTEGER, interval INTEGER,"
    " week_start INTEGER, count INTEGER, cached_end_date REAL, end_date REAL, specifier TEXT, owner_id INTEGER,"
    " external_id TEXT, UUID TEXT)",
    "CREATE TABLE Location (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, title TEXT, address TEXT, latitude REAL,"
    " longitude REAL, item_owner_id INTEGER)",
    "CREATE TABLE _SqliteDatabaseProperties (key TEXT, value TEXT, UNIQUE(key))",
]

# rowid, title. Birthdays and Tasks hold only filtered items, Empty none: none of them is read. The
# phone names its default calendar by a placeholder, which it shows as "Calendar".
CALENDARS = [(1, "Home"), (2, "Work"), (3, "Birthdays"), (4, "Empty"), (5, "Tasks"), (6, "Travel – Reisen"),
             (7, "US Holidays"), (8, "DEFAULT_CALENDAR_NAME")]
SHOWN_NAMES = {"DEFAULT_CALENDAR_NAME": "Calendar"}
BUSY, FREE, TENTATIVE, UNAVAILABLE = 0, 1, 2, 3

DAY = 86400
NO_MIDNIGHT = 562982400  # Apple seconds, 2018-11-04 00:00 UTC


def apple(*fields, tz="UTC"):
    """Apple seconds of a wall-clock time in a zone (UTC for the phone's floating "_float")."""
    return int(datetime.datetime(*fields, tzinfo=zoneinfo.ZoneInfo(tz)).timestamp()) - APPLE_EPOCH


# rowid, calendar, summary, description, tz, start, end, all day, url, recurrences (frequency,
# interval[, count, end date, specifier]), location titles, and the filter columns: entity type,
# availability, birthday id.
EVENTS = [
    (1, 1, "Lunch with " + cast(0), "Bring the book", "Europe/Oslo", BASE, BASE + 3600, 0, "", [],
     ["Café Øst", ""], 2, 0, None),
    (2, 1, "  Dentist  ", "", "America/Los_Angeles", BASE + DAY, BASE + DAY + 1800, 0, "", [], [], 2, 0, None),
    (3, 1, "  Call " + cast(1) + " ", "", "Pacific/Auckland", BASE + 2 * DAY, BASE + 2 * DAY + 900, 0, "",
     [(1, 0)], ["Room 5"], 2, 0, 0),
    (4, 2, "Stand-up", "Daily sync", "America/Los_Angeles", BASE + 3 * DAY, BASE + 3 * DAY + 900, 0,
     "https://example.com/standup", [(2, 2)], [], 2, 0, None),
    (5, 2, "Review with " + cast(5), "", "Europe/Paris", BASE + 4 * DAY, BASE + 4 * DAY + 3600, 0, "",
     [(3, 0), (4, 1)], [], 2, 0, None),
    (6, 2, "Quarterly", "", "UTC", BASE + 5 * DAY, BASE + 5 * DAY + 7200, 0, "", [(7, 3)], [], 2, 0, None),
    (7, 6, "Holiday", "", "_float", BASE + 6 * DAY, BASE + 7 * DAY, 1, "", [], [], 2, 0, None),
    (8, 1, "Fraction", "", "Europe/Oslo", BASE + 7 * DAY + 60.75, BASE + 7 * DAY + 120.25, 0, "", [], [], 2, 0,
     None),
    (9, 3, cast(0) + "'s birthday", "", "_float", BASE, BASE + DAY, 1, "", [(4, 1)], [], 2, 0, 1),
    (10, 5, "A task", "", "UTC", BASE, BASE, 0, "", [], [], 3, 0, None),
    (11, 1, "Unavailable", "", "UTC", BASE, BASE, 0, "", [], [], 2, UNAVAILABLE, None),
    (12, 99, "No calendar", "", "UTC", BASE, BASE, 0, "", [], [], 2, 0, None),
    (13, 1, cast(3) + "'s party", "", "Europe/Oslo", BASE + 8 * DAY, BASE + 8 * DAY + 3600, 0, "", [(1, 0)], [],
     2, 0, -1),
    (14, 6, "Réunion – 会議", "Line one\nLine two", "Asia/Tokyo", BASE + 9 * DAY, BASE + 9 * DAY + 5400, 0, "",
     [], ["Building 2", "Floor 3"], 2, 0, None),
    # The whole of 2018-11-04, floating and in UTC: a day without a midnight in America/Sao_Paulo.
    (15, 6, "Fair", "", "_float", NO_MIDNIGHT, NO_MIDNIGHT + DAY, 1, "", [], [], 2, 0, None),
    (16, 6, "Election", "", "UTC", NO_MIDNIGHT, NO_MIDNIGHT + DAY, 1, "", [], [], 2, 0, None),
    # A subscribed holiday calendar: all-day, free, repeating on weekdays of a month. Mother's Day
    # five times; Memorial Day (last Monday, in the start's month) until the end of 2019; the end
    # of summer time (first Sunday, in the start's month) four times, once on 2018-11-04.
    (17, 7, "Mother's Day", "", "_float", apple(2016, 5, 8), apple(2016, 5, 9), 1, "",
     [(4, 1, 5, None, "D=+2SU;O=5")], [], 2, FREE, None),
    (18, 7, "Memorial Day", "", "_float", apple(2016, 5, 30), apple(2016, 5, 31), 1, "",
     [(4, 1, 0, apple(2019, 12, 31), "D=-1MO")], [], 2, FREE, None),
    (19, 7, "Daylight Saving Time Ends", "", "_float", apple(2016, 11, 6), apple(2016, 11, 7), 1, "",
     [(4, 1, 4, None, "D=+1SU")], [], 2, FREE, None),
    # The default calendar: rent on the 15th, six times.
    (20, 8, "Rent due", "", "Europe/London", apple(2019, 6, 15, 11, 30, tz="Europe/London"),
     apple(2019, 6, 15, 11, 45, tz="Europe/London"), 0, "", [(3, 1, 6, None, "M=15")], [], 2, BUSY, None),
    # The last weekday of each month until the end of 30 June 2020, tentative.
    (21, 2, "Timesheet", "", "Europe/London", apple(2020, 1, 31, 10, 30, tz="Europe/London"),
     apple(2020, 1, 31, 10, 45, tz="Europe/London"), 0, "",
     [(3, 1, 0, apple(2020, 6, 30, 23, 59, 59, tz="Europe/London"), "D=0MO,0TU,0WE,0TH,0FR;S=-1")], [], 2,
     TENTATIVE, None),
    (22, 1, "Working from home", "", "Europe/Oslo", BASE + 10 * DAY, BASE + 10 * DAY + 8 * 3600, 0, "", [], [],
     2, FREE, None),
    (23, 3, cast(2) + "'s birthday", "", "_float", BASE + 11 * DAY, BASE + 12 * DAY, 1, "", [(4, 1)], [], 2, FREE,
     3),
]


def recurrence(rec):
    """frequency, interval, count, end date, specifier of a recurrence entry."""
    return (tuple(rec) + (0, None, None))[:5]


def zone_of(tz):
    try:
        return zoneinfo.ZoneInfo(tz)
    except (ValueError, zoneinfo.ZoneInfoNotFoundError):
        return datetime.timezone.utc  # "_float" and names of no zone


def rrule(frequency, interval, count=0, end=None, specifier=None, all_day=0, tz="", start=0):
    """The rule text: FREQ and INTERVAL, the end (COUNT, or UNTIL: a UTC time, or the day of an
    all-day event in its zone), then the specifier's D=, M=, O=, S= as BYDAY, BYMONTHDAY, BYMONTH,
    BYSETPOS (an ordinal of 0 is every such day; a yearly rule on days repeats in the start's month)."""
    text = {1: "FREQ=DAILY", 2: "FREQ=WEEKLY", 3: "FREQ=MONTHLY", 4: "FREQ=YEARLY"}.get(frequency, "")
    if interval > 0:
        text += ";INTERVAL=%d" % interval
    if count:
        text += ";COUNT=%d" % count
    elif end is not None and text:
        until = datetime.datetime.fromtimestamp(int(end) + APPLE_EPOCH, datetime.timezone.utc)
        text += ";UNTIL=" + (until.astimezone(zone_of(tz)).strftime("%Y%m%d") if all_day
                             else until.strftime("%Y%m%dT%H%M%SZ"))
    if specifier:
        parts = {}
        for part in specifier.split(";"):
            key, _, values = part.partition("=")
            parts.setdefault(key, []).extend(values.split(","))
        days = []
        for day in parts.get("D", []):
            ordinal = int(day[:-2] or "0")
            days.append((str(ordinal) if ordinal else "") + day[-2:])
        months = parts.get("O", [])
        if frequency == 4 and days and not months:
            when = datetime.datetime.fromtimestamp(int(start) + APPLE_EPOCH, datetime.timezone.utc)
            months = [str(when.astimezone(zone_of(tz)).month)]
        for name, items in (("BYDAY", days), ("BYMONTHDAY", parts.get("M", [])), ("BYMONTH", months),
                            ("BYSETPOS", parts.get("S", []))):
            if items:
                text += ";%s=%s" % (name, ",".join(items))
    return text


def generated_events(count):
    for i in range(count):
        start = BASE + 10 * DAY + i * 3600
        yield (100 + i, 1 + i % 2, "Event %d with %s" % (i, cast(i % len(PEOPLE))), "", "Europe/Oslo", start,
               start + 1800, 0, "", [(1 + i % 4, i % 3)] if i % 5 == 0 else [], ["Room %d" % (i % 40)], 2, 0, None)


def write_calendar(path, events=0):
    if os.path.exists(path):
        os.remove(path)
    db = sqlite3.connect(path)
    for statement in CALENDAR_SCHEMA:
        db.execute(statement)
    db.executemany("INSERT INTO Calendar (ROWID, title, display_order) VALUES (?, ?, ?)",
                   [(r, t, r) for r, t in CALENDARS])
    rows = list(EVENTS) + list(generated_events(events))
    for (rowid, cal, summary, desc, tz, start, end, all_day, url, recs, locations, entity, avail, bday) in rows:
        db.execute("INSERT INTO CalendarItem (ROWID, summary, description, start_date, start_tz, end_date, all_day,"
                   " calendar_id, availability, url, birthday_id, entity_type, creation_date, has_recurrences)"
                   " VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?)",
                   (rowid, summary, desc, start, tz, end, all_day, cal, avail, url, bday, entity, BASE - DAY,
                    1 if recs else 0))
        for rec in recs:
            frequency, interval, count, end_date, specifier = recurrence(rec)
            db.execute("INSERT INTO Recurrence (frequency, interval, week_start, count, end_date, specifier,"
                       " owner_id) VALUES (?,?,?,?,?,?,?)",
                       (frequency, interval, 0, count, end_date, specifier, rowid))
        for title in locations:
            db.execute("INSERT INTO Location (title, item_owner_id) VALUES (?,?)", (title, rowid))
    db.execute("INSERT INTO _SqliteDatabaseProperties VALUES ('_ClientVersion', '13')")
    db.commit()
    db.close()
    return expected_calendars(rows)


def expected_calendars(rows):
    titles = dict(CALENDARS)
    result = {}
    for (rowid, cal, summary, desc, tz, start, end, all_day, url, recs, locations, entity, avail, bday) in rows:
        # Every availability is read; birthdays and other entity types are not.
        if cal not in titles or entity != 2 or (bday is not None and bday > 0):
            continue
        if locations:
            summary = (summary + "".join("\n" + t for t in locations if t)).strip()
        name = SHOWN_NAMES.get(titles[cal], titles[cal])
        for rec in recs or [(0, 0)]:
            frequency, interval, count, end_date, specifier = recurrence(rec)
            result.setdefault(cal, {"id": cal, "name": name, "events": []})["events"].append({
                "id": rowid, "calendarId": cal, "calendarName": name, "tz": tz,
                # The reader takes whole seconds: the fraction is dropped.
                "start": int(start) + APPLE_EPOCH, "end": int(end) + APPLE_EPOCH,
                "summary": summary, "description": desc, "url": url,
                "rrule": rrule(frequency, interval, count, end_date, specifier, all_day, tz, start),
                "allDay": all_day})
    return [result[k] for k in sorted(result)]


# ---------------------------------------------------------------- bookmarks

BOOKMARKS_SCHEMA = [
    "CREATE TABLE bookmarks (id INTEGER PRIMARY KEY AUTOINCREMENT, special_id INTEGER DEFAULT 0, parent INTEGER,"
    " type INTEGER, title TEXT, url TEXT COLLATE NOCASE, num_children INTEGER DEFAULT 0, editable INTEGER"
    " DEFAULT 1, deletable INTEGER DEFAULT 1, hidden INTEGER DEFAULT 0, hidden_ancestor_count INTEGER DEFAULT 0,"
    " order_index INTEGER NOT NULL, external_uuid TEXT UNIQUE, read INTEGER DEFAULT NULL, last_modified REAL,"
    " server_id TEXT, sync_key TEXT, added INTEGER DEFAULT 1, deleted INTEGER DEFAULT 0)",
    "CREATE TABLE bookmark_title_words (id INTEGER PRIMARY KEY, bookmark_id INTEGER NOT NULL, word TEXT,"
    " word_index INTEGER)",
]

FOLDER, BOOKMARK = 1, 0
# id, parent, type, title, url, order index, hidden. Folder 5 lies in folder 10 with an id below its
# parent's; 7 is hidden with a child; 20 and 21 are each other's parent; 23 hangs under a bookmark,
# 24 under a missing row; folder 26 carries a url that the reader drops.
BOOKMARK_ROWS = [
    (1, 0, FOLDER, "Favorites", "", 0, 0),
    (2, 1, BOOKMARK, "Apple", "https://www.apple.com/", 0, 0),
    (25, 1, BOOKMARK, cast(1) + "'s blog", "https://blog.example.com/bob", 0, 0),
    (3, 0, BOOKMARK, "Example", "https://example.com/", 1, 0),
    (10, 1, FOLDER, "Travel", "", 2, 0),
    (11, 10, BOOKMARK, "Oslo guide – Øst", "https://example.no/oslo", 0, 0),
    (5, 10, FOLDER, "Deep", "", 1, 0),
    (6, 5, BOOKMARK, "Deep link", "https://example.com/deep", 0, 0),
    (12, 5, BOOKMARK, "No address", "", 1, 0),
    (7, 0, FOLDER, "Hidden", "", 2, 1),
    (8, 7, BOOKMARK, "Inside hidden", "https://example.com/hidden", 0, 0),
    (20, 21, FOLDER, "Loop A", "", 0, 0),
    (21, 20, FOLDER, "Loop B", "", 0, 0),
    (22, 20, BOOKMARK, "In the loop", "https://example.com/loop", 0, 0),
    (23, 3, BOOKMARK, "Under a bookmark", "https://example.com/under", 0, 0),
    (24, 999, BOOKMARK, "Orphan", "https://example.com/orphan", 0, 0),
    (26, 0, FOLDER, "Folder with url", "https://example.com/folder", 3, 0),
    (27, 26, BOOKMARK, "Reading list", "https://example.com/read", 0, 0),
]


def write_bookmarks(path):
    if os.path.exists(path):
        os.remove(path)
    db = sqlite3.connect(path)
    for statement in BOOKMARKS_SCHEMA:
        db.execute(statement)
    db.execute("INSERT INTO bookmarks (id, special_id, parent, type, title, order_index, external_uuid)"
               " VALUES (0, 1, NULL, 1, 'Root', 0, 'Root')")
    for (rid, parent, kind, title, url, order, hidden) in BOOKMARK_ROWS:
        db.execute("INSERT INTO bookmarks (id, parent, type, title, url, order_index, hidden, external_uuid)"
                   " VALUES (?,?,?,?,?,?,?,?)", (rid, parent, kind, title, url, order, hidden, uuid_of(rid)))
    db.commit()
    db.close()
    return expected_bookmarks()


def uuid_of(rid):
    return "00000000-0000-4000-8000-%012d" % rid


def expected_bookmarks():
    """The visible tree: rows reached from the top level through visible folders; siblings are
    bookmarks before folders, each by order index then id."""
    visible = [r for r in BOOKMARK_ROWS if not r[6]]

    def children(parent_id):
        rows = sorted((r for r in visible if r[1] == parent_id), key=lambda r: (r[2], r[5], r[0]))
        return [{"title": r[3], "folder": r[2] == FOLDER, "url": "" if r[2] == FOLDER else r[4],
                 "orderIndex": r[5], "srcId": uuid_of(r[0]),
                 "children": children(r[0]) if r[2] == FOLDER else []} for r in rows]
    return children(0)


# ---------------------------------------------------------------- notes

NOTES_SCHEMA = [
    "CREATE TABLE ZNOTE (Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, ZCONTAINSCJK INTEGER,"
    " ZCONTENTTYPE INTEGER, ZDELETEDFLAG INTEGER, ZINTEGERID INTEGER, ZBODY INTEGER, ZSTORE INTEGER,"
    " ZCREATIONDATE TIMESTAMP, ZMODIFICATIONDATE TIMESTAMP, ZAUTHOR VARCHAR, ZTITLE VARCHAR, ZSUMMARY VARCHAR,"
    " ZGUID VARCHAR)",
    "CREATE TABLE ZNOTEBODY (Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, ZOWNER INTEGER,"
    " ZCONTENT VARCHAR)",
    "CREATE TABLE Z_PRIMARYKEY (Z_ENT INTEGER PRIMARY KEY, Z_NAME VARCHAR, Z_SUPER INTEGER, Z_MAX INTEGER)",
]

HUNDRED = "x" * 90 + "0123456789"
# ZINTEGERID, created, modified (Apple seconds), title, summary, content, has a body row.
NOTE_ROWS = [
    (101, BASE, BASE + 3600, "Shopping", "Milk\r\nEggs\rBread\u2028Tea\u00a0bags", "<div>Milk</div>", True),
    (102, BASE + 10, BASE + 20, "Hundred", "", HUNDRED, True),
    (103, BASE + 30, BASE + 40, "Hundred and one", "", HUNDRED + "!", True),
    (104, BASE + 50, BASE + 60, "Surrogate", "", "y" * 99 + "\U0001F600" + "tail", True),
    (105, 0, 0.5, "Summary only", "Kept summary", "", True),
    (106, BASE, BASE, "No body", "lost", "lost", False),
    (107, BASE + 70.9, BASE + 80.25, "Call " + cast(0), "", "<p>Ring " + cast(0) + " about the\u2029trip</p>",
     True),
    (108, BASE + 90, BASE + 90, "Twin", "", "<b>same</b>", True),
    (109, BASE + 95, BASE + 95, "Twin", "", "<b>same</b>", True),
]


def plain(text):
    """What the reader makes of a text loaded as plain text and read back."""
    text = text.replace("\r\n", "\n").replace("\r", "\n")
    for c in "\u2028\u2029\ufdd0\ufdd1":
        text = text.replace(c, "\n")
    return text.replace("\u00a0", " ")


def utf16_len(text):
    return len(text.encode("utf-16-le")) // 2


def utf16_left(text, units):
    data = text.encode("utf-16-le")[:2 * units]
    if len(data) >= 2 and 0xD800 <= int.from_bytes(data[-2:], "little") <= 0xDBFF:
        data = data[:-2]  # never half a surrogate pair
    return data.decode("utf-16-le")


def note_summary(summary, content):
    s = plain(summary)
    if s:
        return s
    c = plain(content)
    return utf16_left(c, 100) + "..." if utf16_len(c) > 100 else c


def write_notes(path):
    if os.path.exists(path):
        os.remove(path)
    db = sqlite3.connect(path)
    for statement in NOTES_SCHEMA:
        db.execute(statement)
    for pk, (iid, created, modified, title, summary, content, has_body) in enumerate(NOTE_ROWS, 1):
        db.execute("INSERT INTO ZNOTE (Z_PK, Z_ENT, Z_OPT, ZINTEGERID, ZBODY, ZCREATIONDATE, ZMODIFICATIONDATE,"
                   " ZTITLE, ZSUMMARY, ZGUID) VALUES (?,2,1,?,?,?,?,?,?,?)",
                   (pk, iid, pk if has_body else 900 + pk, created, modified, title, summary, "guid-%d" % iid))
        if has_body:
            db.execute("INSERT INTO ZNOTEBODY (Z_PK, Z_ENT, Z_OPT, ZOWNER, ZCONTENT) VALUES (?,1,1,?,?)",
                       (pk, pk, content))
    db.executemany("INSERT INTO Z_PRIMARYKEY VALUES (?,?,0,?)", [(1, "NoteBody", len(NOTE_ROWS)),
                                                                   (2, "Note", len(NOTE_ROWS))])
    db.commit()
    db.close()
    return [{"srcId": str(iid), "created": int(created) + APPLE_EPOCH, "modified": int(modified) + APPLE_EPOCH,
             "title": title, "summary": note_summary(summary, content), "content": content}
            for (iid, created, modified, title, summary, content, has_body) in NOTE_ROWS if has_body]


# ---------------------------------------------------------------- files

def write_folder(folder, events=0):
    os.makedirs(folder, exist_ok=True)
    return {"calendars": write_calendar(os.path.join(folder, CALENDAR_ID), events),
            "bookmarks": write_bookmarks(os.path.join(folder, BOOKMARKS_ID)),
            "notes": write_notes(os.path.join(folder, NOTES_ID)),
            "calendarId": CALENDAR_ID, "bookmarksId": BOOKMARKS_ID, "notesId": NOTES_ID}


def write_source(root, mtime=None):
    """The three databases at their device paths in a backup source tree."""
    for (domain, rel), writer in ((CALENDAR, write_calendar), (BOOKMARKS, write_bookmarks), (NOTES, write_notes)):
        path = os.path.join(root, domain, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        writer(path)
    shutil.copyfile(os.path.join(root, *NOTES), os.path.join(root, *NOTES_UPPER))
    if mtime is not None:
        for domain, rel in (CALENDAR, BOOKMARKS, NOTES, NOTES_UPPER):
            os.utime(os.path.join(root, domain, rel), (mtime, mtime))


def main(argv):
    if argv[:1] == ["source"]:
        p = argparse.ArgumentParser(prog="pimdb.py source")
        p.add_argument("root")
        write_source(p.parse_args(argv[1:]).root)
        return 0
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("folder")
    p.add_argument("--events", type=int, default=0)
    p.add_argument("--expected")
    options = p.parse_args(argv)
    expected = write_folder(options.folder, options.events)
    if options.expected:
        with open(options.expected, "w", encoding="utf-8") as f:
            json.dump(expected, f, indent=1, ensure_ascii=False)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
