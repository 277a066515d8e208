#!/usr/bin/env python3
"""Writes the OFD and EPUB fixtures under tests/fixtures/ofd/ and tests/fixtures/epub/.

Usage: make_ofd_epub_fixtures.py [--office]

It also writes seeds for the fuzzers to tests/fuzz/corpus/: two of the files, a page part of the
OFD notice and the book's package document.

Without options it writes the files it lays out itself, byte for byte the same on every run:

- ofd/notice.ofd: a two-page school notice as an OFD producer writes one, with the "ofd:"
  namespace prefix: a template page holding the running header, a title in a larger size, body
  lines wrapped at 28 characters, one text object per run of one script, so the Latin phrase
  and the numbers of the text are pieces of their own, placed with the gaps of the spaces
  between them and no space characters.
- ofd/plan_default_namespace.ofd: a one-page plan whose parts use the default namespace, so no
  element has a prefix.
- ofd/page_missing.ofd: a three-page notice whose second page part is missing from the package.
- epub/handbook.epub: an EPUB 3 book whose spine order differs from its manifest order, with a
  navigation document outside the spine, a cover page outside the linear reading order, a
  content document with a Chinese file name (percent-escaped in the manifest) and the package
  document in a folder of its own.

The positions follow the fonts of Chinese official documents (FangSong, SimSun): a Chinese
character is as wide as the font size, every Latin letter, digit and space half as wide.

With --office it also asks LibreOffice (soffice) to save a notice written as flat OpenDocument
text, and a plan written as HTML, as EPUB (epub/office_notice.epub, epub/office_plan.epub).
Those differ from run to run (identifiers and time stamps), so they are made once and kept; the
builds never need LibreOffice.
"""

import io
import os
import shutil
import subprocess
import sys
import tempfile
import unicodedata
import zipfile
from xml.sax.saxutils import escape, quoteattr

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
FIXTURES = os.path.join(ROOT, "tests", "fixtures")
CORPUS = os.path.join(ROOT, "tests", "fuzz", "corpus")

# Fixed timestamp so that the files laid out here do not change between runs.
STAMP = (2024, 9, 10, 8, 0, 0)

OFD_NS = "http://www.ofdspec.org/2016"

# Sizes in millimetres, as OFD measures: 二号 (22 pt) for titles, 三号 (16 pt) for body text.
TITLE_SIZE = 7.7611
BODY_SIZE = 5.6444
PAGE_WIDTH, PAGE_HEIGHT = 210.0, 297.0
LEFT, TOP = 28.0, 37.0
LINE_CHARS = 28  # body characters on a line, as official documents are set
LINE_HEIGHT = 10.0
TEXT_WIDTH = LINE_CHARS * BODY_SIZE


def package(members):
    """A ZIP archive from (name, text-or-bytes, compress) triples, in the given order."""
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w") as archive:
        for name, content, compress in members:
            info = zipfile.ZipInfo(name, date_time=STAMP)
            info.compress_type = zipfile.ZIP_DEFLATED if compress else zipfile.ZIP_STORED
            info.external_attr = 0o644 << 16
            data = content.encode("utf-8") if isinstance(content, str) else content
            archive.writestr(info, data)
    return buffer.getvalue()


def number(value):
    text = "%.4f" % value
    return text.rstrip("0").rstrip(".") if "." in text else text


def is_wide(c):
    return unicodedata.east_asian_width(c) in ("W", "F")


def width(c, size):
    return size if is_wide(c) else size / 2


def delta_list(advances):
    """A DeltaX list, each run of equal advances written as "g N v"."""
    parts = []
    i = 0
    while i < len(advances):
        j = i
        while j < len(advances) and advances[j] == advances[i]:
            j += 1
        count = j - i
        parts.append("g %d %s" % (count, number(advances[i])) if count > 1 else number(advances[i]))
        i = j
    return " ".join(parts)


