#!/usr/bin/python3
"""The realistic sample conversations, shared by smsdb.py (iOS 6 and later) and sms5db.py (iOS 5),
and the address book of their people.

The people are the sample cast of tools/sampledevice/syncrecords.py (SAMPLE_PEOPLE, the contacts
page's people) and Zoë Brown, who is only in the address book; numbers are stored in E.164 form,
so the address book names them. Nine
conversations over five weeks from 1 May 2014 (each message a dict, oldest first):

  1 Ingrid Berg, SMS: 60 messages about a ferry trip (the long one, over 50)
  2 Aiko Tanaka, iMessage: emoji as U+1F604 and as the old private-use codes U+E415 and U+E056,
    and her drawn picture "sunset.png"
  3 "Weekend in Bergen", iMessage: the named group chat of Marie Dubois, Lars Nilsson and Priya
    Sharma; its naming is a system message (iOS 6 layout only; iOS 5 has no chat names), Lars
    sends the drawn "ferry.png"
  4 Olu Adeyemi, SMS: a vCard attachment "Fatima Zahra.vcf" (with her drawn portrait)
  5 Sean O'Brien, SMS
  6 Chen Wei, iMessage: my drawn picture "chart.png"
  7 +44 7700 900123, SMS: an unknown number (in no address book)
  8 Mika Virtanen, SMS
  9 Zoë Brown, iMessage from her e-mail address "zoë@example.org", which the address book keeps as
    "Zoe\u0308@Example.org" (another letter case, "e" with a combining diaeresis)

Importable: people(), conversations(), FIRST_TEXT/LAST_TEXT per conversation via conversations().
"""

import base64
import functools
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.realpath(__file__)), "..", "sampledevice"))
import syncrecords  # noqa: E402  (the one list of sample people)

# 2014-05-01 00:00:00 UTC in Apple seconds (from 2001-01-01) and in Unix seconds.
START_APPLE = 420595200
START_UNIX = START_APPLE + 978307200
UNKNOWN = "+447700900123"
ZOE_HANDLE = "zo\u00eb@example.org"
GROUP_NAME = "Weekend in Bergen"

SMILE = "\U0001F604"
OLD_SMILE = "\ue415"  # the old private-use code of the same face
OLD_HEART = "\ue022"


def e164(number):
    return "+" + "".join(c for c in number if c.isdigit())


@functools.lru_cache(maxsize=None)
def _people():
    result = []
    for n, (given, family, _company, _title, _born, phones, email, _address, colours) in enumerate(
            syncrecords.SAMPLE_PEOPLE, 1):
        result.append({"rowid": n, "first": given, "last": family, "phone": e164(phones[0][1]),
                       "phones": [number for _, number in phones], "email": email,
                       "portrait": syncrecords.portrait(*colours)})
    # In the address book only; her messages come from her e-mail address, which the book keeps in
    # its own letter case and Unicode form.
    result.append({"rowid": len(result) + 1, "first": "Zo\u00eb", "last": "Brown", "phone": "", "phones": [],
                   "email": "Zoe\u0308@Example.org", "portrait": syncrecords.portrait((150, 60, 120), (236, 188, 164))})
    return result


def people():
    """Every sample person: dict rowid, first, last, phone (E.164 of the first phone, empty when
    none), phones (as written), email, portrait (PNG)."""
    return [dict(p) for p in _people()]


def person(first):
    return next(p for p in people() if p["first"] == first)


# ---------------------------------------------------------------- drawn pictures

