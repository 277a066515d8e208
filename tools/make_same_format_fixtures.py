#!/usr/bin/env python3
"""Writes tests/fixtures/same_formats/: the short document, workbook and slide deck of
make_fixtures.py saved by LibreOffice (soffice) as templates, macro-enabled files and slide shows.

Usage: make_same_format_fixtures.py

Each is its family's format under another name: .dotx .dotm .docm and .dot for the document,
.xltx .xltm .xlsm and .xlt for the workbook, .potx .pptm .ppsx and .pps for the deck (a .pot
template is the same binary format as .pps, whose file the tests read under that name too, so
the half megabyte that LibreOffice's binary presentations weigh is stored once).
LibreOffice has no filter of its own for macro-enabled templates, so .dotm and .xltm are saved
by the template filters. The outputs differ from run to run (producer stamps), so they are made
once and committed; tests/unit/extract_test.cpp checks that each gives the snippet of its
family's base file.
"""

import os

from make_fixtures import FLAT_ODP, FLAT_ODS, FLAT_ODT, save_with_libreoffice

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "tests", "fixtures", "same_formats")

SOURCES = [
    ("office_text.fodt", FLAT_ODT, ["dotx:MS Word 2007 XML Template", "dotm:MS Word 2007 XML Template",
                                    "docm:MS Word 2007 XML VBA", "dot:MS Word 97 Vorlage"]),
    ("office_sheet.fods", FLAT_ODS, ["xltx:Calc MS Excel 2007 XML Template",
                                     "xltm:Calc MS Excel 2007 XML Template",
                                     "xlsm:Calc MS Excel 2007 VBA XML",
                                     "xlt:MS Excel 97 Vorlage/Template"]),
    ("office_slides.fodp", FLAT_ODP, ["potx:Impress MS PowerPoint 2007 XML Template",
                                      "pptm:Impress MS PowerPoint 2007 XML VBA",
                                      "ppsx:Impress MS PowerPoint 2007 XML AutoPlay",
                                      "pps:MS PowerPoint 97 AutoPlay"]),
]


def main():
    os.makedirs(OUT, exist_ok=True)
    save_with_libreoffice(SOURCES, OUT, "make_same_format_fixtures")


if __name__ == "__main__":
    main()