def pieces(text):
    """The text split where the script changes and at spaces: (start column, piece) pairs, the
    column counted in half-widths. Spaces become gaps, not characters."""
    out = []
    column = 0
    current, start, wide = "", 0, None
    for c in text:
        if c == " ":
            if current:
                out.append((start, current))
            current = ""
            column += 1
            continue
        if current and is_wide(c) != wide:
            out.append((start, current))
            current = ""
        if not current:
            start, wide = column, is_wide(c)
        current += c
        column += 2 if is_wide(c) else 1
    if current:
        out.append((start, current))
    return out


CLOSING = set("，。、；：！？）》」")


def wrapped(text, first_indent):
    """The lines of a paragraph at LINE_CHARS characters, a Latin word never cut."""
    lines, line, used = [], "", first_indent * 2
    for word in split_words(text):
        cost = sum(2 if is_wide(c) else 1 for c in word)
        # Closing punctuation never starts a line: it hangs past the line's end instead.
        if used + cost > LINE_CHARS * 2 and line and word not in CLOSING:
            lines.append(line.rstrip(" "))
            line, used = "", 0
            word = word.lstrip(" ")
            cost = sum(2 if is_wide(c) else 1 for c in word)
        line += word
        used += cost
    if line:
        lines.append(line)
    return lines


def split_words(text):
    """Chinese characters one by one, Latin words whole with the space before them."""
    words, current = [], ""
    for c in text:
        if is_wide(c):
            if current:
                words.append(current)
                current = ""
            words.append(c)
        elif c == " " and current.strip():
            words.append(current)
            current = c
        else:
            current += c
    if current:
        words.append(current)
    return words


class Page:
    """The text objects of one page, each run of one script an object of its own."""

    def __init__(self, ns):
        self.ns = ns
        self.objects = []

    def line(self, x, y, text, size=BODY_SIZE, font=3):
        for column, piece in pieces(text):
            self.run(x + column * size / 2, y, piece, size, font)

    def run(self, x, baseline, text, size, font):
        advances = [width(c, size) for c in text]
        # The boundary's top sits one font size above the baseline; the code's Y is the baseline.
        attrs = 'ID="%d" Boundary="%s %s %s %s" Font="%d" Size="%s"' % (
            len(self.objects) + 10, number(x), number(baseline - size), number(sum(advances)),
            number(size * 1.25), font, number(size))
        delta = ' DeltaX="%s"' % delta_list(advances[:-1]) if len(text) > 1 else ""
        self.objects.append('<{p}TextObject {a}><{p}FillColor Value="0 0 0"/><{p}TextCode X="0" '
                            'Y="{y}"{d}>{t}</{p}TextCode></{p}TextObject>'.format(
                                p=self.ns, a=attrs, y=number(size), d=delta, t=escape(text)))

    def centred(self, y, text, size):
        extent = sum(width(c, size) for c in text)
        self.line(LEFT + (TEXT_WIDTH - extent) / 2, y, text, size, font=4)

    def right(self, y, text):
        extent = sum(width(c, BODY_SIZE) for c in text)
        self.line(LEFT + TEXT_WIDTH - extent, y, text)

    def paragraph(self, y, text, indent=2):
        lines = wrapped(text, indent)
        for i, line in enumerate(lines):
            x = LEFT + (indent * BODY_SIZE if i == 0 else 0)
            self.line(x, y + i * LINE_HEIGHT, line)
        return y + len(lines) * LINE_HEIGHT

    def xml(self, with_template):
        p = self.ns
        template = '<{p}Template TemplateID="2" ZOrder="Background"/>'.format(p=p)
        return ('<?xml version="1.0" encoding="UTF-8"?>\n'
                '<{p}Page {x}><{p}Area><{p}PhysicalBox>0 0 {w} {h}</{p}PhysicalBox></{p}Area>'
                '{t}<{p}Content><{p}Layer ID="9" Type="Body">{o}</{p}Layer></{p}Content>'
                '</{p}Page>\n').format(p=p, x=namespace(p), w=number(PAGE_WIDTH),
                                       h=number(PAGE_HEIGHT), t=template if with_template else "",
                                       o="".join(self.objects))


def namespace(prefix):
    return ('xmlns:ofd="%s"' % OFD_NS) if prefix else ('xmlns="%s"' % OFD_NS)


