"""The contact import's input files, each with its expected contacts as JSON (FILE + ".json").

CSV files are written with Python's csv module in each title vocabulary the import understands
(its own export's titles, Outlook's, Google's and a mix), in variants that must read alike: a
byte-order mark or none, CR LF or LF, a final line break or none, and Windows-1252. vCard 3.0
files are written with python3-vobject; vCard 2.1 cards by hand, as old phones wrote them.

The expected contacts follow from this file's own people by the import's rules, restated here:
a CSV column goes to the row of its type, code and row number (values of one row column joined by
a space), rows ordered by the text of their key "type-code" or "type-code-number"; a date that
reads as an ISO day is that day; vCard N is family;given;additional;prefix;suffix, FN names a
contact whose N gives no name, and a row's label comes from the set of its TYPE words. Each
expected contact is {"fullName", "rows": [{"type", "values"}]}, rows by type then in file order; a
value is a string, an integer code, {"day": ISO} for a calendar day, {"date": ISO} for a date-time
or {"base64": ...} for bytes. Empty texts are left out.
"""
import base64
import csv
import json
import os
import random
import re

import vobject

GIVEN = ["Ingrid", "Tomás", "Aiko", "Olu", "Marie", "Lars", "Priya", "Chen", "Fatima", "Seán", "Ana", "Mika"]
FAMILY = ["Berg", "Ruiz", "Tanaka", "Adeyemi", "Dubois", "Nilsson", "Sharma", "Wei", "Zahra", "O'Brien"]
NOTES = ["Plain note", 'Commas, "quotes" and\r\nbreaks', "Markup <b>bold</b> & 100% literal",
         "Seán's café; tab\there", "Line one\nline two"]


def people(n, seed=7):
    rng = random.Random(seed)
    out = []
    for i in range(n):
        given, family = GIVEN[i % len(GIVEN)], FAMILY[i % len(FAMILY)]
        p = {
            "given": given, "family": family, "middle": "Q" if i % 3 == 0 else "",
            "prefix": "Dr." if i % 4 == 1 else "", "suffix": "Jr." if i % 5 == 2 else "",
            "nickname": given[:3] if i % 2 == 0 else "",
            "mobile": "+47 9%07d" % rng.randrange(10 ** 7),
            "home": "+47 2%07d" % rng.randrange(10 ** 7) if i % 2 == 0 else "",
            "home2": "+47 3%07d" % rng.randrange(10 ** 7) if i % 4 == 0 else "",
            "main": "+47 6%07d" % rng.randrange(10 ** 7) if i % 3 == 1 else "",
            "other": "+47 5%07d" % rng.randrange(10 ** 7) if i % 3 == 2 else "",
            "email": "%s.%d@example.org" % (given.lower(), i),
            "work_email": "%s@work.example" % family.lower() if i % 2 == 1 else "",
            "street": "Gate %d; 2, floor" % (i + 1), "street2": "Bakgård" if i % 3 == 0 else "",
            "city": ["Oslo", "Bergen", "Tromsø"][i % 3], "postcode": "%04d" % (150 + i),
            "country": "Norway" if i % 2 == 0 else "",
            "company": 'Acme, "Nordic" AS' if i % 2 == 0 else "", "title": "Engineer" if i % 3 != 2 else "",
            "note": NOTES[i % len(NOTES)], "birthday": "1985-04-%02d" % (i % 28 + 1) if i % 2 == 0 else "",
            "skype": "skype.%d" % i if i % 3 == 0 else "", "spouse": "Kari" if i % 4 == 3 else "",
            "blog": "https://blog.example/%d" % i if i % 2 == 1 else "", "group": "Friends,Work" if i % 3 == 1 else "",
            "web": "https://example.org/%d" % i if i % 2 == 0 else "", "unknown": "ignored %d" % i,
        }
        # The program's own export writes a date-time as ISO 8601, time included.
        p["birthday_iso"] = p["birthday"] + "T00:00:00" if p["birthday"] else ""
        out.append(p)
    # A row with values only under a phone title: no name, so the worker drops it.
    nameless = {k: "" for k in out[0]}
    nameless["mobile"] = "+47 90000000"
    out.append(nameless)
    return out


