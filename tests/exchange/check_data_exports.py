#!/usr/bin/python3
"""Reads an export file back with independent readers and prints what they found as JSON.

  check_data_exports.py bookmarks FILE   the tree html.parser rebuilds: folders {title, children},
                                         links {title, url}
  check_data_exports.py ical FILE        python3-icalendar's events with the days they cover, the
                                         days python3-dateutil's rrule gives for the event's DTSTART
                                         and RRULE lines (at most 30, or the error it raised), and
                                         each physical line's problems (longer than 75 octets, no
                                         CR LF)
  check_data_exports.py csv FILE         the rows of Python's csv module
"""
import csv
import datetime
import html.parser
import itertools
import json
import sys


class BookmarkTree(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.root = []
        self.stack = []  # the lists that receive entries; the file's own <DL> comes first
        self.text = None
        self.pending = None

    def handle_starttag(self, tag, attrs):
        if tag == "dl":
            if self.pending is not None:
                self.stack.append(self.pending["children"])
                self.pending = None
            else:
                self.stack.append(self.root)
        elif tag in ("h3", "a"):
            self.text = ""
            self.href = dict(attrs).get("href")

    def handle_endtag(self, tag):
        if tag == "dl":
            self.stack.pop()
        elif tag == "h3":
            self.pending = {"title": self.text, "children": []}
            self.stack[-1].append(self.pending)
            self.text = None
        elif tag == "a":
            self.stack[-1].append({"title": self.text, "url": self.href})
            self.text = None

    def handle_data(self, data):
        if self.text is not None:
            self.text += data


def bookmarks(path):
    parser = BookmarkTree()
    with open(path, encoding="utf-8", newline="") as f:
        parser.feed(f.read())
    parser.close()
    return parser.root


def ical(path):
    import icalendar
    with open(path, "rb") as f:
        data = f.read()
    problems = []
    if not data.endswith(b"\r\n"):
        problems.append("no final CR LF")
    for n, line in enumerate(data.split(b"\r\n")[:-1]):
        if len(line) > 75:
            problems.append("line %d has %d octets" % (n + 1, len(line)))
        if b"\r" in line or b"\n" in line:
            problems.append("line %d holds a bare line break" % (n + 1))
    cal = icalendar.Calendar.from_ical(data)
    events = []
    for ev, occurrences in zip(cal.walk("VEVENT"), expanded(data)):
        rule = ev.get("RRULE")
        start, end = ev.decoded("DTSTART"), ev.decoded("DTEND")
        events.append({
            "start": start.isoformat(),
            "end": end.isoformat(),
            # The days the event covers: DTEND of a whole-day event is exclusive (RFC 5545).
            "days": [(start + datetime.timedelta(days=n)).isoformat() for n in range((end - start).days)],
            "rrule": {k: [str(v) for v in vs] for k, vs in rule.items()} if rule is not None else None,
            "summary": str(ev.get("SUMMARY")),
            "description": str(ev.get("DESCRIPTION")),
            "location": str(ev.get("LOCATION")),
            "uid": str(ev.get("UID")),
            "occurrences": occurrences,
        })
    return {"prodid": str(cal.get("PRODID")), "events": events, "problems": problems}


def expanded(data):
    """Per VEVENT, the dates dateutil expands from its DTSTART and RRULE content lines as written
    (None without a rule)."""
    from dateutil import rrule
    result = []
    lines = {}
    for line in data.replace(b"\r\n ", b"").decode("utf-8").split("\r\n"):
        name = line.split(":", 1)[0].split(";", 1)[0]
        if line == "BEGIN:VEVENT":
            lines = {}
        elif line == "END:VEVENT":
            if "RRULE" not in lines:
                result.append(None)
                continue
            try:
                days = rrule.rrulestr(lines["DTSTART"] + "\n" + lines["RRULE"])
                result.append([d.date().isoformat() for d in itertools.islice(days, 30)])
            except ValueError as error:
                result.append("dateutil: %s" % error)
        elif name in ("DTSTART", "RRULE"):
            lines[name] = line
    return result


def rows(path):
    with open(path, encoding="utf-8", newline="") as f:
        return list(csv.reader(f))


if __name__ == "__main__":
    kind, path = sys.argv[1], sys.argv[2]
    result = {"bookmarks": bookmarks, "ical": ical, "csv": rows}[kind](path)
    json.dump(result, sys.stdout, ensure_ascii=False)
