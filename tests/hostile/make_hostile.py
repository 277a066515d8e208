#!/usr/bin/env python3
"""Writes the hostile documents that once went unbounded, one file each, into a folder.

Usage: make_hostile.py OUTDIR [--seeds]

Each file claims or repeats far more than it holds: an OFD entry naming one large root 40,000
times; PDF fonts written inline selected 500,000 times, a composite one with 100,000 widths
selected 2,000 times, a form with its own resources drawn 500,000 times, one string of 10 MB;
compound files whose header claims a FAT sector for every sector of a sparse 1 GiB or 4 GiB file,
and a chain through 109 FAT sectors read as the mini FAT. bench/hostile.sh times the scan of
each; the unit tests build the same shapes in their own code.

With --seeds the same shapes come out small (a few KB each), for the fuzzers' corpus: the PDF
pages in the split form that fuzz_pdf_page reads as well as whole files.
"""

import os
import struct
import sys
import zipfile
import zlib


def stored_zip(path, members):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in members:
            z.writestr(name, data)


def ofd_roots(out, entries, root_size):
    entry = ('<?xml version="1.0"?><OFD>' + "<DocRoot>R.xml</DocRoot>" * entries + "</OFD>")
    root = '<?xml version="1.0"?><Document><Pages></Pages></Document>'
    root += " " * max(0, root_size - len(root))
    stored_zip(os.path.join(out, "ofd_roots.ofd"), [("OFD.xml", entry), ("R.xml", root)])


def pdf(resources, content, more=()):
    # The content compressed, as producers write it: megabytes of operators in a small file,
    # which is read whole.
    data = zlib.compress(content, 9)
    bodies = [b"<</Type /Catalog /Pages 2 0 R>>", b"<</Type /Pages /Kids [3 0 R] /Count 1>>",
              b"<</Type /Page /Parent 2 0 R /Resources " + resources + b" /Contents 4 0 R>>",
              b"<</Length %d /Filter /FlateDecode>>\nstream\n" % len(data) + data +
              b"\nendstream"]
    bodies += list(more)
    out = b"%PDF-1.7\n"
    offsets = []
    for i, body in enumerate(bodies):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % (i + 1) + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(bodies) + 1)
    out += b"".join(b"%010d 00000 n \n" % o for o in offsets)
    return out + b"trailer\n<</Size %d /Root 1 0 R>>\nstartxref\n%d\n%%%%EOF\n" % (
        len(bodies) + 1, xref)


HELVETICA = b"<</Type /Font /Subtype /Type1 /BaseFont /Helvetica>>"
SHOWN = b"/F1 12 Tf (Shown at last) Tj ET"


def pdf_pages(scale):
    """The hostile pages as (name, resources, content, more objects)."""
    widths = b"[0 [" + b"500 " * (100000 // scale) + b"]]"
    composite = (b"<</Type /Font /Subtype /Type0 /Encoding /Identity-H /DescendantFonts "
                 b"[<</Type /Font /Subtype /CIDFontType2 /W " + widths + b">>]>>")
    form_content = b"BT /F1 12 Tf () Tj ET"
    form = (b"<</Type /XObject /Subtype /Form /Resources <</Font <</F1 " + HELVETICA +
            b">>>> /Length %d>>\nstream\n" % len(form_content) + form_content + b"\nendstream")
    return [
        ("pdf_inline_fonts", b"<</Font <</F1 " + HELVETICA + b">>>>",
         b"BT " + b"/F1 12 Tf " * (500000 // scale) + SHOWN, []),
        ("pdf_inline_widths", b"<</Font <</F0 " + composite + b" /F1 " + HELVETICA + b">>>>",
         b"BT " + b"/F0 12 Tf <0001> Tj " * (2000 // scale) + SHOWN, []),
        ("pdf_form_draws", b"<</Font <</F1 " + HELVETICA + b">> /XObject <</Fm 5 0 R>>>>",
         b"/Fm Do " * (500000 // scale) + b"BT " + SHOWN, [form]),
        ("pdf_long_string", b"<</Font <</F1 " + HELVETICA + b">>>>",
         b"BT /F1 12 Tf (" + b"a" * (10000000 // scale) + b") Tj ET", []),
    ]


def cfb_claimed(path, size, through_mini_fat):
    """The header claims a FAT sector per sector (all one real sector, listed through a DIFAT
    chain), or, through_mini_fat, 109 real FAT sectors whose chain from the mini FAT's start runs
    through every sector they cover. The rest of the file is holes."""
    sector, per = 4096, 1024
    units = (size - 1) // sector
    fat_count = 109 if through_mini_fat else units
    difat_count = (fat_count - 109 + per - 2) // (per - 1) if fat_count > 109 else 0
    real_fat = 109 if through_mini_fat else 1
    first_difat = 1 + real_fat
    at = lambda s: (s + 1) * sector
    out = bytearray(at(first_difat + difat_count))
    end, fat_mark = 0xFFFFFFFE, 0xFFFFFFFD
    struct.pack_into("<8s", out, 0, b"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1")
    struct.pack_into("<HHHH", out, 26, 4, 0xFFFE, 12, 6)
    struct.pack_into("<IIII", out, 44, fat_count, 0, 0, 4096)
    struct.pack_into("<IIII", out, 60, first_difat if through_mini_fat else end,
                     units if through_mini_fat else 0, first_difat if difat_count else end,
                     difat_count)
    for i in range(109):
        struct.pack_into("<I", out, 76 + 4 * i, 1 + i if through_mini_fat else 1)
    for d in range(difat_count):
        struct.pack_into("<%dI" % (per - 1), out, at(first_difat + d), *([1] * (per - 1)))
        struct.pack_into("<I", out, at(first_difat + d) + 4 * (per - 1),
                         first_difat + d + 1 if d + 1 < difat_count else end)
    out[at(0) + 66] = 5  # the root entry, without a mini stream
    struct.pack_into("<I", out, at(0) + 116, end)
    for i in range(real_fat * per):
        nxt = end if i == 0 else fat_mark if i < first_difat else i + 1 if i + 1 < units else end
        struct.pack_into("<I", out, at(1) + 4 * i, nxt)
    with open(path, "wb") as f:
        f.write(out)
        f.truncate(size)


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    seeds = "--seeds" in sys.argv[2:]
    os.makedirs(out, exist_ok=True)
    scale = 1000 if seeds else 1
    ofd_roots(out, 40000 // scale, (1 << 20) // scale)
    for name, resources, content, more in pdf_pages(scale):
        with open(os.path.join(out, name + ".pdf"), "wb") as f:
            f.write(pdf(resources, content, more))
        if seeds:
            with open(os.path.join(out, name + ".page"), "wb") as f:
                f.write(b"\n%%\n".join([resources, content] + more))
    mib = 1 << 20
    sizes = [("cfb_fat_claim.doc", 64 * 1024, False)]
    if not seeds:
        sizes = [("cfb_fat_claim_1g.doc", 1024 * mib, False),
                 ("cfb_fat_claim_4g.doc", 4096 * mib, False),
                 ("cfb_mini_fat_claim_1g.doc", 1024 * mib, True)]
    for name, size, mini in sizes:
        cfb_claimed(os.path.join(out, name), size, mini)


if __name__ == "__main__":
    main()
