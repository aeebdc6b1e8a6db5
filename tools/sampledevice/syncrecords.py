#!/usr/bin/python3
"""Write the sync-service records of a simulated device: sync/<data class>/records.plist.

Each file is a dictionary of record id to record, written with its key order kept, so the file
order is the order in which the simulated mobilesync service sends its batches. The sets are
small but show what the readers must cope with (see each function).
"""
import argparse
import datetime
import os
import plistlib
import struct
import sys
import zlib

ENTITY = "com.apple.syncservices.RecordEntityName"
CLASSES = ("com.apple.Contacts", "com.apple.Calendars", "com.apple.Bookmarks", "com.apple.Notes")

# A tiny PNG (1x1, grey), enough for a contact image.
PNG = bytes.fromhex("89504e470d0a1a0a0000000d4948445200000001000000010800000000"
                    "3a7e9b550000000a49444154789c6368000000820081dd2a1d0d0000000049454e44ae426082")


def contacts():
    # An item before its contact in file order, an item naming two contacts, a birthday before
    # 1933, an image and a group (an entity the contact readers pass over).
    r = {}
    r["3/1/4"] = {ENTITY: "com.apple.contacts.Phone Number", "contact": ["1"], "type": "mobile",
                  "value": "+47 912 34 567"}
    r["1"] = {ENTITY: "com.apple.contacts.Contact", "first name": "Ingrid", "last name": "Berg",
              "company name": "Nordlys AS", "job title": "Engineer", "display as company": "person",
              "birthday": datetime.datetime(1931, 5, 17, 12, 0, 0), "image": PNG, "notes": "Met in Bergen"}
    r["2"] = {ENTITY: "com.apple.contacts.Contact", "first name": "Tomás", "last name": "Ruiz",
              "nickname": "Tom", "display as company": "person"}
    r["4/1/7"] = {ENTITY: "com.apple.contacts.Email Address", "contact": ["1"], "type": "work",
                  "value": "ingrid@nordlys.example"}
    r["5/1/9"] = {ENTITY: "com.apple.contacts.Street Address", "contact": ["1"], "type": "home",
                  "street": "Strandgaten 5", "city": "Bergen", "postal code": "5013", "country": "Norway",
                  "country code": "no"}
    r["3/2/11"] = {ENTITY: "com.apple.contacts.Phone Number", "contact": ["2"], "type": "home",
                   "value": "(555) 010-2233"}
    r["g1"] = {ENTITY: "com.apple.contacts.Group", "name": "Family", "members": ["1", "2"]}
    r["4/1/12"] = {ENTITY: "com.apple.contacts.Email Address", "contact": ["1", "2"], "type": "other",
                   "label": "shared", "value": "family@example.org"}
    r["12/2/13"] = {ENTITY: "com.apple.contacts.Date", "contact": ["2"], "type": "anniversary",
                    "value": datetime.datetime(2009, 9, 1, 0, 0, 0)}
    return r


