#!/usr/bin/python3
"""Writes a backup's two address book databases into FOLDER under their backup file names.

Independent of the program's code (Python's own sqlite3 and hashlib), on the address book tables
of smsdb.py, so its files also check the address book reader.

  addressbook.py FOLDER [--no-images] [--omit TABLE] [--drop-column COLUMN]... [--people SET]

  FOLDER/<sha1 of "HomeDomain-Library/AddressBook/AddressBook.sqlitedb">         the people
  FOLDER/<sha1 of "HomeDomain-Library/AddressBook/AddressBookImages.sqlitedb">   their pictures
  --no-images leaves out the pictures; --omit leaves out one address book table; --drop-column
  leaves out an ABPerson column (repeatable; FirstPhonetic and LastPhonetic are optional columns);
  --people picks the set of people: "sample" (the default, below), "dates" or "cards" (see
  DATE_PERSONS and CARD_PERSONS), or "cast" (the sample device's pictured people, see cast()).

People (rowid: what it holds; Birthday is a TEXT column, so numbers are stored as their text):
  1 every ABPerson column, birthday 1, full-size picture FF D8 FF D9
  2 no name at all (NULL and empty parts)      3 job title only, an empty full-size picture
  4 birthday 0                                 5 birthday -964008000 (1970-06-15 12:00 UTC)
  6 birthday "3.155328E8"                      7 birthday "-31622400.750000"
  8 birthday ""                                9 birthday "soon"
  10 phones: Mobile, Other, own "Boat", "_$!<Anniversary>!$_", "_$!<mobile>!$_", no label,
     a label id without a row, WorkFAX, Main
  11 e-mail: Home, Work, no label
  12 postal: Home with every entry and a CountryCode, Work without entries, own "Cabin" with a
     CountryCode only
  13 birthday 1, dates: Anniversary 0, Other -86400, own "First date" "3.155328E8"
  14 IM: Home Skype, Work "skype", no label and no service, own "Games" Facebook
  15 web: HomePage, Home, Work, no label; related names: Mother, Spouse, own "Coach", Other
  16 a value of property 99 and a Mobile phone
"""

import argparse
import datetime
import hashlib
import os
import sqlite3
import sys

from smsdb import ADDRESSBOOK_TABLES, IMAGES_TABLES, insert

BOOK = "Library/AddressBook/AddressBook.sqlitedb"
IMAGES = "Library/AddressBook/AddressBookImages.sqlitedb"

PHONE, EMAIL, POSTAL, DATE, IM, WEB, RELATION = 3, 4, 5, 12, 13, 22, 23

PERSONS = [
    {"First": "Ann", "Last": "Lee", "Middle": "B.", "Prefix": "Dr.", "Suffix": "Jr.", "Organization": "Acme",
     "Department": "R&D", "JobTitle": "Engineer", "Note": "Met at the fair", "Birthday": 1, "Nickname": "Annie"},
    {"First": None, "Last": "", "Middle": None},
    {"First": "Jo", "JobTitle": "Engineer"},
    {"First": "Zed", "Birthday": 0},
    {"First": "Seventy", "Birthday": -964008000},
    {"First": "Real", "Birthday": "3.155328E8"},
    {"First": "Eve", "Birthday": "-31622400.750000"},
    {"First": "Nil", "Birthday": ""},
    {"First": "Notyet", "Birthday": "soon"},
    {"First": "Phil"},
    {"First": "Em"},
    {"First": "Pat"},
    {"First": "Dee", "Birthday": 1},
    {"First": "Ivy"},
    {"First": "Wes"},
    {"First": "Una"},
]

# (rowid, property, value, label, entries); a label None is NULL, an int a label id as it stands.
VALUES = [
    (10, PHONE, "(201) 555-0100", "_$!<Mobile>!$_", None),
    (10, PHONE, "201 555 0101", "_$!<Other>!$_", None),
    (10, PHONE, "555 0102", "Boat", None),
    (10, PHONE, "555 0103", "_$!<Anniversary>!$_", None),
    (10, PHONE, "555 0104", "_$!<mobile>!$_", None),
    (10, PHONE, "555 0105", None, None),
    (10, PHONE, "555 0106", 999, None),
    (10, PHONE, "555 0107", "_$!<WorkFAX>!$_", None),
    (10, PHONE, "555 0108", "_$!<Main>!$_", None),
    (11, EMAIL, "em@home.example", "_$!<Home>!$_", None),
    (11, EMAIL, "em@work.example", "_$!<Work>!$_", None),
    (11, EMAIL, "em@none.example", None, None),
    (12, POSTAL, None, "_$!<Home>!$_",
     [("Street", "1 Main St"), ("City", "Springfield"), ("State", "IL"), ("ZIP", "62701"), ("Country", "USA"),
      ("CountryCode", "us")]),
    (12, POSTAL, None, "_$!<Work>!$_", []),
    (12, POSTAL, None, "Cabin", [("CountryCode", "ca")]),
    (13, DATE, 0, "_$!<Anniversary>!$_", None),
    (13, DATE, -86400, "_$!<Other>!$_", None),
    (13, DATE, "3.155328E8", "First date", None),
    (14, IM, None, "_$!<Home>!$_", [("username", "ivy.s"), ("service", "Skype")]),
    (14, IM, None, "_$!<Work>!$_", [("username", "ivy2"), ("service", "skype")]),
    (14, IM, None, None, [("username", "ivy3")]),
    (14, IM, None, "Games", [("service", "Facebook"), ("username", "ivy4")]),
    (15, WEB, "http://a.example", "_$!<HomePage>!$_", None),
    (15, WEB, "http://b.example", "_$!<Home>!$_", None),
    (15, WEB, "http://c.example", "_$!<Work>!$_", None),
    (15, WEB, "http://d.example", None, None),
    (15, RELATION, "Mum", "_$!<Mother>!$_", None),
    (15, RELATION, "Sam", "_$!<Spouse>!$_", None),
    (15, RELATION, "Kim", "Coach", None),
    (15, RELATION, "Lou", "_$!<Other>!$_", None),
    (16, 99, "x", "_$!<Mobile>!$_", None),
    (16, PHONE, "555 0199", "_$!<Mobile>!$_", None),
]