def ofd(pages, title, ns="ofd:", header=None, missing=()):
    """An OFD package of one document: OFD.xml, Doc_0/Document.xml with its resources, a
    template page with the running header when there is one, and one content part per page
    except the missing ones."""
    p = ns
    entry = ('<?xml version="1.0" encoding="UTF-8"?>\n'
             '<{p}OFD {x} Version="1.0" DocType="OFD"><{p}DocBody><{p}DocInfo>'
             '<{p}DocID>4f1c2a9e7b3d4e8f9a0b1c2d3e4f5a6b</{p}DocID><{p}Title>{t}</{p}Title>'
             '<{p}Author>教务处</{p}Author><{p}CreationDate>2024-09-10</{p}CreationDate>'
             '<{p}Creator>青鸾排版</{p}Creator></{p}DocInfo>'
             '<{p}DocRoot>Doc_0/Document.xml</{p}DocRoot></{p}DocBody></{p}OFD>\n').format(
                 p=p, x=namespace(p), t=escape(title))
    page_refs = "".join('<{p}Page ID="{i}" BaseLoc="Pages/Page_{n}/Content.xml"/>'.format(
        p=p, i=100 + n, n=n) for n in range(len(pages)))
    template_ref = ('<{p}TemplatePage ID="2" BaseLoc="Tpls/Tpl_0/Content.xml"/>'.format(p=p)
                    if header else "")
    root = ('<?xml version="1.0" encoding="UTF-8"?>\n'
            '<{p}Document {x}><{p}CommonData><{p}MaxUnitID>999</{p}MaxUnitID><{p}PageArea>'
            '<{p}PhysicalBox>0 0 {w} {h}</{p}PhysicalBox></{p}PageArea>'
            '<{p}PublicRes>PublicRes.xml</{p}PublicRes>{t}</{p}CommonData>'
            '<{p}Pages>{r}</{p}Pages></{p}Document>\n').format(
                p=p, x=namespace(p), w=number(PAGE_WIDTH), h=number(PAGE_HEIGHT), t=template_ref,
                r=page_refs)
    resources = ('<?xml version="1.0" encoding="UTF-8"?>\n'
                 '<{p}Res {x} BaseLoc="Res"><{p}Fonts>'
                 '<{p}Font ID="3" FontName="仿宋" FamilyName="仿宋"/>'
                 '<{p}Font ID="4" FontName="黑体" FamilyName="黑体"/>'
                 '</{p}Fonts></{p}Res>\n').format(p=p, x=namespace(p))
    members = [("OFD.xml", entry, True), ("Doc_0/Document.xml", root, True),
               ("Doc_0/PublicRes.xml", resources, True)]
    if header:
        template = Page(ns)
        template.line(LEFT, 20.0, header, size=4.2333)
        members.append(("Doc_0/Tpls/Tpl_0/Content.xml", template.xml(False), True))
    for n, page in enumerate(pages):
        if n not in missing:
            members.append(("Doc_0/Pages/Page_%d/Content.xml" % n, page.xml(bool(header)), True))
    return package(members)


def notice_ofd():
    first = Page("ofd:")
    first.centred(TOP + 10, "关于开展2024年秋季教师培训的通知", TITLE_SIZE)
    first.line(LEFT, TOP + 30, "各年级组、教研组：")
    y = first.paragraph(TOP + 40, "为提升教师信息技术应用能力（Information Technology Literacy），"
                                  "学校定于9月20日下午在报告厅开展集中培训，请全体教师准时参加。")
    first.paragraph(y, "培训分A&B两组进行，分组名单见附件。")
    second = Page("ofd:")
    y = second.paragraph(TOP, "培训内容：智慧课堂平台使用、继续教育学分登记。")
    y = second.paragraph(y, "联系人：王老师，电话 0571-88886666。")
    second.right(y + 10, "教务处")
    second.right(y + 10 + LINE_HEIGHT, "2024年9月10日")
    return ofd([first, second], "关于开展2024年秋季教师培训的通知", header="青鸾实验学校 教务处")


