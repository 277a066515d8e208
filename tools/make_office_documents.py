#!/usr/bin/env python3
"""Writes real legacy-format office documents to tests/fixtures/documents/.

Usage: make_office_documents.py

LibreOffice (soffice) saves a notice, a plan, a staff roster and a slide deck, written here as
flat OpenDocument files in Chinese and mixed Chinese and English, in the binary formats that
offices keep their older files in: .doc and .rtf for the texts, .xls for the roster, .ppt for the
deck. WPS saves the same formats under its own names, so the .wps, .et and .dps files are copies
of the same bytes. The texts carry what real documents carry: a header and a footer with a page
number field, a table of contents, a table.

The outputs differ from run to run (producer stamps), so they are made once and committed; the
builds and the tests never need LibreOffice. tests/e2e/test_cli_documents.py checks that the
scan of these files shows each document's first real text at the start of its snippet.
"""

import os
import shutil
import subprocess
import sys
import tempfile

# The same fresh LibreOffice profile as the extraction fixtures: no preview picture in the files.
from make_fixtures import libreoffice_profile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "tests", "fixtures", "documents")

NS = ('xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
      'xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" '
      'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" '
      'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" '
      'xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" '
      'xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" '
      'xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0" '
      'xmlns:presentation="urn:oasis:names:tc:opendocument:xmlns:presentation:1.0"')

# A page style whose header and footer hold text and a page-number field: the header is the
# first thing in many files' byte layout, but never the document's first real text.
MASTER_STYLES = """
 <office:automatic-styles>
  <style:page-layout style:name="pm1"><style:page-layout-properties fo:page-width="21cm"
    fo:page-height="29.7cm"/></style:page-layout>
 </office:automatic-styles>
 <office:master-styles>
  <style:master-page style:name="Standard" style:page-layout-name="pm1">
   <style:header><text:p>青鸾实验学校 教务处</text:p></style:header>
   <style:footer><text:p>第 <text:page-number text:select-page="current">1</text:page-number> 页</text:p></style:footer>
  </style:master-page>
 </office:master-styles>"""

NOTICE = """<?xml version="1.0" encoding="UTF-8"?>
<office:document {ns} office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.text">
{master}
 <office:body><office:text>
  <text:h text:outline-level="1">关于开展2024年秋季教师培训的通知</text:h>
  <text:p>各年级组、教研组：</text:p>
  <text:p>为提升教师信息技术应用能力（Information Technology Literacy），学校定于9月20日下午在报告厅开展集中培训，请全体教师准时参加。</text:p>
  <text:p>培训内容：智慧课堂平台使用、继续教育学分登记。</text:p>
  <text:p>联系人：王老师，电话 0571-88886666。</text:p>
  <text:p>教务处 2024年9月10日</text:p>
 </office:text></office:body>
</office:document>
"""

PLAN = """<?xml version="1.0" encoding="UTF-8"?>
<office:document {ns} office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.text">
{master}
 <office:body><office:text>
  <text:p>2024学年科创教育实施方案</text:p>
  <text:table-of-content text:name="目录">
   <text:table-of-content-source text:outline-level="2">
    <text:index-title-template>目录</text:index-title-template>
   </text:table-of-content-source>
   <text:index-body>
    <text:index-title text:name="目录标题"><text:p>目录</text:p></text:index-title>
    <text:p>一、指导思想	1</text:p>
    <text:p>二、工作目标	1</text:p>
   </text:index-body>
  </text:table-of-content>
  <text:h text:outline-level="1">一、指导思想</text:h>
  <text:p>以培养学生创新精神和实践能力为重点，推进STEM课程建设。</text:p>
  <text:h text:outline-level="1">二、工作目标</text:h>
  <text:p>组建机器人、编程与无人机三个社团，全年开展科创培训不少于十二次。</text:p>
  <table:table table:name="进度表">
   <table:table-column table:number-columns-repeated="2"/>
   <table:table-row><table:table-cell><text:p>时间</text:p></table:table-cell><table:table-cell><text:p>内容</text:p></table:table-cell></table:table-row>
   <table:table-row><table:table-cell><text:p>9月</text:p></table:table-cell><table:table-cell><text:p>社团招新</text:p></table:table-cell></table:table-row>
  </table:table>
 </office:text></office:body>
</office:document>
"""

