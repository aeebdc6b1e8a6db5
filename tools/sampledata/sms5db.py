#!/usr/bin/python3
"""Writes a sample message database in the iOS 5 layout into a message database folder.

Independent of the program's code (Python's own sqlite3 and plistlib; plistutil for the binary
participants list when it is installed), so its file also checks the iOS 5 reader.

  sms5db.py FOLDER                  file-relay/var/mobile/Library/SMS/sms.db with SMS, MMS and
                                    iMessage rows
  sms5db.py FOLDER --no-madrid      the same without the tables madrid_chat and madrid_attachment
  --messages N adds N generated rows from rowid 100 (every third an iMessage, the rest SMS);
  --page-size N writes N-byte pages; --delete MODES then deletes messages as deletions.py
  describes ("scattered", "range", "wal"), and --deleted-json FILE lists them.
  sms5db.py FOLDER --national mg|gb [--handle-country CODE]
                                    instead, smsdb.py's phone of that country in this layout: one SMS
                                    chat per number, its member and messages recording CODE (default
                                    the phone's country; "" for none), with the address book
  sms5db.py FOLDER --sample         instead, the realistic set of samplechats.py in this layout
                                    (SMS chats as msg_group, the vCard as an MMS part, iMessage
                                    chats and their pictures as madrid_chat and madrid_attachment;
                                    the group chat has no name and no naming message, as iOS 5 has
                                    neither) with its attachment files and the people's address book

The fixed set (rowids as written; SMS dates are Unix seconds, iMessage dates Apple seconds):
  msg_group 1 hash 12345 members +15550100, "+1 555-0101", +15550102 (a group of three);
            2 one member +15550100; 3 no members, hash stored as 4294967291 (-5 as int32);
            4 two members "+15550103" and "+1 555-0103" (one address); 5 newest_message 999
            (no such message: not read); 6 member +15550105; 300 member +15550104 (MMS)
  message   1 group 1 date 1300000000 flags 3; 2 group 1 flags 2 from "+1 555-0101";
            3 group 1 flags 2 from +15559999 (no member); 4 group 2; 5 group 3 flags 3;
            6 group 4; 35 group 300, an MMS with parts 10 "  caption  " text/plain,
            11 application/smil, 12 IMG_1.JPG (part 2), 13 IMG_2.JPG, 14 "more" TEXT/PLAIN,
            15 content_loc "../../evil.png"
            iMessage: 20 ann@example.com, one attachment GUID (attachment 1, "a:b.jpg" name);
            21 room chat123456 from bob, two known GUIDs and one unknown, own attributedBody;
            22 room chat123456 delivered (from me); 23 handle +15550105 (the chat with
            unreadable participants); 24 garbage attachment info; 25 attachment 4 "../" name
  madrid_chat 1 ann@example.com [XML plist, one participant]; 2 chat123456 [binary plist,
            +15550100 and bob@example.com] style 43; 3 +15550105 unreadable participants
"""

import argparse
import os
import plistlib
import shutil
import sqlite3
import subprocess
import sys

import deletions

SCHEMA = [
    "CREATE TABLE message (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, address TEXT, date INTEGER, text TEXT, "
    "flags INTEGER, replace INTEGER, svc_center TEXT, group_id INTEGER, association_id INTEGER, height INTEGER, "
    "UIFlags INTEGER, version INTEGER, subject TEXT, country TEXT, headers BLOB, recipients BLOB, read INTEGER, "
    "madrid_attributedBody BLOB, madrid_handle TEXT, madrid_version INTEGER, madrid_guid TEXT, "
    "madrid_type INTEGER, madrid_roomname TEXT, madrid_service TEXT, madrid_account TEXT, "
    "madrid_flags INTEGER, madrid_attachmentInfo BLOB, madrid_url TEXT, "
    "madrid_error INTEGER, is_madrid INTEGER, madrid_date_read INTEGER, madrid_date_delivered INTEGER, "
    "madrid_account_guid TEXT)",
    "CREATE TABLE msg_group (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, type INTEGER, newest_message INTEGER, "
    "unread_count INTEGER, hash INTEGER)",
    "CREATE TABLE group_member (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, group_id INTEGER, address TEXT, "
    "country TEXT)",
    "CREATE TABLE msg_pieces (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, message_id INTEGER, data BLOB, "
    "part_id INTEGER, preview_part INTEGER, content_type TEXT, height INTEGER, version INTEGER, flags INTEGER, "
    "content_id TEXT, content_loc TEXT, headers BLOB)",
]
MADRID_SCHEMA = [
    "CREATE TABLE madrid_chat (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, style INTEGER, state INTEGER, "
    "account_id TEXT, properties BLOB, chat_identifier TEXT, service_name TEXT, guid TEXT, room_name TEXT, "
    "account_login TEXT, participants BLOB)",
    "CREATE TABLE madrid_attachment (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, attachment_guid TEXT, "
    "created_date INTEGER, start_date INTEGER, filename TEXT, uti_type TEXT, mime_type TEXT, "
    "transfer_state INTEGER, is_incoming INTEGER, message_id INTEGER)",
]

