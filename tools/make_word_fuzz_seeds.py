#!/usr/bin/env python3
"""Writes seeds for the Word text fuzzer (tests/fuzz/fuzz_word.cpp) into tests/fuzz/corpus/.

Usage: make_word_fuzz_seeds.py

Each seed is what the harness reads: the WordDocument stream's length (16 bits, little-endian),
the stream, then the table stream. word_fast_saved.bin is a fast-saved document (complex flag,
quick-save count, Prc entries before the piece table, pieces stored out of character order);
word_ansi_gbk.bin is a Chinese document without the extended-character flag, whose one-byte
pieces hold GBK. Output is the same on every run.
"""

import os
import struct

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CORPUS = os.path.join(ROOT, "tests", "fuzz", "corpus")

CSW, CSLW, CB_RG_FC_LCB = 14, 22, 0x5D
CLX_INDEX, CCP_TEXT_INDEX, LID_FE_INDEX = 33, 3, 13


def seed(pieces, stream_order, flags, lid, lid_fe, prcs):
    """pieces: (bytes, compressed) in character order."""
    fib = bytearray(32)
    struct.pack_into("<HHHH", fib, 0, 0xA5EC, 0x00C1, 0, lid)
    struct.pack_into("<H", fib, 0x0A, flags)
    rg_w = bytearray(2 * CSW)
    struct.pack_into("<H", rg_w, 2 * LID_FE_INDEX, lid_fe)
    fib += struct.pack("<H", CSW) + rg_w + struct.pack("<H", CSLW)
    rg_lw_at = len(fib)
    fib += bytes(4 * CSLW) + struct.pack("<H", CB_RG_FC_LCB)
    rg_fc_lcb_at = len(fib)
    fib += bytes(8 * CB_RG_FC_LCB)

    fcs = [0] * len(pieces)
    for i in stream_order:
        data, compressed = pieces[i]
        fcs[i] = (2 * len(fib)) | 0x40000000 if compressed else len(fib)
        fib += data
    cps = [0]
    for data, compressed in pieces:
        cps.append(cps[-1] + (len(data) if compressed else len(data) // 2))
    struct.pack_into("<I", fib, rg_lw_at + 4 * CCP_TEXT_INDEX, cps[-1])

    plc = b"".join(struct.pack("<I", cp) for cp in cps)
    plc += b"".join(struct.pack("<HIH", 0, fc, 0) for fc in fcs)
    clx = prcs + b"\x02" + struct.pack("<I", len(plc)) + plc
    table = b"\x01\x02\x03 stylesheet"
    struct.pack_into("<II", fib, rg_fc_lcb_at + 8 * CLX_INDEX, len(table), len(clx))
    return struct.pack("<H", len(fib)) + bytes(fib) + table + clx


def utf16(text):
    return (text, False) if isinstance(text, bytes) else (text.encode("utf-16-le"), False)


def main():
    os.makedirs(CORPUS, exist_ok=True)
    fast_saved = seed(
        [utf16("关于开展教师培训的通知\r"), utf16("请全体教师"), (b"9:00 \x13 PAGE \x141\x15", True),
         utf16("准时参加。\r"), (b"Header\r", True)],
        stream_order=[2, 4, 3, 1, 0], flags=0x12F4 | 0x0200, lid=0x0804, lid_fe=0x0804,
        prcs=b"\x01\x03\x00\x35\x08\x01\x01\x06\x00\x03\x24\x01\x35\x08\x00")
    ansi_gbk = seed(
        [("通知：请准时参加。\r".encode("gbk"), True), (b"Room 301\r", True)],
        stream_order=[1, 0], flags=0x4000, lid=0x0409, lid_fe=0x0804, prcs=b"")
    for name, data in (("word_fast_saved.bin", fast_saved), ("word_ansi_gbk.bin", ansi_gbk)):
        with open(os.path.join(CORPUS, name), "wb") as out:
            out.write(data)


if __name__ == "__main__":
    main()
