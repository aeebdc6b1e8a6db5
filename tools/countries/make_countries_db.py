#!/usr/bin/python3
"""Writes countries.db, the country table of the phone-number helpers, from packaged sources.

Inputs (installed by make_countries_db.sh, never by the build):
  - phone metadata of libphonenumber: Debian's python3-phonenumbers
  - country names: Debian's iso-codes, native names from the npm package countries-list
  - mobile country codes: Debian's mobile-broadband-provider-info, completed by the npm
    package mcc-mnc-list

Usage: make_countries_db.py NODE_MODULES_DIR OUTPUT_DB LICENCE_FILE
Prints its counts and every choice it makes. The same inputs give the same rows.
"""

import collections
import json
import os
import re
import sqlite3
import subprocess
import sys
import xml.etree.ElementTree as ET

import phonenumbers
from phonenumbers import PhoneMetadata

ISO_JSON = "/usr/share/iso-codes/json/iso_3166-1.json"
PROVIDERS_XML = "/usr/share/mobile-broadband-provider-info/serviceproviders.xml"

# Regions of libphonenumber that ISO 3166-1 (and so iso-codes) does not list.
EXTRA_NAMES = {
    "AC": "Ascension Island",
    "TA": "Tristan da Cunha",
    "XK": "Kosovo",
}

SCHEMA = """\
CREATE TABLE countries (sn CHAR(2) PRIMARY KEY, ln TEXT, pnum TEXT, mmc TEXT, numc TEXT, u2 TEXT, r1 TEXT, r2 TEXT, r3 TEXT, r4 TEXT, mnc_rx TEXT, n TEXT);
CREATE INDEX index_countries_pnum ON countries(pnum);
CREATE TABLE mmc_sn (mmc CHAR(3) PRIMARY KEY, sn CHAR(2));
CREATE INDEX index_mmc_sn ON mmc_sn(sn);
"""


def deb_version(package):
    return subprocess.run(["dpkg-query", "-W", "-f=${Version}", package], check=True,
                          capture_output=True, text=True).stdout


def npm_version(modules, package):
    with open(os.path.join(modules, package, "package.json"), encoding="utf-8") as f:
        return json.load(f)["version"]


def lengths_of(region, kind, desc, general):
    if desc is None:
        print(f"choice: {region} has no {kind} descriptor; no {kind} lengths")
        return []
    lengths = desc.possible_length
    if not lengths:
        lengths = general.possible_length if general else ()
        print(f"choice: {region} {kind} lists no lengths; those of the general descriptor")
    return [n for n in lengths if n != -1]


def phone_rows():
    rows = {}
    for region in sorted(phonenumbers.SUPPORTED_REGIONS):
        meta = PhoneMetadata.metadata_for_region(region)
        general = meta.general_desc
        lengths = sorted(set(lengths_of(region, "fixed-line", meta.fixed_line, general)
                             + lengths_of(region, "mobile", meta.mobile, general)))
        if not lengths:
            print(f"choice: {region} has no fixed-line or mobile lengths; numc empty")
        mobile = meta.mobile.national_number_pattern if meta.mobile and meta.mobile.national_number_pattern else ""
        if not mobile:
            print(f"choice: {region} has no mobile pattern; r1 empty")
        formats = list(meta.number_format)
        rows[region] = {
            "pnum": str(meta.country_code),
            "numc": ",".join(str(n) for n in lengths),
            "u2": meta.national_prefix or "",
            "r1": mobile,
            "r2": ";".join(f.pattern or "" for f in formats),
            "r3": ";".join(f.format or "" for f in formats),
            "r4": ";".join((f.leading_digits_pattern[-1] if f.leading_digits_pattern else "") for f in formats),
            "mnc_rx": meta.international_prefix or "",
        }
    return rows