GUID_A = "AAAAAAAA-1111-2222-3333-444444444444"
GUID_B = "BBBBBBBB-1111-2222-3333-444444444444"
GUID_C = "CCCCCCCC-1111-2222-3333-444444444444"
GUID_UNKNOWN = "DDDDDDDD-1111-2222-3333-444444444444"
GUID_EVIL = "EEEEEEEE-1111-2222-3333-444444444444"


def insert(db, table, row):
    names = ", ".join(row)
    marks = ", ".join("?" for _ in row)
    db.execute("INSERT INTO %s (%s) VALUES (%s)" % (table, names, marks), list(row.values()))


def binary_plist(items):
    xml = plistlib.dumps(items, fmt=plistlib.FMT_XML)
    tool = shutil.which("plistutil")
    if tool:
        done = subprocess.run([tool, "-f", "bin", "-i", "-", "-o", "-"], input=xml, capture_output=True)
        if done.returncode == 0 and done.stdout.startswith(b"bplist00"):
            return done.stdout
    return plistlib.dumps(items, fmt=plistlib.FMT_BINARY)


def attachment_info(*guids):
    # The real column is a typedstream archive; the reader only scans it for GUID texts.
    out = b"\x04\x0bstreamtyped\x81\xe8\x03"
    for guid in guids:
        out += b"\x84\x01+" + bytes([len(guid)]) + guid.encode() + b"\x86\x00"
    return out


def write(folder, madrid, count=0, page_size=0):
    path = os.path.join(folder, "file-relay", "var", "mobile", "Library", "SMS", "sms.db")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    if os.path.exists(path):
        os.remove(path)
    db = sqlite3.connect(path)
    if page_size:
        db.execute("PRAGMA page_size=%d" % page_size)
    for sql in SCHEMA + (MADRID_SCHEMA if madrid else []):
        db.execute(sql)

    groups = [(1, 12345, 1), (2, 7, 4), (3, 4294967291, 5), (4, 9, 6), (5, 11, 999), (6, 13, 4), (300, 17, 35)]
    for rowid, hash_, newest in groups:
        insert(db, "msg_group", {"ROWID": rowid, "type": 0, "newest_message": newest, "hash": hash_})
    members = [(1, 1, "+15550100"), (2, 1, "+1 555-0101"), (3, 1, "+15550102"), (4, 2, "+15550100"),
               (5, 4, "+15550103"), (6, 4, "+1 555-0103"), (7, 6, "+15550105"), (8, 300, "+15550104"),
               (9, 77, "+15550199")]
    for rowid, group, address in members:
        insert(db, "group_member", {"ROWID": rowid, "group_id": group, "address": address, "country": "us"})

    def sms(rowid, group, flags, address, text, date=1300000000):
        insert(db, "message", {"ROWID": rowid, "address": address, "date": date, "text": text, "flags": flags,
                               "svc_center": "+15550000", "group_id": group, "country": "us", "is_madrid": 0,
                               "subject": None, "madrid_handle": None, "madrid_roomname": None})

    sms(1, 1, 3, "+15550100", "hi all")
    sms(2, 1, 2, "+1 555-0101", "from 0101", 1300000010)
    sms(3, 1, 2, "+15559999", "stranger", 1300000020)
    sms(4, 2, 2, "+15550100", "single")
    sms(5, 3, 3, "", "nobody")
    sms(6, 4, 2, "+15550103", "twice")
    sms(35, 300, 2, "+15550104", "")

    pieces = [(10, 0, "text/plain", "", b"  caption  \x00junk"), (11, 1, "application/smil", "smil.xml", b"<smil/>"),
              (12, 2, "image/jpeg", "IMG_1.JPG", b"JPEGDATA-ONE"), (13, 3, "image/jpeg", "IMG_2.JPG", b"JPEGDATA-TWO"),
              (14, 4, "TEXT/PLAIN", "", b"more"), (15, 5, "image/png", "../../evil.png", b"PNGDATA")]
    for rowid, part, ctype, loc, data in pieces:
        insert(db, "msg_pieces", {"ROWID": rowid, "message_id": 35, "data": data, "part_id": part,
                                  "content_type": ctype, "content_loc": loc})

    def imsg(rowid, handle, room, text, info=b"", delivered=0, body=None, date=321692800):
        insert(db, "message", {"ROWID": rowid, "date": date, "text": text, "flags": 0, "is_madrid": 1,
                               "madrid_handle": handle, "madrid_roomname": room, "madrid_guid": "G-%d" % rowid,
                               "madrid_account": "e:me@example.com", "madrid_account_guid": "ACC-1",
                               "madrid_error": 0, "madrid_date_read": date + 1, "madrid_date_delivered": delivered,
                               "madrid_attachmentInfo": info, "madrid_attributedBody": body})

    imsg(20, "ann@example.com", "", "\ufffc", attachment_info(GUID_A))
    imsg(21, "bob@example.com", "chat123456", "\ufffc\ufffc", attachment_info(GUID_B, GUID_UNKNOWN, GUID_C),
         body=b"OWNBODY", date=321692900)
    imsg(22, "", "chat123456", "mine", delivered=321692950, date=321692950)
    imsg(23, "+15550105", "", "to 0105", date=321693000)
    imsg(24, "ann@example.com", "", "garbage", bytes(range(256)), date=321693100)
    imsg(25, "ann@example.com", "", "\ufffc", attachment_info(GUID_EVIL), date=321693200)
    for i in range(count):
        rowid = 100 + i
        if i % 3 == 2:
            imsg(rowid, "+1555%07d" % i, "", "generated imessage %d" % rowid, date=321700000 + 60 * i)
            db.execute("UPDATE message SET madrid_service='Madrid' WHERE ROWID=?", (rowid,))
        else:
            sms(rowid, 2, 2 + i % 2, "+1555%07d" % i, "generated sms %d with some text" % rowid, 1300001000 + 60 * i)

    if madrid:
        chats = [(1, 45, "ann@example.com", plistlib.dumps(["ann@example.com"])),
                 (2, 43, "chat123456", binary_plist(["+15550100", "bob@example.com"])),
                 (3, 45, "+15550105", b"\x00\x01not a plist")]
        for rowid, style, ident, participants in chats:
            insert(db, "madrid_chat", {"ROWID": rowid, "style": style, "state": 3, "account_id": "ACC-1",
                                       "chat_identifier": ident, "service_name": "iMessage",
                                       "account_login": "E:me@example.com", "participants": participants})
        atts = [(1, GUID_A, "/var/mobile/Library/SMS/Attachments/ab/01/X/a:b.jpg", 1),
                (2, GUID_B, "/var/mobile/Library/SMS/Attachments/bb/02/Y/b.png", 0),
                (3, GUID_C, "~/Library/SMS/Attachments/cc/03/Z/c.mov", 1),
                (4, GUID_EVIL, "/var/mobile/../../../../etc/passwd", 1)]
        for rowid, guid, filename, incoming in atts:
            insert(db, "madrid_attachment", {"ROWID": rowid, "attachment_guid": guid, "created_date": 321692000,
                                             "start_date": 321692001, "filename": filename,
                                             "uti_type": "public.jpeg", "mime_type": "image/jpeg",
                                             "transfer_state": 5, "is_incoming": incoming})
    db.commit()
    db.close()