def png_picture(width, height, pixel):
    """A real RGB PNG drawn by pixel(x, y) -> (r, g, b), written with zlib alone."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)
    rows = b"".join(b"\0" + bytes(c for x in range(width) for c in pixel(x, y)) for y in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


def portrait(background, skin):
    """A 96x96 head-and-shoulders picture on a coloured background."""
    def pixel(x, y):
        head = (x - 48) ** 2 + (y - 38) ** 2 < 20 ** 2
        body = (x - 48) ** 2 + (y - 100) ** 2 < 38 ** 2
        return skin if head else ((60, 60, 70) if body else background)
    return png_picture(96, 96, pixel)


# The cast of the contact pictures: given, family, company, title, birthday, phones
# (type, number), e-mail, address (street, city, postal code, country) and a portrait's colours.
SAMPLE_PEOPLE = [
    ("Ingrid", "Berg", "Nordlys AS", "Engineer", (1931, 5, 17), [("mobile", "+47 912 34 567"), ("work", "+47 22 11 00 00")],
     "ingrid@nordlys.example", ("Strandgaten 5", "Bergen", "5013", "Norway"), ((70, 130, 180), (233, 194, 166))),
    ("Tomás", "Ruiz", "", "", (1984, 2, 29), [("home", "(555) 010-2233")], "tomas@example.org",
     ("12 Calle Mayor", "Madrid", "28013", "Spain"), ((200, 90, 60), (198, 134, 66))),
    ("Aiko", "Tanaka", "Sakura Design", "Art Director", (1990, 7, 7), [("mobile", "+81 90 1234 5678")],
     "aiko@sakura.example", ("1-2-3 Shibuya", "Tokyo", "150-0002", "Japan"), ((240, 170, 190), (255, 224, 196))),
    ("Olu", "Adeyemi", "Lagos Freight", "Manager", (1978, 11, 2),
     [("mobile", "+234 803 555 0101"), ("main", "+234 1 555 0100"), ("home", "+234 1 555 0102"),
      ("work", "+234 1 555 0103"), ("other", "+234 1 555 0104"), ("pager", "+234 1 555 0105")],
     "olu@freight.example", ("4 Marina Road", "Lagos", "101001", "Nigeria"), ((60, 160, 90), (141, 85, 36))),
    ("Marie", "Dubois", "", "", (1965, 3, 14), [("home", "+33 1 42 00 00 00")], "marie.dubois@example.fr",
     ("8 rue de Rivoli", "Paris", "75004", "France"), ((120, 80, 160), (240, 205, 180))),
    ("Lars", "Nilsson", "Fjord Fisk", "Skipper", (1958, 9, 30), [("mobile", "+46 70 123 45 67")], "",
     ("Hamngatan 2", "Göteborg", "411 06", "Sweden"), ((40, 90, 140), (230, 190, 160))),
    ("Priya", "Sharma", "Chai & Code", "Developer", (1995, 12, 25), [("mobile", "+91 98765 43210")],
     "priya@chaicode.example", ("21 MG Road", "Bengaluru", "560001", "India"), ((230, 140, 30), (176, 123, 90))),
    ("Chen", "Wei", "", "", (1988, 4, 4), [("work", "+86 10 5555 0000")], "chen.wei@example.cn",
     ("88 Chang'an Ave", "Beijing", "100000", "China"), ((180, 40, 40), (238, 200, 160))),
    ("Fatima", "Zahra", "Atlas Tours", "Guide", (1992, 6, 1), [("mobile", "+212 600 000 001")],
     "fatima@atlas.example", ("5 Rue Talaa", "Fès", "30000", "Morocco"), ((210, 170, 90), (200, 150, 110))),
    ("Sean", "O'Brien", "O'Brien & Sons", "Owner", (1970, 3, 17), [("mobile", "+353 87 123 4567")],
     "sean@obrien.example", ("3 Quay St", "Galway", "H91", "Ireland"), ((50, 140, 70), (250, 210, 190))),
    ("Ana", "Silva", "", "", (2001, 10, 10), [("home", "+55 11 5555 0000")], "ana.silva@example.br",
     ("Av. Paulista 1000", "São Paulo", "01310-100", "Brazil"), ((250, 200, 40), (180, 130, 95))),
    ("Mika", "Virtanen", "Sauna Oy", "CEO", (1975, 1, 20), [("mobile", "+358 40 123 4567")], "mika@sauna.example",
     ("Mannerheimintie 1", "Helsinki", "00100", "Finland"), ((90, 110, 130), (245, 215, 195))),
]


def sample_contacts():
    # The screenshot's people: real pictures, phones, e-mail, an address and a birthday each.
    r = {}
    item = 100
    for n, (given, family, company, title, born, phones, email, address, colours) in enumerate(SAMPLE_PEOPLE, 1):
        cid = str(n)
        r[cid] = {ENTITY: "com.apple.contacts.Contact", "first name": given, "last name": family,
                  "display as company": "person", "birthday": datetime.datetime(*born, 12, 0, 0),
                  "image": portrait(*colours)}
        if company:
            r[cid]["company name"] = company
            r[cid]["job title"] = title
        for kind, number in phones:
            item += 1
            r["3/%s/%d" % (cid, item)] = {ENTITY: "com.apple.contacts.Phone Number", "contact": [cid],
                                          "type": kind, "value": number}
        if email:
            item += 1
            r["4/%s/%d" % (cid, item)] = {ENTITY: "com.apple.contacts.Email Address", "contact": [cid],
                                          "type": "home", "value": email}
        item += 1
        street, city, code, country = address
        r["5/%s/%d" % (cid, item)] = {ENTITY: "com.apple.contacts.Street Address", "contact": [cid],
                                      "type": "home", "street": street, "city": city, "postal code": code,
                                      "country": country}
    return r


# More of the cast, without pictures: several scripts, one or two phones, most with an e-mail.
MORE_PEOPLE = [
    ("Дмитрий", "Орлов", "Волга Транс", "Driver", [("mobile", "+7 912 555 01 01")], "dmitry@volga.example",
     ("ул. Ленина 10", "Самара", "443001", "Russia")),
    ("美玲", "陈", "", "", [("mobile", "+86 139 5555 0102")], "meiling@example.cn",
     ("南京路 100", "上海", "200001", "China")),
    ("Γιώργος", "Παππάς", "Ionio Yachts", "Captain", [("mobile", "+30 694 555 0103"), ("work", "+30 21 0555 0104")],
     "", ("Ακτή Μιαούλη 5", "Πειραιάς", "185 35", "Greece")),
    ("Yusuf", "Demir", "", "", [("home", "+90 212 555 0105")], "yusuf@example.com.tr",
     ("İstiklal Cd. 12", "İstanbul", "34433", "Turkey")),
    ("Amara", "Okafor", "Okafor Legal", "Partner", [("work", "+234 1 555 0106")], "amara@okafor.example",
     ("7 Broad St", "Lagos", "101223", "Nigeria")),
    ("Nadia", "Haddad", "", "", [("mobile", "+961 3 555 107")], "nadia.h@example.lb",
     ("Rue Hamra 20", "Beirut", "1103", "Lebanon")),
    ("Kenji", "Sato", "Sato Robotics", "Founder", [("mobile", "+81 80 5555 0108")], "kenji@sato.example",
     ("2-4 Umeda", "Osaka", "530-0001", "Japan")),
    ("Sofia", "Rossi", "", "", [("mobile", "+39 333 555 0109"), ("home", "+39 06 555 0110")], "",
     ("Via del Corso 1", "Roma", "00186", "Italy")),
    ("Björn", "Ek", "Ek & Co", "Carpenter", [("work", "+46 8 555 0111")], "bjorn@ek.example",
     ("Drottninggatan 9", "Stockholm", "111 51", "Sweden")),
    ("Hana", "Novák", "", "", [("mobile", "+420 601 555 112")], "hana.novak@example.cz",
     ("Karlova 3", "Praha", "110 00", "Czechia")),
    ("Ravi", "Patel", "Patel Spices", "Owner", [("mobile", "+44 7700 900113")], "ravi@spices.example",
     ("14 Belgrave Rd", "Leicester", "LE4 5AT", "United Kingdom")),
    ("Lucía", "Gómez", "", "", [("mobile", "+34 612 555 114")], "lucia.gomez@example.es",
     ("Calle Sierpes 8", "Sevilla", "41004", "Spain")),
    ("Ngozi", "Eze", "", "", [("home", "+234 803 555 0115")], "ngozi@example.ng",
     ("12 Ogui Rd", "Enugu", "400001", "Nigeria")),
]


def full_contacts():
    # The pictured dozen and 13 more: about 25 people for the contacts pages.
    r = sample_contacts()
    item = 500
    for n, (given, family, company, title, phones, email, address) in enumerate(MORE_PEOPLE, len(SAMPLE_PEOPLE) + 1):
        cid = str(n)
        r[cid] = {ENTITY: "com.apple.contacts.Contact", "first name": given, "last name": family,
                  "display as company": "person"}
        if company:
            r[cid]["company name"] = company
            r[cid]["job title"] = title
        for kind, number in phones:
            item += 1
            r["3/%s/%d" % (cid, item)] = {ENTITY: "com.apple.contacts.Phone Number", "contact": [cid],
                                          "type": kind, "value": number}
        if email:
            item += 1
            r["4/%s/%d" % (cid, item)] = {ENTITY: "com.apple.contacts.Email Address", "contact": [cid],
                                          "type": "work" if company else "home", "value": email}
        item += 1
        street, city, code, country = address
        r["5/%s/%d" % (cid, item)] = {ENTITY: "com.apple.contacts.Street Address", "contact": [cid],
                                      "type": "home", "street": street, "city": city, "postal code": code,
                                      "country": country}
    return r


def odd_contacts():
    # What a reader must pass over or read as empty: records without an entity or that are no
    # dictionary, "contact" missing, empty, not an array, holding a number or naming a contact
    # that never comes, values of the wrong kind, unknown words; and contact records with no name
    # keys, an empty nickname and only a job title.
    r = {}
    r["3/9/1"] = {ENTITY: "com.apple.contacts.Phone Number", "contact": ["9"], "value": "555 0101"}
    r["7"] = {"first name": "Nobody", "contact": ["1"]}
    r["8"] = "not a record"
    r["1"] = {ENTITY: "com.apple.contacts.Contact", "first name": 42, "last name": "Lund", "nickname": "",
              "job title": "Pilot", "birthday": "1980-05-17", "image": "not bytes"}
    r["2"] = {ENTITY: "com.apple.contacts.Contact"}
    r["3/1/2"] = {ENTITY: "com.apple.contacts.Phone Number", "contact": "1", "value": "555 0102"}
    r["3/1/3"] = {ENTITY: "com.apple.contacts.Phone Number", "contact": [], "value": "555 0103"}
    r["3/1/4"] = {ENTITY: "com.apple.contacts.Phone Number", "value": "555 0104"}
    r["3/1/5"] = {ENTITY: "com.apple.contacts.Phone Number", "contact": ["1", 7, "2"], "value": 5550105,
                  "type": "Mobile", "label": "car"}
    r["12/1/6"] = {ENTITY: "com.apple.contacts.Date", "contact": ["1"], "value": "2001-01-01", "type": "anniversary"}
    r["13/1/7"] = {ENTITY: "com.apple.contacts.IM", "contact": ["1"], "user": "lund", "type": "home",
                   "service": "ICQ"}
    r["22/1/8"] = {ENTITY: "com.apple.contacts.url", "contact": ["1"], "value": "https://example.org"}
    return r


def round_trip_contacts():
    # Contacts meant to come back unchanged when loaded and converted back to records: every item
    # entity and "type" word, custom labels, dates from 1604 to 2040 with 29 February, decomposed
    # Unicode, photos, items before their contacts, an e-mail naming two contacts and a phone
    # naming three, company cards, an address with only a postal code and a country code, and
    # nicknames. Every record carries only non-empty values, items a "type" (custom labels with
    # "other"), contact records "display as company"; that is how the program writes them.
    C = "com.apple.contacts."
    r = {}
    r["3/1/1"] = {ENTITY: C + "Phone Number", "contact": ["1"], "type": "mobile", "value": "+47 912 34 567"}
    r["1"] = {ENTITY: C + "Contact", "first name": "Ingrid", "middle name": "Marie", "last name": "Berg",
              "title": "Dr.", "suffix": "Jr.", "first name yomi": "Ingri", "last name yomi": "Bærg",
              "nickname": "Inga", "company name": "Nordlys AS", "department": "Ferries", "job title": "Engineer",
              "display as company": "person", "birthday": datetime.datetime(2040, 2, 29, 0, 0, 0), "image": PNG,
              "notes": "Met in Bergen\nLikes ferries"}
    r["2"] = {ENTITY: C + "Contact", "company name": "Fjord Ferjer AS", "department": "Booking",
              "display as company": "company", "image": PNG + b"\x00", "notes": "Open 8-16"}
    r["3"] = {ENTITY: C + "Contact", "first name": "Zoe\u0308", "last name": "A\u030angstro\u0308m",
              "nickname": "Zo", "display as company": "person", "birthday": datetime.datetime(1604, 5, 17, 12, 0, 0)}
    r["4"] = {ENTITY: C + "Contact", "first name": "健二", "last name": "山田", "first name yomi": "けんじ",
              "last name yomi": "やまだ", "display as company": "person",
              "birthday": datetime.datetime(1970, 1, 1, 0, 0, 0)}
    r["5"] = {ENTITY: C + "Contact", "first name": "Per", "last name": "Lie", "company name": "Lie Bygg",
              "job title": "Owner", "display as company": "company", "nickname": "Bygg-Per"}
    r["6"] = {ENTITY: C + "Contact", "first name": "Bea", "nickname": "Bee", "display as company": "person",
              "birthday": datetime.datetime(2000, 2, 29, 12, 0, 0)}
    r["7"] = {ENTITY: C + "Contact", "last name": "Lund", "display as company": "person"}
    for n, word in enumerate(["home", "work", "work fax", "home fax", "pager", "main", "other"], 2):
        r["3/6/%d" % n] = {ENTITY: C + "Phone Number", "contact": ["6"], "type": word, "value": "555 01%02d" % n}
    r["3/6/9"] = {ENTITY: C + "Phone Number", "contact": ["6"], "type": "other", "label": "Boat",
                  "value": "555 0109"}
    r["3/4/10"] = {ENTITY: C + "Phone Number", "contact": ["4", "6", "7"], "type": "home", "value": "555 0110"}
    r["4/1/11"] = {ENTITY: C + "Email Address", "contact": ["1", "3"], "type": "other", "label": "shared",
                   "value": "family@example.org"}
    for n, word in enumerate(["home", "work", "other"], 12):
        r["4/3/%d" % n] = {ENTITY: C + "Email Address", "contact": ["3"], "type": word,
                           "value": "zoe%d@example.org" % n}
    r["5/1/15"] = {ENTITY: C + "Street Address", "contact": ["1"], "type": "home", "street": "Strandgaten 5",
                   "city": "Bergen", "state": "Vestland", "postal code": "5013", "country": "Norway",
                   "country code": "no"}
    r["5/2/16"] = {ENTITY: C + "Street Address", "contact": ["2"], "type": "work", "postal code": "5014",
                   "country code": "no"}
    r["5/3/17"] = {ENTITY: C + "Street Address", "contact": ["3"], "type": "other", "label": "Cabin",
                   "street": "Hytteveien 1\nPostboks 2", "country": "Norway"}
    for n, word in enumerate(["home page", "home", "work", "other"], 18):
        r["22/5/%d" % n] = {ENTITY: C + "URL", "contact": ["5"], "type": word, "value": "https://example.org/%d" % n}
    r["22/5/22"] = {ENTITY: C + "URL", "contact": ["5"], "type": "other", "label": "Shop",
                    "value": "https://example.org/shop"}
    services = ["aim", "msn", "yahoo", "skype", "qq", "googletalk", "icq", "jabber", "gadugadu", "facebook"]
    for n, service in enumerate(services, 23):
        r["13/4/%d" % n] = {ENTITY: C + "IM", "contact": ["4"], "type": ["home", "work", "other"][n % 3],
                            "service": service, "user": "kenji%d" % n}
    r["13/4/33"] = {ENTITY: C + "IM", "contact": ["4"], "type": "other", "label": "Games", "user": "kenji.games"}
    r["12/3/34"] = {ENTITY: C + "Date", "contact": ["3"], "type": "anniversary",
                    "value": datetime.datetime(2008, 2, 29, 12, 0, 0)}
    r["12/3/35"] = {ENTITY: C + "Date", "contact": ["3"], "type": "other", "value": datetime.datetime(1604, 1, 1)}
    r["12/7/36"] = {ENTITY: C + "Date", "contact": ["7"], "type": "other", "label": "Moved in",
                    "value": datetime.datetime(2040, 12, 31, 12, 0, 0)}
    relations = ["assistant", "brother", "child", "father", "friend", "manager", "mother", "parent", "partner",
                 "sister", "spouse", "other"]
    for n, word in enumerate(relations, 37):
        r["23/7/%d" % n] = {ENTITY: C + "Related Name", "contact": ["7"], "type": word, "value": "Name %d" % n}
    r["23/7/49"] = {ENTITY: C + "Related Name", "contact": ["7"], "type": "other", "label": "Coach",
                    "value": "Kim"}
    return r


def calendars():
    # A calendar, an event in a named zone, one at a floating offset, a weekly recurrence, and an
    # all-day event on a day without a midnight in America/Sao_Paulo.
    return {
        "1/1": {ENTITY: "com.apple.calendars.Calendar", "title": "Home"},
        "2/10": {ENTITY: "com.apple.calendars.Event", "calendar": ["1/1"], "summary": "Dentist",
                 "location": "Torget 2", "start date.timezone": "Europe/Oslo",
                 "start date": datetime.datetime(2026, 3, 2, 8, 30), "end date": datetime.datetime(2026, 3, 2, 9, 15),
                 "all day": 0, "description": "Bring the card", "url": "https://example.org/dentist"},
        "2/11": {ENTITY: "com.apple.calendars.Event", "calendar": ["1/1"], "summary": "Morning run",
                 "floatingOffset": 3600, "start date.timezone": "",
                 "start date": datetime.datetime(2026, 3, 3, 6, 0), "end date": datetime.datetime(2026, 3, 3, 7, 0),
                 "all day": 0},
        "2/12": {ENTITY: "com.apple.calendars.Event", "calendar": ["1/1"], "summary": "Fair",
                 "start date.timezone": "", "start date": datetime.datetime(2018, 11, 4),
                 "end date": datetime.datetime(2018, 11, 5), "all day": 1},
        "5/20": {ENTITY: "com.apple.calendars.Recurrence", "owner": ["2/11"], "frequency": "weekly", "interval": 1},
    }


def default_calendars():
    # A phone's own default calendar, titled by the placeholder the phone shows as "Calendar", beside
    # one the user named; each with an event.
    records = calendars()
    records["1/2"] = {ENTITY: "com.apple.calendars.Calendar", "title": "DEFAULT_CALENDAR_NAME"}
    records["2/13"] = {ENTITY: "com.apple.calendars.Event", "calendar": ["1/2"], "summary": "Rent due",
                       "start date.timezone": "Europe/London", "start date": datetime.datetime(2026, 3, 15, 10, 30),
                       "end date": datetime.datetime(2026, 3, 15, 10, 45), "all day": 0}
    return records


def bookmarks():
    # Folders and bookmarks; the child folder 3 has a smaller id than its parent 8.
    return {
        "8": {ENTITY: "com.apple.bookmarks.Folder", "name": "Travel", "position": 0},
        "3": {ENTITY: "com.apple.bookmarks.Folder", "name": "Norway", "position": 0, "parent": ["8"]},
        "12": {ENTITY: "com.apple.bookmarks.Bookmark", "name": "Timetables", "url": "https://example.org/rail",
               "position": 0, "parent": ["3"]},
        "13": {ENTITY: "com.apple.bookmarks.Bookmark", "name": "Weather", "url": "https://example.org/weather",
               "position": 1, "parent": ["8"]},
        "14": {ENTITY: "com.apple.bookmarks.Bookmark", "name": "News", "url": "https://example.org/news",
               "position": 1},
    }


def notes():
    return {
        "Note/1": {ENTITY: "com.apple.notes.Note", "subject": "Shopping", "content": "<div>Milk &amp; bread</div>",
                   "contentType": "text/html", "dateCreated": datetime.datetime(2025, 11, 2, 10, 0, 0),
                   "dateModified": datetime.datetime(2025, 11, 3, 18, 5, 0)},
        "Note/2": {ENTITY: "com.apple.notes.Note", "subject": "Ideas", "content": "<div>Cabin trip</div>",
                   "contentType": "text/html", "dateCreated": datetime.datetime(2026, 1, 9, 7, 45, 0),
                   "dateModified": datetime.datetime(2026, 1, 9, 7, 45, 0)},
    }


def odd_calendars():
    # Links to an unknown calendar and event, ids that are no record ids, records that are not
    # dictionaries, an unknown frequency and zone: only "1/1" with event "2/10" and its rule load.
    return {
        "1/1": {ENTITY: "com.apple.calendars.Calendar", "title": "Home"},
        "1/2": "not a dictionary",
        "2/10": {ENTITY: "com.apple.calendars.Event", "calendar": ["1/1"], "summary": "Kept",
                 "start date.timezone": "Mars/Olympus", "start date": datetime.datetime(2026, 3, 2, 8, 30),
                 "end date": datetime.datetime(2026, 3, 2, 9, 0)},
        "2/11": {ENTITY: "com.apple.calendars.Event", "calendar": ["1/99"], "summary": "No calendar"},
        "2/12": {ENTITY: "com.apple.calendars.Event", "calendar": ["x"], "summary": "Bad link"},
        "2/13": ["not", "a", "dictionary"],
        "3/7": {ENTITY: "com.apple.calendars.Attendee", "summary": "Other entity"},
        "x": {ENTITY: "com.apple.calendars.Event", "calendar": ["1/1"], "summary": "Bad id"},
        "5/20": {ENTITY: "com.apple.calendars.Recurrence", "owner": ["2/10"], "frequency": "Hourly", "interval": 2},
        "5/21": {ENTITY: "com.apple.calendars.Recurrence", "owner": ["2/77"], "frequency": "daily"},
    }


def odd_bookmarks():
    # A cycle (20, 21), a record that is its own parent (22), an unknown parent (23), an empty and a
    # non-array "parent" (24, 25), a bookmark as parent (26 under 14), a folder entity name in other
    # letter case (27); every one of them ends at the top level.
    folder, bookmark = "com.apple.bookmarks.Folder", "com.apple.bookmarks.Bookmark"
    return {
        "14": {ENTITY: bookmark, "name": "News", "url": "https://example.org/news", "position": 1},
        "20": {ENTITY: folder, "name": "Loop A", "position": 0, "parent": ["21"]},
        "21": {ENTITY: folder, "name": "Loop B", "position": 0, "parent": ["20"]},
        "22": {ENTITY: folder, "name": "Self", "position": 2, "parent": ["22"]},
        "23": {ENTITY: bookmark, "name": "Unknown parent", "url": "https://example.org/u", "parent": ["99"]},
        "24": {ENTITY: bookmark, "name": "Empty parent", "url": "https://example.org/e", "parent": []},
        "25": {ENTITY: bookmark, "name": "Text parent", "url": "https://example.org/t", "parent": "20"},
        "26": {ENTITY: bookmark, "name": "Under a bookmark", "url": "https://example.org/b", "parent": ["14"]},
        "27": {ENTITY: "COM.APPLE.BOOKMARKS.FOLDER", "name": "Upper", "position": 3},
        "28": {ENTITY: bookmark, "name": "In upper", "url": "https://example.org/i", "parent": ["27"]},
    }


def odd_notes():
    # Only "note/12" and one of the two equal notes 3 and 4 are stored.
    note = {ENTITY: "com.apple.notes.Note", "subject": "Twin", "content": "<div>same</div>",
            "contentType": "text/html", "dateCreated": datetime.datetime(2025, 11, 2, 10, 0, 0),
            "dateModified": datetime.datetime(2025, 11, 3, 18, 5, 0)}
    return {
        "note/12": dict(note, subject="Lower case id", content="<div>kept</div>"),
        "Note/12/1": dict(note, subject="More after the digits"),
        "Note/abc": dict(note, subject="Letters"),
        "Note/": dict(note, subject="Nothing"),
        "Note/5": "not a dictionary",
        "Note/3": note,
        "Note/4": dict(note),
    }


ODD_SETS = {"com.apple.Calendars": odd_calendars, "com.apple.Bookmarks": odd_bookmarks,
            "com.apple.Notes": odd_notes}


SETS = {"com.apple.Contacts": contacts, "com.apple.Calendars": calendars, "com.apple.Bookmarks": bookmarks,
        "com.apple.Notes": notes}


def write_records(device_folder, data_class, records):
    folder = os.path.join(device_folder, "sync", data_class)
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, "records.plist")
    temporary = os.path.join(folder, ".records.plist.tmp")
    with open(temporary, "wb") as f:
        plistlib.dump(records, f, fmt=plistlib.FMT_XML, sort_keys=False)
    os.replace(temporary, path)


def main(argv):
    p = argparse.ArgumentParser(description="Write sync-service records into a simulated device folder.")
    p.add_argument("device", help="the device folder")
    p.add_argument("--class", dest="classes", action="append", choices=CLASSES,
                   help="only this data class (repeatable; default: all four)")
    p.add_argument("--odd-contacts", action="store_true",
                   help="contacts the readers must pass over or read as empty, instead of the usual ones")
    p.add_argument("--round-trip-contacts", action="store_true",
                   help="contacts that must come back unchanged when sent back, instead of the usual ones")
    p.add_argument("--odd", action="store_true",
                   help="calendars, bookmarks and notes the loaders must pass over or move to the top level")
    p.add_argument("--sample-contacts", action="store_true",
                   help="a dozen people with pictures, phones, addresses and birthdays, instead of the usual ones")
    p.add_argument("--full-contacts", action="store_true",
                   help="about 25 people (the pictured dozen and more), instead of the usual ones")
    p.add_argument("--default-calendar", action="store_true",
                   help="the usual calendars and the phone's default calendar (titled DEFAULT_CALENDAR_NAME)")
    args = p.parse_args(argv)
    for data_class in args.classes or CLASSES:
        make = SETS[data_class]
        if data_class == "com.apple.Contacts" and args.odd_contacts:
            make = odd_contacts
        elif data_class == "com.apple.Contacts" and args.round_trip_contacts:
            make = round_trip_contacts
        elif data_class == "com.apple.Contacts" and args.sample_contacts:
            make = sample_contacts
        elif data_class == "com.apple.Contacts" and args.full_contacts:
            make = full_contacts
        if args.odd and data_class in ODD_SETS:
            make = ODD_SETS[data_class]
        elif data_class == "com.apple.Calendars" and args.default_calendar:
            make = default_calendars
        write_records(args.device, data_class, make())
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
