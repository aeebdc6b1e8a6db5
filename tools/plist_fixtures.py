#!/usr/bin/python3
"""Property-list fixtures and checks, independent of the program's code (Python's plistlib).

  plist_fixtures.py write DIR            writes DIR/tree.xml and DIR/tree.bin
  plist_fixtures.py check xml|bin FILE   exits 0 when FILE holds the tree for that format
  plist_fixtures.py batch FILE COUNT     writes a binary sync-batch-like plist of COUNT records

The tree holds every property-list kind: non-ASCII and astral text, the 64-bit limits, negative
and small integers (binary writes them in 1, 2, 4 and 8 bytes), reals, booleans, empty and binary
data, dates of 1920 and 2080, nested dictionaries whose key order matters. Binary also carries
2000-12-31 23:59:59.5; XML dates hold whole seconds only.
"""
import datetime
import plistlib
import sys


def tree(binary):
    t = {
        "text": "Grüße, 日本語 😀",
        "empty text": "",
        "int max": 2**63 - 1,
        "int min": -(2**63),
        "minus five": -5,
        "int sizes": [0, 1, 255, 256, 65535, 65536, 4294967295, 4294967296],
        "real": 3.25,
        "negative real": -1234.5678,
        "yes": True,
        "no": False,
        "data": bytes([0, 1, 2, 255, 254]) + b"binary",
        "empty data": b"",
        "date 1920": datetime.datetime(1920, 5, 17, 8, 30, 0),
        "date 2080": datetime.datetime(2080, 2, 29, 12, 0, 0),
        "nested": {
            "zulu": 1,
            "alpha": {"inner": [1, "two", 3.5, {"deep": True}]},
            "mike": [],
            "empty": {},
        },
    }
    if binary:
        t["half second"] = datetime.datetime(2000, 12, 31, 23, 59, 59, 500000)
    return t


def describe_difference(expected, actual, path="root"):
    """The first difference as text, or None. Types are strict: True is not 1, 3.0 not 3."""
    if type(expected) is not type(actual):
        return "%s: expected %s %r, got %s %r" % (path, type(expected).__name__, expected,
                                                  type(actual).__name__, actual)
    if isinstance(expected, dict):
        if list(expected.keys()) != list(actual.keys()):
            return "%s: keys %r, got %r" % (path, list(expected.keys()), list(actual.keys()))
        for key in expected:
            d = describe_difference(expected[key], actual[key], "%s.%s" % (path, key))
            if d:
                return d
        return None
    if isinstance(expected, list):
        if len(expected) != len(actual):
            return "%s: %d items, got %d" % (path, len(expected), len(actual))
        for i, (e, a) in enumerate(zip(expected, actual)):
            d = describe_difference(e, a, "%s[%d]" % (path, i))
            if d:
                return d
        return None
    if expected != actual:
        return "%s: expected %r, got %r" % (path, expected, actual)
    return None


def batch(count):
    records = {}
    for i in range(count):
        records["record-%06d" % i] = {
            "com.apple.syncservices.RecordEntityName": "com.apple.contacts.Contact",
            "first name": "Given%d" % i,
            "last name": "Family %d ø" % i,
            "birthday": datetime.datetime(1970 + i % 50, 1 + i % 12, 1 + i % 28, 12, 0, 0),
            "image": bytes((i + k) % 256 for k in range(64)),
            "phone numbers": ["+47 %08d" % i, "+1 555 %07d" % i],
            "display as company": "person",
            "order": i,
        }
    return ["SDMessageProcessChanges", "com.apple.Contacts", records, False, 1, {}]


def main(argv):
    if len(argv) == 3 and argv[1] == "write":
        with open(argv[2] + "/tree.xml", "wb") as f:
            plistlib.dump(tree(False), f, fmt=plistlib.FMT_XML, sort_keys=False)
        with open(argv[2] + "/tree.bin", "wb") as f:
            plistlib.dump(tree(True), f, fmt=plistlib.FMT_BINARY, sort_keys=False)
        return 0
    if len(argv) == 4 and argv[1] == "check" and argv[2] in ("xml", "bin"):
        with open(argv[3], "rb") as f:
            actual = plistlib.load(f)
        difference = describe_difference(tree(argv[2] == "bin"), actual)
        if difference:
            print(difference)
            return 1
        return 0
    if len(argv) == 4 and argv[1] == "batch":
        with open(argv[2], "wb") as f:
            plistlib.dump(batch(int(argv[3])), f, fmt=plistlib.FMT_BINARY, sort_keys=False)
        return 0
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