def write_sample(folder):
    """The realistic set (samplechats.py) in the iOS 5 layout, its iMessage attachment files and the
    sample people's address book, below FOLDER/file-relay/var/mobile/Library."""
    import samplechats
    library = os.path.join(folder, "file-relay", "var", "mobile", "Library")
    path = os.path.join(library, "SMS", "sms.db")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    for old in (path, os.path.join(library, "AddressBook", "AddressBook.sqlitedb"),
                os.path.join(library, "AddressBook", "AddressBookImages.sqlitedb")):
        if os.path.exists(old):
            os.remove(old)
    db = sqlite3.connect(path)
    for sql in SCHEMA + MADRID_SCHEMA:
        db.execute(sql)
    rowid = piece = attachment = 0
    for number, chat in enumerate(samplechats.conversations(), 1):
        addresses = [address for address, _ in chat["members"]]
        group = len(addresses) > 1
        room = "chat%09d" % (573920140 + number) if group else ""
        sms = chat["service"] == "SMS"
        if sms:
            for address in addresses:
                insert(db, "group_member", {"group_id": number, "address": address, "country": "us"})
        else:
            participants = binary_plist(addresses) if group else plistlib.dumps(addresses)
            insert(db, "madrid_chat", {"ROWID": number, "style": 43 if group else 45, "state": 3,
                                       "account_id": "ACC-1", "chat_identifier": room or addresses[0],
                                       "service_name": "iMessage", "room_name": room or None,
                                       "account_login": "E:me@example.com", "participants": participants})
        for n, m in enumerate(chat["messages"]):
            if m["system"]:
                continue
            rowid += 1
            mine = m["from"] == 0
            sender = addresses[max(m["from"], 1) - 1]
            if sms:
                insert(db, "message", {"ROWID": rowid, "address": sender, "date": samplechats.START_UNIX + m["offset"],
                                       "text": "" if m["attachments"] else m["text"], "flags": 3 if mine else 2,
                                       "svc_center": "+447785016005", "group_id": number, "country": "us",
                                       "read": 1, "is_madrid": 0})
                for part, (name, mime, data) in enumerate(m["attachments"]):
                    piece += 1
                    insert(db, "msg_pieces", {"ROWID": piece, "message_id": rowid, "data": data,
                                              "part_id": part + 1, "content_type": mime, "content_loc": name})
                continue
            date = samplechats.START_APPLE + m["offset"]
            guids = []
            for name, mime, data in m["attachments"]:
                attachment += 1
                guid = "5A5A5A5A-0000-4000-8000-%012d" % attachment
                guids.append(guid)
                relative = samplechats.attachment_name(number, n, name)
                insert(db, "madrid_attachment", {"ROWID": attachment, "attachment_guid": guid, "created_date": date,
                                                 "start_date": date,
                                                 "filename": "/var/mobile/Library/SMS/Attachments/" + relative,
                                                 "uti_type": "public.png", "mime_type": mime, "transfer_state": 5,
                                                 "is_incoming": int(not mine), "message_id": rowid})
                target = os.path.join(library, "SMS", "Attachments", *relative.split("/"))
                os.makedirs(os.path.dirname(target), exist_ok=True)
                with open(target, "wb") as f:
                    f.write(data)
            text = m["text"]
            if guids and "\ufffc" not in text:
                text = "\ufffc" * len(guids) + text
            insert(db, "message", {"ROWID": rowid, "date": date, "text": text, "flags": 0, "is_madrid": 1,
                                   "madrid_handle": "" if mine and group else sender, "madrid_roomname": room or None,
                                   "madrid_guid": "SAMPLE-%04d-%04d" % (number, n),
                                   "madrid_account": "e:me@example.com", "madrid_account_guid": "ACC-1",
                                   "madrid_error": 0, "madrid_date_read": date + 60,
                                   "madrid_date_delivered": date + 1 if mine else 0,
                                   "madrid_attachmentInfo": attachment_info(*guids) if guids else None})
        if sms:
            insert(db, "msg_group", {"ROWID": number, "type": 0, "newest_message": rowid, "unread_count": 0,
                                     "hash": 700000 + number})
    db.commit()
    db.close()
    samplechats.write_address_book(os.path.join(library, "AddressBook", "AddressBook.sqlitedb"),
                                   os.path.join(library, "AddressBook", "AddressBookImages.sqlitedb"))


