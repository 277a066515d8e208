#!/usr/bin/env python3
"""Writes the PDF file layer's fixtures to tests/fixtures/pdf/ and seeds to tests/fuzz/corpus/.

Usage: make_pdf_fixtures.py

Real producers make every file, so the reader is tried on what writers really write:
- LibreOffice (soffice) saves a two-page school notice as PDF (file_office.pdf: a classic
  cross-reference table); qpdf rewrites it with object streams and a cross-reference stream
  with a PNG predictor (file_objstm.pdf), in QDF form with every stream /Length an indirect
  object (file_qdf.pdf), and linearized (file_linearized.pdf: a first-page table whose /Prev
  leads to the main one). qpdf --check passes each.
- Ghostscript's own LZWEncode (both EarlyChange settings) and RunLengthEncode filters encode
  file_filter_plain.bin, text and bytes long enough to fill the LZW table more than once.

The outputs differ from run to run (producer stamps), so they are made once and committed; the
builds and the tests never need these tools. pdftotext shows what text each PDF holds.
"""

import os
import random
import shutil
import subprocess
import sys
import tempfile
import zlib

# The same fresh LibreOffice profile as the other fixtures: no preview picture in the files.
from make_fixtures import libreoffice_profile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "tests", "fixtures", "pdf")
CORPUS = os.path.join(ROOT, "tests", "fuzz", "corpus")

# One font for every character keeps the embedded subset, and so the files, small.
NOTICE = """<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.text">
 <office:font-face-decls>
  <style:font-face style:name="WQY" svg:font-family="'WenQuanYi Micro Hei'"/>
 </office:font-face-decls>
 <office:styles>
  <style:default-style style:family="paragraph"><style:text-properties style:font-name="WQY"
   style:font-name-asian="WQY" style:font-name-complex="WQY" fo:font-size="12pt"/>
  </style:default-style>
 </office:styles>
 <office:automatic-styles>
  <style:style style:name="P2" style:family="paragraph">
   <style:paragraph-properties fo:break-before="page"/></style:style>
 </office:automatic-styles>
 <office:body><office:text>
  <text:p>期末考试通知</text:p>
  <text:p>考试时间：1月15日。</text:p>
  <text:p text:style-name="P2">考场安排：A楼二层。</text:p>
 </office:text></office:body>
</office:document>
"""

# qpdf's arguments for each variant of the office file.
VARIANTS = {
    "file_objstm.pdf": ["--object-streams=generate"],
    # Streams stay compressed and content as written, so each page's decoded content is the
    # same bytes in every variant.
    "file_qdf.pdf": ["--qdf", "--compress-streams=y", "--normalize-content=n",
                     "--decode-level=none"],
    "file_linearized.pdf": ["--linearize"],
}


def need(tool):
    path = shutil.which(tool)
    if not path:
        sys.exit("make_pdf_fixtures: needs " + tool)
    return path


def office_pdf(work):
    soffice = need("soffice")
    profile = libreoffice_profile(work)
    source = os.path.join(work, "file_office.fodt")
    with open(source, "w", encoding="utf-8") as out:
        out.write(NOTICE)
    subprocess.run([soffice, profile,
                    "--headless", "--convert-to", "pdf", "--outdir", OUT, source],
                   check=True, stdout=subprocess.DEVNULL)
    return os.path.join(OUT, "file_office.pdf")


def filter_plain():
    """Words, then bytes of every value: over 4096 LZW codes, so the table fills and clears."""
    rng = random.Random(20240115)
    words = ["notice", "exam", "class", "teacher", "room", "grade", "plan", "week"]
    text = " ".join(rng.choice(words) + str(rng.randrange(100)) for _ in range(300))
    return text.encode("ascii") + bytes(rng.randrange(256) for _ in range(4200))