# (title, type, code, type column, value column, person key); type 0: a title the import skips.
OWN = [("First Name", 1, 0, "", "data2", "given"), ("Middle Name", 1, 0, "", "data4", "middle"),
       ("Last Name", 1, 0, "", "data3", "family"), ("Prefix", 1, 0, "", "data5", "prefix"),
       ("Suffix", 1, 0, "", "data6", "suffix"), ("Nickname", 5, 1, "", "data1", "nickname"),
       ("Tel:Mobile", 3, 2, "data2", "data1", "mobile"), ("Tel:Home", 3, 1, "data2", "data1", "home"),
       ("Tel:Company Main", 3, 10, "data2", "data1", "main"), ("Tel:Other", 3, 0, "data2", "data1", "other"),
       ("Email:Home", 4, 1, "data2", "data1", "email"), ("Email:Work", 4, 2, "data2", "data1", "work_email"),
       ("Addr:Home:Street", 12, 1, "data2", "data4", "street"), ("Addr:Home:City", 12, 1, "data2", "data7", "city"),
       ("Addr:Home:Postcode", 12, 1, "data2", "data9", "postcode"),
       ("Addr:Home:Country", 12, 1, "data2", "data10", "country"), ("Company", 10, 0, "data2", "data1", "company"),
       ("Job Title", 10, 0, "data2", "data4", "title"), ("Notes", 9, 0, "", "data1", "note"),
       ("Date:Birthday", 6, 3, "data2", "data1", "birthday_iso"), ("IM:Skype", 8, 4, "data5", "data1", "skype"),
       ("Rel:Spouse", 11, 14, "data2", "data1", "spouse"), ("Url:Blog", 13, 2, "data2", "data1", "blog"),
       ("Category", 7, 0, "", "data2", "group")]
OUTLOOK = [("Title", 1, 0, "", "data5", "prefix"), ("First Name", 1, 0, "", "data2", "given"),
           ("Middle Name", 1, 0, "", "data4", "middle"), ("Last Name", 1, 0, "", "data3", "family"),
           ("Suffix", 1, 0, "", "data6", "suffix"), ("Company", 10, 0, "data2", "data1", "company"),
           ("Job Title", 10, 0, "data2", "data4", "title"), ("Business Street", 12, 2, "data2", "data4", "street"),
           ("Business Street 2", 12, 2, "data2", "data4", "street2"),
           ("Business City", 12, 2, "data2", "data7", "city"),
           ("Business Postal Code", 12, 2, "data2", "data9", "postcode"),
           ("Business Country", 12, 2, "data2", "data10", "country"), ("Home Phone", 3, 1, "data2", "data1", "home"),
           ("Home Phone 2", 3, 1, "data2", "data1", "home2", 2), ("Mobile Phone", 3, 2, "data2", "data1", "mobile"),
           ("Company Main Phone", 3, 10, "data2", "data1", "main"),
           ("Other Phone", 3, 0, "data2", "data1", "other"), ("E-mail Address", 4, 1, "data2", "data1", "email"),
           ("E-mail 2 Address", 4, 2, "data2", "data1", "work_email"), ("Notes", 9, 0, "", "data1", "note"),
           ("Birthday", 6, 3, "data2", "data1", "birthday"), ("Spouse", 11, 14, "data2", "data1", "spouse"),
           ("Categories", 7, 0, "", "data2", "group"), ("Web Page", 13, 1, "data2", "data1", "web"),
           ("Gender", 0, 0, "", "", "unknown")]
GOOGLE = [("Name Prefix", 1, 0, "", "data5", "prefix"), ("Given Name", 1, 0, "", "data2", "given"),
          ("Additional Name", 1, 0, "", "data4", "middle"), ("Family Name", 1, 0, "", "data3", "family"),
          ("Name Suffix", 1, 0, "", "data6", "suffix"), ("Nickname", 5, 1, "", "data1", "nickname"),
          ("Birthday", 6, 3, "data2", "data1", "birthday"), ("E-mail 1 - Value", 4, 1, "data2", "data1", "email"),
          ("Notes", 9, 0, "", "data1", "note"), ("Company", 10, 0, "data2", "data1", "company"),
          ("Job Title", 10, 0, "data2", "data4", "title"), ("Group Membership", 0, 0, "", "", "group")]
