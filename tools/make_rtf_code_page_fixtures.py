#!/usr/bin/env python3
"""Writes RTF documents in the East Asian double-byte code pages, and the text each must give.

Usage: make_rtf_code_page_fixtures.py

Writes tests/fixtures/extract/rtf_cp932.rtf, rtf_cp949.rtf and rtf_cp950.rtf, each beside a .txt
with its body text in UTF-8, and copies the documents into the fuzzers' seed corpus. The documents
are written the way Word writes a document of that language: 8-bit text as \\'hh escapes, with
ASCII-range trail bytes left plain or, for '\\', '{' and '}', escaped; characters outside the code
page as \\uN with a fallback of two bytes under \\uc2; the font table naming each font's charset
and the header its \\ansicpg. The bytes come from Python's own codecs, never from the reader
under test, so the .txt is what a correct reader must give. Output is the same on every run.
"""

import os
import shutil

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "tests", "fixtures", "extract")
CORPUS = os.path.join(ROOT, "tests", "fuzz", "corpus")


def escaped(text, codec):
    """`text` as RTF body text in `codec`, \\uN for what the code page lacks."""
    out = []
    for char in text:
        if ord(char) < 0x80:
            out.append("\\" + char if char in "\\{}" else char)
            continue
        try:
            data = char.encode(codec)
        except UnicodeEncodeError:
            code = ord(char)
            out.append("\\u%d\\'3f\\'3f" % (code - 0x10000 if code > 0x7FFF else code))
            continue
        for i, byte in enumerate(data):
            if i > 0 and 0x20 < byte < 0x80:
                out.append("\\" + chr(byte) if chr(byte) in "\\{}" else chr(byte))
            else:
                out.append("\\'%02x" % byte)
    return "".join(out)


def document(code_page, font_charset, codec, font_name, paragraphs, header_page=None):
    """A document in the font of charset `font_charset`, `header_page` in its header."""
    header = header_page if header_page is not None else code_page
    fonts = ("{\\fonttbl{\\f0\\froman\\fcharset0\\fprq2 Times New Roman;}"
             "{\\f1\\fnil\\fcharset%d\\fprq2 %s;}"
             "{\\f2\\fnil\\fcharset134\\fprq2 %s;}}" %
             (font_charset, escaped(font_name, codec), escaped("SimSun", "gbk")))
    body = []
    for paragraph in paragraphs:
        runs = []
        for font, text in paragraph:
            run_codec = "gbk" if font == 2 else codec
            runs.append("{\\f%d\\hich\\af%d\\dbch\\af%d\\loch\\f%d %s}" %
                        (font, font, font, font, escaped(text, run_codec)))
        body.append("\\pard\\plain " + "".join(runs) + "\\par\n")
    rtf = ("{\\rtf1\\ansi\\ansicpg%d\\uc2\\deff0\\deflang1033\n%s\n"
           "{\\colortbl;\\red0\\green0\\blue0;}\n"
           "{\\info{\\title %s}{\\author Quorrin}}\n%s}\n" %
           (header, fonts, escaped(font_name, codec), "".join(body)))
    text = " ".join("".join(t for _, t in paragraph) for paragraph in paragraphs)
    return rtf, text


# Each text holds characters whose trail byte is ASCII ('\\' or a letter), and one character the
# code page lacks, which goes out as \uN.
DOCUMENTS = {
    "rtf_cp932": document(932, 128, "cp932", "ＭＳ 明朝", [
        [(1, "青鸞の書箱 試験文書")],
        [(0, "Quorrin test "), (1, "ソフト表示、ｶﾀｶﾅ半角、能力")],
        [(1, "二〇二四年の計画 "), (2, "简体中文"), (1, " 鸾")],
    ]),
    "rtf_cp949": document(949, 129, "cp949", "바탕", [
        [(1, "청란 서갑 시험 문서")],
        [(0, "Quorrin test "), (1, "한국어 텍스트와 漢字 표기")],
        [(1, "2024년 교육 계획 鸾")],
    ]),
    # A Western header with Big5 only in the font's charset: the font decides.
    "rtf_cp950": document(950, 136, "cp950", "新細明體", [
        [(1, "青鸞書匣 測試文件")],
        [(0, "Quorrin test "), (1, "許功蓋、繁體中文、成功")],
        [(1, "二〇二四年教學計劃 "), (2, "简体中文"), (1, " 鸾")],
    ], header_page=1252),
}


def main():
    os.makedirs(CORPUS, exist_ok=True)
    for name, (rtf, text) in DOCUMENTS.items():
        path = os.path.join(OUT, name + ".rtf")
        with open(path, "w", encoding="ascii", newline="\n") as out:
            out.write(rtf)
        with open(os.path.join(OUT, name + ".txt"), "w", encoding="utf-8", newline="\n") as out:
            out.write(text + "\n")
        shutil.copyfile(path, os.path.join(CORPUS, name + ".rtf"))


if __name__ == "__main__":
    main()
