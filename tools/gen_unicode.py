#!/usr/bin/env python3
"""Writes the character tables of src/base/unicode.cpp.

Usage: gen_unicode.py OUTPUT.inc

Every table is derived from this interpreter's own str methods and unicodedata, so that the C++
functions answer exactly as Python's str.isspace, str.isalpha, str.isdecimal, str.lower and
str.upper do. Tables are sorted ranges for binary search; the output depends only on the Unicode
version of the interpreter, never on the machine or the run.
"""

import sys
import unicodedata

MAX_CODE_POINT = 0x10FFFF
ALL = range(MAX_CODE_POINT + 1)

# Unassigned code points in these blocks are reserved for ideographs and count as wide by default.
# Python gives every unassigned code point the width class "F" (its record for unassigned code
# points carries the first width name), so assignment is checked explicitly and these blocks are
# added back.
DEFAULT_WIDE_BLOCKS = [(0x3400, 0x4DBF), (0x4E00, 0x9FFF), (0xF900, 0xFAFF),
                       (0x20000, 0x2FFFD), (0x30000, 0x3FFFD)]

CAPITAL_SIGMA = "\u03a3"
FINAL_SIGMA = "\u03c2"


def ranges_of(predicate):
    """Maximal runs [first, last] of code points for which predicate holds."""
    runs = []
    first = None
    for c in ALL:
        if predicate(c):
            if first is None:
                first = c
        elif first is not None:
            runs.append((first, c - 1))
            first = None
    if first is not None:
        runs.append((first, MAX_CODE_POINT))
    return runs


def valued_ranges_of(value_of):
    """Maximal runs [first, last] of code points sharing one value that is not None."""
    runs = []
    for c in ALL:
        value = value_of(c)
        if value is None:
            continue
        if runs and runs[-1][1] == c - 1 and runs[-1][2] == value:
            runs[-1][1] = c
        else:
            runs.append([c, c, value])
    return [tuple(run) for run in runs]


def is_wide(c):
    if unicodedata.east_asian_width(chr(c)) not in ("W", "F"):
        return False
    if unicodedata.category(chr(c)) != "Cn":
        return True
    return any(first <= c <= last for first, last in DEFAULT_WIDE_BLOCKS)


def is_zero_width(c):
    return unicodedata.category(chr(c)) in ("Mn", "Me")


def decimal_runs():
    """Runs of decimal digits whose values climb by one: (first, last, value of first)."""
    runs = []
    for c in ALL:
        if not chr(c).isdecimal():
            continue
        value = unicodedata.decimal(chr(c))
        if runs and runs[-1][1] == c - 1 and runs[-1][2] + (c - runs[-1][0]) == value:
            runs[-1][1] = c
        else:
            runs.append([c, c, value])
    return [tuple(run) for run in runs]


def case_tables(convert):
    """Splits convert (str.lower or str.upper) of every single code point into
    - runs (first, last, delta, stride): every stride-th code point from first to last maps to
      itself plus delta, the code points skipped by a stride of 2 map to themselves;
    - expansions (code point, [mapped code points]) for mappings longer than one code point."""
    single = {}
    expansions = []
    for c in ALL:
        mapped = convert(chr(c))
        if mapped == chr(c):
            continue
        if len(mapped) == 1:
            single[c] = ord(mapped) - c
        else:
            assert len(mapped) <= 3, hex(c)
            expansions.append((c, [ord(m) for m in mapped]))

    runs = []
    for c in sorted(single):
        delta = single[c]
        if runs:
            first, last, run_delta, stride = runs[-1]
            step = c - last
            # A stride of 2 is only taken when the skipped code point maps to itself, so that runs
            # never interleave and a binary search on `first` finds the only candidate.
            can_extend = run_delta == delta and (
                (first == last and (step == 1 or (step == 2 and c - 1 not in single)))
                or (first != last and step == stride and (step == 1 or c - 1 not in single)))
            if can_extend:
                runs[-1] = (first, c, delta, step)
                continue
        runs.append((c, c, delta, 1))
    return runs, expansions