MIXED = [("Family Name", 1, 0, "", "data3", "family"), ("First Name", 1, 0, "", "data2", "given"),
         ("Mobile Phone", 3, 2, "data2", "data1", "mobile"), ("Tel:Home", 3, 1, "data2", "data1", "home"),
         ("Home Phone", 3, 1, "data2", "data1", "home2"), ("E-mail 1 - Value", 4, 1, "data2", "data1", "email"),
         ("Addr:Work:City", 12, 2, "data2", "data7", "city"), ("Notes", 9, 0, "", "data1", "note"),
         ("Birthday", 6, 3, "data2", "data1", "birthday"), (" First Name", 0, 0, "", "", "unknown"),
         ("IM:Skype", 8, 4, "data5", "data1", "skype"), ("Company Main Phone", 3, 10, "data2", "data1", "main")]


def full_name(row):
    parts = [row.get(k, "") for k in ("data5", "data2", "data4", "data3", "data6")]
    return " ".join(p for p in parts if p).strip()


def postal_text(row):
    street, city, state = row.get("data4", ""), row.get("data7", ""), row.get("data8", "")
    code, country = row.get("data9", ""), row.get("data10", "")
    text = street
    if city or state:
        text += "\n"
        if city:
            text += city + ("," if state or code else "")
        if state:
            text += " " + state
        if code:
            text += " " + code
    if country:
        text += "\n" + country
    return text.strip()


def contact(by_type, name):
    rows = [{"type": t, "values": {k: v for k, v in r.items() if v != ""}} for t in sorted(by_type)
            for r in by_type[t]]
    return {"fullName": name, "rows": rows}


def day_value(text):
    """A date row's value as the import keeps it: an ISO day (or that day at midnight) is the day."""
    match = re.fullmatch(r"(\d{4}-\d{2}-\d{2})(T00:00:00)?", text)
    return {"day": match.group(1)} if match else text


def csv_expected(vocabulary, person):
    keyed = {}
    for title, kind, code, type_column, value_column, key, *number in vocabulary:
        # The reader reads CR LF inside quotes as LF.
        value = person.get(key, "").replace("\r\n", "\n")
        if kind == 0 or value == "":
            continue
        row_key = "%d-%d" % (kind, code) + ("-%d" % number[0] if number else "")
        row = keyed.setdefault(row_key, {})
        # A label's code is written, Other (0) included; a service or an organization's 0 is not.
        if type_column and (code or (type_column == "data2" and kind != 10)):
            row[type_column] = code
        row[value_column] = row[value_column] + " " + value if row.get(value_column) else value
    by_type, name = {}, ""
    for key in sorted(keyed):
        kind, row = int(key.split("-")[0]), keyed[key]
        if kind == 1:
            name = row["data1"] = full_name(row)
        elif kind == 12:
            row["data1"] = postal_text(row)
        elif kind == 8:
            row["data2"] = 1
        elif kind == 6:
            row["data1"] = day_value(row["data1"])
        by_type.setdefault(kind, []).append(row)
    return contact(by_type, name)


def write_csv(path, vocabulary, persons, terminator="\r\n", bom=False, final_break=True, encoding="utf-8"):
    with open(path, "w", encoding=encoding, newline="") as f:
        if bom:
            f.write("\ufeff")
        w = csv.writer(f, lineterminator=terminator)
        lines = [[t[0] for t in vocabulary]] + [[p.get(t[5], "") for t in vocabulary] for p in persons]
        for i, line in enumerate(lines):
            if i == len(lines) - 1 and not final_break:
                w = csv.writer(f, lineterminator="")
            w.writerow(line)


def write_json(path, contacts):
    with open(path + ".json", "w", encoding="utf-8") as f:
        json.dump(contacts, f, ensure_ascii=False, indent=1)