def write_national(folder, country, handle_country):
    """smsdb.NATIONAL_SETS[country] as SMS chats of one member each, below FOLDER/file-relay."""
    import smsdb
    numbers = smsdb.NATIONAL_SETS[country][1]
    received, sent = smsdb.NATIONAL_TEXTS[country]
    path = os.path.join(folder, "file-relay", "var", "mobile", "Library", "SMS", "sms.db")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    if os.path.exists(path):
        os.remove(path)
    db = sqlite3.connect(path)
    for sql in SCHEMA + MADRID_SCHEMA:
        db.execute(sql)
    rowid = 0
    for n, number in enumerate(numbers, 1):
        insert(db, "group_member", {"ROWID": n, "group_id": n, "address": number, "country": handle_country})
        for text, mine in ((received, 0), (sent, 1)):
            rowid += 1
            insert(db, "message", {"ROWID": rowid, "address": number, "date": 1400000000 + 3600 * rowid,
                                   "text": text, "flags": 3 if mine else 2, "svc_center": None, "group_id": n,
                                   "country": handle_country, "read": 1, "is_madrid": 0})
        insert(db, "msg_group", {"ROWID": n, "type": 0, "newest_message": rowid, "unread_count": 0,
                                 "hash": 800000 + n})
    db.commit()
    db.close()
    smsdb.write_national_book(folder, country)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("folder")
    parser.add_argument("--no-madrid", action="store_true")
    parser.add_argument("--messages", type=int, default=0)
    parser.add_argument("--page-size", type=int, default=0)
    parser.add_argument("--delete", default="")
    parser.add_argument("--deleted-json")
    parser.add_argument("--sample", action="store_true", help="the realistic set with its address book")
    parser.add_argument("--national", choices=("gb", "mg"), help="a phone of that country")
    parser.add_argument("--handle-country", help="the country its chats' members record (default: the phone's)")
    options = parser.parse_args(argv)
    if options.sample:
        write_sample(options.folder)
    elif options.national:
        write_national(options.folder, options.national,
                       options.national if options.handle_country is None else options.handle_country)
    else:
        write(options.folder, not options.no_madrid, options.messages, options.page_size)
    modes = [m for m in options.delete.split(",") if m]
    if modes:
        path = os.path.join(options.folder, "file-relay", "var", "mobile", "Library", "SMS", "sms.db")
        deletions.write_json(options.deleted_json, deletions.delete(path, "message", modes))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
