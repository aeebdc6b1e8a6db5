#!/usr/bin/python3
"""The canonical-number steps in Python with re.fullmatch, for the country benchmark.

Usage: baseline.py COUNTRIES_DB SN NUMBERS_FILE RUNS
Prints the best time of RUNS in milliseconds and the MD5 of the results joined by newlines.
"""
import hashlib
import re
import sqlite3
import sys
import time


def main():
    database, sn, numbers_file, runs = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
    pnum, numc, r1 = sqlite3.connect(database).execute(
        "select pnum, numc, r1 from countries where sn=?", (sn,)).fetchone()
    lengths = set()
    for part in numc.split(","):
        lengths.add(int(part) if part.isdigit() else 0)
    mobile = re.compile(r1)
    named = re.compile("[a-zA-Z@]")
    not_dialable = re.compile("[^0-9+]")
    with open(numbers_file, encoding="utf-8") as f:
        numbers = f.read().split("\n")

    def normalize(address):
        if named.search(address):
            return address.lower()
        d = not_dialable.sub("", address)
        if not d or "+" in d:
            return d
        n = len(d)
        if n in lengths and mobile.fullmatch(d):
            return "+" + pnum + d
        if d[0] == "0" and (n - 1) in lengths and mobile.fullmatch(d[1:]):
            return "+" + pnum + d[1:]
        if pnum and d.startswith(pnum) and (n - len(pnum)) in lengths:
            return "+" + d
        return d

    best = None
    results = None
    for _ in range(runs):
        start = time.perf_counter()
        results = [normalize(a) for a in numbers]
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
    print(f"{best * 1000:.1f}")
    print(hashlib.md5("\n".join(results).encode("utf-8")).hexdigest())


if __name__ == "__main__":
    main()