PHONE_TYPES = [["cell"], ["HOME", "VOICE"], ["work", "voice"], ["Fax"], None]
# A phone's label: the first entry whose words all are among the TYPE words (any case); Mobile
# when none is. "voice" and "pref" name nothing.
PHONE_RULES = [(4, {"work", "fax"}), (5, {"home", "fax"}), (13, {"fax"}), (18, {"work", "pager"}), (6, {"pager"}),
               (17, {"work", "cell"}), (2, {"cell"}), (9, {"car"}), (11, {"isdn"}), (12, {"main"}),
               (10, {"company-main"}), (8, {"callback"}), (14, {"radio"}), (15, {"telex"}), (16, {"tty-tdd"}),
               (19, {"assistant"}), (20, {"mms"}), (1, {"home"}), (3, {"work"}), (0, {"other"})]


def phone_code(types):
    words = {t.lower() for t in types or []}
    return next((code for code, need in PHONE_RULES if need <= words), 2)



def vobject_cards(persons, rng):
    cards, expected = [], []
    for i, p in enumerate(persons[:6]):
        card = vobject.vCard()
        by_type = {}
        if i == 5:
            # A company card as phones write it: an empty N, the company in FN and in ORG.
            card.add("n").value = vobject.vcard.Name()
            card.add("fn").value = p["company"] or "Acme Company Card"
            name = card.fn.value
            by_type[1] = [{"data1": name}]
            if not p["company"]:
                card.add("org").value = [name]
                by_type[10] = [{"data1": name}]
        else:
            card.add("n").value = vobject.vcard.Name(family=p["family"], given=p["given"], additional=p["middle"],
                                                    prefix=p["prefix"], suffix=p["suffix"])
            card.add("fn").value = "%s %s" % (p["given"], p["family"])
            row = {"data3": p["family"], "data2": p["given"], "data4": p["middle"], "data5": p["prefix"],
                   "data6": p["suffix"]}
            name = row["data1"] = full_name(row)
            by_type[1] = [row]
        for j, number in enumerate([p["mobile"], p["home"], p["main"]]):
            if not number:
                continue
            types = PHONE_TYPES[(i + j) % len(PHONE_TYPES)]
            tel = card.add("tel", group="item%d" % (j + 1) if j == 1 else None)
            tel.value = number
            if types:
                tel.type_paramlist = types
            by_type.setdefault(3, []).append({"data1": number, "data2": phone_code(types)})
        email = card.add("email")
        email.value = p["email"]
        email.type_param = "INTERNET"
        by_type[4] = [{"data1": p["email"], "data2": 1}]
        adr = card.add("adr")
        adr.value = vobject.vcard.Address(street=p["street"], city=p["city"], code=p["postcode"],
                                          country=p["country"], box="PO 9")
        adr.type_param = ["home", "WORK", "intl"][i % 3]
        # The post office box is a line of the street before it.
        arow = {"data4": "PO 9\n" + p["street"], "data7": p["city"], "data9": p["postcode"], "data10": p["country"],
                "data2": [1, 2, 0][i % 3]}
        arow["data1"] = postal_text(arow)
        by_type[12] = [arow]
        # A long note: vobject folds its line.
        note = p["note"] + " " + "long text " * 12
        card.add("note").value = note
        # vobject writes every line break as "\n".
        by_type[9] = [{"data1": note.replace("\r\n", "\n")}]
        if p["company"]:
            card.add("org").value = [p["company"], "Sales"]
            card.add("title").value = "Engineer"
            by_type[10] = [{"data1": p["company"], "data5": "Sales", "data4": "Engineer"}]
        if p["birthday"]:
            card.add("bday").value = p["birthday"]
            by_type[6] = [{"data1": {"day": p["birthday"]}, "data2": 3}]
        if p["blog"]:
            url = card.add("url")
            url.value = p["blog"]
            url.type_param = "blog"
            by_type[13] = [{"data1": p["blog"], "data2": 2}]
        if i % 2 == 0:
            photo = card.add("photo")
            photo.value = rng.randbytes(2000 + i)
            photo.encoding_param = "b"
            photo.type_param = "JPEG"
            by_type[2] = [{"data15": {"base64": base64.b64encode(photo.value).decode()}}]
        cards.append(card.serialize())
        expected.append(contact(by_type, name))
    return "".join(cards), expected


