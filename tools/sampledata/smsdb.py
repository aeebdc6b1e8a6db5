#!/usr/bin/python3
"""Writes sample iOS 6+ message databases and address books into a message database folder.

Independent of the program's code (Python's own sqlite3), so its files also check the readers.

  smsdb.py FOLDER --layout a        device sms.db without item_type, _last, logic_hash, _ct_name
  smsdb.py FOLDER --layout b        device sms.db with item_type (rows of 4), other_handle,
                                    group_title, share_status, triggers calling
                                    delete_attachment_path(x) / before_delete_attachment_path(x, y),
                                    and a sender no longer joined to its chat
  smsdb.py FOLDER --layout local --missing item_type,logic_hash
                                    an old local message database lacking those columns
                                    (message_idx_logic_hash: that index; group_id: the chat column)
  smsdb.py FOLDER --addressbook [--no-images] [--omit ABMultiValue]
                                    AddressBook.sqlitedb and AddressBookImages.sqlitedb
  smsdb.py FOLDER --national mg|gb [--handle-country CODE]
                                    a phone of Madagascar or the United Kingdom (NATIONAL_SETS):
                                    device layout b, one SMS conversation per handle, handles stored
                                    in E.164 form with the country the phone records (CODE; "" for
                                    none), and an address book whose numbers are mostly written in
                                    national form ("034 04 335 11"); the last handle is in no book
  smsdb.py FOLDER --sample          the realistic set of samplechats.py (eight conversations of the
                                    sample people, device layout b) with its attachment files and
                                    the people's address book, below FOLDER/file-relay
  --messages N adds N generated messages (benchmark sizes) to the small fixed set; --chats N spreads
          them over N conversations (default 2: chats 1 and 2; from the third on, chats and
          handles 1000 + n with "+1303555" numbers).
  --attachment-files writes the file of every attachment whose name maps safely below the folder's
          "file-relay" (leading "/" dropped, "~/" read as "var/mobile/", : * ? " < > | removed; names
          that would leave the folder are skipped), and adds the rendering set below.
  --emoji adds the emoji set below.
  --attachment-every N gives every Nth generated message an image attachment (default 50);
  --attachment-size BYTES pads each generated attachment's PNG to about that size.
  --attachment-name NAME names every generated attachment NAME, each in a folder of its own (as a
          phone keeps "image.jpeg"), in place of "<n>.jpg".
  --page-size N writes the message database with N-byte pages.
  --huge-text N adds one more message of N characters to chat 1 (huge_text(N): HUGE_PATTERN
          repeated and cut; lines, a non-ASCII letter and an emoji in every repeat), newer than
          every other message.
  --delete MODES then deletes messages (and handle 4) as deletions.py describes ("scattered",
          "range", "wal"), with secure_delete off; --deleted-json FILE lists the deleted rows and
          whether their record bytes survive.

The fixed set (rowids as written; dates are Apple seconds):
  handles 1 "(201) 555-0100" us SMS, 2 "+12015550101" (no country) SMS, 3 "Ann@Example.com" us
          iMessage, 4 "+12015550104" us SMS (layout b: named only by message 5's handle_id)
  chats   1 "SMS;-;+12015550100" [1]; 2 "iMessage;+;chat42" [2, 3] named "Team"; 3 [2], no messages
  messages 1 chat 1 "hello" from 1; 2 chat 1 from me, attachment 1 "~/Library/SMS/Attachments/
          ab/12/x.jpg"; 3 in chats 1 and 2; 4 chat 2 from 2, attachment 2 "/var/mobile/a:b.jpg";
          5 chat 2 from 4 (layout a: 3); 6 chat 1 with hostile attachments 3-6 "../x", "//etc/x",
          "~/../../x", "a<NUL>b"; layout local: handles named "Stored <rowid>", chats' _last
          1000 + rowid; layout b also: 7 chat 2 item_type 4 with attachment 7,
          8 chat 2 item_type 1 from 2 adding other_handle 3, group_title "Trip".
  rendering set (with --attachment-files; rowids from 20, before any generated message):
  handles 5 "+12015550105" SMS, 6 "+12015550105" iMessage, 7 "+12015550106", 8 "+12015550107" SMS
  chats   4 "+12015550105" SMS [5] and 5 "+12015550105" iMessage [6] (one identifier);
          6 named "Plans/Q" [7] and 7 named "Plans*Q" [8] (names that clean alike)
  messages 20 chat 4 from 5, subject "Hi", emoji U+E001 and U+1F604, "<" and "&"; 21 chat 5 from me
          with U+203C; 22 chat 4 from 5: pictures IMG_0001.JPG (twice, two folders), "50%2off&x.jpg",
          a missing picture and an undecodable one; 23 chat 5 from me: a vCard 3.0 (PNG PHOTO, six
          TEL, BDAY, TITLE, ORG, ADR), a garbage vCard, a UTF-8 text with a NUL, audio and video
          stand-ins, a text file named "a note & #1 50%.txt"; 24 chat 4 a lone CR and a C0 control;
          25 chat 4 item_type 2 (where the column exists); 26 chat 6; 27 chat 7.
  emoji set (with --emoji; rowids after the sets above): handle 9 "+12015550108" SMS, chat 8
          "+12015550108" [9]; one message per kind of emoji (EMOJI_TEXTS), received and sent in
          turn: a flag, a skin-toned hand, a family joined by U+200D, a keycap, a single emoji and
          a code point the emoji pictures lack.
"""

