#!/usr/bin/env python3
"""Writes the extraction fixtures under tests/fixtures/extract/.

Usage: make_fixtures.py [--office]

It also writes the fuzzers' seed corpus, tests/fuzz/corpus/: a few of these archives and small
texts in each encoding the plain-text reader tries.

Without options it writes the hand-built archives, byte for byte the same on every run: small
Office Open XML packages that pin one rule each, a zip bomb, and archives whose headers lie.
With --office it also asks LibreOffice (soffice) to save one short document, workbook and
presentation in the real formats (.docx .doc .rtf .pdf, .xlsx .xls, .pptx .ppt). Those files
differ from run to run (producer stamps), so they are made once and kept; the builds never need
LibreOffice.
"""

import io
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zipfile
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "tests", "fixtures", "extract")
CORPUS = os.path.join(ROOT, "tests", "fuzz", "corpus")

# Fixed timestamp so that the hand-built archives do not change between runs.
STAMP = (2024, 3, 1, 8, 0, 0)

CONTENT_TYPES = ('<?xml version="1.0" encoding="UTF-8"?>'
                 '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
                 '<Default Extension="xml" ContentType="application/xml"/></Types>')

W_NS = 'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"'
A_NS = 'xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main"'
S_NS = 'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"'


def package(members, method=zipfile.ZIP_DEFLATED):
    """A ZIP archive in memory from (name, text-or-bytes) pairs, in the given order."""
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w") as archive:
        for name, content in members:
            info = zipfile.ZipInfo(name, date_time=STAMP)
            info.compress_type = method
            info.external_attr = 0o644 << 16
            data = content.encode("utf-8") if isinstance(content, str) else content
            archive.writestr(info, data)
    return bytearray(buffer.getvalue())


def central_record(data, name):
    """Offset of the central-directory record of `name`."""
    encoded = name.encode("utf-8")
    pos = data.find(b"PK\x01\x02")
    while pos >= 0:
        name_len = struct.unpack_from("<H", data, pos + 28)[0]
        if data[pos + 46:pos + 46 + name_len] == encoded:
            return pos
        pos = data.find(b"PK\x01\x02", pos + 4)
    raise KeyError(name)


def break_crc(data, name):
    """Gives the member a wrong CRC-32, so reading all of it fails."""
    pos = central_record(data, name)
    crc = struct.unpack_from("<I", data, pos + 16)[0]
    struct.pack_into("<I", data, pos + 16, crc ^ 0xFFFFFFFF)
    return data


def word_document(paragraphs):
    body = "".join("<w:p>" + "".join(f"<w:r><w:t>{run}</w:t></w:r>" for run in runs) + "</w:p>"
                   for runs in paragraphs)
    return (f'<?xml version="1.0" encoding="UTF-8"?><w:document {W_NS}>'
            f"<w:body>{body}</w:body></w:document>")


def slide(text):
    return (f'<p:sld {A_NS} xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main">'
            f"<p:cSld><p:spTree><p:sp><p:txBody><a:p><a:r><a:t>{text}</a:t>"
            "</a:r></a:p></p:txBody></p:sp></p:spTree></p:cSld></p:sld>")


