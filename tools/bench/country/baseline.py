#!/usr/bin/python3
"""Python phonenumbers' format_number(parse(...), E164) over the country benchmark's numbers.

Usage: baseline.py REGION NUMBERS_FILE RUNS RESULTS_FILE
Prints the best time of RUNS in milliseconds and writes the results, one a line, to RESULTS_FILE.
A text that phonenumbers cannot parse comes back in lower case.
"""
import sys
import time

import phonenumbers
from phonenumbers import NumberParseException, PhoneNumberFormat


def main():
    region, numbers_file, runs, results_file = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
    with open(numbers_file, encoding="utf-8") as f:
        numbers = f.read().split("\n")

    def key(address):
        try:
            return phonenumbers.format_number(phonenumbers.parse(address, region), PhoneNumberFormat.E164)
        except NumberParseException:
            return address.lower()

    key(numbers[0])  # loads the region's metadata outside the timing, as the C++ run does
    best = None
    results = None
    for _ in range(runs):
        start = time.perf_counter()
        results = [key(a) for a in numbers]
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
    with open(results_file, "w", encoding="utf-8") as f:
        f.write("\n".join(results))
    print(f"{best * 1000:.1f}")


if __name__ == "__main__":
    main()