APPLE_EPOCH = datetime.datetime(2001, 1, 1)


def apple_time(*fields):
    """Seconds of the GMT date and time from 2001-01-01 00:00:00 GMT, as the address book keeps them."""
    return int((datetime.datetime(*fields) - APPLE_EPOCH).total_seconds())


# Dates as the phone stores them (its day at midnight or noon GMT), each a calendar day that must
# read the same in every time zone; and date values that are no date at all.
#   1 14 March 1978 at midnight     2 29 February 2008 at noon, as real text
#   3 the Unix epoch                4 the Apple epoch (0)
#   5 5 November 1955 at noon       6 31 December 1999 at midnight
#   7 29 February 1904 at noon      8 a NULL birthday
#   9 anniversaries: NULL, empty, "soon", "1e300", 3e11 (the year 11507), and 29 February 2000
#  10 dates: the Apple epoch as text, the Unix epoch, 1 March 2008 at noon, 28 February 1900
DATE_PERSONS = [
    {"First": "Pi", "Birthday": apple_time(1978, 3, 14)},
    {"First": "Leap", "Birthday": "%.6f" % apple_time(2008, 2, 29, 12)},
    {"First": "Unix", "Birthday": apple_time(1970, 1, 1)},
    {"First": "Apple", "Birthday": 0},
    {"First": "Fifties", "Birthday": apple_time(1955, 11, 5, 12)},
    {"First": "Eve", "Birthday": apple_time(1999, 12, 31)},
    {"First": "Old", "Birthday": apple_time(1904, 2, 29, 12)},
    {"First": "Blank", "Birthday": None},
    {"First": "Nodate"},
    {"First": "Dates"},
]

DATE_VALUES = [
    (9, DATE, None, "_$!<Anniversary>!$_", None),
    (9, DATE, "", "_$!<Anniversary>!$_", None),
    (9, DATE, "soon", "_$!<Anniversary>!$_", None),
    (9, DATE, "1e300", "_$!<Anniversary>!$_", None),
    (9, DATE, 300000000000, "_$!<Anniversary>!$_", None),
    (9, DATE, apple_time(2000, 2, 29), "_$!<Anniversary>!$_", None),
    (10, DATE, "0", "_$!<Anniversary>!$_", None),
    (10, DATE, apple_time(1970, 1, 1), "_$!<Other>!$_", None),
    (10, DATE, apple_time(2008, 3, 1, 12), "Moved", None),
    (10, DATE, apple_time(1900, 2, 28, 12), "_$!<Other>!$_", None),
]

# Cards a merge must keep apart, and values the model has a column for:
#   1 a company-only card            2 a nameless card with only a phone
#   3 a nameless card with only an e-mail
#   4 phonetic names, an address with a country code, an IM account on a service outside the table
CARD_PERSONS = [
    {"Organization": "Fjord AS"},
    {"First": None, "Last": ""},
    {},
    {"First": "健二", "Last": "山田", "FirstPhonetic": "けんじ", "LastPhonetic": "やまだ"},
]

CARD_VALUES = [
    (2, PHONE, "+47 22 00 00 00", "_$!<Mobile>!$_", None),
    (3, EMAIL, "post@example.org", "_$!<Work>!$_", None),
    (4, POSTAL, None, "_$!<Home>!$_",
     [("Street", "1-2-3 Shiba"), ("City", "Minato"), ("Country", "Japan"), ("CountryCode", "jp")]),
    (4, IM, None, "_$!<Home>!$_", [("service", "Signal"), ("username", "kenji")]),
]

PEOPLE = {"sample": (PERSONS, VALUES), "dates": (DATE_PERSONS, DATE_VALUES), "cards": (CARD_PERSONS, CARD_VALUES)}

