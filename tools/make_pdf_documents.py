#!/usr/bin/env python3
"""Writes real PDF documents to tests/fixtures/pdf_documents/.

Usage: make_pdf_documents.py

The producers that offices' PDFs come from, each on our own short texts:
  - an office suite (LibreOffice) saving the notice of tests/fixtures/documents as PDF: TrueType
    subsets with ToUnicode maps;
  - a browser's print to PDF (Chromium): CID fonts with Identity-H and ToUnicode;
  - groff: Type 1 fonts with a custom encoding (Differences) and TJ arrays;
  - the same files rewritten by qpdf with object streams and cross-reference streams, and
    encrypted with the empty user password (RC4 128 and AES-256);
  - files written here by hand for what those producers never write: the predefined Chinese
    encodings without ToUnicode (GBK-EUC-H, UniGB-UCS2-H, Adobe-GB1 CIDs through Identity-H), an
    incremental update that replaces the first page's content, and an image-only page.

pdftotext (poppler-utils) shows what each file's text really is; FIRST_LINES in
tests/e2e/test_cli_pdf.py holds each file's first line as it shows it. The producers' files differ
from run to run (stamps), so all outputs are made once and committed; the builds and the tests
never need these tools.
"""

import os
import random
import shutil
import subprocess
import sys
import tempfile
import zlib

from make_fixtures import libreoffice_profile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "tests", "fixtures", "pdf_documents")
NOTICE_DOC = os.path.join(ROOT, "tests", "fixtures", "documents", "notice.doc")
# Line N of this file (from 0) is the Unicode value of Adobe-GB1 CID N (Debian's poppler-data).
ADOBE_GB1 = "/usr/share/poppler/cidToUnicode/Adobe-GB1"

HTML = """<!doctype html><html><head><meta charset="utf-8"><title>寒假通知</title></head><body>
<h1>关于做好寒假安全教育工作的通知</h1>
<p>各班主任：寒假即将开始，请于1月12日前完成安全教育主题班会，并填写 Safety Checklist 回执。</p>
<p>Please return the signed form to the school office before Friday.</p>
</body></html>
"""

GROFF = """.TL
Annual Teaching Report
.PP
The school held forty open lessons this term, and every teacher took part in peer review.
Office hours move to Thursday afternoon from next month.
"""


def run(*args, **kwargs):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   **kwargs)


def office(work):
    source = os.path.join(work, "office_notice.doc")
    shutil.copyfile(NOTICE_DOC, source)
    run("soffice", libreoffice_profile(work), "--headless",
        "--convert-to", "pdf", "--outdir", OUT, source)


def browser(work):
    page = os.path.join(work, "browser_notice.html")
    with open(page, "w", encoding="utf-8") as out:
        out.write(HTML)
    run("chromium", "--headless", "--no-sandbox", "--disable-gpu", "--no-pdf-header-footer",
        "--user-data-dir=" + os.path.join(work, "chromium"),
        "--print-to-pdf=" + os.path.join(OUT, "browser_notice.pdf"), "file://" + page)


def groff(work):
    source = os.path.join(work, "report.ms")
    with open(source, "w", encoding="utf-8") as out:
        out.write(GROFF)
    with open(os.path.join(OUT, "groff_report.pdf"), "wb") as out:
        subprocess.run(["groff", "-ms", "-Tpdf", source], check=True, stdout=out)


def rewrites():
    for stem in ("office_notice", "browser_notice", "groff_report"):
        source = os.path.join(OUT, stem + ".pdf")
        run("qpdf", "--object-streams=generate", source, os.path.join(OUT, stem + "_objstm.pdf"))
    run("qpdf", "--allow-weak-crypto", "--encrypt", "", "owner", "128", "--use-aes=n", "--",
        os.path.join(OUT, "office_notice.pdf"), os.path.join(OUT, "office_notice_rc4.pdf"))
    run("qpdf", "--encrypt", "", "owner", "256", "--",
        os.path.join(OUT, "browser_notice.pdf"), os.path.join(OUT, "browser_notice_aes256.pdf"))


# ---- hand-written files ----

def pdf_bytes(objects, root=1):
    """A PDF of numbered objects (bytes each, without "N 0 obj"), with its cross-reference."""
    out = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
    offsets = []
    for number, body in enumerate(objects, start=1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % number + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for offset in offsets:
        out += b"%010d 00000 n \n" % offset
    out += b"trailer\n<< /Size %d /Root %d 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (
        len(objects) + 1, root, xref)
    return bytes(out)


def stream(data, extra=b""):
    packed = zlib.compress(data)
    return (b"<< /Length %d /Filter /FlateDecode %s>>\nstream\n" % (len(packed), extra) + packed +
            b"\nendstream")


def one_page(content, font, more=()):
    """Catalog, pages, one A4 page drawing `content` with font /F1, the font, then `more`."""
    return [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R "
        b"/Resources << /Font << /F1 5 0 R >> >> >>",
        stream(content),
        font,
    ] + list(more)


