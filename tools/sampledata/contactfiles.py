#!/usr/bin/python3
"""Write vCard files for the contact import tests and the vCard benchmark, with python3-vobject.

  contactfiles.py OUT.vcf [--cards N] [--photo-kb K] [--seed S] [--version 3.0|2.1]
  contactfiles.py --import-set DIR [--rows N]

The second form writes the contact import's input files into DIR (see importset.py), each with
its expected contacts as JSON beside it.

Each card has a name, phones, e-mail, an address, a note with commas, semicolons, backslashes
and line breaks, and (with --photo-kb) a photo of K kilobytes of seeded random bytes, BASE64
folded by vobject. Version 2.1 cards use quoted-printable notes with soft line breaks. The same
arguments always give the same file.
"""
import argparse
import base64
import random
import sys

import vobject

GIVEN = ["Ingrid", "Tomás", "Aiko", "Olu", "Marie", "Lars", "Priya", "Chen", "Fatima", "Seán", "Ana", "Mika"]
FAMILY = ["Berg", "Ruiz", "Tanaka", "Adeyemi", "Dubois", "Nilsson", "Sharma", "Wei", "Zahra", "O'Brien"]


def card30(rng, n, photo_bytes):
    card = vobject.vCard()
    given, family = rng.choice(GIVEN), rng.choice(FAMILY)
    card.add("n").value = vobject.vcard.Name(family=family, given=given)
    card.add("fn").value = "%s %s %d" % (given, family, n)
    tel = card.add("tel")
    tel.value = "+47 %08d" % rng.randrange(10 ** 8)
    tel.type_param = "cell"
    card.add("email").value = "%s.%d@example.org" % (given.lower(), n)
    card.add("adr").value = vobject.vcard.Address(street="Gate %d; 2, floor" % n, city="Oslo", code="0150",
                                                  country="Norway")
    card.add("note").value = "Note %d, with; separators\\ and\nline breaks" % n
    if photo_bytes:
        photo = card.add("photo")
        photo.value = rng.randbytes(photo_bytes)
        photo.encoding_param = "b"
        photo.type_param = "JPEG"
    return card.serialize()


def card21(rng, n, photo_bytes):
    # vobject writes 3.0 only: 2.1 cards are written by hand, as old phones did.
    lines = ["BEGIN:VCARD", "VERSION:2.1", "N:%s;%s;;;" % (rng.choice(FAMILY), rng.choice(GIVEN)),
             "TEL;CELL:+47 %08d" % rng.randrange(10 ** 8),
             "NOTE;ENCODING=QUOTED-PRINTABLE:Line one of %d=0D=0A=" % n, "Line two"]
    if photo_bytes:
        data = base64.b64encode(rng.randbytes(photo_bytes)).decode()
        lines.append("PHOTO;ENCODING=BASE64;TYPE=JPEG:" + "\r\n ".join(data[i:i + 72] for i in range(0, len(data), 72)))
        lines.append("")
    lines.append("END:VCARD")
    return "\r\n".join(lines) + "\r\n"


def main(argv):
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("out", nargs="?")
    p.add_argument("--import-set", metavar="DIR")
    p.add_argument("--rows", type=int, default=0, help="rows of the large CSV file of the import set")
    p.add_argument("--cards", type=int, default=10)
    p.add_argument("--photo-kb", type=int, default=0)
    p.add_argument("--seed", type=int, default=1)
    p.add_argument("--version", choices=("3.0", "2.1"), default="3.0")
    args = p.parse_args(argv)
    if args.import_set:
        import importset
        importset.write_all(args.import_set, args.rows)
        return 0
    if not args.out:
        p.error("OUT.vcf is required")
    rng = random.Random(args.seed)
    make = card30 if args.version == "3.0" else card21
    with open(args.out, "w", encoding="utf-8", newline="") as f:
        for n in range(1, args.cards + 1):
            f.write(make(rng, n, args.photo_kb * 1024))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