def plan_ofd():
    page = Page("")
    page.centred(TOP + 10, "2024学年科创教育实施方案", TITLE_SIZE)
    page.line(LEFT, TOP + 30, "一、指导思想")
    y = page.paragraph(TOP + 40, "以培养学生创新精神和实践能力为重点，推进STEM课程建设。")
    page.line(LEFT, y, "二、工作目标")
    page.paragraph(y + LINE_HEIGHT, "组建机器人、编程与无人机三个社团。")
    return ofd([page], "2024学年科创教育实施方案", ns="")


def page_missing_ofd():
    pages = []
    for text in ("第一页：家长会通知", "第二页：这一页的部件不在包里", "第三页：请家长准时到校"):
        page = Page("ofd:")
        page.line(LEFT, TOP, text)
        pages.append(page)
    return ofd(pages, "家长会通知", missing=(1,))


CONTAINER = ('<?xml version="1.0" encoding="UTF-8"?>\n'
             '<container version="1.0" xmlns="urn:oasis:names:tc:opendocument:xmlns:container">'
             '<rootfiles><rootfile full-path="OPS/package.opf" '
             'media-type="application/oebps-package+xml"/></rootfiles></container>\n')


def xhtml(title, body):
    return ('<?xml version="1.0" encoding="UTF-8"?>\n<!DOCTYPE html>\n'
            '<html xmlns="http://www.w3.org/1999/xhtml" xmlns:epub="http://www.idpf.org/2007/ops">'
            '<head><meta charset="utf-8"/><title>%s</title><link href="../css/book.css" '
            'rel="stylesheet" type="text/css"/></head><body>%s</body></html>\n'
            % (escape(title), body))


def handbook_epub():
    # Each page's title in its head is the book's, as many producers write it; the text of the
    # book is in the body.
    chapters = [
        ("text/第1章.xhtml", "chapter1", "<h1>第一章 入学须知</h1><p>新生报到时间为8月30日。</p>"),
        ("text/ch2.xhtml", "chapter2", "<h1>第二章 作息时间</h1><p>上午8:00上课。</p>"),
        ("text/preface.xhtml", "preface", "<h1>致新同学</h1><p>欢迎来到青鸾实验学校！</p>"),
    ]
    # The manifest lists the parts in the order of their files; the spine reads the preface
    # first, after a cover that sits outside the linear reading order.
    items = ['<item id="nav" href="nav.xhtml" media-type="application/xhtml+xml" '
             'properties="nav"/>',
             '<item id="cover" href="text/cover.xhtml" media-type="application/xhtml+xml"/>',
             '<item id="css" href="css/book.css" media-type="text/css"/>']
    for path, ident, _ in chapters:
        href = path.replace("第1章", "%E7%AC%AC1%E7%AB%A0")
        items.append('<item id=%s href=%s media-type="application/xhtml+xml"/>'
                     % (quoteattr(ident), quoteattr(href)))
    spine = ['<itemref idref="cover" linear="no"/>', '<itemref idref="preface"/>',
             '<itemref idref="chapter1"/>', '<itemref idref="chapter2"/>']
    opf = ('<?xml version="1.0" encoding="UTF-8"?>\n'
           '<package xmlns="http://www.idpf.org/2007/opf" version="3.0" unique-identifier="uid">'
           '<metadata xmlns:dc="http://purl.org/dc/elements/1.1/">'
           '<dc:identifier id="uid">urn:uuid:7d0c9a52-3f4e-4b8a-9c1d-2e3f4a5b6c7d</dc:identifier>'
           '<dc:title>新生手册</dc:title><dc:language>zh-CN</dc:language>'
           '<meta property="dcterms:modified">2024-09-10T08:00:00Z</meta></metadata>'
           '<manifest>%s</manifest><spine>%s</spine></package>\n'
           % ("".join(items), "".join(spine)))
    nav = xhtml("目录", '<nav epub:type="toc"><h1>目录</h1><ol>'
                '<li><a href="text/preface.xhtml">致新同学</a></li></ol></nav>')
    members = [("mimetype", "application/epub+zip", False),
               ("META-INF/container.xml", CONTAINER, True),
               ("OPS/package.opf", opf, True),
               ("OPS/nav.xhtml", nav, True),
               ("OPS/text/cover.xhtml", xhtml("封面", "<p>封面</p>"), True),
               ("OPS/css/book.css", "h1 { text-align: center; }\n", True)]
    for path, _, body in chapters:
        members.append(("OPS/" + path, xhtml("新生手册", body), True))
    return package(members)


