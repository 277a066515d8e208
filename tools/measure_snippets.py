#!/usr/bin/env python3
"""Measures how often a scan's snippets start with a document's first real text.

Usage: measure_snippets.py BINARY [--corpus DIR] [--refs DIR] [--ext .xlsx,.xls] [--show-misses]
                           [--json OUT]

The executable scans the corpus folder (default ../shared/corpus_wild beside the repository) from
a temporary folder of its own, as it writes beside itself. Each document's reference text comes
from a reader that is not ours: LibreOffice's CSV export of the first sheet for workbooks, its
text export for word-processing files, poppler's pdftotext for the first three pages of a PDF.
References are made once and kept under --refs (default build/snippet_refs), so a second run
against another build compares like with like and costs only the scan.

A document counts when its snippet starts with the reference's first real text: the first line
that holds anything but white space (a sheet's first row with a non-empty cell, its cells joined
by one space as the snippet joins them), white space collapsed, cut to PREFIX characters so that a
long first paragraph does not ask for more than a snippet holds. Formats without a reference tool
on this machine, and documents the tool cannot convert, are listed apart and not counted.

Every snippet of the corpus that is a document's own text (not the summary of type and folder
that stands in for it) is also checked for what a reader must never pass on: markup, field
codes, style ids, the names of a container's streams and parts, and undecodable characters.
"""

import argparse
import collections
import csv
import hashlib
import io
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DEFAULT_CORPUS = os.path.join(os.path.dirname(ROOT), "shared", "corpus_wild")
PREFIX = 30

SHEET = "sheet"  # LibreOffice CSV, UTF-8, first sheet, cells as shown
TEXT = "text"    # LibreOffice plain text, UTF-8
PDF = "pdf"      # pdftotext -l 3
SLIDES = "slides"  # LibreOffice's PDF of the presentation, then pdftotext -l 1
KINDS = {
    ".xlsx": SHEET, ".xlsm": SHEET, ".xltx": SHEET, ".xltm": SHEET, ".xls": SHEET, ".xlt": SHEET,
    ".et": SHEET,
    ".docx": TEXT, ".docm": TEXT, ".dotx": TEXT, ".dotm": TEXT, ".doc": TEXT, ".dot": TEXT,
    ".wps": TEXT, ".rtf": TEXT,
    ".pdf": PDF,
    ".pptx": SLIDES, ".pptm": SLIDES, ".ppsx": SLIDES, ".potx": SLIDES, ".ppt": SLIDES,
    ".pps": SLIDES, ".pot": SLIDES, ".dps": SLIDES,
}

# What a snippet of a document's own text must not hold, each with what it betrays.
TRACES = [
    (re.compile(r"</?[A-Za-z]+:[A-Za-z]"), "markup"),
    (re.compile(r"\b(?:PAGEREF|MERGEFORMAT|HYPERLINK \"|TOC \\[ohzu])"), "field code"),
    (re.compile(r"\{[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-"), "style id"),
    (re.compile(r"Root Entry|SummaryInformation|WordDocument|PowerPoint Document|CompObj|"
                r"\[Content_Types\]|word/document\.xml|ppt/slides/"), "structure name"),
    (re.compile("[\ufffd\x00-\x08\x0b\x0c\x0e-\x1f]"), "undecodable"),
]
# The summary that stands in for a document whose text is not read: "PDF 文档，存放于「…」目录".
SUMMARY = re.compile(r"存放于「[^」]*」")


def traces_of(snippet):
    """What of TRACES the snippet holds, by name."""
    return [what for pattern, what in TRACES if pattern.search(snippet)]


# Bullets that a slide's PDF draws before its lines: marks, not text.
BULLETS = "•▪■◆●○–-➢✓"


def collapse(text):
    return " ".join(text.split())


def first_sheet_text(data):
    for row in csv.reader(io.StringIO(data)):
        cells = [collapse(cell) for cell in row if cell.strip()]
        if cells:
            return " ".join(cells)
    return ""


def first_line_text(data, bullets=""):
    for line in data.splitlines():
        line = line.strip().lstrip(bullets).strip()
        if line:
            return collapse(line)
    return ""


def pdf_first_line(path, pages, bullets=""):
    try:
        result = subprocess.run(["pdftotext", "-l", str(pages), "-enc", "UTF-8", path, "-"],
                                capture_output=True, timeout=120, check=False)
    except subprocess.TimeoutExpired:
        return None
    if result.returncode != 0:
        return None
    return first_line_text(result.stdout.decode("utf-8", "replace"), bullets)


def soffice_convert(path, target, suffix, work):
    """LibreOffice's export of one document, as text, or None when it fails."""
    # A copy under a plain name: LibreOffice names its output after the input.
    source = os.path.join(work, "in" + os.path.splitext(path)[1].lower())
    shutil.copyfile(path, source)
    profile = "file://" + os.path.join(work, "profile")
    try:
        subprocess.run(["soffice", "-env:UserInstallation=" + profile, "--headless",
                        "--convert-to", target, "--outdir", work, source],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120,
                       check=False)
    except subprocess.TimeoutExpired:
        return None
    out = os.path.join(work, "in." + suffix)
    if not os.path.exists(out):
        return None
    # The text export starts with a byte-order mark, which no reader shows.
    with open(out, encoding="utf-8-sig", errors="replace") as f:
        return f.read()