import argparse
import base64
import os
import random
import re
import shutil
import sqlite3
import struct
import sys
import zlib

import deletions

BASE_DATE = 400000000

EMOJI_TEXTS = [
    "flag \U0001F1EC\U0001F1E7 GB",
    "skin-toned hand \U0001F44B\U0001F3FD hi",
    "family \U0001F468\u200d\U0001F469\u200d\U0001F467 home",
    "keycap 1\ufe0f\u20e3 first",
    "single \U0001F604 smile",
    "unknown \U0001F10D code point",
]

# The repeat of a huge text: one line holding an emoji and a non-ASCII letter.
HUGE_PATTERN = "A very long message \U0001F604 goes on and on, and on; K\u00e4the reads.\n"
HUGE_GUID = "HUGE-TEXT"


def huge_text(length):
    """The text of --huge-text: HUGE_PATTERN repeated, cut after LENGTH characters."""
    count, rest = divmod(length, len(HUGE_PATTERN))
    return HUGE_PATTERN * count + HUGE_PATTERN[:rest]


LOCAL_MESSAGE_COLUMNS = [
    ("ROWID", "INTEGER PRIMARY KEY AUTOINCREMENT"), ("guid", "TEXT UNIQUE NOT NULL"), ("text", "TEXT"),
    ("replace", "INTEGER DEFAULT 0"), ("service_center", "TEXT"), ("handle_id", "INTEGER DEFAULT 0"),
    ("subject", "TEXT"), ("country", "TEXT"), ("attributedBody", "BLOB"), ("version", "INTEGER DEFAULT 0"),
    ("type", "INTEGER DEFAULT 0"), ("service", "TEXT"), ("account", "TEXT"), ("account_guid", "TEXT"),
    ("error", "INTEGER DEFAULT 0"), ("date", "INTEGER"), ("date_read", "INTEGER"),
    ("date_delivered", "INTEGER")] + [(c, "INTEGER DEFAULT 0") for c in (
        "is_delivered", "is_finished", "is_emote", "is_from_me", "is_empty", "is_delayed", "is_auto_reply",
        "is_prepared", "is_read", "is_system_message", "is_sent", "has_dd_results", "is_service_message",
        "is_forward", "was_downgraded", "is_archive", "cache_has_attachments")] + [
    ("cache_roomnames", "TEXT"), ("was_data_detected", "INTEGER DEFAULT 0"),
    ("was_deduplicated", "INTEGER DEFAULT 0"), ("is_audio_message", "INTEGER DEFAULT 0"),
    ("is_played", "INTEGER DEFAULT 0"), ("date_played", "INTEGER"), ("item_type", "INTEGER DEFAULT 0"),
    ("other_handle", "INTEGER DEFAULT -1"), ("group_title", "TEXT"), ("group_action_type", "INTEGER DEFAULT 0"),
    ("share_status", "INTEGER"), ("share_direction", "INTEGER"), ("is_expirable", "INTEGER DEFAULT 0"),
    ("expire_state", "INTEGER DEFAULT 0"), ("message_action_type", "INTEGER DEFAULT 0"), ("logic_hash", "TEXT")]

# Columns a device database of each layout lacks.
DEVICE_A_MISSING = {"item_type", "other_handle", "group_title", "group_action_type", "share_status",
                    "share_direction", "is_expirable", "expire_state", "message_action_type", "logic_hash",
                    "is_audio_message", "is_played", "date_played"}
DEVICE_B_MISSING = {"logic_hash"}


# The address book tables as iOS lays them out, as far as the readers use them.
ADDRESSBOOK_TABLES = {
    "ABPerson": "ROWID INTEGER PRIMARY KEY AUTOINCREMENT, First TEXT, Last TEXT, Middle TEXT, Prefix TEXT, "
                "Suffix TEXT, Organization TEXT, Department TEXT, JobTitle TEXT, Note TEXT, Birthday TEXT, "
                "Nickname TEXT",
    "ABMultiValue": "UID INTEGER PRIMARY KEY, record_id INTEGER, property INTEGER, identifier INTEGER, "
                    "label INTEGER, value TEXT",
    "ABMultiValueLabel": "value TEXT, UNIQUE(value)",
    "ABMultiValueEntry": "parent_id INTEGER, key INTEGER, value TEXT, UNIQUE(parent_id, key)",
    "ABMultiValueEntryKey": "value TEXT, UNIQUE(value)",
}
IMAGES_TABLES = {
    "ABThumbnailImage": "record_id INTEGER, format INTEGER, derived_from_format INTEGER, data BLOB, "
                        "UNIQUE(record_id, format)",
    "ABFullSizeImage": "record_id INTEGER, crop_x INTEGER, crop_y INTEGER, crop_width INTEGER, "
                       "crop_height INTEGER, data BLOB, UNIQUE(record_id)",
}