NOTICE_FODT = """<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.text">
 <office:body><office:text>
  <text:h text:outline-level="1">关于开展2024年秋季教师培训的通知</text:h>
  <text:p>各年级组、教研组：</text:p>
  <text:p>为提升教师信息技术应用能力（Information Technology Literacy），学校定于9月20日下午在报告厅开展集中培训，请全体教师准时参加。</text:p>
  <text:h text:outline-level="1">培训安排</text:h>
  <text:p>培训内容：智慧课堂平台使用、继续教育学分登记。</text:p>
  <text:p>联系人：王老师，电话 0571-88886666。</text:p>
 </office:text></office:body>
</office:document>
"""

PLAN_HTML = """<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>2024学年科创教育实施方案</title>
<style>p { text-indent: 2em; }</style></head>
<body>
<h1>2024学年科创教育实施方案</h1>
<h2>一、指导思想</h2>
<p>以培养学生创新精神和实践能力为重点，推进STEM课程建设。</p>
<h2>二、工作目标</h2>
<p>组建机器人、编程与无人机三个社团，全年开展科创培训不少于十二次。</p>
</body></html>
"""


def office(out_dir):
    # The same fresh LibreOffice profile as the other fixture scripts.
    from make_fixtures import libreoffice_profile
    soffice = shutil.which("soffice")
    if not soffice:
        sys.exit("make_ofd_epub_fixtures: --office needs LibreOffice (soffice)")
    with tempfile.TemporaryDirectory() as work:
        profile = libreoffice_profile(work)
        # A web page opens in the web editor unless Writer's own HTML filter reads it.
        for name, text, in_filter in (("office_notice.fodt", NOTICE_FODT, None),
                                      ("office_plan.html", PLAN_HTML, "HTML (StarWriter)")):
            source = os.path.join(work, name)
            with open(source, "w", encoding="utf-8") as out:
                out.write(text)
            command = [soffice, profile, "--headless"]
            if in_filter:
                command.append("--infilter=" + in_filter)
            subprocess.run(command + ["--convert-to", "epub", "--outdir", out_dir, source],
                           check=True, stdout=subprocess.DEVNULL)


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as out:
        out.write(data)


def main():
    ofd_dir = os.path.join(FIXTURES, "ofd")
    epub_dir = os.path.join(FIXTURES, "epub")
    files = {
        os.path.join(ofd_dir, "notice.ofd"): notice_ofd(),
        os.path.join(ofd_dir, "plan_default_namespace.ofd"): plan_ofd(),
        os.path.join(ofd_dir, "page_missing.ofd"): page_missing_ofd(),
        os.path.join(epub_dir, "handbook.epub"): handbook_epub(),
    }
    for path, data in files.items():
        write(path, data)
    write(os.path.join(CORPUS, "ofd_notice.ofd"), files[os.path.join(ofd_dir, "notice.ofd")])
    write(os.path.join(CORPUS, "epub_handbook.epub"),
          files[os.path.join(epub_dir, "handbook.epub")])
    # The harnesses also read their input as one XML part of a package; these parts seed that.
    with zipfile.ZipFile(io.BytesIO(files[os.path.join(ofd_dir, "notice.ofd")])) as notice:
        write(os.path.join(CORPUS, "ofd_page.xml"),
              notice.read("Doc_0/Pages/Page_1/Content.xml"))
    with zipfile.ZipFile(io.BytesIO(files[os.path.join(epub_dir, "handbook.epub")])) as book:
        write(os.path.join(CORPUS, "epub_package.opf"), book.read("OPS/package.opf"))
    if "--office" in sys.argv[1:]:
        office(epub_dir)


if __name__ == "__main__":
    main()