def ghostscript_encode(plain_path, out_path, encoder):
    gs = need("gs")
    program = ("/in ({}) (r) file def ({}) (w) file {} filter "
               "dup in 65536 string readstring pop writestring closefile quit").format(
                   plain_path, out_path, encoder)
    subprocess.run([gs, "-q", "-dNOSAFER", "-dBATCH", "-dNODISPLAY", "-c", program], check=True)


def hand_built_seed():
    """A small file with what the fuzzer should reach beyond the office files: an incremental
    update, a page tree with inherited resources and a loop, a /Contents array, an indirect
    /Length and a lying one, an inline image."""
    out = bytearray(b"%PDF-1.7\n")
    offsets = {}

    def put(num, body):
        offsets[num] = len(out)
        out.extend(b"%d 0 obj\n%s\nendobj\n" % (num, body))

    def table(nums, trailer):
        at = len(out)
        out.extend(b"xref\n0 1\n0000000000 65535 f\r\n")
        for num in nums:
            out.extend(b"%d 1\n%010d 00000 n\r\n" % (num, offsets[num]))
        out.extend(b"trailer\n<<%s>>\nstartxref\n%d\n%%%%EOF\n" % (trailer, at))
        return at

    content = zlib.compress(b"BT /F1 12 Tf 72 712 Td (Exam week) Tj ET")
    put(1, b"<</Type /Catalog /Pages 2 0 R>>")
    put(2, b"<</Type /Pages /Kids [3 0 R 2 0 R] /Resources <</Font <</F1 6 0 R>>>> /Count 1>>")
    put(3, b"<</Type /Page /Parent 2 0 R /Contents [4 0 R 5 0 R]>>")
    put(4, b"<</Filter /FlateDecode /Length 7 0 R>>stream\n" + content + b"\nendstream")
    put(5, b"<</Length 99>>stream\nq BI /W 1 /H 1 ID \xff EI Q (tail) Tj\nendstream")
    put(6, b"<</Type /Font /Subtype /Type1 /BaseFont /Helvetica>>")
    put(7, b"%d" % len(content))
    first = table([1, 2, 3, 4, 5, 6, 7], b"/Size 8 /Root 1 0 R")
    put(5, b"<</Filter /ASCIIHexDecode>>stream\n2874776F2920546A>\nendstream")
    table([5], b"/Size 8 /Root 1 0 R /Prev %d" % first)
    return bytes(out)


def main():
    os.makedirs(OUT, exist_ok=True)
    qpdf = need("qpdf")
    with tempfile.TemporaryDirectory() as work:
        office = office_pdf(work)
    for name, args in VARIANTS.items():
        subprocess.run([qpdf, *args, office, os.path.join(OUT, name)], check=True)
    for name in ["file_office.pdf", *VARIANTS]:
        path = os.path.join(OUT, name)
        subprocess.run([qpdf, "--check", path], check=True, stdout=subprocess.DEVNULL)
        text = subprocess.run(["pdftotext", path, "-"], check=True, capture_output=True).stdout
        print(name, os.path.getsize(path), "bytes:", " / ".join(text.decode().split()))

    plain = os.path.join(OUT, "file_filter_plain.bin")
    with open(plain, "wb") as out:
        out.write(filter_plain())
    ghostscript_encode(plain, os.path.join(OUT, "file_lzw.bin"), "/LZWEncode")
    ghostscript_encode(plain, os.path.join(OUT, "file_lzw_early0.bin"),
                       "<< /EarlyChange 0 >> /LZWEncode")
    ghostscript_encode(plain, os.path.join(OUT, "file_runlength.bin"), "0 /RunLengthEncode")

    with open(os.path.join(CORPUS, "pdf_update.pdf"), "wb") as out:
        out.write(hand_built_seed())
    shutil.copyfile(os.path.join(OUT, "file_objstm.pdf"), os.path.join(CORPUS, "pdf_objstm.pdf"))
    shutil.copyfile(os.path.join(OUT, "file_qdf.pdf"), os.path.join(CORPUS, "pdf_qdf.pdf"))


if __name__ == "__main__":
    main()
