#!/usr/bin/python3
"""Writes the emoji pictures of message texts from the unpacked npm package emoji-datasource-google.

Picked from its emoji.json: every picture of a carrier private-use code (the "softbank" field,
U+E001..U+E537), the 44 symbols of the basic plane that message texts of that time carried, every
single-code-point emoji of U+1F000..U+1F7FF, and every emoji that is a sequence of code points (flags,
skin tones, sequences joined by U+200D, keycaps), skin-tone variants included. Each is copied as
<CODE>.png, the code in upper-case hexadecimal; a sequence's code is its code points joined by "-",
without the variation selector U+FE0F (1F1EC-1F1E7, 31-20E3). The first entry naming a code wins.
The 64-pixel pictures are taken byte for byte, so the same package gives the same files.

Usage: make_emoji.py PACKAGE_DIR OUTPUT_DIR
Writes OUTPUT_DIR/*.png and OUTPUT_DIR/LICENSE.txt (both licences); prints its counts.
"""

import json
import os
import shutil
import sys

SYMBOLS = [
    0x203C, 0x2049, 0x2139, 0x2194, 0x2195, 0x21A9, 0x21AA, 0x231A, 0x231B, 0x23EB, 0x23EC,
    0x23F0, 0x23F3, 0x24C2, 0x25AA, 0x25AB, 0x25FB, 0x25FC, 0x25FD, 0x25FE, 0x2611, 0x267B,
    0x2693, 0x26AA, 0x26AB, 0x26C5, 0x26D4, 0x2705, 0x2709, 0x270F, 0x2712, 0x2714, 0x2744,
    0x2747, 0x274E, 0x2795, 0x2796, 0x2797, 0x27B0, 0x2934, 0x2935, 0x2B1B, 0x2B1C, 0x3030,
]
APACHE = "/usr/share/common-licenses/Apache-2.0"


def image_of(entry, image_dir):
    if not entry.get("has_img_google"):
        return None
    image = os.path.join(image_dir, entry["image"])
    return image if os.path.isfile(image) else None


def code_points(unified):
    return [int(p, 16) for p in unified.split("-") if p.upper() != "FE0F"]


def pick(entries, image_dir):
    """Single codes and sequence codes, each mapped to its picture."""
    chosen, sequences = {}, {}
    for e in entries:
        image = image_of(e, image_dir)
        if image:
            softbank = e.get("softbank")
            if softbank and 0xE001 <= int(softbank, 16) <= 0xE537:
                chosen.setdefault("%X" % int(softbank, 16), image)
            points = code_points(e["unified"])
            if len(points) == 1 and (points[0] in SYMBOLS or 0x1F000 <= points[0] <= 0x1F7FF):
                chosen.setdefault("%X" % points[0], image)
        for variant in [e] + list((e.get("skin_variations") or {}).values()):
            image = image_of(variant, image_dir)
            points = code_points(variant["unified"])
            if image and len(points) > 1:
                sequences.setdefault("-".join("%X" % p for p in points), image)
    return chosen, sequences


def main():
    package, out = sys.argv[1], sys.argv[2]
    with open(os.path.join(package, "package.json"), encoding="utf-8") as f:
        meta = json.load(f)
    with open(os.path.join(package, "emoji.json"), encoding="utf-8") as f:
        entries = json.load(f)
    chosen, sequences = pick(entries, os.path.join(package, "img", "google", "64"))
    missing = [s for s in SYMBOLS if "%X" % s not in chosen]
    if missing:
        sys.exit("no picture for " + ", ".join("%X" % s for s in missing))
    os.makedirs(out, exist_ok=True)
    for name in os.listdir(out):
        if name.endswith(".png"):
            os.remove(os.path.join(out, name))
    for code, image in sorted({**chosen, **sequences}.items()):
        shutil.copyfile(image, os.path.join(out, code + ".png"))
    with open(os.path.join(package, "LICENSE"), encoding="utf-8") as f:
        mit = f.read()
    with open(APACHE, encoding="utf-8") as f:
        apache = f.read()
    with open(os.path.join(out, "LICENSE.txt"), "w", encoding="utf-8", newline="\n") as f:
        f.write(f"Emoji pictures taken from the npm package {meta['name']}@{meta['version']}\n"
                f"({meta['homepage']}).\n\n"
                "The pictures are Noto Emoji by Google, under the Apache License 2.0 (below).\n"
                "Noto Emoji states that the flag pictures it takes from region-flags are in the public\n"
                "domain or otherwise exempt from copyright.\n"
                "The data that maps the codes to pictures (emoji.json) is under the MIT licence (below).\n\n"
                "==== MIT licence of the emoji data ====\n\n" + mit.strip() + "\n\n"
                "==== Apache License 2.0 of the Noto Emoji pictures ====\n\n" + apache.strip() + "\n")
    softbank = sum(1 for c in chosen if 0xE001 <= int(c, 16) <= 0xE537)
    print(f"{len(chosen) + len(sequences)} pictures: {softbank} private-use, {len(SYMBOLS)} symbols, "
          f"{len(chosen) - softbank - len(SYMBOLS)} of U+1F000..U+1F7FF, {len(sequences)} sequences")


if __name__ == "__main__":
    main()
