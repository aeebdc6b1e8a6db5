#!/usr/bin/python3
"""Independent checks of the contact export files, with Python's own readers.

  check_exports.py vcard FILE EXPECTED.json   every card read back by python3-vobject
  check_exports.py csv FILE EXPECTED.json     header and rows read back by the csv module
  check_exports.py csvpick FILE EXPECTED.json the values of some columns, by row: EXPECTED is
                                              {"columns": [...], "rows": [[...], ...]}, a column
                                              the file lacks read as null
  check_exports.py text FILE EXPECTED.json    a fixed-width table: every column starts after a
                                              blank where its label starts, and its cells cut
                                              there, right blanks dropped, are EXPECTED's rows
  check_exports.py html FILE                  every <img src> names a file that exists
  check_exports.py count FILE                 prints the contacts of a .vcf (python3-vobject) or a
                                              .csv file (csv module: a header, rows as wide)
  check_exports.py shown FILE                 prints the contacts a .txt table (its lines after the
                                              header) or an .html page (html.parser) shows; on the
                                              page no list item may be empty or a label with
                                              nothing after its ":"

EXPECTED.json is written by the test from the contacts it exported. Exit 0 when all matches;
otherwise the differences go to stderr and the exit code is 1.
"""
import csv
import datetime
import hashlib
import html.parser
import json
import os
import re
import sys

problems = []


def expect(what, got, wanted):
    if got != wanted:
        problems.append("%s: got %r, wanted %r" % (what, got, wanted))


def check_vcard(path, expected):
    import vobject
    with open(path, "rb") as f:
        data = f.read()
    expect("file ends in CR LF", data.endswith(b"\r\n") or not data, True)
    expect("no bare LF", data.replace(b"\r\n", b"").count(b"\n"), 0)
    cards = list(vobject.readComponents(data.decode("utf-8")))
    expect("number of cards", len(cards), len(expected))
    for i, (card, want) in enumerate(zip(cards, expected)):
        def values(name):
            return [c for c in card.getChildren() if c.name == name.upper()]

        def one(name):
            found = values(name)
            return found[0].value if found else None

        tag = "card %d" % i
        expect(tag + " FN", one("FN"), want["fn"])
        if "n" in want:
            n = one("N")
            expect(tag + " N", [n.family, n.given, n.additional, n.prefix, n.suffix], want["n"])
        for key in ("note", "bday", "title", "x-event", "x-im", "x-rel", "url", "nickname"):
            if key in want:
                expect(tag + " " + key, one(key), want[key])
        if "bday_month_day" in want:
            # A date without a year, "--MM-DD" (ISO 8601 reduced form), valid in a leap year.
            match = re.fullmatch(r"--(\d\d)-(\d\d)", one("bday") or "")
            month_day = [int(match.group(1)), int(match.group(2))] if match else None
            if month_day:
                datetime.date(2000, *month_day)
            expect(tag + " BDAY month and day", month_day, want["bday_month_day"])
        if "tel" in want:
            expect(tag + " TEL", [[t.value, t.params.get("TYPE", [""])[0]] for t in values("TEL")], want["tel"])
        if "email" in want:
            expect(tag + " EMAIL", [e.value for e in values("EMAIL")], want["email"])
        if "org" in want:
            expect(tag + " ORG", one("ORG")[:2], want["org"])
        if "categories" in want:
            expect(tag + " CATEGORIES", one("CATEGORIES"), want["categories"])
        if "adr" in want:
            a = one("ADR")
            expect(tag + " ADR", [a.street, a.city, a.region, a.code, a.country], want["adr"])
        if "photo_sha1" in want:
            photo = one("PHOTO")
            expect(tag + " PHOTO", hashlib.sha1(photo).hexdigest() if photo is not None else None, want["photo_sha1"])


def check_csv(path, expected):
    with open(path, "rb") as f:
        data = f.read()
    expect("no bare LF", data.replace(b"\r\n", b"").count(b"\n"), 0)
    expect("no byte-order mark", data.startswith(b"\xef\xbb\xbf"), False)
    with open(path, newline="", encoding="utf-8") as f:
        rows = list(csv.reader(f))
    expect("rows", rows, expected)


