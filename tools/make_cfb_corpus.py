#!/usr/bin/env python3
"""Writes the compound-file seeds of tests/fuzz/corpus (cfb_*.bin).

Usage: make_cfb_corpus.py [CORPUS_FOLDER]

Each seed is a small, valid compound file: a few streams below the mini-stream cutoff, one above
it, and one inside a storage, laid out with 512-byte sectors and with 4096-byte sectors. The
fuzzer learns the structure from them and then bends it; the seeds stay a few kilobytes so that
each mutation is cheap.
"""

import os
import struct
import sys

END_OF_CHAIN, FREE, FAT_SECTOR, NO_STREAM = 0xFFFFFFFE, 0xFFFFFFFF, 0xFFFFFFFD, 0xFFFFFFFF
CUTOFF, MINI = 4096, 64


def entry(name, kind, left=NO_STREAM, right=NO_STREAM, child=NO_STREAM, start=0, size=0):
    raw = name.encode("utf-16-le") + b"\0\0"
    return (raw.ljust(64, b"\0") + struct.pack("<HBB3I", len(raw), kind, 1, left, right, child)
            + bytes(36) + struct.pack("<IQ", start, size))


def build(streams, shift):
    """streams: (name, bytes, in_storage) in directory order; names sorted as siblings."""
    ss = 1 << shift
    per = ss // 4
    sectors = []  # sector payloads, in number order
    fat = []

    def place(data, unit_size):
        count = max(1, -(-len(data) // unit_size))
        return [data[i * unit_size:(i + 1) * unit_size].ljust(unit_size, b"\0") for i in range(count)]

    def chain(table, first, count):
        table.extend(range(first + 1, first + count))
        table.append(END_OF_CHAIN)

    mini_stream, mini_fat, starts = b"", [], []
    for _, data, _ in streams:
        if len(data) < CUTOFF:
            starts.append(len(mini_stream) // MINI)
            pieces = place(data, MINI)
            chain(mini_fat, len(mini_stream) // MINI, len(pieces))
            mini_stream += b"".join(pieces)
        else:
            starts.append(len(sectors))
            pieces = place(data, ss)
            chain(fat, len(sectors), len(pieces))
            sectors += pieces

    def add(data):
        first = len(sectors)
        pieces = place(data, ss)
        chain(fat, first, len(pieces))
        sectors.extend(pieces)
        return first

    mini_start = add(mini_stream)
    mini_fat_start = add(b"".join(struct.pack("<I", n) for n in mini_fat))
    mini_fat_count = len(sectors) - mini_fat_start

    # Root, then a storage holding the last stream; the top-level streams form a right spine.
    top = [i for i, s in enumerate(streams) if not s[2]]
    inner = [i for i, s in enumerate(streams) if s[2]]
    storage_id = 1 + len(streams)
    directory = [entry("Root Entry", 5, child=storage_id if inner else 1 + top[0],
                       start=mini_start, size=len(mini_stream))]
    for i, (name, data, _) in enumerate(streams):
        right = NO_STREAM
        if i in top and top.index(i) + 1 < len(top):
            right = 1 + top[top.index(i) + 1]
        directory.append(entry(name, 2, right=right, start=starts[i], size=len(data)))
    if inner:
        directory.append(entry("ObjectPool", 1, left=1 + top[0], child=1 + inner[0]))
    dir_start = add(b"".join(directory))
    dir_count = len(sectors) - dir_start

    fat_start = len(sectors)
    fat += [FAT_SECTOR]
    fat += [FREE] * (per - len(fat))
    sectors.append(b"".join(struct.pack("<I", n) for n in fat))
    assert len(fat) == per, "seed too large for one FAT sector"

    header = struct.pack("<8s16sHHHHH6sIIIIIIIII", b"\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1", bytes(16),
                         0x3E, 3 if shift == 9 else 4, 0xFFFE, shift, 6, bytes(6),
                         0 if shift == 9 else dir_count, 1, dir_start, 0, CUTOFF, mini_fat_start,
                         mini_fat_count, END_OF_CHAIN, 0)
    header += struct.pack("<I", fat_start) + struct.pack("<I", FREE) * 108
    return header.ljust(ss, b"\0") + b"".join(sectors)


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "tests", "fuzz", "corpus")
    word = b"\xec\xa5" + bytes(range(256)) * 17  # past the cutoff, so in regular sectors
    streams = [("1Table", b"table " * 20, False), ("WordDocument", word, False),
               ("\x05SummaryInformation", b"\xfe\xff" + bytes(70), False),
               ("Workbook", b"\x09\x08\x10\x00\x00\x06\x05\x00" + bytes(12), True)]
    for name, shift in (("cfb_512.bin", 9), ("cfb_4096.bin", 12)):
        with open(os.path.join(folder, name), "wb") as out:
            out.write(build(streams, shift))


if __name__ == "__main__":
    main()
