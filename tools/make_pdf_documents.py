#!/usr/bin/env python3
"""Writes real PDF documents to tests/fixtures/pdf_documents/.

Usage: make_pdf_documents.py [--hand-written]

With --hand-written only the files written here by hand are made again, which needs no tool.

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
CID_TO_UNICODE = "/usr/share/poppler/cidToUnicode/"
ADOBE_GB1 = CID_TO_UNICODE + "Adobe-GB1"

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
    return cid_font(encoding, b"STSong-Light", b"GB1")


def cid_font(encoding, base_font, ordering, registry=b"Adobe", to_unicode=b"", supplement=4,
             widths=b""):
    """A Type0 font over a CIDFont of `ordering`, not embedded; `to_unicode` as its entry."""
    return [
        b"<< /Type /Font /Subtype /Type0 /BaseFont /" + base_font + b" /Encoding /" + encoding +
        b" /DescendantFonts [6 0 R] " + to_unicode + b">>",
        b"<< /Type /Font /Subtype /CIDFontType0 /BaseFont /" + base_font + b" /CIDSystemInfo "
        b"<< /Registry (" + registry + b") /Ordering (" + ordering + b") /Supplement %d >> " %
        supplement + b"/DW 1000 " + widths + b"/FontDescriptor 7 0 R >>",
        b"<< /Type /FontDescriptor /FontName /" + base_font + b" /Flags 6 "
        b"/FontBBox [0 -200 1000 900] /ItalicAngle 0 /Ascent 880 /Descent -120 /CapHeight 880 "
        b"/StemV 80 >>",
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


JAPANESE_LINES = ["教員研修のお知らせ", "全職員は金曜日の午後に参加してください。"]
TRADITIONAL_LINES = ["關於開展教師培訓的通知", "全體教師：請於週五下午參加培訓。"]
KOREAN_LINES = ["교사 연수 안내", "모든 교사는 금요일 오후에 참석하십시오."]
# Adobe-Korea1 CIDs 1 to 95 are its proportional ASCII, the space among them; the EUC CMaps
# give the single bytes the half-width forms from 8094 on.
KOREA1_ASCII_WIDTHS = b"/W [1 95 500 8094 8190 500] "
# A contract's signature line, its company name in the font that writes code points as CIDs.
CONTRACT_LINES = ["甲方：", "青鸾文具有限公司", "（盖章）"]

# A ToUnicode map that writes the code points of its two-byte codes as cidrange, where bfrange
# was meant, as some Chinese PDF editors do.
CIDRANGE_TO_UNICODE = b"""/CIDInit /ProcSet findresource begin
12 dict begin
begincmap
/CMapName /Editor-UCS def
/CMapType 2 def
1 begincodespacerange
<0000> <FFFF>
endcodespacerange
1 beginbfrange
<0000> <007f> <0000>
endbfrange
2 begincidrange
<4e00> <9fff> 19968
<ff00> <ffef> 65280
endcidrange
endcmap
CMapName currentdict /CMap defineresource pop
end
end
"""

# A ToUnicode map with nothing of its own: the codes are Adobe-Korea1 CIDs, whose characters
# the collection's Unicode CMap gives.
KOREA1_TO_UNICODE = b"""/CIDInit /ProcSet findresource begin
12 dict begin
begincmap
/Adobe-Korea1-UCS2 usecmap
/CMapName /Producer-Korea1-002 def
/CMapType 2 def
1 begincodespacerange
<0000> <ffff>
endcodespacerange
endcmap
CMapName currentdict /CMap defineresource pop
end
end
"""


def contract_content(shown):
    """The contract's signature line: each piece at its place, in a font of its own size."""
    parts = [b"BT"]
    x = 90.0
    for text, font, size in shown:
        parts.append(b"/%s %.2f Tf 1 0 0 1 %.2f 760 Tm %s Tj" % (font, size, x, text))
        x += size * (len(text) - 2) / 4 + 0.5
    parts.append(b"ET")
    return b"\n".join(parts)


def adobe_gb1_cids():
    return adobe_cids(ADOBE_GB1)


def adobe_cids(table_path):
    cids = {}
    with open(table_path, encoding="ascii") as table:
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

    national = [("shift_jis_90ms_rksj.pdf", b"90ms-RKSJ-H", b"HeiseiMin-W3", b"Japan1", "cp932",
                 JAPANESE_LINES),
                ("big5_eten_b5.pdf", b"ETen-B5-H", b"MSung-Light", b"CNS1", "cp950",
                 TRADITIONAL_LINES),
                ("euc_kr_ksc_euc.pdf", b"KSC-EUC-H", b"HYSMyeongJo-Medium", b"Korea1", "euc-kr",
                 KOREAN_LINES)]
    for name, encoding, base_font, ordering, codec, lines in national:
        widths = KOREA1_ASCII_WIDTHS if ordering == b"Korea1" else b""
        head, *rest = cid_font(encoding, base_font, ordering, supplement=2, widths=widths)
        shown = [hex_string(line.encode(codec)) for line in lines]
        files[name] = pdf_bytes(one_page(lines_content(shown), head, rest))

    # The company name in a font of code points under cidrange, between labels in another.
    head, *rest = cid_font(b"Identity-H", b"SimSun", b"Identity", to_unicode=b"/ToUnicode 8 0 R ",
                           supplement=0)
    labels = b"<< /Type /Font /Subtype /Type0 /BaseFont /SimSun /Encoding /Identity-H " \
        b"/DescendantFonts [6 0 R] /ToUnicode 10 0 R >>"
    identity_to_unicode = CIDRANGE_TO_UNICODE.split(b"1 beginbfrange")[0] + \
        b"1 beginbfrange\n<0000> <ffff> <0000>\nendbfrange\nendcmap\nend\nend\n"
    pieces = [(hex_string(text.encode("utf-16-be")), b"F2" if i != 1 else b"F1", 10.56)
              for i, text in enumerate(CONTRACT_LINES)]
    objects = one_page(contract_content(pieces), head,
                       rest + [stream(CIDRANGE_TO_UNICODE), labels, stream(identity_to_unicode)])
    objects[2] = objects[2].replace(b"/F1 5 0 R", b"/F1 5 0 R /F2 9 0 R")
    files["tounicode_cidrange.pdf"] = pdf_bytes(objects)

    # Codes that are UTF-16 because /ToUnicode says /Identity-H.
    head, *rest = cid_font(b"Identity-H", b"HGPGothicE", b"Identity",
                           to_unicode=b"/ToUnicode /Identity-H ", supplement=0)
    shown = [hex_string(line.encode("utf-16-be")) for line in JAPANESE_LINES]
    files["tounicode_identity_h.pdf"] = pdf_bytes(one_page(lines_content(shown), head, rest))

    # Adobe-Korea1 CIDs under another registry's name, told by the ToUnicode map's usecmap.
    korea1 = adobe_cids(CID_TO_UNICODE + "Adobe-Korea1")
    head, *rest = cid_font(b"Identity-H", b"UnidocsBatang", b"Korea1", registry=b"Unidocs",
                           to_unicode=b"/ToUnicode 8 0 R ", supplement=2,
                           widths=KOREA1_ASCII_WIDTHS)
    shown = [hex_string(b"".join(korea1[c].to_bytes(2, "big") for c in line))
             for line in KOREAN_LINES]
    files["korea1_usecmap.pdf"] = pdf_bytes(one_page(lines_content(shown), head,
                                                     rest + [stream(KOREA1_TO_UNICODE)]))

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
    if sys.argv[1:] == ["--hand-written"]:
        hand_written()
        return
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
