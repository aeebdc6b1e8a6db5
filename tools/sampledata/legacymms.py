#!/usr/bin/python3
"""Writes an old-format local message database "mms.db" with its "attachments" folder into a
local database folder (Python's own sqlite3, independent of the program).

  legacymms.py FOLDER [--corrupt]

handles 1 "+15550100" "Ann", 2 "(201) 555-0101" "Bob"; 9 missing (message 7 names it)
messages (Unix dates): 1 "hello" from Ann at 978307200 (Apple 0); 2 sent "reply" to Ann with
  image pic.jpg; 3 body U+FFFC only with image sub/b.png; 4 empty body, only an application/smil
  part; 5 empty body with text part note.txt "part text"; 6 empty body with blank.txt (white
  space) and a MIME type without "/" (file odd.bin); 7 handle 9 (not converted); 8 empty body
  with a "../escape.jpg" image (refused: no copy)
--corrupt writes bytes that are no database instead.
"""

import os
import sqlite3
import sys


def main(argv):
    folder = argv[0]
    os.makedirs(os.path.join(folder, "attachments", "sub"), exist_ok=True)
    path = os.path.join(folder, "mms.db")
    if "--corrupt" in argv:
        with open(path, "wb") as f:
            f.write(b"not a database" * 100)
        return 0
    files = {"pic.jpg": b"JPEG-PIC", "sub/b.png": b"PNG-B", "note.txt": "part text\u00e9".encode(),
             "blank.txt": b"  \n\t ", "odd.bin": b"ODD", "smil.xml": b"<smil/>"}
    for name, data in files.items():
        with open(os.path.join(folder, "attachments", name), "wb") as f:
            f.write(data)
    with open(os.path.join(folder, "escape.jpg"), "wb") as f:
        f.write(b"outside attachments")
    db = sqlite3.connect(path)
    db.executescript("""
        CREATE TABLE handle (rowid INTEGER PRIMARY KEY AUTOINCREMENT, address TEXT, person TEXT,
            suffix TEXT UNIQUE NOT NULL, last_date INTEGER DEFAULT 0);
        CREATE TABLE message (rowid INTEGER PRIMARY KEY AUTOINCREMENT, date INTEGER, is_send INTEGER NOT NULL,
            subject TEXT, body TEXT, handle_id INTEGER, hash TEXT);
        CREATE TABLE attachment (rowid INTEGER PRIMARY KEY AUTOINCREMENT, guid TEXT UNIQUE NOT NULL, thumb TEXT,
            filename TEXT, mime_type TEXT);
        CREATE TABLE message_attachment (message_id INTEGER REFERENCES message(rowid),
            attachment_id INTEGER REFERENCES attachment(rowid), PRIMARY KEY (message_id, attachment_id));
    """)
    db.execute("INSERT INTO handle VALUES (1, '+15550100', 'Ann', 'a', 0)")
    db.execute("INSERT INTO handle VALUES (2, '(201) 555-0101', 'Bob', 'b', 0)")
    messages = [(1, 978307200, 0, "hello", 1), (2, 1300000000, 1, "reply", 1), (3, 1300000100, 0, "\ufffc", 2),
                (4, 1300000200, 0, "", 2), (5, 1300000300, 0, "", 2), (6, 1300000400, 0, "", 1),
                (7, 1300000500, 0, "lost", 9), (8, 1300000600, 0, "", 1)]
    for rowid, date, sent, body, handle in messages:
        db.execute("INSERT INTO message VALUES (?, ?, ?, 'subj', ?, ?, NULL)", (rowid, date, sent, body, handle))
    atts = [(1, 2, "pic.jpg", "image/jpeg"), (2, 3, "sub/b.png", "image/png"), (3, 4, "smil.xml", "APPLICATION/smil"),
            (4, 5, "note.txt", "TEXT/PLAIN"), (5, 6, "blank.txt", "text/plain"), (6, 6, "odd.bin", "weird"),
            (7, 8, "../escape.jpg", "image/jpeg"), (8, 4, "", "")]
    for rowid, message, name, mime in atts:
        db.execute("INSERT INTO attachment VALUES (?, ?, NULL, ?, ?)", (rowid, "G%d" % rowid, name, mime))
        db.execute("INSERT INTO message_attachment VALUES (?, ?)", (message, rowid))
    db.commit()
    db.close()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
