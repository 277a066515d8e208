#!/usr/bin/env python3
"""Writes tests/fixtures/documents/slide_order.pptx and, saved from it by LibreOffice (soffice),
slide_order.ppt: one slide whose shapes are written in an order other than the one it shows.

Usage: make_slide_order_fixtures.py

The slide's file holds, in this order: a table at the foot of the slide, a box on the right, the
title placeholder, a box on the left a little lower than the right one, a body placeholder
without a place of its own (its layout sets it below the two boxes), and a note at the very
top. A reader shows the title, the note, the left and right boxes, the body, then the table.
The .pptx is written here, so that it holds a real title placeholder and a layout with a master
behind it; LibreOffice keeps the placeholder when it saves the binary format. The .ppt differs
from run to run (producer stamps), so both are made once and committed;
tests/e2e/test_cli_documents.py checks their snippets.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import zipfile

from make_fixtures import libreoffice_profile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "tests", "fixtures", "documents")

NS = ('xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" '
      'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" '
      'xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main"')
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
ML = "application/vnd.openxmlformats-officedocument.presentationml."
HEAD = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
TREE = ('<p:cSld><p:spTree><p:nvGrpSpPr><p:cNvPr id="1" name=""/><p:cNvGrpSpPr/><p:nvPr/>'
        '</p:nvGrpSpPr><p:grpSpPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="0" cy="0"/>'
        '<a:chOff x="0" y="0"/><a:chExt cx="0" cy="0"/></a:xfrm></p:grpSpPr>%s</p:spTree></p:cSld>')


def relationships(items):
    return (HEAD + '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/'
            'relationships">' +
            "".join('<Relationship Id="rId%d" Type="%s%s" Target="%s"/>' % (i + 1, REL, kind, target)
                    for i, (kind, target) in enumerate(items)) + "</Relationships>")


def paragraph(text):
    return '<a:p><a:r><a:rPr lang="zh-CN"/><a:t>%s</a:t></a:r></a:p>' % text


def shape(number, text, placeholder="", place=None):
    """A shape with `text` (None for an empty placeholder), a <p:ph> of `placeholder`'s
    attributes, at place (x, y, width, height) in EMU when one is given."""
    ph = "<p:ph %s/>" % placeholder if placeholder else ""
    xfrm = ('<a:xfrm><a:off x="%d" y="%d"/><a:ext cx="%d" cy="%d"/></a:xfrm>' % place
            if place else "")
    body = paragraph(text) if text is not None else "<a:p><a:endParaRPr/></a:p>"
    return ('<p:sp><p:nvSpPr><p:cNvPr id="%d" name="Shape %d"/><p:cNvSpPr/><p:nvPr>%s</p:nvPr>'
            '</p:nvSpPr><p:spPr>%s</p:spPr><p:txBody><a:bodyPr/><a:lstStyle/>%s</p:txBody></p:sp>'
            % (number, number, ph, xfrm, body))


def table(rows):
    cells = "".join(
        '<a:tr h="370332">%s</a:tr>' % "".join(
            '<a:tc><a:txBody><a:bodyPr/><a:lstStyle/>%s</a:txBody><a:tcPr/></a:tc>' % paragraph(cell)
            for cell in row)
        for row in rows)
    return ('<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id="9" name="Table"/>'
            '<p:cNvGraphicFramePr><a:graphicFrameLocks noGrp="1"/></p:cNvGraphicFramePr><p:nvPr/>'
            '</p:nvGraphicFramePr><p:xfrm><a:off x="914400" y="4572000"/>'
            '<a:ext cx="7315200" cy="740664"/></p:xfrm><a:graphic><a:graphicData '
            'uri="http://schemas.openxmlformats.org/drawingml/2006/table"><a:tbl><a:tblPr/>'
            '<a:tblGrid><a:gridCol w="3657600"/><a:gridCol w="3657600"/></a:tblGrid>%s</a:tbl>'
            '</a:graphicData></a:graphic></p:graphicFrame>' % cells)


SLIDE = HEAD + "<p:sld %s>" % NS + TREE % (
    table([["项目", "金额"], ["教材", "1200元"]]) +
    shape(5, "右栏：下学期安排", place=(5029200, 2286000, 3200400, 914400)) +
    shape(2, "年度经费报告", 'type="title"') +
    shape(6, "左栏：本学期支出", place=(914400, 2400000, 3200400, 914400)) +
    shape(3, "经费来自区教育局拨款", 'idx="1"') +
    shape(7, "内部资料", place=(914400, 91440, 3200400, 300000))) + "</p:sld>"

LAYOUT = HEAD + '<p:sldLayout %s type="obj">' % NS + TREE % (
    shape(2, None, 'type="title"', (457200, 457200, 8229600, 1143000)) +
    shape(3, None, 'idx="1"', (457200, 3400000, 8229600, 1000000))) + (
    "<p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr></p:sldLayout>")

MASTER = HEAD + "<p:sldMaster %s>" % NS + TREE % (
    shape(2, None, 'type="title"', (457200, 274638, 8229600, 1143000)) +
    shape(3, None, 'type="body" idx="1"', (457200, 1600200, 8229600, 4525963))) + (
    '<p:clrMap bg1="lt1" tx1="dk1" bg2="lt2" tx2="dk2" accent1="accent1" accent2="accent2" '
    'accent3="accent3" accent4="accent4" accent5="accent5" accent6="accent6" hlink="hlink" '
    'folHlink="folHlink"/><p:sldLayoutIdLst><p:sldLayoutId id="2147483649" r:id="rId1"/>'
    "</p:sldLayoutIdLst></p:sldMaster>")

PRESENTATION = HEAD + (
    '<p:presentation %s><p:sldMasterIdLst><p:sldMasterId id="2147483648" r:id="rId1"/>'
    '</p:sldMasterIdLst><p:sldIdLst><p:sldId id="256" r:id="rId2"/></p:sldIdLst>'
    '<p:sldSz cx="9144000" cy="6858000" type="screen4x3"/><p:notesSz cx="6858000" cy="9144000"/>'
    "</p:presentation>" % NS)

CONTENT_TYPES = HEAD + (
    '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
    '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
    '<Default Extension="xml" ContentType="application/xml"/>' + "".join(
        '<Override PartName="/ppt/%s" ContentType="%s%s+xml"/>' % (part, ML, kind)
        for part, kind in [("presentation.xml", "presentation.main"), ("slides/slide1.xml", "slide"),
                           ("slideLayouts/slideLayout1.xml", "slideLayout"),
                           ("slideMasters/slideMaster1.xml", "slideMaster")]) + "</Types>")

PARTS = [
    ("[Content_Types].xml", CONTENT_TYPES),
    ("_rels/.rels", relationships([("officeDocument", "ppt/presentation.xml")])),
    ("ppt/presentation.xml", PRESENTATION),
    ("ppt/_rels/presentation.xml.rels",
     relationships([("slideMaster", "slideMasters/slideMaster1.xml"), ("slide", "slides/slide1.xml")])),
    ("ppt/slides/slide1.xml", SLIDE),
    ("ppt/slides/_rels/slide1.xml.rels",
     relationships([("slideLayout", "../slideLayouts/slideLayout1.xml")])),
    ("ppt/slideLayouts/slideLayout1.xml", LAYOUT),
    ("ppt/slideLayouts/_rels/slideLayout1.xml.rels",
     relationships([("slideMaster", "../slideMasters/slideMaster1.xml")])),
    ("ppt/slideMasters/slideMaster1.xml", MASTER),
    ("ppt/slideMasters/_rels/slideMaster1.xml.rels",
     relationships([("slideLayout", "../slideLayouts/slideLayout1.xml")])),
]


def main():
    soffice = shutil.which("soffice")
    if not soffice:
        sys.exit("make_slide_order_fixtures: needs LibreOffice (soffice)")
    os.makedirs(OUT, exist_ok=True)
    deck = os.path.join(OUT, "slide_order.pptx")
    with zipfile.ZipFile(deck, "w", zipfile.ZIP_DEFLATED) as package:
        for name, text in PARTS:
            # A fixed time, so that the package is the same bytes on every run.
            package.writestr(zipfile.ZipInfo(name, (2024, 9, 1, 0, 0, 0)), text,
                             zipfile.ZIP_DEFLATED)
    with tempfile.TemporaryDirectory() as work:
        subprocess.run([soffice, libreoffice_profile(work), "--headless", "--convert-to",
                        "ppt:MS PowerPoint 97", "--outdir", OUT, deck],
                       check=True, stdout=subprocess.DEVNULL)


if __name__ == "__main__":
    main()