def sigma_context_classes():
    """Classes for the final-sigma rule of str.lower: 1 for case-ignorable, 2 for cased and not
    case-ignorable. Whether a case-ignorable character is also cased never matters, because the
    rule skips case-ignorable characters before it tests for a cased one.

    The classes are read off Python's own lower() rather than from the property files, so that
    the C++ rule agrees with str.lower() for every string."""
    def ends_final(text):
        return text.lower().endswith(FINAL_SIGMA)

    def second_is_final(text):
        return text.lower()[1] == FINAL_SIGMA

    def class_of(c):
        ch = chr(c)
        ignorable_or_cased = ends_final("A" + ch + CAPITAL_SIGMA)
        cased_not_ignorable = ends_final(ch + CAPITAL_SIGMA)
        ignorable = ignorable_or_cased and not cased_not_ignorable
        # Cross-check with the look-ahead half of the rule: after a cased letter, sigma stays
        # final when followed by an ignorable or an uncased character.
        assert second_is_final("A" + CAPITAL_SIGMA + ch) == (ignorable or not cased_not_ignorable), hex(c)
        if ignorable:
            return 1
        return 2 if cased_not_ignorable else None

    return valued_ranges_of(class_of)


def format_rows(rows, per_line):
    lines = []
    for i in range(0, len(rows), per_line):
        lines.append("    " + " ".join(rows[i:i + per_line]))
    return "\n".join(lines)


def hex_cp(c):
    return "0x%04X" % c


def emit_ranges(name, runs):
    rows = ["{%s, %s}," % (hex_cp(a), hex_cp(b)) for a, b in runs]
    return "constexpr CodeRange %s[] = {\n%s\n};\n" % (name, format_rows(rows, 4))


def emit_valued(name, runs):
    rows = ["{%s, %s, %d}," % (hex_cp(a), hex_cp(b), v) for a, b, v in runs]
    return "constexpr ValuedRange %s[] = {\n%s\n};\n" % (name, format_rows(rows, 3))


def emit_case(prefix, runs, expansions):
    run_rows = ["{%s, %s, %d, %d}," % (hex_cp(a), hex_cp(b), d, s) for a, b, d, s in runs]
    expansion_rows = []
    for c, mapped in expansions:
        padded = mapped + [0] * (3 - len(mapped))
        expansion_rows.append("{%s, %d, {%s}}," % (
            hex_cp(c), len(mapped), ", ".join(hex_cp(m) for m in padded)))
    return ("constexpr CaseRun %sRuns[] = {\n%s\n};\n"
            "constexpr CaseExpansion %sExpansions[] = {\n%s\n};\n") % (
        prefix, format_rows(run_rows, 3), prefix, format_rows(expansion_rows, 2))


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: gen_unicode.py OUTPUT.inc")
    lower_runs, lower_expansions = case_tables(str.lower)
    upper_runs, upper_expansions = case_tables(str.upper)
    parts = [
        "// Generated by tools/gen_unicode.py from Python's unicodedata (Unicode %s). Do not edit.\n"
        % unicodedata.unidata_version,
        emit_ranges("kSpaceRanges", ranges_of(lambda c: chr(c).isspace())),
        emit_ranges("kAlphaRanges", ranges_of(lambda c: chr(c).isalpha())),
        emit_valued("kDecimalRuns", decimal_runs()),
        emit_ranges("kWideRanges", ranges_of(is_wide)),
        emit_ranges("kZeroWidthRanges", ranges_of(is_zero_width)),
        emit_case("kLower", lower_runs, lower_expansions),
        emit_case("kUpper", upper_runs, upper_expansions),
        emit_valued("kSigmaContextRanges", sigma_context_classes()),
    ]
    text = "\n".join(parts)
    # Written in binary mode with LF line ends, so the file is byte-identical on every host.
    with open(sys.argv[1], "wb") as out:
        out.write(text.encode("ascii"))


if __name__ == "__main__":
    main()
