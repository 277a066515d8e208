#!/usr/bin/env python3
"""Writes the workbook fixtures of tests/fixtures/sheets/.

Usage: make_sheet_fixtures.py [--office]

Without options it writes the packages made here byte by byte: a workbook whose every element
carries the "x:" prefix, with inline strings, a chart sheet, the 1904 day count and sheets whose
part names run against the workbook's order. With --office LibreOffice (soffice) also saves a
staff workbook, written here as a flat OpenDocument file, as .xlsx and .xls: a sheet with dates,
a time, percentages, grouped numbers, booleans, formulas (a number and a text result) and a text
used twice, then a hidden sheet, then a third one. (LibreOffice keeps the sheet it opens on
visible, and that is the first when it converts, so the hidden first sheet is in the package made
here.)

The LibreOffice outputs differ from run to run (producer stamps), so they are made once and
committed; the builds and the tests never need LibreOffice. tests/unit/sheet_cells_test.cpp
checks what the readers make of each file.
"""

import os
import sys
import zipfile

from make_fixtures import save_with_libreoffice

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "tests", "fixtures", "sheets")

STAFF_FODS = """<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
  xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
  xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
  xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
  xmlns:number="urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0"
  xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
  xmlns:of="urn:oasis:names:tc:opendocument:xmlns:of:1.2"
  office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
 <office:automatic-styles>
  <number:boolean-style style:name="N6"><number:boolean/></number:boolean-style>
  <number:date-style style:name="N1">
   <number:year number:style="long"/><number:text>年</number:text>
   <number:month/><number:text>月</number:text>
   <number:day/><number:text>日</number:text>
  </number:date-style>
  <number:date-style style:name="N2">
   <number:year number:style="long"/><number:text>-</number:text>
   <number:month number:style="long"/><number:text>-</number:text>
   <number:day number:style="long"/>
  </number:date-style>
  <number:time-style style:name="N3">
   <number:hours number:style="long"/><number:text>:</number:text>
   <number:minutes number:style="long"/>
  </number:time-style>
  <number:percentage-style style:name="N4">
   <number:number number:decimal-places="1" number:min-integer-digits="1"/>
   <number:text>%</number:text>
  </number:percentage-style>
  <number:number-style style:name="N5">
   <number:number number:decimal-places="2" number:min-integer-digits="1" number:grouping="true"/>
  </number:number-style>
  <style:style style:name="ta_hidden" style:family="table">
   <style:table-properties table:display="false"/>
  </style:style>
  <style:style style:name="ce_long_date" style:family="table-cell" style:data-style-name="N1"/>
  <style:style style:name="ce_iso_date" style:family="table-cell" style:data-style-name="N2"/>
  <style:style style:name="ce_time" style:family="table-cell" style:data-style-name="N3"/>
  <style:style style:name="ce_percent" style:family="table-cell" style:data-style-name="N4"/>
  <style:style style:name="ce_money" style:family="table-cell" style:data-style-name="N5"/>
  <style:style style:name="ce_boolean" style:family="table-cell" style:data-style-name="N6"/>
 </office:automatic-styles>
 <office:body><office:spreadsheet>
  <table:table table:name="花名册">
   <table:table-row>
    <table:table-cell office:value-type="string"><text:p>姓名</text:p></table:table-cell>
    <table:table-cell office:value-type="string"><text:p>入职日期</text:p></table:table-cell>
    <table:table-cell office:value-type="string"><text:p>占比</text:p></table:table-cell>
    <table:table-cell office:value-type="string"><text:p>工资</text:p></table:table-cell>
    <table:table-cell office:value-type="string"><text:p>在职</text:p></table:table-cell>
    <table:table-cell office:value-type="string"><text:p>双倍</text:p></table:table-cell>
    <table:table-cell office:value-type="string"><text:p>称呼</text:p></table:table-cell>
    <table:table-cell office:value-type="string"><text:p>学科</text:p></table:table-cell>
   </table:table-row>
   <table:table-row>
    <table:table-cell office:value-type="string"><text:p>张伟</text:p></table:table-cell>
    <table:table-cell table:style-name="ce_long_date" office:value-type="date"
      office:date-value="2024-03-01"><text:p>2024年3月1日</text:p></table:table-cell>
    <table:table-cell table:style-name="ce_percent" office:value-type="percentage"
      office:value="0.256"><text:p>25.6%</text:p></table:table-cell>
    <table:table-cell table:style-name="ce_money" office:value-type="float"
      office:value="12345.5"><text:p>12,345.50</text:p></table:table-cell>
    <table:table-cell table:style-name="ce_boolean" office:value-type="boolean" office:boolean-value="true"><text:p>TRUE</text:p></table:table-cell>
    <table:table-cell table:formula="of:=[.D2]*2" office:value-type="float"
      office:value="24691"><text:p>24691</text:p></table:table-cell>
    <table:table-cell table:formula="of:=[.A2]&amp;&quot;老师&quot;" office:value-type="string"
      office:string-value="张伟老师"><text:p>张伟老师</text:p></table:table-cell>
    <table:table-cell office:value-type="string"><text:p>语文</text:p></table:table-cell>
   </table:table-row>
   <table:table-row>
    <table:table-cell office:value-type="string"><text:p>李娜</text:p></table:table-cell>
    <table:table-cell table:style-name="ce_iso_date" office:value-type="date"
      office:date-value="2023-09-15"><text:p>2023-09-15</text:p></table:table-cell>
    <table:table-cell table:style-name="ce_percent" office:value-type="percentage"
      office:value="1"><text:p>100.0%</text:p></table:table-cell>
    <table:table-cell table:style-name="ce_time" office:value-type="time"
      office:time-value="PT08H30M00S"><text:p>08:30</text:p></table:table-cell>
    <table:table-cell table:style-name="ce_boolean" office:value-type="boolean" office:boolean-value="false"><text:p>FALSE</text:p></table:table-cell>
    <table:table-cell office:value-type="float" office:value="-7.25"><text:p>-7.25</text:p></table:table-cell>
    <table:table-cell table:number-columns-repeated="1"/>
    <table:table-cell office:value-type="string"><text:p>语文</text:p></table:table-cell>
   </table:table-row>
  </table:table>
  <table:table table:name="草稿" table:style-name="ta_hidden">
   <table:table-row>
    <table:table-cell office:value-type="string"><text:p>隐藏的草稿</text:p></table:table-cell>
   </table:table-row>
  </table:table>
  <table:table table:name="备注">
   <table:table-row>
    <table:table-cell office:value-type="string"><text:p>第三页的备注</text:p></table:table-cell>
   </table:table-row>
  </table:table>
 </office:spreadsheet></office:body>
</office:document>
"""