def names(regions, modules):
    with open(ISO_JSON, encoding="utf-8") as f:
        iso = {e["alpha_2"]: e.get("common_name") or e["name"] for e in json.load(f)["3166-1"]}
    with open(os.path.join(modules, "countries-list", "countries.min.json"), encoding="utf-8") as f:
        native = {code: entry.get("native", "") for code, entry in json.load(f).items()}
    result = {}
    for region in regions:
        if region in iso:
            name = iso[region]
        elif region in EXTRA_NAMES:
            name = EXTRA_NAMES[region]
            print(f"choice: {region} is not in iso-codes; named {name!r} from the script's table")
        else:
            sys.exit(f"error: no name for region {region}")
        local = native.get(region) or name
        if not native.get(region):
            print(f"choice: {region} has no native name; ln is the English name")
        result[region] = (name, local)
    return result


def networks(modules, regions):
    """(mcc, mnc, region) triples from both sources, only for regions of the table."""
    found = set()
    skipped = collections.Counter()

    def add(mcc, mnc, region):
        """Takes one network; true when it is a new one."""
        if region not in regions or not re.fullmatch(r"\d{3}", mcc):
            skipped[region or "(none)"] += 1
            return False
        new = (mcc, mnc, region) not in found
        found.add((mcc, mnc, region))
        return new

    debian = 0
    for country in ET.parse(PROVIDERS_XML).getroot().iter("country"):
        region = country.get("code", "").upper()
        for net in country.iter("network-id"):
            debian += add(net.get("mcc", ""), net.get("mnc", ""), region)
    with open(os.path.join(modules, "mcc-mnc-list", "mcc-mnc-list.json"), encoding="utf-8") as f:
        npm_entries = json.load(f)
    npm_added = 0
    shared = set()
    for entry in npm_entries:
        code = (entry.get("countryCode") or "").upper()
        mcc, mnc = entry.get("mcc") or "", entry.get("mnc") or ""
        # A network several regions share is listed once under all of them ("BQ/CW/SX").
        if "/" in code:
            shared.add((code, mcc))
        for region in code.split("/"):
            npm_added += add(mcc, mnc, region)
    for code, mcc in sorted(shared):
        print(f"choice: the networks of {code} with mcc {mcc} count for each of them")
    print(f"networks: {debian} from mobile-broadband-provider-info, {npm_added} more from mcc-mnc-list")
    print("skipped entries whose country is not an ISO region of the table: "
          + ", ".join(f"{code} x{count}" for code, count in sorted(skipped.items())))
    return found


def main_region(region):
    """The region libphonenumber takes as the main one of REGION's calling code."""
    return phonenumbers.region_code_for_country_code(phonenumbers.country_code_for_region(region))


def assign_codes(found):
    """mmc_sn: each code to one region, the one with most of its networks."""
    per_code = collections.defaultdict(collections.Counter)
    for mcc, mnc, region in found:
        per_code[mcc][region] += 1
    mapping = {}
    for mcc in sorted(per_code):
        counts = per_code[mcc]
        # Most networks wins; on a tie the main region of its calling code, then the first in
        # alphabetical order.
        order = sorted(counts.items(), key=lambda item: (-item[1], main_region(item[0]) != item[0], item[0]))
        region = order[0][0]
        mapping[mcc] = region
        if len(counts) > 1:
            shares = ", ".join(f"{r} {n}" for r, n in order)
            print(f"choice: mcc {mcc} shared ({shares}) -> {region} in mmc_sn, listed for each")
    return mapping, per_code


