#!/usr/bin/env python3
"""Writes the pinyin table of the offline page: every toneless Mandarin syllable and the Chinese
characters that can be read so; and the same table for the server, which matches a word read as
pinyin by the page's rules.

Usage: gen_pinyin.py Unihan_Readings.txt.bz2 OUTPUT.js OUTPUT.inc

The readings are Unihan's, as Debian's unicode-data package ships them: kMandarin (the common
reading) joined by the readings of the two modern dictionaries, kXHC1983 and kTGHZ2013, so that a
character of several readings (行 xing and hang, 长 chang and zhang) is found by any of them.
Only the CJK Unified Ideographs block is kept: file and folder names use nothing else. Tones are
dropped and ü is written v, as pinyin input methods take it.

The page reads one string: syllables in ascending order, each followed by its characters and
separated by "|". The server's include file holds the same syllables in the same order, each
with its characters in ascending order, as initialisers of {syllable, characters} pairs. A table
that comes out too small (a changed file format) stops the build.
"""

import bz2
import re
import sys
import unicodedata

FIELDS = {"kMandarin", "kXHC1983", "kTGHZ2013"}
FIRST, LAST = 0x4E00, 0x9FFF
# Interjections without a vowel (m, n, ng, hm) are left out: they would read into every word.
SYLLABLE = re.compile(r"^[a-z]*[aeiouv][a-z]*$")


def toneless(reading):
    reading = reading.replace("ü", "v").replace("Ü", "v")
    base = unicodedata.normalize("NFD", reading)
    return "".join(c for c in base if not unicodedata.combining(c)).lower()


def readings(field, value):
    if field == "kMandarin":
        return value.split()
    # Dictionary fields: "0442.080:háng 0460.010:xìng", a location before each reading.
    return [item.split(":", 1)[1] for item in value.split() if ":" in item]


def main():
    source, out, out_cpp = sys.argv[1], sys.argv[2], sys.argv[3]
    by_syllable = {}
    with bz2.open(source, "rt", encoding="utf-8") as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            code, field, value = line.rstrip("\n").split("\t", 2)
            if field not in FIELDS:
                continue
            cp = int(code[2:], 16)
            if not FIRST <= cp <= LAST:
                continue
            for r in readings(field, value):
                for one in r.split(","):
                    syl = toneless(one.strip("*"))
                    if SYLLABLE.match(syl):
                        by_syllable.setdefault(syl, set()).add(cp)
    chars = {cp for cps in by_syllable.values() for cp in cps}
    if len(by_syllable) < 380 or len(chars) < 20000:
        sys.exit(f"gen_pinyin: only {len(by_syllable)} syllables of {len(chars)} characters read")
    table = "|".join(syl + "".join(chr(cp) for cp in sorted(by_syllable[syl])) for syl in sorted(by_syllable))
    with open(out, "w", encoding="utf-8") as f:
        f.write("// Generated from Unihan's readings by tools/gen_pinyin.py; do not edit.\n")
        f.write("// Each toneless syllable followed by the characters read so, separated by |.\n")
        f.write('const PINYIN_TABLE = "' + table + '";\n')
    with open(out_cpp, "w", encoding="utf-8") as f:
        f.write("// Generated from Unihan's readings by tools/gen_pinyin.py; do not edit.\n")
        f.write("// Each toneless syllable, ascending, with the characters read so, ascending.\n")
        for syl in sorted(by_syllable):
            chars = "".join(chr(cp) for cp in sorted(by_syllable[syl]))
            f.write('{"' + syl + '", U"' + chars + '"},\n')


if __name__ == "__main__":
    main()
