#!/usr/bin/python3
"""Checks that every translation key used in the sources has an English text.

Lists every "IDS_..." string literal (and the few keys named otherwise, such as
"SUC_EXPORT_%1_FILES") in src/ (C++ sources and headers, and <string> texts of
.ui forms) and fails when src/res/en.ts lacks the key, or when any translation in en.ts is
empty or still starts with "IDS_" (a text no user should see).

Usage: check_translation_keys.py [--root SOURCE_TREE]
"""

import argparse
import pathlib
import re
import sys
import xml.etree.ElementTree as ElementTree

LITERAL = re.compile(r'"(IDS_[A-Za-z0-9_]+|SUC_EXPORT_%1_FILES)"')
# The two transfer notices whose keys do not start with "IDS_".
OTHER_KEYS = re.compile(r'"(NOT_SUPPORT_[A-Z0-9_]+_USE_ITUNES)"')
UI_STRING = re.compile(r'<string[^>]*>\s*(IDS_[A-Za-z0-9_]+)\s*</string>')
SOURCE_SUFFIXES = {".cpp", ".h", ".hpp", ".cc"}


def used_keys(src):
    keys = {}
    for path in sorted(src.rglob("*")):
        if not path.is_file():
            continue
        if path.suffix in SOURCE_SUFFIXES:
            pattern = LITERAL
        elif path.suffix == ".ui":
            pattern = UI_STRING
        else:
            continue
        text = path.read_text(encoding="utf-8", errors="replace")
        for match in pattern.finditer(text):
            keys.setdefault(match.group(1), path.relative_to(src.parent))
        if pattern is LITERAL:
            for match in OTHER_KEYS.finditer(text):
                keys.setdefault(match.group(1), path.relative_to(src.parent))
    return keys


def translation_text(message):
    translation = message.find("translation")
    if translation is None:
        return ""
    forms = translation.findall("numerusform")
    if forms:
        return "".join(form.text or "" for form in forms) if all(f.text for f in forms) else ""
    return translation.text or ""


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", default=str(pathlib.Path(__file__).resolve().parent.parent))
    args = parser.parse_args()

    root = pathlib.Path(args.root)
    src = root / "src"
    ts_path = src / "res" / "en.ts"
    try:
        tree = ElementTree.parse(ts_path)
    except (OSError, ElementTree.ParseError) as error:
        print(f"cannot read {ts_path}: {error}")
        return 1

    problems = []
    translated = set()
    for context in tree.getroot().iter("context"):
        name = context.findtext("name") or ""
        for message in context.iter("message"):
            source = message.findtext("source") or ""
            text = translation_text(message)
            if not text.strip():
                problems.append(f'en.ts: "{source}" (context "{name}") has an empty translation')
            elif text.startswith("IDS_"):
                problems.append(f'en.ts: "{source}" (context "{name}") is translated as a key: "{text}"')
            translated.add(source)

    keys = used_keys(src)
    for key, first_use in sorted(keys.items()):
        if key not in translated:
            problems.append(f'{first_use}: "{key}" is missing from en.ts')

    for problem in problems:
        print(problem)
    if problems:
        print(f"{len(problems)} translation problem(s)")
        return 1
    print(f"{len(keys)} translation key(s) in use, all translated")
    return 0


if __name__ == "__main__":
    sys.exit(main())