X_NS = 'xmlns:x="http://schemas.openxmlformats.org/spreadsheetml/2006/main"'
R_NS = 'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"'
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
PKG_REL = 'xmlns="http://schemas.openxmlformats.org/package/2006/relationships"'


def relationships(entries):
    body = "".join(f'<Relationship Id="{rid}" Type="{REL}{kind}" Target="{target}"/>'
                   for rid, kind, target in entries)
    return f'<?xml version="1.0" encoding="UTF-8"?><Relationships {PKG_REL}>{body}</Relationships>'


def prefixed_package():
    """Every element with the "x:" prefix, as some generators write them; the sheets' part names
    run against the workbook's order, so only the relationships give the right one first. The
    first sheet is hidden, the second a chart."""
    workbook = (f'<?xml version="1.0" encoding="UTF-8"?><x:workbook {X_NS} {R_NS}>'
                '<x:workbookPr date1904="1"/><x:sheets>'
                '<x:sheet name="草稿" sheetId="4" state="hidden" r:id="rId6"/>'
                '<x:sheet name="图表" sheetId="3" r:id="rId3"/>'
                '<x:sheet name="名单" sheetId="1" r:id="rId2"/>'
                '<x:sheet name="附表" sheetId="2" r:id="rId1"/>'
                '</x:sheets></x:workbook>')
    styles = (f'<x:styleSheet {X_NS}><x:numFmts count="1">'
              '<x:numFmt numFmtId="164" formatCode="yyyy&quot;年&quot;m&quot;月&quot;d&quot;日&quot;"/>'
              '</x:numFmts><x:cellStyleXfs count="1"><x:xf numFmtId="10"/></x:cellStyleXfs>'
              '<x:cellXfs count="3"><x:xf numFmtId="0"/><x:xf numFmtId="164"/>'
              '<x:xf numFmtId="10"/></x:cellXfs></x:styleSheet>')
    shared = (f'<x:sst {X_NS} count="2" uniqueCount="2">'
              '<x:si><x:t>人员名单</x:t></x:si>'
              '<x:si><x:r><x:t>教</x:t></x:r><x:r><x:t>务处</x:t></x:r>'
              '<x:rPh sb="0" eb="1"><x:t>jiao</x:t></x:rPh></x:si></x:sst>')
    # 0 in the 1904 count is 1904-01-01; 42370 is 2020-01-02 there.
    names = (f'<x:worksheet {X_NS}><x:sheetData>'
             '<x:row r="1"><x:c r="A1" t="s"><x:v>0</x:v></x:c></x:row>'
             '<x:row r="2"><x:c r="A2" t="inlineStr"><x:is><x:t>王芳</x:t></x:is></x:c>'
             '<x:c r="B2" t="s"><x:v>1</x:v></x:c>'
             '<x:c r="C2" s="1"><x:v>42370</x:v></x:c>'
             '<x:c r="D2" s="2"><x:f>1/8</x:f><x:v>0.125</x:v></x:c>'
             '<x:c r="E2" t="b"><x:v>0</x:v></x:c>'
             '<x:c r="F2" t="e"><x:f>1/0</x:f><x:v>#DIV/0!</x:v></x:c>'
             '<x:c r="G2" t="str"><x:f>"A"&amp;"B"</x:f><x:v>AB</x:v></x:c>'
             '<x:c r="H2" t="inlineStr"><x:is><x:r><x:t>富</x:t></x:r><x:r><x:t>文本</x:t></x:r></x:is></x:c>'
             '</x:row></x:sheetData></x:worksheet>')
    appendix = (f'<x:worksheet {X_NS}><x:sheetData><x:row r="1"><x:c r="A1" t="inlineStr">'
                '<x:is><x:t>附表内容</x:t></x:is></x:c></x:row></x:sheetData></x:worksheet>')
    draft = (f'<x:worksheet {X_NS}><x:sheetData><x:row r="1"><x:c r="A1" t="inlineStr">'
             '<x:is><x:t>隐藏的草稿</x:t></x:is></x:c></x:row></x:sheetData></x:worksheet>')
    chart = (f'<x:chartsheet {X_NS}><x:sheetPr/><x:drawing r:id="rId1" {R_NS}/></x:chartsheet>')
    members = [
        ("[Content_Types].xml", '<?xml version="1.0" encoding="UTF-8"?><Types '
         'xmlns="http://schemas.openxmlformats.org/package/2006/content-types"/>'),
        ("_rels/.rels", relationships([("rId1", "officeDocument", "xl/workbook.xml")])),
        ("xl/workbook.xml", workbook),
        ("xl/_rels/workbook.xml.rels", relationships([
            ("rId1", "worksheet", "worksheets/sheet1.xml"),
            ("rId2", "worksheet", "/xl/worksheets/sheet2.xml"),
            ("rId3", "chartsheet", "chartsheets/sheet1.xml"),
            ("rId4", "styles", "styles.xml"),
            ("rId5", "sharedStrings", "sharedStrings.xml"),
            ("rId6", "worksheet", "worksheets/sheet3.xml")])),
        ("xl/styles.xml", styles),
        ("xl/sharedStrings.xml", shared),
        ("xl/worksheets/sheet1.xml", appendix),
        ("xl/worksheets/sheet2.xml", names),
        ("xl/worksheets/sheet3.xml", draft),
        ("xl/chartsheets/sheet1.xml", chart),
    ]
    return members


def write_package(path, members):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, text in members:
            info = zipfile.ZipInfo(name, date_time=(2024, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            z.writestr(info, text.encode("utf-8"))


def office():
    save_with_libreoffice(
        [("staff.fods", STAFF_FODS, ["xlsx:Calc MS Excel 2007 XML", "xls:MS Excel 97"])], OUT,
        "make_sheet_fixtures")


def main():
    os.makedirs(OUT, exist_ok=True)
    write_package(os.path.join(OUT, "prefixed.xlsx"), prefixed_package())
    if "--office" in sys.argv[1:]:
        office()


if __name__ == "__main__":
    main()