CAST_LABELS = {"mobile": "_$!<Mobile>!$_", "home": "_$!<Home>!$_", "work": "_$!<Work>!$_", "main": "_$!<Main>!$_",
               "other": "_$!<Other>!$_", "pager": "_$!<Pager>!$_"}


def cast():
    """The sample device's pictured people (tools/sampledevice/syncrecords.py SAMPLE_PEOPLE) as an
    address book keeps them: (persons, values, {rowid: portrait PNG})."""
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.realpath(__file__)), "..", "sampledevice"))
    import syncrecords
    persons, values, pictures = [], [], {}
    for rowid, (given, family, company, title, born, phones, email, address, colours) in enumerate(
            syncrecords.SAMPLE_PEOPLE, 1):
        person = {"First": given, "Last": family, "Birthday": str(apple_time(*born, 12, 0, 0))}
        if company:
            person.update({"Organization": company, "JobTitle": title})
        persons.append(person)
        values += [(rowid, PHONE, number, CAST_LABELS[kind], None) for kind, number in phones]
        if email:
            values.append((rowid, EMAIL, email, "_$!<Home>!$_", None))
        street, city, code, country = address
        values.append((rowid, POSTAL, None, "_$!<Home>!$_",
                       [("Street", street), ("City", city), ("ZIP", code), ("Country", country)]))
        pictures[rowid] = syncrecords.portrait(*colours)
    return persons, values, pictures


def backup_file_name(path):
    return hashlib.sha1(("HomeDomain-" + path).encode()).hexdigest()


def row_id(db, table, text):
    found = db.execute("SELECT rowid FROM %s WHERE value = ?" % table, (text,)).fetchone()
    if found:
        return found[0]
    return db.execute("INSERT INTO %s (value) VALUES (?)" % table, (text,)).lastrowid


def write(folder, images, omit, drop_columns, people="sample"):
    persons, values, portraits = cast() if people == "cast" else PEOPLE[people] + ({},)
    os.makedirs(folder, exist_ok=True)
    book = os.path.join(folder, backup_file_name(BOOK))
    pictures = os.path.join(folder, backup_file_name(IMAGES))
    for path in (book, pictures):
        if os.path.exists(path):
            os.remove(path)

    db = sqlite3.connect(book)
    present = set()
    for name, columns in ADDRESSBOOK_TABLES.items():
        if name == omit:
            continue
        if name == "ABPerson":
            columns += ", FirstPhonetic TEXT, LastPhonetic TEXT"
            columns = ", ".join(c for c in columns.split(", ") if c.split()[0] not in drop_columns)
        db.execute("CREATE TABLE %s (%s)" % (name, columns))
        present.add(name)
    if "ABPerson" in present:
        for rowid, person in enumerate(persons, 1):
            insert(db, "ABPerson", dict({"ROWID": rowid},
                                        **{k: v for k, v in person.items() if k not in drop_columns}))
    if "ABMultiValue" in present:
        for uid, (record, prop, value, label, entries) in enumerate(values, 1):
            if isinstance(label, str):
                label = row_id(db, "ABMultiValueLabel", label) if "ABMultiValueLabel" in present else None
            insert(db, "ABMultiValue", {"UID": uid, "record_id": record, "property": prop, "identifier": uid,
                                        "label": label, "value": value})
            if "ABMultiValueEntry" not in present:
                continue
            for n, (key, text) in enumerate(entries or [], 1):
                key_id = row_id(db, "ABMultiValueEntryKey", key) if "ABMultiValueEntryKey" in present else n
                insert(db, "ABMultiValueEntry", {"parent_id": uid, "key": key_id, "value": text})
    db.commit()
    db.close()

    if images and people == "sample":
        db = sqlite3.connect(pictures)
        for name, columns in IMAGES_TABLES.items():
            db.execute("CREATE TABLE %s (%s)" % (name, columns))
        db.execute("INSERT INTO ABThumbnailImage VALUES (1, 0, 0, X'0101')")
        db.execute("INSERT INTO ABFullSizeImage (record_id, data) VALUES (1, X'FFD8FFD9')")
        db.execute("INSERT INTO ABFullSizeImage (record_id, data) VALUES (3, X'')")
        db.commit()
        db.close()
    elif images and portraits:
        db = sqlite3.connect(pictures)
        for name, columns in IMAGES_TABLES.items():
            db.execute("CREATE TABLE %s (%s)" % (name, columns))
        for rowid, png in portraits.items():
            db.execute("INSERT INTO ABThumbnailImage VALUES (?, 0, 0, ?)", (rowid, png))
            db.execute("INSERT INTO ABFullSizeImage (record_id, data) VALUES (?, ?)", (rowid, png))
        db.commit()
        db.close()


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("folder")
    parser.add_argument("--no-images", action="store_true")
    parser.add_argument("--omit", default="", help="an address book table left out")
    parser.add_argument("--drop-column", action="append", default=[], help="an ABPerson column left out")
    parser.add_argument("--people", choices=sorted(PEOPLE) + ["cast"], default="sample", help="the set of people")
    options = parser.parse_args(argv)
    write(options.folder, not options.no_images, options.omit, options.drop_column, options.people)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