def chinese_font(encoding):
    """A Type0 font of the standard Chinese font, not embedded, without a ToUnicode map."""
    return [
        b"<< /Type /Font /Subtype /Type0 /BaseFont /STSong-Light /Encoding /" + encoding +
        b" /DescendantFonts [6 0 R] >>",
        b"<< /Type /Font /Subtype /CIDFontType0 /BaseFont /STSong-Light /CIDSystemInfo "
        b"<< /Registry (Adobe) /Ordering (GB1) /Supplement 4 >> /DW 1000 /FontDescriptor 7 0 R >>",
        b"<< /Type /FontDescriptor /FontName /STSong-Light /Flags 6 /FontBBox [0 -200 1000 900] "
        b"/ItalicAngle 0 /Ascent 880 /Descent -120 /CapHeight 880 /StemV 80 >>",
    ]


def lines_content(shown):
    """Content showing each already encoded string on its own line."""
    parts = [b"BT /F1 14 Tf 72 760 Td 20 TL"]
    for text in shown:
        parts.append(text + b" Tj T*")
    parts.append(b"ET")
    return b"\n".join(parts)


def hex_string(data):
    return b"<" + data.hex().upper().encode() + b">"


CHINESE_LINES = ["关于开展教师培训的通知", "全体教师：请于周五下午参加培训。"]


def adobe_gb1_cids():
    cids = {}
    with open(ADOBE_GB1, encoding="ascii") as table:
        for cid, line in enumerate(table):
            value = line.strip()
            if value:
                cids.setdefault(chr(int(value, 16)), cid)
    return cids


def hand_written():
    files = {}
    gbk = [hex_string(line.encode("gbk")) for line in CHINESE_LINES]
    head, *rest = chinese_font(b"GBK-EUC-H")
    files["gbk_euc_h.pdf"] = pdf_bytes(one_page(lines_content(gbk), head, rest))
    ucs2 = [hex_string(line.encode("utf-16-be")) for line in CHINESE_LINES]
    head, *rest = chinese_font(b"UniGB-UCS2-H")
    files["unigb_ucs2_h.pdf"] = pdf_bytes(one_page(lines_content(ucs2), head, rest))
    cids = adobe_gb1_cids()
    identity = [hex_string(b"".join(cids[c].to_bytes(2, "big") for c in line))
                for line in CHINESE_LINES]
    head, *rest = chinese_font(b"Identity-H")
    files["adobe_gb1_identity_h.pdf"] = pdf_bytes(one_page(lines_content(identity), head, rest))

    # The first page's content replaced by an incremental update: only the new text is drawn,
    # though the old content stays in the file.
    helvetica = b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"
    old = pdf_bytes(one_page(lines_content([b"(Draft agenda, not for circulation)"]), helvetica))
    update = bytearray(old)
    offsets = {}
    offsets[3] = len(update)
    update += (b"3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 6 0 R "
               b"/Resources << /Font << /F1 5 0 R >> >> >>\nendobj\n")
    offsets[6] = len(update)
    update += b"6 0 obj\n" + stream(lines_content([b"(Final agenda for the staff meeting)"])) + \
        b"\nendobj\n"
    previous = int(old.rsplit(b"startxref\n", 1)[1].split(b"\n")[0])
    xref = len(update)
    update += b"xref\n3 1\n%010d 00000 n \n6 1\n%010d 00000 n \n" % (offsets[3], offsets[6])
    update += b"trailer\n<< /Size 7 /Root 1 0 R /Prev %d >>\nstartxref\n%d\n%%%%EOF\n" % (
        previous, xref)
    files["incremental_update.pdf"] = bytes(update)

    # A scanned page: an image and no text. Its compressed pixels are what a structure-blind
    # reader used to show as text.
    noise = random.Random(7)
    pixels = bytes(noise.randrange(256) for _ in range(96 * 96 * 3))
    image = stream(pixels, b"/Type /XObject /Subtype /Image /Width 96 /Height 96 "
                           b"/ColorSpace /DeviceRGB /BitsPerComponent 8 ")
    files["scanned_page.pdf"] = pdf_bytes([
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R "
        b"/Resources << /XObject << /Im1 5 0 R >> >> >>",
        stream(b"q 480 0 0 480 57 300 cm /Im1 Do Q"),
        image,
    ])
    for name, data in files.items():
        with open(os.path.join(OUT, name), "wb") as out:
            out.write(data)


def main():
    for tool in ("soffice", "chromium", "groff", "qpdf"):
        if not shutil.which(tool):
            sys.exit("make_pdf_documents: needs " + tool)
    os.makedirs(OUT, exist_ok=True)
    with tempfile.TemporaryDirectory() as work:
        office(work)
        browser(work)
        groff(work)
    rewrites()
    hand_written()


if __name__ == "__main__":
    main()