def sunset():
    def pixel(x, y):
        if (x - 160) ** 2 + (y - 95) ** 2 < 30 ** 2 and y < 110:
            return (255, 200, 60)
        if y < 110:
            return (250 - y, 120 + y // 2, 90 + y)
        return (30, 60 + (x * y) % 40, 120 + (y - 110) * 2)
    return syncrecords.png_picture(240, 160, pixel)


def ferry():
    def pixel(x, y):
        if 60 <= y < 90 and 30 + (y - 60) // 2 <= x < 170 - (y - 60) // 2:
            return (200, 40, 40)
        if 40 <= y < 60 and 70 <= x < 130:
            return (240, 240, 240)
        if 20 <= y < 40 and 95 <= x < 105:
            return (40, 40, 40)
        return (120, 180, 230) if y < 85 else (20, 70, 140)
    return syncrecords.png_picture(200, 120, pixel)


def chart():
    heights = (30, 55, 45, 80, 95)

    def pixel(x, y):
        bar, within = divmod(x - 10, 36)
        if 0 <= bar < len(heights) and within < 26 and 110 - heights[bar] <= y < 110:
            return (40 + bar * 40, 120, 200 - bar * 30)
        return (250, 250, 245) if y != 110 else (0, 0, 0)
    return syncrecords.png_picture(200, 120, pixel)


def vcard(who):
    photo = base64.b64encode(who["portrait"]).decode("ascii")
    return ("BEGIN:VCARD\r\nVERSION:3.0\r\nN:%s;%s;;;\r\nFN:%s %s\r\nTEL;TYPE=CELL:%s\r\n"
            "EMAIL;TYPE=INTERNET:%s\r\nPHOTO;ENCODING=b;TYPE=PNG:%s\r\nEND:VCARD\r\n"
            % (who["last"], who["first"], who["first"], who["last"], who["phones"][0], who["email"], photo)
            ).encode("utf-8")


# ---------------------------------------------------------------- conversations

INGRID_LINES = [
    "Are you still coming to Bergen in June?", "Yes! Booked the flight yesterday.",
    "Great. We could take the ferry up the fjord.", "Which one, the express boat?",
    "The Hurtigruten leg to Florø, it is slower but the view is better.", "Sounds perfect.",
    "I'll check the timetable.", "Thanks, no rush.",
]


def ingrid_messages():
    topics = ["the ferry", "the weather", "the cabin", "dinner", "tickets", "the hike", "the rain gear",
              "the museum", "the fish market", "the train"]
    result = []
    for n in range(60):
        if n < len(INGRID_LINES):
            text = INGRID_LINES[n]
        elif n == 59:
            text = "See you on the quay at eight!"
        else:
            text = "%s about %s (%d)" % ("Quick question" if n % 2 else "Note", topics[n % len(topics)], n)
        seconds = 8 * 3600 + n * 14 * 3600  # every fourteen hours, over five weeks
        result.append({"day": seconds // 86400, "minute": seconds % 86400 // 60, "from": 1 if n % 2 == 0 else 0,
                       "text": text})
    return result


def conversations():
    """The eight conversations: dict key, service, members (list of (address, person or None)), name,
    messages (dict day, minute, from (0 me, else member position from 1), text, attachments
    (list of (file name, mime type, bytes)), system (the chat's naming))."""
    ingrid, aiko, marie, lars, priya = (person(n) for n in ("Ingrid", "Aiko", "Marie", "Lars", "Priya"))
    olu, sean, chen, mika, fatima = (person(n) for n in ("Olu", "Sean", "Chen", "Mika", "Fatima"))
    zoe = person("Zo\u00eb")

    def member(p):
        return (p["phone"], p)

    def m(day, minute, sender, text, attachments=(), system=False):
        return {"day": day, "minute": minute, "from": sender, "text": text, "attachments": list(attachments),
                "system": system}

    chats = [
        {"key": "ingrid", "service": "SMS", "members": [member(ingrid)], "name": "",
         "messages": [m(x["day"], x["minute"], x["from"], x["text"]) for x in ingrid_messages()]},
        {"key": "aiko", "service": "iMessage", "members": [member(aiko)], "name": "", "messages": [
            m(2, 600, 1, "Good morning " + SMILE),
            m(2, 605, 0, "Morning! How was Kyoto?"),
            m(2, 610, 1, "Lovely, look at this sky " + OLD_SMILE, [("sunset.png", "image/png", sunset())]),
            m(3, 900, 0, "Beautiful " + OLD_HEART + " send more"),
            m(9, 1200, 1, "Next time together " + SMILE + OLD_SMILE)]},
        {"key": "group", "service": "iMessage", "members": [member(marie), member(lars), member(priya)],
         "name": GROUP_NAME, "messages": [
             m(4, 1000, 0, "Hi all, shall we plan the weekend?"),
             m(4, 1001, 0, "", system=True),
             m(4, 1005, 2, "This is our ferry", [("ferry.png", "image/png", ferry())]),
             m(4, 1010, 1, "Oui ! I can bring cheese " + OLD_SMILE),
             m(4, 1020, 3, "Count me in, I'll book the cabin."),
             m(5, 540, 2, "Leaving at 8 from the quay.")]},
        {"key": "olu", "service": "SMS", "members": [member(olu)], "name": "", "messages": [
            m(6, 700, 1, "Do you have the number of the tour guide in Fès?"),
            m(6, 720, 0, "\ufffc", [("Fatima Zahra.vcf", "text/x-vCard", vcard(fatima))]),
            m(6, 725, 1, "Thanks, got it.")]},
        {"key": "sean", "service": "SMS", "members": [member(sean)], "name": "", "messages": [
            m(12, 1100, 1, "Pint on Friday?"),
            m(12, 1130, 0, "Always. Usual place?"),
            m(12, 1131, 1, "Grand, see you there.")]},
        {"key": "chen", "service": "iMessage", "members": [member(chen)], "name": "", "messages": [
            m(15, 560, 1, "Could you send me the sales figures?"),
            m(15, 590, 0, "Here they are", [("chart.png", "image/png", chart())]),
            m(16, 610, 1, "Thank you, very clear.")]},
        {"key": "unknown", "service": "SMS", "members": [(UNKNOWN, None)], "name": "", "messages": [
            m(20, 830, 1, "Your parcel 4471 will be delivered today between 10:00 and 14:00."),
            m(27, 835, 1, "Your parcel 4502 is waiting at the depot.")]},
        {"key": "mika", "service": "SMS", "members": [member(mika)], "name": "", "messages": [
            m(30, 1140, 1, "Sauna tonight?"),
            m(30, 1150, 0, "Yes, at seven."),
            m(34, 500, 1, "Happy midsummer!")]},
        {"key": "zoe", "service": "iMessage", "members": [(ZOE_HANDLE, zoe)], "name": "", "messages": [
            m(33, 610, 1, "Are you coming to the gallery opening on Friday?"),
            m(33, 640, 0, "Wouldn't miss it."),
            m(33, 645, 1, "See you there " + SMILE)]},
    ]
    for chat in chats:
        for message in chat["messages"]:
            message["offset"] = message["day"] * 86400 + message["minute"] * 60
    return chats


def attachment_name(chat_number, message_number, name):
    """The attachment's path below Library/SMS/Attachments."""
    return "%02x/%02d/%s" % (chat_number * 16 + message_number % 16, message_number % 100, name)


# ---------------------------------------------------------------- address book

def write_address_book(book, images, first_rowid=1):
    """Adds the sample people to the address book BOOK (smsdb.py's tables, made when missing) and
    their portraits to IMAGES (AddressBookImages.sqlitedb, made when missing), from FIRST_ROWID on."""
    import sqlite3
    from smsdb import ADDRESSBOOK_TABLES, IMAGES_TABLES, insert
    for path, tables in ((book, ADDRESSBOOK_TABLES), (images, IMAGES_TABLES)):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        db = sqlite3.connect(path)
        for name, columns in tables.items():
            db.execute("CREATE TABLE IF NOT EXISTS %s (%s)" % (name, columns))
        db.commit()
        db.close()
    db = sqlite3.connect(book)
    label = db.execute("SELECT rowid FROM ABMultiValueLabel WHERE value = '_$!<Mobile>!$_'").fetchone()
    label = label[0] if label else db.execute("INSERT INTO ABMultiValueLabel (value) VALUES ('_$!<Mobile>!$_')").lastrowid
    uid = db.execute("SELECT coalesce(max(UID), 0) FROM ABMultiValue").fetchone()[0]
    for p in people():
        rowid = first_rowid + p["rowid"] - 1
        insert(db, "ABPerson", {"ROWID": rowid, "First": p["first"], "Last": p["last"]})
        values = [(3, number) for number in p["phones"]] + ([(4, p["email"])] if p["email"] else [])
        for prop, value in values:
            uid += 1
            insert(db, "ABMultiValue", {"UID": uid, "record_id": rowid, "property": prop, "identifier": uid,
                                        "label": label, "value": value})
    db.commit()
    db.close()
    db = sqlite3.connect(images)
    for p in people():
        db.execute("INSERT INTO ABThumbnailImage VALUES (?, 0, 0, ?)", (first_rowid + p["rowid"] - 1, p["portrait"]))
    db.commit()
    db.close()