def check_csv_columns(path, expected):
    with open(path, newline="", encoding="utf-8") as f:
        rows = list(csv.DictReader(f))
    expect("picked rows", [[row.get(c) for c in expected["columns"]] for row in rows], expected["rows"])


def check_text(path, expected):
    with open(path, "rb") as f:
        data = f.read()
    expect("no bare LF", data.replace(b"\r\n", b"").count(b"\n"), 0)
    lines = data.decode("utf-8").split("\r\n")
    expect("ends with a line end", lines[-1], "")
    lines = lines[:-1]
    labels = expected[0]
    starts = []
    at = 0
    for label in labels:
        at = lines[0].find(label, at)
        if at < 0:
            problems.append("label %r not in the header %r" % (label, lines[0]))
            return
        starts.append(at)
        at += len(label)
    expect("first column at the line start", starts[:1], [0] if labels else [])
    bounds = list(zip(starts, starts[1:] + [None]))
    expect("number of lines", len(lines), len(expected))
    for i, (line, want) in enumerate(zip(lines, expected)):
        for start, _ in bounds[1:]:
            if line[start - 1:start] != " ":
                problems.append("line %d: no blank before column %d: %r" % (i, start, line))
        expect("line %d cells" % i, [line[a:b].rstrip(" ") for a, b in bounds], want)


class Sources(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.sources = []

    def handle_starttag(self, tag, attrs):
        if tag == "img":
            self.sources += [v for k, v in attrs if k == "src"]


def check_html(path):
    parser = Sources()
    with open(path, encoding="utf-8") as f:
        parser.feed(f.read())
    folder = os.path.dirname(os.path.abspath(path))
    for src in parser.sources:
        if not os.path.isfile(os.path.join(folder, src)):
            problems.append("missing picture %s" % src)
    print(json.dumps(parser.sources))


class Shown(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.names = 0
        self.items = []
        self.in_item = False

    def handle_starttag(self, tag, attrs):
        if tag == "div" and ("class", "ct_name") in attrs:
            self.names += 1
        elif tag == "li":
            self.items.append("")
            self.in_item = True

    def handle_endtag(self, tag):
        if tag == "li":
            self.in_item = False

    def handle_data(self, data):
        if self.in_item:
            self.items[-1] += data


def count_shown(path):
    if path.endswith(".txt"):
        with open(path, "rb") as f:
            data = f.read()
        expect("no bare LF", data.replace(b"\r\n", b"").count(b"\n"), 0)
        lines = data.decode("utf-8").split("\r\n")
        expect("ends with a line end", lines[-1], "")
        print(len(lines) - 2)
        return
    parser = Shown()
    with open(path, encoding="utf-8") as f:
        parser.feed(f.read())
    for item in parser.items:
        if not item.strip() or item.strip().endswith(":"):
            problems.append("list item without a value: %r" % item)
    print(parser.names)


def count_contacts(path):
    if path.endswith(".vcf"):
        import vobject
        with open(path, encoding="utf-8", newline="") as f:
            cards = list(vobject.readComponents(f.read()))
        for i, card in enumerate(cards):
            expect("card %d has FN" % i, "fn" in card.contents, True)
        print(len(cards))
        return
    with open(path, newline="", encoding="utf-8") as f:
        rows = list(csv.reader(f))
    for i, row in enumerate(rows[1:]):
        expect("row %d fields" % (i + 1), len(row), len(rows[0]))
    print(len(rows) - 1)


def main():
    kind, path = sys.argv[1], sys.argv[2]
    if kind == "html":
        check_html(path)
    elif kind == "count":
        count_contacts(path)
    elif kind == "shown":
        count_shown(path)
    else:
        with open(sys.argv[3], encoding="utf-8") as f:
            expected = json.load(f)
        checks = {"vcard": check_vcard, "csv": check_csv, "csvpick": check_csv_columns, "text": check_text}
        checks[kind](path, expected)
    for p in problems:
        print(p, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