def schema(layout, missing):
    message_missing = set(missing)
    if layout == "a":
        message_missing |= DEVICE_A_MISSING
    elif layout == "b":
        message_missing |= DEVICE_B_MISSING
    columns = ", ".join("%s %s" % c for c in LOCAL_MESSAGE_COLUMNS if c[0] not in message_missing)
    local = layout == "local"
    chat_extra = ""
    if "group_id" not in missing:
        chat_extra += ", group_id TEXT"
    if local:
        chat_extra += ", _last INTEGER DEFAULT 0"
    handle_extra = ", _ct_name TEXT, _photo BLOB" if local else ""
    sql = [
        "CREATE TABLE message (%s)" % columns,
        "CREATE TABLE handle (ROWID INTEGER PRIMARY KEY AUTOINCREMENT UNIQUE, id TEXT NOT NULL, country TEXT, "
        "service TEXT NOT NULL, uncanonicalized_id TEXT%s, UNIQUE (id, service))" % handle_extra,
        "CREATE TABLE chat (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, guid TEXT UNIQUE NOT NULL, style INTEGER, "
        "state INTEGER, account_id TEXT, properties BLOB, chat_identifier TEXT, service_name TEXT, room_name TEXT, "
        "account_login TEXT, is_archived INTEGER DEFAULT 0, last_addressed_handle TEXT, display_name TEXT%s)"
        % chat_extra,
        "CREATE TABLE attachment (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, guid TEXT UNIQUE NOT NULL, "
        "created_date INTEGER DEFAULT 0, start_date INTEGER DEFAULT 0, filename TEXT, uti TEXT, mime_type TEXT, "
        "transfer_state INTEGER DEFAULT 0, is_outgoing INTEGER DEFAULT 0, user_info BLOB, transfer_name TEXT, "
        "total_bytes INTEGER DEFAULT 0)",
        "CREATE TABLE chat_handle_join (chat_id INTEGER REFERENCES chat (ROWID) ON DELETE CASCADE, "
        "handle_id INTEGER REFERENCES handle (ROWID) ON DELETE CASCADE, UNIQUE(chat_id, handle_id))",
        "CREATE TABLE chat_message_join (chat_id INTEGER REFERENCES chat (ROWID) ON DELETE CASCADE, "
        "message_id INTEGER REFERENCES message (ROWID) ON DELETE CASCADE, PRIMARY KEY (chat_id, message_id))",
        "CREATE TABLE message_attachment_join (message_id INTEGER REFERENCES message (ROWID) ON DELETE CASCADE, "
        "attachment_id INTEGER REFERENCES attachment (ROWID) ON DELETE CASCADE, UNIQUE(message_id, attachment_id))",
        "CREATE INDEX message_idx_handle ON message(handle_id, date)",
        "CREATE INDEX chat_message_join_idx_message_id ON chat_message_join(message_id, chat_id)",
    ]
    if local and "logic_hash" not in message_missing and "message_idx_logic_hash" not in missing:
        sql.append("CREATE INDEX message_idx_logic_hash ON message(logic_hash)")
    if layout == "b":
        # The device's own triggers call functions that only the device defines.
        sql.append("CREATE TRIGGER after_delete_on_attachment AFTER DELETE ON attachment BEGIN "
                   "SELECT delete_attachment_path(OLD.filename); END")
        sql.append("CREATE TRIGGER before_delete_on_attachment BEFORE DELETE ON attachment BEGIN "
                   "SELECT before_delete_attachment_path(OLD.ROWID, OLD.guid); END")
    return sql, message_missing


def png_bytes(width, height, seed, pad=0):
    """A small RGB PNG (zlib), optionally padded to about `pad` bytes with an ancillary chunk."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        for x in range(width):
            rows += bytes(((x * 7 + seed * 40) % 256, (y * 5 + seed * 90) % 256, (x + y + seed * 20) % 256))
    body = chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) + chunk(b"IDAT", zlib.compress(bytes(rows)))
    extra = b""
    if pad > len(body) + 20:
        # Incompressible filler that readers skip: a private ancillary chunk.
        extra = chunk(b"hcPd", random.Random(seed).randbytes(pad - len(body) - 20))
    return b"\x89PNG\r\n\x1a\n" + body + extra + chunk(b"IEND", b"")


def sample_vcard():
    photo = base64.b64encode(png_bytes(40, 48, 3)).decode("ascii")
    tels = "".join("TEL;TYPE=CELL:+1 201 555 01%02d\r\n" % n for n in range(10, 16))
    return ("BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lee;Ann;;;\r\nFN:Ann Lee\r\n"
            "ORG:Example Ltd;Sales\r\nTITLE:Director\r\nBDAY:1980-04-23\r\n" + tels +
            "EMAIL;TYPE=INTERNET:ann@example.com\r\nADR;TYPE=HOME:;;1 Main St;Springfield;IL;62701;USA\r\n"
            "PHOTO;ENCODING=b;TYPE=PNG:" + photo + "\r\nEND:VCARD\r\n").encode("utf-8")


def mapped_path(folder, filename):
    """The attachment's file below FOLDER/file-relay as the program maps it; None when unsafe."""
    if not filename or "\x00" in filename:
        return None
    name = re.sub(r"^/", "", filename)
    name = re.sub(r"^~/", "var/mobile/", name)
    name = re.sub(r'[:*?"<>|]', "", name)
    parts = name.split("/")
    if not name or name.startswith("/") or any(p in (".", "..") for p in parts):
        return None
    return os.path.join(folder, "file-relay", *[p for p in parts if p])