def codes_of_regions(regions, mapping, per_code, pnum):
    """countries.mmc: a region's own codes (those mmc_sn gives it), then the codes it shares with
    the regions that own them; the first is the one the country dialog hands out."""
    codes = {}
    for region in regions:
        own = sorted(mcc for mcc, owner in mapping.items() if owner == region)
        shared = [mcc for mcc, counts in per_code.items() if region in counts and mapping[mcc] != region]
        # Best first: a code whose own country dials like this one, then the one most of this
        # region's networks use.
        shared.sort(key=lambda mcc: (pnum[mapping[mcc]] != pnum[region], -per_code[mcc][region], mcc))
        codes[region] = own + shared
        if not own and shared:
            first = shared[0]
            owner = mapping[first]
            if pnum[owner] != pnum[region]:
                print(f"choice: {region} (+{pnum[region]}) uses only shared codes; {first} belongs to "
                      f"{owner} (+{pnum[owner]})")
    # A region no source names a network for is served by those of its calling code's main region
    # (the Vatican by Italy's).
    for region in regions:
        main = main_region(region)
        if not codes[region] and main != region and codes.get(main):
            codes[region] = [mcc for mcc in codes[main] if mapping[mcc] == main]
            print(f"choice: {region} names no network; the codes of {main}, the main region of "
                  f"+{pnum[region]} ({','.join(codes[region])})")
    return codes


def write_licence(path, modules):
    versions = {
        "python3-phonenumbers": deb_version("python3-phonenumbers"),
        "iso-codes": deb_version("iso-codes"),
        "mobile-broadband-provider-info": deb_version("mobile-broadband-provider-info"),
        "mcc-mnc-list": npm_version(modules, "mcc-mnc-list"),
        "countries-list": npm_version(modules, "countries-list"),
    }
    text = f"""countries.db: sources and licences

The file is data generated by tools/countries/make_countries_db.sh from these packages.

- Phone metadata (calling codes, number lengths, mobile patterns, prefixes, formats):
  libphonenumber's metadata, as Debian's python3-phonenumbers {versions['python3-phonenumbers']}.
  Apache License 2.0.
- English country names: Debian's iso-codes {versions['iso-codes']} (ISO 3166-1 data).
  LGPL-2.1-or-later. AC, TA and XK are named from a small table in the script.
- Native country names: npm package countries-list {versions['countries-list']}. MIT License.
- Mobile country codes: Debian's mobile-broadband-provider-info {versions['mobile-broadband-provider-info']}
  (public domain), completed by the npm package mcc-mnc-list {versions['mcc-mnc-list']} (MIT License;
  its data are taken from the Wikipedia page "Mobile country code", licensed CC BY-SA).
"""
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
    for name, version in versions.items():
        print(f"source: {name} {version}")


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    modules, output, licence = sys.argv[1:]
    phone = phone_rows()
    regions = set(phone)
    print(f"regions: {len(regions)} from libphonenumber")
    named = names(sorted(regions), modules)
    mapping, per_code = assign_codes(networks(modules, regions))
    codes_of = codes_of_regions(sorted(regions), mapping, per_code, {r: phone[r]["pnum"] for r in regions})
    without = [r for r in sorted(regions) if not codes_of[r]]
    print(f"mobile country codes: {len(mapping)}; countries without one: {len(without)} ({' '.join(without)})")

    temporary = output + ".tmp"
    if os.path.exists(temporary):
        os.remove(temporary)
    db = sqlite3.connect(temporary)
    db.executescript(SCHEMA)
    for region in sorted(regions):
        row = phone[region]
        name, local = named[region]
        db.execute("insert into countries (sn, ln, pnum, mmc, numc, u2, r1, r2, r3, r4, mnc_rx, n) "
                   "values (?,?,?,?,?,?,?,?,?,?,?,?)",
                   (region, local, row["pnum"], ",".join(codes_of[region]), row["numc"], row["u2"],
                    row["r1"], row["r2"], row["r3"], row["r4"], row["mnc_rx"], name))
    for mcc in sorted(mapping):
        db.execute("insert into mmc_sn (mmc, sn) values (?,?)", (mcc, mapping[mcc]))
    db.commit()
    db.execute("vacuum")
    db.close()
    os.replace(temporary, output)
    write_licence(licence, modules)
    print(f"wrote {output}: {len(regions)} countries, {len(mapping)} mobile country codes")


if __name__ == "__main__":
    main()