# vCard 2.1 by hand: quoted-printable soft breaks, bare TYPE parameters, ISO-8859-1, lower case.
V21 = (
    "BEGIN:VCARD\r\nVERSION:2.1\r\nN;CHARSET=ISO-8859-1:Nilsson;S\xe9an;;;\r\n"
    "TEL;HOME;VOICE:+47 21000000\r\nTEL;TYPE=work,voice:+47 22000000\r\n"
    "NOTE;ENCODING=QUOTED-PRINTABLE;CHARSET=UTF-8:Caf=C3=A9 line one=0D=0A=\r\nline two, soft=\r\n break\r\n"
    "BDAY:19850412\r\nEND:VCARD\r\n"
    "begin:vcard\r\nversion:2.1\r\nn:Wei;Chen\r\ntel;type=CELL:+47 90000001\r\nemail;internet:chen@example.org\r\n"
    "adr;type=HOME:;;Storgata 1;Oslo;;0150;Norway\r\nx-event;type=ANNIVERSARY:2010-06-01\r\n"
    "bday:--0412\r\nend:vcard\r\n"
    "BEGIN:VCARD\r\nVERSION:2.1\r\nFN;CHARSET=ISO-8859-1:Caf\xe9 Nordic\r\nN:;;;;\r\n"
    "item2.TEL;FAX:+47 23000000\r\nEND:VCARD\r\n"
)
V21_EXPECTED = [
    contact({1: [{"data3": "Nilsson", "data2": "Séan", "data1": "Séan Nilsson"}],
             3: [{"data1": "+47 21000000", "data2": phone_code(["HOME", "VOICE"])},
                 {"data1": "+47 22000000", "data2": phone_code(["work", "voice"])}],
             6: [{"data1": {"day": "1985-04-12"}, "data2": 3}],
             9: [{"data1": "Café line one\r\nline two, soft break"}]}, "Séan Nilsson"),
    contact({1: [{"data3": "Wei", "data2": "Chen", "data1": "Chen Wei"}], 3: [{"data1": "+47 90000001", "data2": 2}],
             4: [{"data1": "chen@example.org", "data2": 1}],
             6: [{"data1": {"day": "2010-06-01"}, "data2": 1}, {"data1": {"day": "1604-04-12"}, "data2": 3}],
             12: [{"data4": "Storgata 1", "data7": "Oslo", "data9": "0150", "data10": "Norway", "data2": 1,
                   "data1": "Storgata 1\nOslo, 0150\nNorway"}]}, "Chen Wei"),
    contact({1: [{"data1": "Café Nordic"}], 3: [{"data1": "+47 23000000", "data2": phone_code(["FAX"])}]},
            "Café Nordic"),
]


def write_all(out, rows=0):
    os.makedirs(out, exist_ok=True)
    persons = people(8)
    own = [csv_expected(OWN, p) for p in persons]
    for name, kwargs in [("own.csv", {}), ("own-bom.csv", {"bom": True}), ("own-lf.csv", {"terminator": "\n"}),
                         ("own-nofinal.csv", {"final_break": False}),
                         ("own-lf-nofinal-bom.csv", {"terminator": "\n", "final_break": False, "bom": True}),
                         ("own-cp1252.csv", {"encoding": "cp1252"})]:
        write_csv(os.path.join(out, name), OWN, persons, **kwargs)
        write_json(os.path.join(out, name), own)
    for name, vocabulary in [("outlook.csv", OUTLOOK), ("google.csv", GOOGLE), ("mixed.csv", MIXED)]:
        write_csv(os.path.join(out, name), vocabulary, persons)
        write_json(os.path.join(out, name), [csv_expected(vocabulary, p) for p in persons])
    text, expected = vobject_cards(persons, random.Random(3))
    with open(os.path.join(out, "vobject30.vcf"), "w", encoding="utf-8", newline="") as f:
        f.write(text)
    write_json(os.path.join(out, "vobject30.vcf"), expected)
    with open(os.path.join(out, "handwritten21.vcf"), "wb") as f:
        f.write(V21.encode("latin-1"))
    write_json(os.path.join(out, "handwritten21.vcf"), V21_EXPECTED)
    if rows:
        write_csv(os.path.join(out, "large.csv"), OWN, people(rows))