def hand_built():
    files = {}

    # Runs of one paragraph join without a gap; paragraphs are one space apart.
    files["word_paragraphs.docx"] = package([
        ("[Content_Types].xml", CONTENT_TYPES),
        ("word/document.xml", word_document([["通", "知"], ["全体", "教师"]])),
    ])
    files["word_without_body.docx"] = package([
        ("[Content_Types].xml", CONTENT_TYPES),
        ("word/styles.xml", f"<w:styles {W_NS}/>"),
    ])
    files["not_a_zip.docx"] = bytearray("这不是压缩包，只是文本。".encode("utf-8"))

    # Eleven slides, stored in an order that is neither numeric nor plain. Plain order keeps
    # slide1, slide10, slide11, slide2 … slide8; slide9 lies beyond the first ten and is damaged,
    # so reading it would empty the snippet.
    eleven = [("[Content_Types].xml", CONTENT_TYPES)]
    eleven += [(f"ppt/slides/slide{n}.xml", slide(f"第{n}页"))
               for n in (3, 11, 1, 9, 2, 10, 4, 5, 6, 7, 8)]
    eleven.append(("ppt/slides/_rels/slide1.xml.rels", "<Relationships/>"))
    files["slides_eleven.pptx"] = break_crc(package(eleven), "ppt/slides/slide9.xml")

    # The 600-character stop counts a slide's text with one line break for its one paragraph:
    # len(body) + 1. Slide 3 is damaged, so the snippet is empty exactly when it is read.
    def stop_deck(body_len):
        members = [("[Content_Types].xml", CONTENT_TYPES)]
        for n in (1, 2, 3):
            body = f"第{n}页" + "x" * (body_len - 3)
            members.append((f"ppt/slides/slide{n}.xml", slide(body)))
        return break_crc(package(members), "ppt/slides/slide3.xml")
    files["slides_stop_after_two.pptx"] = stop_deck(300)   # 301 + 301 > 600: stop
    files["slides_read_third.pptx"] = stop_deck(299)       # 300 + 300 = 600: go on

    shared = (f'<?xml version="1.0" encoding="UTF-8"?><sst {S_NS} count="5" uniqueCount="4">'
              "<si><t>教学计划</t></si>"
              '<si><r><t>2024</t></r><r><rPr><b/></rPr><t xml:space="preserve">年 度</t></r></si>'
              "<si><t/></si>"
              '<si><t>汉字</t><rPh sb="0" eb="2"><t>かんじ</t></rPh></si>'
              "</sst>")
    sheet = (f'<worksheet {S_NS}><sheetData><row r="1"><c r="A1" t="s"><v>0</v></c>'
             '<c r="B1" t="s"><v>1</v></c><c r="C1" t="s"><v>2</v></c><c r="D1" t="s"><v>3</v></c>'
             '<c r="E1"><v>12345</v></c><c r="F1" t="s"><v>0</v></c></row></sheetData></worksheet>')
    files["sheet_shared_strings.xlsx"] = package([
        ("[Content_Types].xml", CONTENT_TYPES),
        ("xl/sharedStrings.xml", shared),
        ("xl/worksheets/sheet1.xml", sheet),
    ])
    inline = (f'<worksheet {S_NS}><sheetData><row r="1"><c r="A1" t="inlineStr"><is><t>内联文本</t>'
              '</is></c><c r="B1"><v>42</v></c></row></sheetData></worksheet>')
    files["sheet_without_shared_strings.xlsx"] = package([
        ("[Content_Types].xml", CONTENT_TYPES),
        ("xl/worksheets/sheet1.xml", inline),
    ])

    # A zip bomb: 24 MB of one character inflate from a few kilobytes, and the directory claims
    # the member is 10 bytes long. Only the 400000-byte prefix may ever be inflated.
    bomb = package([("word/document.xml", "<w:p><w:t>" + "炸" * 8_000_000)])
    struct.pack_into("<I", bomb, central_record(bomb, "word/document.xml") + 24, 10)
    files["zip_bomb.docx"] = bomb

    # Lying sizes. A deflate stream carries its own end, so a compressed size that runs past the
    # end of the archive and a wrong uncompressed size do no harm: the body still reads. A
    # compressed size that cuts the stream short leaves it unreadable, and so does an offset
    # that points at no local header.
    def lying(field, value):
        data = package([("[Content_Types].xml", CONTENT_TYPES),
                        ("word/document.xml", word_document([["谎言"]]))])
        struct.pack_into("<I", data, central_record(data, "word/document.xml") + field, value)
        return data
    files["lying_sizes.docx"] = lying(20, 0x7FFFFFF0)
    struct.pack_into("<I", files["lying_sizes.docx"],
                     central_record(files["lying_sizes.docx"], "word/document.xml") + 24, 3)
    files["lying_short_size.docx"] = lying(20, 4)
    files["lying_offset.docx"] = lying(42, 7)
    # ZIP64 markers in place of the sizes.
    lying = package([("word/document.xml", word_document([["谎言"]]))])
    pos = central_record(lying, "word/document.xml")
    struct.pack_into("<II", lying, pos + 20, 0xFFFFFFFF, 0xFFFFFFFF)
    files["zip64_markers.docx"] = lying
    # Traditional encryption flag on the body.
    lying = package([("word/document.xml", word_document([["密文"]]))])
    pos = central_record(lying, "word/document.xml")
    struct.pack_into("<H", lying, pos + 8, struct.unpack_from("<H", lying, pos + 8)[0] | 1)
    files["encrypted.docx"] = lying
    # Cut in the middle: the end record is gone.
    whole = package([("word/document.xml", word_document([["截断的文档"]]))])
    files["truncated.docx"] = whole[:len(whole) // 2]
    return files


FLAT_ODT = """<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
  xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
  office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.text">
 <office:body><office:text>
  <text:p>青鸾书匣测试文档</text:p>
  <text:p>Quorrin test 2024年教学计划</text:p>
  <text:p>关于开展教师培训的通知，请全体教师准时参加。</text:p>
 </office:text></office:body>
</office:document>
"""

FLAT_ODS = """<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
  xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
  xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
  office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
 <office:body><office:spreadsheet>
  <table:table table:name="教学计划">
   <table:table-row>
    <table:table-cell office:value-type="string"><text:p>青鸾书匣测试表格</text:p></table:table-cell>
    <table:table-cell office:value-type="string"><text:p>Quorrin test</text:p></table:table-cell>
   </table:table-row>
   <table:table-row>
    <table:table-cell office:value-type="string"><text:p>2024年教学计划</text:p></table:table-cell>
    <table:table-cell office:value-type="float" office:value="42"><text:p>42</text:p></table:table-cell>
   </table:table-row>
  </table:table>
 </office:spreadsheet></office:body>
</office:document>
"""

FLAT_ODP = """<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
  xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
  xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"
  xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"
  office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.presentation">
 <office:body><office:presentation>
  <draw:page draw:name="page1">
   <draw:frame svg:x="2cm" svg:y="2cm" svg:width="20cm" svg:height="4cm">
    <draw:text-box><text:p>青鸾书匣测试演示</text:p><text:p>Quorrin test</text:p></draw:text-box>
   </draw:frame>
  </draw:page>
  <draw:page draw:name="page2">
   <draw:frame svg:x="2cm" svg:y="2cm" svg:width="20cm" svg:height="4cm">
    <draw:text-box><text:p>2024年教学计划</text:p></draw:text-box>
   </draw:frame>
  </draw:page>
 </office:presentation></office:body>
</office:document>
"""

OFFICE = [
    ("office_text.fodt", FLAT_ODT, ["docx:MS Word 2007 XML", "doc:MS Word 97",
                                    "rtf:Rich Text Format", "pdf:writer_pdf_Export"]),
    ("office_sheet.fods", FLAT_ODS, ["xlsx:Calc MS Excel 2007 XML", "xls:MS Excel 97"]),
    ("office_slides.fodp", FLAT_ODP, ["pptx:Impress MS PowerPoint 2007 XML",
                                      "ppt:MS PowerPoint 97"]),
]


# A fresh profile that saves no thumbnail: the preview picture would make a two-slide .ppt
# weigh almost half a megabyte.
PROFILE_SETTINGS = """<?xml version="1.0" encoding="UTF-8"?>
<oor:items xmlns:oor="http://openoffice.org/2001/registry"
  xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">
 <item oor:path="/org.openoffice.Office.Common/Save/Document">
  <prop oor:name="GenerateThumbnail" oor:op="fuse"><value>false</value></prop>
 </item>
</oor:items>
"""


def libreoffice_profile(work):
    """Writes a fresh LibreOffice profile with PROFILE_SETTINGS under `work`; returns the
    soffice argument that uses it."""
    folder = os.path.join(work, "profile")
    os.makedirs(os.path.join(folder, "user"))
    with open(os.path.join(folder, "user", "registrymodifications.xcu"), "w",
              encoding="utf-8") as out:
        out.write(PROFILE_SETTINGS)
    return "-env:UserInstallation=file://" + folder


def save_with_libreoffice(sources, folder, script):
    """Has LibreOffice save each (source name, text, targets) of `sources` in every target
    format, into `folder`; `script` names the caller in the message when soffice is missing."""
    soffice = shutil.which("soffice")
    if not soffice:
        sys.exit(script + ": --office needs LibreOffice (soffice)")
    with tempfile.TemporaryDirectory() as work:
        profile = libreoffice_profile(work)
        for source_name, text, targets in sources:
            source = os.path.join(work, source_name)
            with open(source, "w", encoding="utf-8") as out:
                out.write(text)
            for target in targets:
                subprocess.run([soffice, profile, "--headless",
                                "--convert-to", target, "--outdir", folder, source],
                               check=True, stdout=subprocess.DEVNULL)


def office():
    save_with_libreoffice(OFFICE, OUT, "make_fixtures")


def seeds(fixtures):
    files = {name: fixtures[name] for name in
             ("word_paragraphs.docx", "slides_eleven.pptx", "sheet_shared_strings.xlsx",
              "lying_sizes.docx")}
    text = "关于开展教师培训的通知\r\n全体教师：请于周五下午参加。"
    files["gbk.txt"] = text.encode("gbk")
    files["utf16.txt"] = text.encode("utf-16")
    files["utf8_bom.txt"] = text.encode("utf-8-sig")
    files["page.html"] = ("<html><head><style>p{color:red}</style><script>var a = '<p>';</script>"
                          "</head><body><p>通知&nbsp;全体</p></body></html>").encode("utf-8")
    content = zlib.compress(b"BT /F1 12 Tf 72 712 Td (Annual report 2024) Tj ET")
    files["stream.pdf"] = (b"%PDF-1.4\n1 0 obj <</Filter/FlateDecode>> stream\r\n" + content +
                           b"\r\nendstream endobj\n%%EOF\n")
    files["hex.rtf"] = b"{\\rtf1\\f0\\fs24 \\'b2\\'e2\\'ca\\'d4\\'ce\\'c4 Quorrin test}"
    return files


def write_all(folder, files):
    os.makedirs(folder, exist_ok=True)
    for name, data in files.items():
        with open(os.path.join(folder, name), "wb") as out:
            out.write(data)


def main():
    fixtures = hand_built()
    write_all(OUT, fixtures)
    write_all(CORPUS, seeds(fixtures))
    if "--office" in sys.argv[1:]:
        office()


if __name__ == "__main__":
    main()