ROSTER_ROWS = [
    ("序号", "工号", "姓名", "学科", "职称"),
    ("1", "T001", "张伟", "语文", "高级教师"),
    ("2", "T002", "李娜", "数学", "一级教师"),
    ("3", "T003", "王芳", "英语 English", "二级教师"),
    ("4", "T004", "刘洋", "物理", "高级教师"),
]


def roster():
    rows = []
    for row in ROSTER_ROWS:
        cells = "".join('<table:table-cell office:value-type="string"><text:p>%s</text:p>'
                        '</table:table-cell>' % cell for cell in row)
        rows.append("   <table:table-row>%s</table:table-row>" % cells)
    return """<?xml version="1.0" encoding="UTF-8"?>
<office:document {ns} office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
 <office:body><office:spreadsheet>
  <table:table table:name="教职工花名册">
   <table:table-row><table:table-cell office:value-type="string"><text:p>2024年教职工花名册</text:p></table:table-cell></table:table-row>
{rows}
  </table:table>
 </office:spreadsheet></office:body>
</office:document>
""".replace("{rows}", "\n".join(rows))


def slide(name, lines):
    paragraphs = "".join("<text:p>%s</text:p>" % line for line in lines)
    return ('  <draw:page draw:name="%s"><draw:frame svg:x="2cm" svg:y="2cm" svg:width="22cm" '
            'svg:height="12cm"><draw:text-box>%s</draw:text-box></draw:frame></draw:page>'
            % (name, paragraphs))


DECK = """<?xml version="1.0" encoding="UTF-8"?>
<office:document {ns} office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.presentation">
 <office:body><office:presentation>
%s
 </office:presentation></office:body>
</office:document>
""" % "\n".join([
    slide("p1", ["家长会工作汇报", "三年级二班 2024年秋"]),
    slide("p2", ["一、班级概况", "全班42人，男生22人，女生20人。"]),
    slide("p3", ["二、学习情况 Learning", "期中考试平均分较上学期提高5分。"]),
    slide("p4", ["三、家校合作", "欢迎家长参与读书节活动。"]),
])

# Each source, the formats it is saved in, and the copies WPS would name differently.
DOCUMENTS = [
    ("notice.fodt", NOTICE, ["doc:MS Word 97", "rtf:Rich Text Format"], {"doc": "wps"}),
    ("plan.fodt", PLAN, ["doc:MS Word 97", "rtf:Rich Text Format"], {"doc": "wps"}),
    ("roster.fods", roster(), ["xls:MS Excel 97"], {"xls": "et"}),
    ("deck.fodp", DECK, ["ppt:MS PowerPoint 97"], {"ppt": "dps"}),
]

def main():
    soffice = shutil.which("soffice")
    if not soffice:
        sys.exit("make_office_documents: needs LibreOffice (soffice)")
    os.makedirs(OUT, exist_ok=True)
    with tempfile.TemporaryDirectory() as work:
        profile = libreoffice_profile(work)
        for source_name, text, targets, copies in DOCUMENTS:
            source = os.path.join(work, source_name)
            with open(source, "w", encoding="utf-8") as out:
                out.write(text.replace("{ns}", NS).replace("{master}", MASTER_STYLES))
            for target in targets:
                subprocess.run([soffice, profile, "--headless",
                                "--convert-to", target, "--outdir", OUT, source],
                               check=True, stdout=subprocess.DEVNULL)
            stem = os.path.splitext(source_name)[0]
            for ext, copy_ext in copies.items():
                shutil.copyfile(os.path.join(OUT, stem + "." + ext),
                                os.path.join(OUT, stem + "." + copy_ext))


if __name__ == "__main__":
    main()