def reference_text(path, kind, work):
    if kind == SHEET:
        data = soffice_convert(path, "csv:Text - txt - csv (StarCalc):44,34,76", "csv", work)
        return None if data is None else first_sheet_text(data)
    if kind == TEXT:
        data = soffice_convert(path, "txt:Text (encoded):UTF8", "txt", work)
        return None if data is None else first_line_text(data)
    if kind == SLIDES:
        if soffice_convert(path, "pdf", "pdf", work) is None:
            return None
        return pdf_first_line(os.path.join(work, "in.pdf"), 1, BULLETS)
    return pdf_first_line(path, 3)


def tool_of(kind):
    return "pdftotext" if kind == PDF else "soffice"


def references(documents, refs_dir):
    """The first real text of each document, by its path in the corpus; None when unconverted."""
    os.makedirs(refs_dir, exist_ok=True)
    found = {}
    for rel, path, kind in documents:
        with open(path, "rb") as f:
            digest = hashlib.sha1(f.read()).hexdigest()
        cached = os.path.join(refs_dir, digest + "." + kind + ".json")
        if os.path.exists(cached):
            with open(cached, encoding="utf-8") as f:
                first = json.load(f)["first"]
            found[rel] = first.lstrip("\ufeff") if first else first
            continue
        with tempfile.TemporaryDirectory() as work:
            first = reference_text(path, kind, work)
        with open(cached, "w", encoding="utf-8") as f:
            json.dump({"path": rel, "first": first}, f, ensure_ascii=False)
        found[rel] = first
    return found


def scan_snippets(binary, corpus):
    """Each document's snippet, by its path in the corpus, from one scan by the executable."""
    with tempfile.TemporaryDirectory() as home:
        exe = os.path.join(home, os.path.basename(binary))
        shutil.copy(binary, exe)
        subprocess.run([exe, corpus, "--no-html"], cwd=home, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True,
                       timeout=600)
        manifests = os.path.join(home, "manifests")
        (name,) = os.listdir(manifests)
        with open(os.path.join(manifests, name), encoding="utf-8", newline="") as f:
            lines = f.read().split("\r\n")[1:]
    prefix = corpus.replace("/", "\\").rstrip("\\") + "\\"
    snippets = {}
    for line in lines:
        if not line:
            continue
        record = json.loads(line)
        path = record["p"]
        if path.startswith(prefix):
            snippets[path[len(prefix):].replace("\\", "/")] = record["t"]
    return snippets


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("binary")
    parser.add_argument("--corpus", default=DEFAULT_CORPUS)
    parser.add_argument("--refs", default=os.path.join(ROOT, "build", "snippet_refs"))
    parser.add_argument("--ext", default="", help="comma-separated extensions; default all")
    parser.add_argument("--show-misses", action="store_true")
    parser.add_argument("--json", help="write each document's outcome here")
    args = parser.parse_args()

    corpus = os.path.abspath(args.corpus)
    if not os.path.isdir(corpus):
        sys.exit("no corpus at " + corpus)
    wanted = {e if e.startswith(".") else "." + e for e in args.ext.split(",") if e}
    documents, untooled = [], collections.Counter()
    for folder, _, names in os.walk(corpus):
        for name in sorted(names):
            ext = os.path.splitext(name)[1].lower()
            kind = KINDS.get(ext)
            if kind is None or (wanted and ext not in wanted):
                continue
            if shutil.which(tool_of(kind)) is None:
                untooled[ext] += 1
                continue
            path = os.path.join(folder, name)
            documents.append((os.path.relpath(path, corpus), path, kind))
    documents.sort()

    refs = references(documents, os.path.abspath(args.refs))
    snippets = scan_snippets(os.path.abspath(args.binary), corpus)

    totals, hits, unconverted, outcomes = (collections.Counter(), collections.Counter(),
                                           collections.Counter(), {})
    for rel, _, _ in documents:
        ext = os.path.splitext(rel)[1].lower()
        first = refs[rel]
        if not first:
            # Nothing to compare with: the tool failed, or it shows no text either.
            unconverted[ext] += 1
            continue
        snippet = snippets.get(rel, "")
        hit = snippet.startswith(first[:PREFIX])
        totals[ext] += 1
        hits[ext] += hit
        outcomes[rel] = {"hit": hit, "reference": first, "snippet": snippet}
        if args.show_misses and not hit:
            print("MISS %s\n  reference: %s\n  snippet:   %s" % (rel, first[:80], snippet[:80]))

    print("%-8s %5s %5s %7s" % ("format", "docs", "hits", "share"))
    for ext in sorted(totals):
        print("%-8s %5d %5d %6.0f%%" % (ext, totals[ext], hits[ext], 100 * hits[ext] / totals[ext]))
    all_docs, all_hits = sum(totals.values()), sum(hits.values())
    if all_docs:
        print("%-8s %5d %5d %6.0f%%" % ("all", all_docs, all_hits, 100 * all_hits / all_docs))
    for ext, count in sorted(unconverted.items()):
        print("%s: %d without a reference text (not counted)" % (ext, count))
    for ext, count in sorted(untooled.items()):
        print("%s: %d skipped, %s not installed" % (ext, count, tool_of(KINDS[ext])))
    own_text = {rel: t for rel, t in snippets.items() if t and not SUMMARY.search(t)}
    traced = {rel: traces_of(t) for rel, t in own_text.items()}
    traced = {rel: found for rel, found in traced.items() if found}
    for rel, found in sorted(traced.items()):
        print("TRACE %s (%s): %s" % (rel, ", ".join(found), own_text[rel][:80]))
    print("%d of %d snippets of a document's own text hold markup, structure names or "
          "undecodable characters" % (len(traced), len(own_text)))
    if args.json:
        with open(args.json, "w", encoding="utf-8") as f:
            json.dump(outcomes, f, ensure_ascii=False, indent=1)


if __name__ == "__main__":
    main()