def write_file(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def insert(db, table, row):
    names = list(row)
    db.execute("INSERT INTO %s (%s) VALUES (%s)" % (table, ", ".join(names), ", ".join("?" * len(names))),
               [row[n] for n in names])


WAL_TEXTS = ("Only in the log, 1", "Only in the log, 2", "Only in the log, 3")


def add_wal_messages(path, texts=WAL_TEXTS):
    """Adds messages with TEXTS from the other side of the first one-to-one conversation of the
    database at PATH and keeps them only in its "-wal" companion: the main file stays as it was,
    as on a device that has not yet checkpointed its log."""
    db = sqlite3.connect(path)
    db.execute("PRAGMA journal_mode=WAL")
    db.execute("PRAGMA wal_autocheckpoint=0")
    # The file as it stands now, in WAL mode; closing the connection would fold the log into it.
    shutil.copyfile(path, path + ".main")
    columns = [r[1] for r in db.execute("PRAGMA table_info(message)")]
    chat, last = db.execute("SELECT chat_id, max(message_id) FROM chat_message_join GROUP BY chat_id "
                            "HAVING count(DISTINCT (SELECT handle_id FROM message WHERE ROWID = message_id)) = 1 "
                            "ORDER BY chat_id LIMIT 1").fetchone()
    model = dict(zip(columns, db.execute("SELECT * FROM message WHERE ROWID = ?", (last,)).fetchone()))
    handle = db.execute("SELECT handle_id FROM chat_handle_join WHERE chat_id = ?", (chat,)).fetchone()[0]
    rowid = db.execute("SELECT max(ROWID) FROM message").fetchone()[0]
    for n, text in enumerate(texts, 1):
        row = dict(model, ROWID=rowid + n, guid="SAMPLE-WAL-%04d" % n, text=text, handle_id=handle, is_from_me=0,
                   is_sent=0, date=model["date"] + 60 * n, cache_has_attachments=0)
        insert(db, "message", row)
        insert(db, "chat_message_join", {"chat_id": chat, "message_id": rowid + n})
    db.commit()
    shutil.copyfile(path + "-wal", path + "-wal.keep")
    db.close()
    os.replace(path + ".main", path)
    os.replace(path + "-wal.keep", path + "-wal")


def write_messages(folder, layout, missing, count, files=False, every=50, size=0, chat_count=2, page_size=0,
                   emoji=False, huge=0, attachment_name=None):
    path = os.path.join(folder, "file-relay/var/mobile/Library/SMS/sms.db")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    if os.path.exists(path):
        os.remove(path)
    db = sqlite3.connect(path)
    if page_size:
        db.execute("PRAGMA page_size=%d" % page_size)
    statements, message_missing = schema(layout, missing)
    for statement in statements:
        db.execute(statement)

    handles = [(1, "(201) 555-0100", "us", "SMS"), (2, "+12015550101", "", "SMS"),
               (3, "Ann@Example.com", "us", "iMessage"), (4, "+12015550104", "us", "SMS")]
    for rowid, hid, country, service in handles:
        row = {"ROWID": rowid, "id": hid, "country": country, "service": service, "uncanonicalized_id": hid}
        if layout == "local":
            row["_ct_name"] = "Stored %d" % rowid
        insert(db, "handle", row)
    chats = [(1, "SMS;-;+12015550100", "+12015550100", "SMS", "", [1]),
             (2, "iMessage;+;chat42", "chat42", "iMessage", "Team", [2, 3]),
             (3, "SMS;-;+12015550101", "+12015550101", "SMS", "", [2])]
    for rowid, guid, ident, service, name, members in chats:
        row = {"ROWID": rowid, "guid": guid, "style": 45, "state": 3, "chat_identifier": ident,
               "service_name": service, "account_login": "E:", "display_name": name}
        if layout == "local":
            row["_last"] = 1000 + rowid
        insert(db, "chat", row)
        for h in members:
            insert(db, "chat_handle_join", {"chat_id": rowid, "handle_id": h})

    def message(rowid, chats_of, handle, text, from_me=0, **extra):
        row = {"ROWID": rowid, "guid": "MSG-%08d" % rowid, "text": text, "handle_id": handle,
               "service": "SMS", "date": BASE_DATE + 60 * rowid, "is_from_me": from_me, "version": 10}
        row.update(extra)
        row = {k: v for k, v in row.items() if k not in message_missing}
        insert(db, "message", row)
        for chat in chats_of:
            insert(db, "chat_message_join", {"chat_id": chat, "message_id": rowid})

    def attachment(rowid, message_id, filename, mime):
        insert(db, "attachment", {"ROWID": rowid, "guid": "ATT-%08d" % rowid, "filename": filename,
                                  "mime_type": mime, "transfer_name": os.path.basename(filename),
                                  "total_bytes": 100 + rowid})
        insert(db, "message_attachment_join", {"message_id": message_id, "attachment_id": rowid})

    message(1, [1], 1, "hello")
    message(2, [1], 0, "\ufffc", from_me=1)
    attachment(1, 2, "~/Library/SMS/Attachments/ab/12/x.jpg", "image/jpeg")
    message(3, [1, 2], 1, "in two chats")
    message(4, [2], 2, "group hi\ufffc")
    attachment(2, 4, "/var/mobile/a:b.jpg", "image/jpeg")
    message(5, [2], 4 if layout == "b" else 3, "sender left")
    message(6, [1], 1, "hostile")
    for rowid, name in ((3, "../x"), (4, "//etc/x"), (5, "~/../../x"), (6, "a\x00b")):
        attachment(rowid, 6, name, "application/octet-stream")
    next_rowid = 7
    if layout == "b":
        message(7, [2], 2, "", item_type=4, share_status=0)
        attachment(7, 7, "~/Library/SMS/Attachments/loc.vcf", "text/vcard")
        message(8, [2], 2, "", item_type=1, other_handle=3, group_title="Trip")
        next_rowid = 9
        db.execute("DELETE FROM chat_handle_join WHERE handle_id=4")

    if files:
        next_rowid = write_rendering_set(db, folder, layout, message, attachment, message_missing)
        for filename in [r[0] for r in db.execute("SELECT filename FROM attachment WHERE ROWID < 20")]:
            path = mapped_path(folder, filename)
            if path:
                write_file(path, png_bytes(24, 16, len(filename)))

    if emoji:
        next_rowid = write_emoji_set(db, layout, message, next_rowid)

    attachment_rowid = 100
    chat_count = max(1, chat_count)
    for n in range(2, min(chat_count, count)):
        number = "+1303555%04d" % n
        db.execute("INSERT INTO handle (ROWID, id, country, service, uncanonicalized_id) VALUES (?, ?, 'us', 'SMS', ?)",
                   (1000 + n, number, number))
        db.execute("INSERT INTO chat (ROWID, guid, style, state, chat_identifier, service_name, account_login) "
                   "VALUES (?, ?, 45, 3, ?, 'SMS', 'E:')", (1000 + n, "SMS;-;" + number, number))
        db.execute("INSERT INTO chat_handle_join (chat_id, handle_id) VALUES (?, ?)", (1000 + n, 1000 + n))

    def chat_of(i):
        k = i % chat_count
        return 1 + k if k < 2 else 1000 + k

    def generated():
        # Streamed: benchmark sizes run to millions of rows.
        for i in range(count):
            rowid = next_rowid + i
            chat = chat_of(i)
            handle = 1 if chat == 1 else (2 + i % 2 if chat == 2 else chat)
            yield (rowid, "GEN-%09d" % rowid, "generated message %d with some text" % rowid,
                   handle, BASE_DATE + 600 + 30 * i, i % 3 == 0)

    if count > 0:
        db.executemany("INSERT INTO message (ROWID, guid, text, handle_id, date, is_from_me, service, version) "
                       "VALUES (?, ?, ?, ?, ?, ?, 'SMS', 10)", generated())
        db.executemany("INSERT INTO chat_message_join (chat_id, message_id) VALUES (?, ?)",
                       ((chat_of(i), next_rowid + i) for i in range(count)))
        with_files = [r for r in range(next_rowid, next_rowid + count) if r % every == 0]

        def generated_name(n):
            # One folder per attachment, as a phone keeps them, each file under the one name when given.
            if attachment_name:
                return "~/Library/SMS/Attachments/%02x/%d/%s" % (n % 256, n, attachment_name)
            return "~/Library/SMS/Attachments/%02x/%d.jpg" % (n % 256, n)

        db.executemany("INSERT INTO attachment (ROWID, guid, filename, mime_type) VALUES (?, ?, ?, 'image/jpeg')",
                       [(attachment_rowid + n, "GENATT-%09d" % n, generated_name(n)) for n in range(len(with_files))])
        db.executemany("INSERT INTO message_attachment_join (message_id, attachment_id) VALUES (?, ?)",
                       [(m, attachment_rowid + n) for n, m in enumerate(with_files)])
        if files:
            for n in range(len(with_files)):
                path = mapped_path(folder, generated_name(n))
                if path:  # a given name that would leave the folder gets no file
                    write_file(path, png_bytes(32, 24, n, size))
    if huge > 0:
        message(next_rowid + count, [1], 1, huge_text(huge), guid=HUGE_GUID,
                date=BASE_DATE + 600 + 60 * next_rowid + 30 * count)
    db.commit()
    db.close()


def write_rendering_set(db, folder, layout, message, attachment, message_missing):
    """The messages that exercise rendering and export (see the module text); returns the next rowid."""
    for rowid, hid, service in ((5, "+12015550105", "SMS"), (6, "+12015550105", "iMessage"),
                                (7, "+12015550106", "SMS"), (8, "+12015550107", "SMS")):
        row = {"ROWID": rowid, "id": hid, "country": "us", "service": service, "uncanonicalized_id": hid}
        if layout == "local":
            row["_ct_name"] = ""
        insert(db, "handle", row)
    for rowid, guid, ident, service, name, member in (
            (4, "SMS;-;+12015550105", "+12015550105", "SMS", "", 5),
            (5, "iMessage;-;+12015550105", "+12015550105", "iMessage", "", 6),
            (6, "SMS;-;+12015550106", "+12015550106", "SMS", "Plans/Q", 7),
            (7, "SMS;-;+12015550107", "+12015550107", "SMS", "Plans*Q", 8)):
        row = {"ROWID": rowid, "guid": guid, "style": 45, "state": 3, "chat_identifier": ident,
               "service_name": service, "account_login": "E:", "display_name": name}
        if layout == "local":
            row["_last"] = 1000 + rowid
        insert(db, "chat", row)
        insert(db, "chat_handle_join", {"chat_id": rowid, "handle_id": member})

    base = "~/Library/SMS/Attachments/"
    message(20, [4], 5, "Hi \ue001 and \U0001F604 <b> & co", subject="Hi")
    message(21, [5], 0, "sent \u203c", from_me=1, service="iMessage")
    message(22, [4], 5, "\ufffc" * 5)
    pictures = ((30, "01/IMG_0001.JPG", png_bytes(120, 80, 1)), (31, "02/IMG_0001.JPG", png_bytes(30, 60, 2)),
                (32, "03/50%2off&x.jpg", png_bytes(20, 10, 4)), (33, "04/missing.jpg", None),
                (34, "05/broken.jpg", b"not a picture at all"))
    for rowid, name, data in pictures:
        attachment(rowid, 22, base + name, "image/jpeg")
        if data is not None:
            write_file(mapped_path(folder, base + name), data)
    message(23, [5], 0, "\ufffc" * 6, from_me=1, service="iMessage")
    others = ((35, "06/Ann Lee.vcf", "text/x-vCard", sample_vcard()),
              (36, "07/garbage.vcf", "text/vcard", b"\x00\xff garbage, no card here"),
              (37, "08/note.txt", "text/plain", "caf\u00e9 line 1\nline 2 \ue001\x00hidden after NUL".encode("utf-8")),
              (38, "09/voice.amr", "audio/amr", b"#!AMR\n" + bytes(64)),
              (39, "10/clip.mov", "video/quicktime", b"\x00\x00\x00\x14ftypqt  " + bytes(64)),
              (40, "11/a note & #1 50%.txt", "text/plain", b"plain & simple <text>"))
    for rowid, name, mime, data in others:
        attachment(rowid, 23, base + name, mime)
        write_file(mapped_path(folder, base + name), data)
    message(24, [4], 5, "lone\rCR and a \x01 control")
    if "item_type" not in message_missing:
        message(25, [4], 5, "", item_type=2, group_title="Renamed")
    message(26, [6], 7, "plans one")
    message(27, [7], 8, "plans two")
    return 28


def write_emoji_set(db, layout, message, first_rowid):
    """One conversation of EMOJI_TEXTS (see the module text); returns the next rowid."""
    row = {"ROWID": 9, "id": "+12015550108", "country": "us", "service": "SMS", "uncanonicalized_id": "+12015550108"}
    if layout == "local":
        row["_ct_name"] = ""
    insert(db, "handle", row)
    row = {"ROWID": 8, "guid": "SMS;-;+12015550108", "style": 45, "state": 3, "chat_identifier": "+12015550108",
           "service_name": "SMS", "account_login": "E:", "display_name": ""}
    if layout == "local":
        row["_last"] = 1008
    insert(db, "chat", row)
    insert(db, "chat_handle_join", {"chat_id": 8, "handle_id": 9})
    for n, text in enumerate(EMOJI_TEXTS):
        message(first_rowid + n, [8], 9, text, from_me=n % 2)
    return first_rowid + len(EMOJI_TEXTS)


def write_sample(folder):
    """The realistic set (samplechats.py) in device layout b, its attachment files and the sample
    people's address book, below FOLDER/file-relay/var/mobile/Library."""
    import samplechats
    library = os.path.join(folder, "file-relay", "var", "mobile", "Library")
    path = os.path.join(library, "SMS", "sms.db")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    for old in (path, os.path.join(library, "AddressBook", "AddressBook.sqlitedb"),
                os.path.join(library, "AddressBook", "AddressBookImages.sqlitedb")):
        if os.path.exists(old):
            os.remove(old)
    db = sqlite3.connect(path)
    for statement in schema("b", [])[0]:
        db.execute(statement)
    handles = {}
    message_rowid = attachment_rowid = 0
    for number, chat in enumerate(samplechats.conversations(), 1):
        members = []
        for address, _ in chat["members"]:
            if (address, chat["service"]) not in handles:
                handles[(address, chat["service"])] = len(handles) + 1
                insert(db, "handle", {"ROWID": len(handles), "id": address, "country": "",
                                      "service": chat["service"], "uncanonicalized_id": address})
            members.append(handles[(address, chat["service"])])
        group = len(members) > 1
        identifier = "chat%09d" % (573920140 + number) if group else chat["members"][0][0]
        insert(db, "chat", {"ROWID": number, "guid": "%s;%s;%s" % (chat["service"], "+" if group else "-", identifier),
                            "style": 43 if group else 45, "state": 3, "chat_identifier": identifier,
                            "service_name": chat["service"], "room_name": identifier if group else None,
                            "account_login": "E:" if chat["service"] == "SMS" else "E:me@example.com",
                            "display_name": chat["name"]})
        for handle in members:
            insert(db, "chat_handle_join", {"chat_id": number, "handle_id": handle})
        for n, m in enumerate(chat["messages"]):
            message_rowid += 1
            mine = m["from"] == 0
            text = m["text"]
            if m["attachments"] and "\ufffc" not in text:
                text = "\ufffc" * len(m["attachments"]) + text
            date = samplechats.START_APPLE + m["offset"]
            row = {"ROWID": message_rowid, "guid": "SAMPLE-%04d-%04d" % (number, n), "text": text,
                   "handle_id": 0 if group and mine else members[max(m["from"], 1) - 1],
                   "service": chat["service"], "account": "e:", "date": date, "date_read": date + 60,
                   "date_delivered": date + 1 if mine else 0, "is_from_me": int(mine), "is_sent": int(mine),
                   "is_delivered": 1, "is_finished": 1, "is_read": int(not mine), "version": 10,
                   "cache_has_attachments": int(bool(m["attachments"]))}
            if m["system"]:
                row.update(text=None, item_type=2, group_title=chat["name"], handle_id=0)
            insert(db, "message", row)
            insert(db, "chat_message_join", {"chat_id": number, "message_id": message_rowid})
            for name, mime, data in m["attachments"]:
                attachment_rowid += 1
                relative = samplechats.attachment_name(number, n, name)
                insert(db, "attachment", {"ROWID": attachment_rowid, "guid": "SAMPLE-ATT-%04d" % attachment_rowid,
                                          "created_date": date, "start_date": date,
                                          "filename": "~/Library/SMS/Attachments/" + relative, "mime_type": mime,
                                          "uti": "public.png" if mime == "image/png" else "public.vcard",
                                          "transfer_state": 5, "is_outgoing": int(mine), "transfer_name": name,
                                          "total_bytes": len(data)})
                insert(db, "message_attachment_join", {"message_id": message_rowid, "attachment_id": attachment_rowid})
                write_file(os.path.join(library, "SMS", "Attachments", relative), data)
    db.commit()
    db.close()
    samplechats.write_address_book(os.path.join(library, "AddressBook", "AddressBook.sqlitedb"),
                                   os.path.join(library, "AddressBook", "AddressBookImages.sqlitedb"))


# Per country: the people of the address book with their numbers as the user typed them (first,
# last, number), then the handles' numbers in E.164 form, one per person and one stranger last.
NATIONAL_SETS = {
    "mg": ([("Hery", "Rakotomalala", "034 04 335 11"), ("Voahangy", "Randrianarisoa", "032 11 234 56"),
            ("Fara", "Andrianina", "033 12 345 67"), ("Naina", "Rasoanaivo", "+261 34 20 123 45")],
           ["+261340433511", "+261321123456", "+261331234567", "+261342012345", "+261349876543"]),
    "gb": ([("Oliver", "Hughes", "07400 123456"), ("Amelia", "Clarke", "020 7946 0958"),
            ("Harry", "Patel", "07911 123456"), ("Isla", "Morgan", "+44 7723 456789")],
           ["+447400123456", "+442079460958", "+447911123456", "+447723456789", "+441134960000"]),
}
NATIONAL_TEXTS = {"mg": ("Manao ahoana!", "Tsara be, misaotra."),
                  "gb": ("Are you around tonight?", "Yes, see you at 8.")}


def write_national(folder, country, handle_country):
    """The set of NATIONAL_SETS[country] below FOLDER/file-relay/var/mobile/Library: sms.db with its
    handles recorded with HANDLE_COUNTRY, and AddressBook.sqlitedb."""
    people, numbers = NATIONAL_SETS[country]
    library = os.path.join(folder, "file-relay", "var", "mobile", "Library")
    path = os.path.join(library, "SMS", "sms.db")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    if os.path.exists(path):
        os.remove(path)
    db = sqlite3.connect(path)
    for statement in schema("b", [])[0]:
        db.execute(statement)
    received, sent = NATIONAL_TEXTS[country]
    rowid = 0
    for n, number in enumerate(numbers, 1):
        insert(db, "handle", {"ROWID": n, "id": number, "country": handle_country, "service": "SMS",
                              "uncanonicalized_id": None})
        insert(db, "chat", {"ROWID": n, "guid": "SMS;-;" + number, "style": 45, "state": 3,
                            "chat_identifier": number, "service_name": "SMS", "account_login": "E:"})
        insert(db, "chat_handle_join", {"chat_id": n, "handle_id": n})
        for text, mine in ((received, 0), (sent, 1)):
            rowid += 1
            date = BASE_DATE + 3600 * rowid
            insert(db, "message", {"ROWID": rowid, "guid": "NATIONAL-%s-%04d" % (country.upper(), rowid),
                                   "text": text, "handle_id": n, "country": handle_country, "service": "SMS",
                                   "account": "e:", "date": date, "date_read": date + 60,
                                   "date_delivered": date if mine else 0, "is_from_me": mine, "is_sent": mine,
                                   "is_delivered": 1, "is_finished": 1, "is_read": 1 - mine, "version": 10})
            insert(db, "chat_message_join", {"chat_id": n, "message_id": rowid})
    db.commit()
    db.close()
    write_national_book(folder, country)


def write_national_book(folder, country):
    """The address book of NATIONAL_SETS[country] below FOLDER/file-relay/var/mobile/Library."""
    people = NATIONAL_SETS[country][0]
    book = os.path.join(folder, "file-relay", "var", "mobile", "Library", "AddressBook", "AddressBook.sqlitedb")
    os.makedirs(os.path.dirname(book), exist_ok=True)
    if os.path.exists(book):
        os.remove(book)
    db = sqlite3.connect(book)
    for name, columns in ADDRESSBOOK_TABLES.items():
        db.execute("CREATE TABLE %s (%s)" % (name, columns))
    db.execute("INSERT INTO ABMultiValueLabel (value) VALUES ('_$!<Mobile>!$_')")
    for n, (first, last, number) in enumerate(people, 1):
        insert(db, "ABPerson", {"ROWID": n, "First": first, "Last": last})
        insert(db, "ABMultiValue", {"UID": n, "record_id": n, "property": 3, "identifier": 0, "label": 1,
                                    "value": number})
    db.commit()
    db.close()


def write_addressbook(folder, images, omit):
    base = os.path.join(folder, "file-relay/var/mobile/Library/AddressBook")
    os.makedirs(base, exist_ok=True)
    book = os.path.join(base, "AddressBook.sqlitedb")
    for path in (book, os.path.join(base, "AddressBookImages.sqlitedb")):
        if os.path.exists(path):
            os.remove(path)
    db = sqlite3.connect(book)
    for name, columns in ADDRESSBOOK_TABLES.items():
        if name != omit:
            db.execute("CREATE TABLE %s (%s)" % (name, columns))
    persons = [(1, "Ann", "Lee", "  "), (2, "Bob", " Ray ", ""), (3, "", "Solo", "")]
    for rowid, first, last, middle in persons if omit != "ABPerson" else []:
        insert(db, "ABPerson", {"ROWID": rowid, "First": first, "Last": last, "Middle": middle})
    if omit != "ABMultiValue":
        db.execute("INSERT INTO ABMultiValueLabel (value) VALUES ('_$!<Mobile>!$_')")
        values = [(1, 3, "(201) 555-0100"), (1, 3, "201-555-0100"), (2, 3, "+1 201 555 0101"),
                  (3, 3, "+1 201 555 0101"), (1, 4, "ann@example.com")]
        for uid, (record, prop, value) in enumerate(values, 1):
            insert(db, "ABMultiValue", {"UID": uid, "record_id": record, "property": prop, "label": 1,
                                        "value": value})
    db.commit()
    db.close()
    if images:
        db = sqlite3.connect(os.path.join(base, "AddressBookImages.sqlitedb"))
        for name, columns in IMAGES_TABLES.items():
            db.execute("CREATE TABLE %s (%s)" % (name, columns))
        db.execute("INSERT INTO ABThumbnailImage VALUES (1, 0, 0, X'0101')")
        db.execute("INSERT INTO ABThumbnailImage VALUES (1, 1, 0, X'0202')")
        db.execute("INSERT INTO ABFullSizeImage (record_id, data) VALUES (1, X'FFD8FFD9')")
        db.commit()
        db.close()


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("folder")
    parser.add_argument("--layout", choices=("a", "b", "local"))
    parser.add_argument("--missing", default="", help="comma-separated columns a local database lacks")
    parser.add_argument("--messages", type=int, default=0)
    parser.add_argument("--chats", type=int, default=2, help="conversations the generated messages go to")
    parser.add_argument("--sample", action="store_true", help="the realistic set with its address book")
    parser.add_argument("--attachment-files", action="store_true")
    parser.add_argument("--emoji", action="store_true", help="a conversation of emoji sequences")
    parser.add_argument("--attachment-every", type=int, default=50)
    parser.add_argument("--attachment-size", type=int, default=0)
    parser.add_argument("--attachment-name", help="the file name of every generated attachment")
    parser.add_argument("--national", choices=sorted(NATIONAL_SETS), help="a phone of that country")
    parser.add_argument("--handle-country", help="the country its handles record (default: the phone's)")
    parser.add_argument("--addressbook", action="store_true")
    parser.add_argument("--no-images", action="store_true")
    parser.add_argument("--omit", default="", help="an address book table left out")
    parser.add_argument("--page-size", type=int, default=0)
    parser.add_argument("--huge-text", type=int, default=0, help="one more message of this many characters")
    parser.add_argument("--delete", default="")
    parser.add_argument("--deleted-json")
    options = parser.parse_args(argv)
    if options.layout:
        missing = [c for c in options.missing.split(",") if c]
        write_messages(options.folder, options.layout, missing, options.messages, options.attachment_files,
                       max(1, options.attachment_every), options.attachment_size, chat_count=options.chats,
                       page_size=options.page_size, emoji=options.emoji, huge=options.huge_text,
                       attachment_name=options.attachment_name)
        modes = [m for m in options.delete.split(",") if m]
        if modes:
            path = os.path.join(options.folder, "file-relay/var/mobile/Library/SMS/sms.db")
            record = bool(options.deleted_json)
            entries = deletions.delete(path, "handle", ["scattered"], record)
            entries += deletions.delete(path, "message", modes, record)
            deletions.write_json(options.deleted_json, entries)
    if options.sample:
        write_sample(options.folder)
    if options.national:
        write_national(options.folder, options.national,
                       options.national if options.handle_country is None else options.handle_country)
    if options.addressbook:
        write_addressbook(options.folder, not options.no_images, options.omit)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
