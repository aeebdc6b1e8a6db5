#!/usr/bin/python3
"""Writes the table of phone-number spellings that the number-key test reads.

Usage: number_table.py COUNTRIES_DB
For every region of the country database (the home region), takes the library's example number
of each number type of the home region and of two other regions, and writes one line per
spelling: home region, spelling, the number's E.164 form, the spelling's kind; tab-separated.
Spellings: national (home numbers only), international, E.164, RFC 3966 and as dialled from the
home region (its international prefix, or the national form for its own numbers).
Uses Debian's python3-phonenumbers, independent of the program's C++ library.
"""
import sqlite3
import sys

import phonenumbers
from phonenumbers import PhoneNumberFormat, PhoneNumberType

TYPES = {
    PhoneNumberType.FIXED_LINE: "fixed line", PhoneNumberType.MOBILE: "mobile",
    PhoneNumberType.TOLL_FREE: "toll free", PhoneNumberType.PREMIUM_RATE: "premium rate",
    PhoneNumberType.SHARED_COST: "shared cost", PhoneNumberType.VOIP: "voip",
    PhoneNumberType.PERSONAL_NUMBER: "personal number", PhoneNumberType.PAGER: "pager",
    PhoneNumberType.UAN: "uan", PhoneNumberType.VOICEMAIL: "voicemail",
}


def spellings(number, home, is_home):
    fmt = phonenumbers.format_number
    if is_home:
        yield "national", fmt(number, PhoneNumberFormat.NATIONAL)
    yield "international", fmt(number, PhoneNumberFormat.INTERNATIONAL)
    yield "e164", fmt(number, PhoneNumberFormat.E164)
    yield "rfc3966", fmt(number, PhoneNumberFormat.RFC3966)
    yield "from home", phonenumbers.format_out_of_country_calling_number(number, home)


def main():
    regions = [row[0] for row in sqlite3.connect(sys.argv[1]).execute("select sn from countries order by sn")]
    out = sys.stdout
    for i, home in enumerate(regions):
        if home not in phonenumbers.SUPPORTED_REGIONS:
            out.write(f"{home}\t\t\tunknown region\n")
            continue
        # Neighbours in the list and one far away: shared calling codes and distant ones.
        others = [regions[(i + 1) % len(regions)], regions[(i + len(regions) // 2) % len(regions)]]
        seen = set()
        for region in [home] + others:
            for kind, kind_name in TYPES.items():
                number = phonenumbers.example_number_for_type(region, kind)
                if number is None:
                    continue
                key = phonenumbers.format_number(number, PhoneNumberFormat.E164)
                for form, text in spellings(number, home, region == home):
                    if (text, key) in seen:
                        continue
                    seen.add((text, key))
                    out.write(f"{home}\t{text}\t{key}\t{region} {kind_name}, {form}\n")


if __name__ == "__main__":
    main()
