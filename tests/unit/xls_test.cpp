
/*
 * Builds Excel BIFF8 workbook streams in memory, record by record, and checks what
 * extract::xls_shared_strings and extract::xls_cell_texts read from them. Byte helpers compose
 * record bodies, and stream_of puts the type and length in front of each body and joins the
 * records. The first part needs just the workbook globals with their string table; the nested
 * cells namespace adds sheets through workbook, which must place each sheet before it can write
 * that sheet's offset into the globals. Each part runs a table of named cases, then feeds a reader
 * every prefix of one stream to see how it copes with a cut at any byte.
 */
#include "extract/xls.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/unicode.h"

namespace {

using extract::xls_shared_strings;
using Strings = std::vector<std::string>;

// EOF_ carries an underscore because EOF is a macro of the C standard library.
constexpr std::uint16_t BOF = 0x0809, EOF_ = 0x000A, FILEPASS = 0x002F, FONT = 0x0031, SST = 0x00FC,
                        EXTSST = 0x00FF, CONTINUE = 0x003C;

// Header flags of a string.
constexpr std::uint8_t WIDE = 0x01, PHONETIC = 0x04, RICH = 0x08;

// Larger than the text of any expected result, so a case that keeps this default is not cut by the
// `enough` limit.
constexpr std::size_t PLENTY = 10000;

// Writes the low `size` bytes of `value`, least significant first: le(0x0809, 2) gives 09 08.
// Higher bytes are dropped without notice, and `size` must not exceed 4, since a shift by 32 or
// more is undefined for a 32-bit value.
std::string le(std::uint32_t value, std::size_t size) {
  std::string out;
  for (std::size_t i = 0; i < size; ++i) out.push_back(static_cast<char>(value >> (8 * i) & 0xFF));
  return out;
}

// One record before it is serialised: the body excludes the four bytes of type and length, which
// stream_of adds.
struct Record {
  std::uint16_t type;
  std::string body;
  std::optional<std::uint16_t> claimed_length = {};  // default: the body's real length
};

// The length field has two bytes, so a body must stay under 65536 bytes. A claimed length changes
// that field alone, never the bytes written; the case sst_cut_off_by_the_stream_end claims 200 to
// make a record run past the end of the stream.
std::string stream_of(const std::vector<Record>& records) {
  std::string out;
  for (const Record& record : records) {
    out += le(record.type, 2) + le(record.claimed_length.value_or(record.body.size()), 2);
    out += record.body;
  }
  return out;
}

// A workbook-globals BOF: version, substream type 5, then build fields nobody reads.
Record bof(std::uint16_t version = 0x0600) {
  // The version comes first in the body, which lets one argument turn the stream into the one that
  // the biff5 cases expect to be refused.
  return {BOF, le(version, 2) + le(0x0005, 2) + std::string(12, '\0')};
}

// A font record, whose name the old recovery took for text.
Record font() {
  // The 15 is the length of the name that follows and must change with it.
  return {FONT, le(0xC8, 2) + std::string(12, '\0') + le(15, 1) + le(0, 1) + "Times New Roman"};
}

// The SST's counts; the total of cell references is never read, so it is kept distinct.
std::string counts(std::uint32_t unique) { return le(unique * 3 + 7, 4) + le(unique, 4); }

// A string header: cch, flags, then cRun and cbExtRst when the flags announce them.
std::string header(std::uint16_t cch, std::uint8_t flags, std::uint16_t runs = 0,
                   std::uint32_t phonetic = 0) {
  // The optional counts must come in this order, runs before phonetic size, and an argument whose
  // flag is not set is left out. A run takes four bytes while `phonetic` is already a byte count:
  // header(3, RICH | PHONETIC, 1, 6) is 9 bytes long and announces 3 characters, then 4 bytes of
  // runs, then 6 phonetic bytes.
  std::string out = le(cch, 2) + le(flags, 1);
  if (flags & RICH) out += le(runs, 2);
  if (flags & PHONETIC) out += le(phonetic, 4);
  return out;
}

// Takes raw bytes, one a character, so accented letters must be written as escapes such as \xE9;
// typed directly in a UTF-8 source they would become two bytes.
std::string narrow(std::string_view latin1) { return std::string(latin1); }

// Works on UTF-16 units and does not check pairing, which is how the cases get lone surrogate
// halves into a stream.
std::string wide(std::u16string_view units) {
  std::string out;
  for (const char16_t unit : units) out += le(unit, 2);
  return out;
}

// A whole string with neither runs nor phonetic data, its character count taken from the byte
// count.
std::string str8(std::string_view latin1) {
  return header(static_cast<std::uint16_t>(latin1.size()), 0) + narrow(latin1);
}

// The count in the header is of UTF-16 units, not code points, so a surrogate pair counts as two.
// str16(u"姓名") is 7 bytes: 3 of header and 4 of characters.
std::string str16(std::u16string_view units) {
  return header(static_cast<std::uint16_t>(units.size()), WIDE) + wide(units);
}

// Bytes of formatting runs or phonetic data, made distinct so that reading them as a string
// header or as characters would show.
std::string filler(std::size_t size) { return std::string(size, '\x7A'); }

// In `expected`, nullopt means that no table could be read, while an empty list means a readable
// table that gave no strings, as in empty_table and enough_zero. `enough` is counted in code
// points over all strings together.
struct Case {
  const char* name;
  std::vector<Record> records;
  std::optional<Strings> expected;
  std::size_t enough = PLENTY;
};

// Many cases turn on what a CONTINUE record starts with. If it resumes characters, its first byte
// is a new flags byte giving the width of the rest; if it resumes runs, phonetic bytes or a
// header, or starts a new string, there is no such byte. In
// characters_runs_and_phonetic_all_cross, "ab" is followed by a flags byte, 字 and 2 run bytes,
// then the other 2 run bytes and 3 phonetic ones, then the last 3 and the next string. For
// `enough`, a limit of 6 keeps the 4 characters of "aaaa" and 2 of the next string.
std::vector<Case> cases() {
  // Several cases leave this record out, and their strings are expected all the same: the table
  // does not depend on a closing EOF.
  const Record globals_end{EOF_, ""};
  return {
      {"eight_bit_latin1",
       {bof(),
        font(),
        {SST, counts(3) + str8("Name") + str8("Caf\xE9") + str8("\xA0x\xFF")},
        {EXTSST, le(8, 2)},
        globals_end},
       Strings{"Name", "Café", "\u00A0xÿ"}},
      {"sixteen_bit_chinese",
       {bof(),
        {SST, counts(4) + str16(u"序号") + str16(u"工号") + str16(u"姓名") + str16(u"张三")},
        globals_end},
       Strings{"序号", "工号", "姓名", "张三"}},
      {"empty_and_blank_strings_stay",
       {bof(), {SST, counts(4) + str8("") + str8(" \t ") + str16(u"\u3000") + str8("a")}},
       Strings{"", " \t ", "\u3000", "a"}},
      {"surrogate_pair_and_lone_halves",
       {bof(), {SST, counts(3) + str16(u"\xD840\xDC00!") + str16(u"\xD840x") + str16(u"\xDC00")}},
       Strings{"\U00020000!", "\uFFFDx", "\uFFFD"}},
      {"cross_eight_to_sixteen",
       {bof(),
        {SST, counts(2) + header(4, 0) + narrow("ab")},
        {CONTINUE, le(WIDE, 1) + wide(u"中d") + str8("next")}},
       Strings{"ab中d", "next"}},
      {"cross_sixteen_to_eight",
       {bof(),
        {SST, counts(2) + header(4, WIDE) + wide(u"中文")},
        {CONTINUE, le(0, 1) + narrow("xy") + str16(u"后")}},
       Strings{"中文xy", "后"}},
      {"cross_twice_with_empty_continue_between",
       {bof(),
        {SST, counts(1) + header(3, 0) + narrow("a")},
        {CONTINUE, ""},
        {CONTINUE, le(WIDE, 1) + wide(u"国")},
        {CONTINUE, le(0, 1) + narrow("z")}},
       Strings{"a国z"}},
      {"surrogate_pair_split_by_continue",
       {bof(),
        {SST, counts(1) + header(2, WIDE) + wide(u"\xD840")},
        {CONTINUE, le(WIDE, 1) + wide(u"\xDC00")}},
       Strings{"\U00020000"}},
      {"rich_runs_cross_without_flag_byte",
       {bof(),
        {SST, counts(2) + header(2, WIDE | RICH, /*runs=*/2) + wide(u"姓名") + filler(3)},
        {CONTINUE, filler(5) + str8("after")}},
       Strings{"姓名", "after"}},
      {"phonetic_block_crosses_without_flag_byte",
       {bof(),
        {SST, counts(2) + header(3, PHONETIC, 0, /*phonetic=*/10) + narrow("abc") + filler(4)},
        {CONTINUE, filler(6) + str16(u"工号")}},
       Strings{"abc", "工号"}},
      {"characters_runs_and_phonetic_all_cross",
       {bof(),
        {SST, counts(2) + header(3, RICH | PHONETIC, 1, 6) + narrow("ab")},
        {CONTINUE, le(WIDE, 1) + wide(u"字") + filler(2)},
        {CONTINUE, filler(2 + 3)},
        {CONTINUE, filler(3) + str8("end")}},
       Strings{"ab字", "end"}},
      {"header_starts_a_continue",
       {bof(), {SST, counts(2) + str16(u"姓名")}, {CONTINUE, str8("Li Lei")}},
       Strings{"姓名", "Li Lei"}},
      {"header_split_by_continue",
       {bof(),
        {SST, counts(2) + str8("one") + header(3, RICH, 1).substr(0, 2)},
        {CONTINUE, header(3, RICH, 1).substr(2) + narrow("two") + filler(4)}},
       Strings{"one", "two"}},
      {"other_records_before_the_sst",
       {bof(), font(), {0x0085, std::string(10, 'S')}, font(), {SST, counts(1) + str8("x")}},
       Strings{"x"}},
      {"enough_cuts_the_last_string",
       {bof(), {SST, counts(3) + str8("aaaa") + str16(u"中文字符") + str8("cccc")}},
       Strings{"aaaa", "中文"},
       6},
      {"enough_at_a_string_end_reads_no_further",
       // The runs of the last string lie past the data: reaching them would drop the string.
       {bof(), {SST, counts(2) + str8("aaaa") + header(2, RICH, /*runs=*/100) + narrow("bb")}},
       Strings{"aaaa", "bb"},
       6},
      {"enough_counts_code_points",
       {bof(), {SST, counts(2) + str16(u"\xD840\xDC00\xD840\xDC01") + str8("x")}},
       Strings{"\U00020000\U00020001"},
       2},
      {"enough_cuts_after_a_lone_high_surrogate",
       {bof(), {SST, counts(1) + str16(u"\xD840x")}},
       Strings{"\uFFFD"},
       1},
      {"enough_zero", {bof(), {SST, counts(1) + str8("x")}}, Strings{}, 0},
      {"empty_table", {bof(), {SST, counts(0)}, globals_end}, Strings{}},
      {"filepass_before_sst",
       {bof(), {FILEPASS, le(1, 2) + std::string(52, '\0')}, {SST, counts(1) + str8("x")}},
       std::nullopt},
      {"biff5", {bof(0x0500), {SST, counts(1) + str8("x")}}, std::nullopt},
      {"first_record_no_bof", {font(), bof(), {SST, counts(1) + str8("x")}}, std::nullopt},
      {"bof_without_version", {{BOF, le(0x06, 1)}, {SST, counts(1) + str8("x")}}, std::nullopt},
      {"no_sst", {bof(), font(), globals_end}, std::nullopt},
      {"sst_after_the_globals",
       {bof(), globals_end, bof(), {SST, counts(1) + str8("x")}},
       std::nullopt},
      {"sst_without_counts", {bof(), {SST, le(1, 4) + le(1, 3)}}, std::nullopt},
      {"truncated_string_goes",
       {bof(), {SST, counts(3) + str8("first") + header(10, 0) + narrow("abc")}},
       Strings{"first"}},
      {"truncated_first_string",
       {bof(), {SST, counts(1) + header(10, WIDE) + wide(u"中")}},
       std::nullopt},
      {"truncated_header", {bof(), {SST, counts(2) + str8("first") + le(5, 1)}}, Strings{"first"}},
      {"runs_past_the_data",
       {bof(), {SST, counts(2) + str8("first") + header(1, RICH, 3) + narrow("x") + filler(11)}},
       Strings{"first"}},
      {"phonetic_claims_four_gigabytes",
       {bof(), {SST, counts(2) + str8("first") + header(1, PHONETIC, 0, 0xFFFFFFFF) + "x"}},
       Strings{"first"}},
      {"half_a_wide_character",
       {bof(), {SST, counts(2) + str8("first") + header(1, WIDE) + "\x41"}, {CONTINUE, le(0, 1)}},
       Strings{"first"}},
      {"crossing_into_another_record_ends_the_table",
       {bof(),
        {SST, counts(2) + str8("first") + header(4, 0) + narrow("ab")},
        {EXTSST, le(0, 1) + narrow("cd")}},
       Strings{"first"}},
      {"sst_cut_off_by_the_stream_end",
       {bof(), {SST, counts(3) + str8("first") + str16(u"第二") + header(9, 0) + "ab", 200}},
       Strings{"first", "第二"}},
      {"huge_count",
       {bof(), {SST, le(0xFFFFFFFF, 4) + le(0xFFFFFFFF, 4) + str8("a") + str8("b")}},
       Strings{"a", "b"}},
      {"count_ends_the_table",
       {bof(), {SST, counts(1) + str8("kept") + str8("beyond")}},
       Strings{"kept"}},
      {"empty_stream", {}, std::nullopt},
  };
}

TEST(Xls, SharedStrings) {
  for (const Case& c : cases()) {
    // Names the failing case, since all of them share one expectation line.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(xls_shared_strings(stream_of(c.records), c.enough), c.expected);
  }
}

// A file cut anywhere yields the whole strings before the cut, and nothing more.
TEST(Xls, EveryPrefixGivesTheWholeStringsBeforeTheCut) {
  // The second string is the hard one: its 5 characters are 2 narrow ones in the SST and 3 wide
  // ones after the CONTINUE's flags byte, and its single run adds 4 bytes after them.
  const std::vector<Record> records{
      bof(),
      font(),
      {SST, counts(3) + str16(u"序") + header(5, RICH, 1) + narrow("ab")},
      {CONTINUE, le(WIDE, 1) + wide(u"工号x") + filler(4) + str16(u"姓名")}};
  const std::string stream = stream_of(records);
  const Strings all{"序", "ab工号x", "姓名"};
  // The stream size at which each string becomes complete. The first is measured on a shorter
  // stream, which works because the SST's length field takes two bytes whatever its value. The
  // second lies after the run bytes of "ab工号x", as a string whose runs are cut off does not count
  // as whole.
  const std::size_t ends[] = {
      stream_of({bof(), font(), {SST, counts(3) + str16(u"序")}}).size(),
      stream.size() - str16(u"姓名").size(),
      stream.size(),
  };
  // The upper bound is included, so the last round reads the uncut stream.
  for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
    SCOPED_TRACE(cut);
    // Counts the ends that the cut has reached; each comparison adds 0 or 1.
    std::size_t whole = 0;
    for (const std::size_t end : ends) whole += cut >= end;
    // With no whole string the reader must give nullopt, not an empty list, even if the cut falls
    // after the table's counts.
    const std::optional<Strings> expected =
        whole == 0 ? std::nullopt : std::optional(Strings(all.begin(), all.begin() + whole));
    EXPECT_EQ(xls_shared_strings(std::string_view(stream).substr(0, cut), PLENTY), expected);
  }
}

// ---- cells ----

namespace cells {

using extract::xls_cell_texts;

constexpr std::uint16_t DATEMODE = 0x0022, FORMAT = 0x041E, XF = 0x00E0, BOUNDSHEET = 0x0085,
                        LABELSST = 0x00FD, LABEL = 0x0204, NUMBER = 0x0203, RK = 0x027E,
                        MULRK = 0x00BD, FORMULA = 0x0006, BOOLERR = 0x0205, STRING = 0x0207,
                        SHRFMLA = 0x04BC, BLANK = 0x0201;
// Substream kinds as a BOF record states them, a numbering separate from the sheet types of a
// BOUNDSHEET record below.
constexpr std::uint16_t WORKSHEET = 0x0010, CHART = 0x0020;
constexpr std::uint8_t VISIBLE = 0, HIDDEN = 1, VERY_HIDDEN = 2;
// Sheet types as BOUNDSHEET states them. The workbook helper gives each sheet a worksheet BOF
// whatever its type, so the macro sheet and chart cases can pass only if the reader heeds this
// byte.
constexpr std::uint8_t IS_WORKSHEET = 0, IS_MACRO_SHEET = 1, IS_CHART = 2;

Record substream_bof(std::uint16_t kind) {
  return {BOF, le(0x0600, 2) + le(kind, 2) + std::string(12, '\0')};
}

// The six bytes that open a cell record. `style` is the zero-based position of an XF record in the
// globals. MULRK bodies keep only the first four bytes, because there each value brings its own
// style.
std::string cell(std::uint16_t row, std::uint16_t col, std::uint16_t style = 0) {
  return le(row, 2) + le(col, 2) + le(style, 2);
}

// Copies the bits out with memcpy, as reading a double through an integer pointer is undefined,
// and writes them in two halves because le takes 32 bits at most. 3.5 is 0x400C000000000000, so
// its last two bytes are 0C 40.
std::string ieee(double value) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return le(static_cast<std::uint32_t>(bits), 4) + le(static_cast<std::uint32_t>(bits >> 32), 4);
}

// Carries its text in the cell record itself, so cases built on it need no shared string table.
Record label(std::uint16_t row, std::uint16_t col, std::u16string_view text) {
  return {LABEL, cell(row, col) + str16(text)};
}

// `style` matters only where the case also supplies XF records; otherwise the value shows in its
// plain form.
Record number(std::uint16_t row, std::uint16_t col, double value, std::uint16_t style = 0) {
  return {NUMBER, cell(row, col, style) + ieee(value)};
}

// A formula's result whose last two bytes say it is no number, its first which kind it is.
std::string special_result(std::uint8_t kind, std::uint8_t value = 0) {
  // Eight bytes, the same size as a stored double, with 0xFFFF where the sign and exponent would
  // be, a pattern that is not a number. The cases use kind 0 for text held in a later STRING
  // record, 1 for a boolean, 2 for an error code and 3 for a result that shows nothing.
  return le(kind, 1) + le(0, 1) + le(value, 1) + le(0, 3) + le(0xFFFF, 2);
}

// `result` must be exactly eight bytes, from ieee or special_result, or the fields after it shift.
Record formula(std::uint16_t row, std::uint16_t col, const std::string& result) {
  // Options, cached-calculation id, then a formula of one token (a reference to A1).
  return {FORMULA, cell(row, col) + result + le(0, 2) + le(0, 4) + le(3, 2) + "\x44\x00\x00"};
}

// Its place among the XF records is what a cell's style refers to, so the order of these calls in
// a case matters.
Record xf(std::uint16_t format) { return {XF, le(0, 2) + le(format, 2) + std::string(16, '\0')}; }

// `id` ties the code to the XF records that name it. In the number format case, style 1 is
// xf(164), which leads to format 164 and shows 88.25 as 88.3分.
Record number_format(std::uint16_t id, std::u16string_view code) {
  return {FORMAT, le(id, 2) + str16(code)};
}

// State and records come first so that an ordinary sheet can be written as {VISIBLE, {...}}; type
// and offset are given just by the cases that bend them.
struct Sheet {
  std::uint8_t state = VISIBLE;
  std::vector<Record> records;  // between the sheet's BOF and EOF
  std::uint8_t type = IS_WORKSHEET;
  std::optional<std::uint32_t> offset = {};  // default: where the sheet's BOF really is
};

// After state and type come the name's length, its flags and the one-letter name, which all sheets
// share.
Record boundsheet(const Sheet& sheet, std::uint32_t offset) {
  return {BOUNDSHEET,
          le(offset, 4) + le(sheet.state, 1) + le(sheet.type, 1) + le(1, 1) + le(0, 1) + "s"};
}

// The globals (a BOF, `globals`, one BOUNDSHEET a sheet, an EOF), then each sheet's substream.
std::string workbook(const std::vector<Record>& globals, const std::vector<Sheet>& sheets) {
  // Run twice, with placeholder offsets and then with the real ones, so it must give the same size
  // both times.
  auto globals_with = [&](const std::vector<std::uint32_t>& offsets) {
    std::vector<Record> records{bof()};
    records.insert(records.end(), globals.begin(), globals.end());
    for (std::size_t i = 0; i < sheets.size(); ++i) {
      // An explicit offset replaces the computed one here alone; the sheet's substream is still
      // written at its usual place.
      records.push_back(boundsheet(sheets[i], sheets[i].offset.value_or(offsets[i])));
    }
    records.push_back({EOF_, ""});
    return stream_of(records);
  };
  std::vector<std::uint32_t> offsets(sheets.size(), 0);
  std::string substreams;
  // An offset takes four bytes whatever its value, so globals built with zeros already have their
  // final size. That breaks the circle in which the offsets depend on the size of the globals that
  // contain them.
  const std::size_t globals_size = globals_with(offsets).size();
  for (std::size_t i = 0; i < sheets.size(); ++i) {
    // Counted from the start of the stream: the globals, then the substreams of the sheets before
    // this one.
    offsets[i] = static_cast<std::uint32_t>(globals_size + substreams.size());
    std::vector<Record> records{substream_bof(WORKSHEET)};
    records.insert(records.end(), sheets[i].records.begin(), sheets[i].records.end());
    records.push_back({EOF_, ""});
    substreams += stream_of(records);
  }
  return globals_with(offsets) + substreams;
}

// Holds a finished stream instead of records, since sheet offsets have to be worked out over the
// whole workbook. An empty list in `expected` means a readable workbook without text, nullopt one
// that cannot be read.
struct CellCase {
  const char* name;
  std::string stream;
  std::optional<Strings> expected;
  std::size_t enough = PLENTY;
};

// RK values keep two flags in their low bits: bit 1 marks an integer in the upper 30 bits, bit 0 a
// division by 100. So 42 << 2 | 2 is 42 and 1234 << 2 | 3 is 12.34, while 0x3FE00000, with both
// bits clear, is the upper half of the double 0.5. A MULRK holds a row, a first column, pairs of
// style and RK value, and the last column.
std::vector<CellCase> cell_cases() {
  // No cell refers to "unused", so it must not appear among cell texts; the prefix test further
  // down relies on it too.
  const Record sst{SST, counts(2) + str16(u"序号") + str8("unused")};
  return {
      {"every kind of value",
       workbook({sst},
                {{VISIBLE,
                  {{LABELSST, cell(0, 0) + le(0, 4)},
                   label(0, 1, u"Label"),
                   number(0, 2, 3.5),
                   {RK, cell(0, 3) + le(42u << 2 | 2, 4)},
                   {RK, cell(0, 4) + le(1234u << 2 | 3, 4)},
                   {RK, cell(0, 5) + le(0x3FE00000, 4)},
                   {BLANK, cell(0, 6)},
                   {MULRK, cell(1, 0).substr(0, 4) + le(0, 2) + le(1u << 2 | 2, 4) + le(0, 2) +
                               le(2u << 2 | 2, 4) + le(0, 2) + le(3u << 2 | 2, 4) + le(2, 2)},
                   {BOOLERR, cell(1, 3) + le(1, 1) + le(0, 1)},
                   {BOOLERR, cell(1, 4) + le(0x07, 1) + le(1, 1)},
                   formula(2, 0, ieee(24691)),
                   formula(2, 1, special_result(0)),
                   {SHRFMLA, std::string(10, '\0')},
                   {STRING, str16(u"张伟老师")},
                   formula(2, 2, special_result(1, 0)),
                   formula(2, 3, special_result(2, 0x2A)),
                   formula(2, 4, special_result(3))}}}),
       Strings{"序号", "Label", "3.5", "42", "12.34", "0.5", "1", "2", "3", "TRUE", "#DIV/0!",
               "24691", "张伟老师", "FALSE", "#N/A"}},
      {"cells sorted by row, then column",
       workbook({}, {{VISIBLE, {label(1, 0, u"乙"), label(0, 1, u"甲二"), label(0, 0, u"甲一")}}}),
       Strings{"甲一", "甲二", "乙"}},
      {"number formats through the cell styles",
       workbook({number_format(164, u"0.0\"分\""), xf(0), xf(164), xf(14), xf(9)},
                {{VISIBLE,
                  {number(0, 0, 88.25, 1),
                   {RK, cell(0, 1, 2) + le(43831u << 2 | 2, 4)},
                   number(0, 2, 0.5, 3),
                   number(0, 3, 0.5, 99)}}}),
       Strings{"88.3分", "2020/1/1", "50%", "0.5"}},
      {"the 1904 day count",
       workbook({{DATEMODE, le(1, 2)}, xf(14)}, {{VISIBLE, {number(0, 0, 0, 0)}}}),
       Strings{"1904/1/1"}},
      {"hidden sheets are passed over, the others read in order",
       workbook({}, {{HIDDEN, {label(0, 0, u"藏")}},
                     {VISIBLE, {label(0, 0, u"一")}},
                     {VERY_HIDDEN, {label(0, 0, u"深藏")}},
                     {VISIBLE, {label(0, 0, u"二")}}}),
       Strings{"一", "二"}},
      {"every sheet hidden: all are read",
       workbook({}, {{HIDDEN, {label(0, 0, u"甲")}}, {HIDDEN, {label(0, 0, u"乙")}}}),
       Strings{"甲", "乙"}},
      {"macro sheets and charts hold no cells to show",
       workbook({}, {{VISIBLE, {label(0, 0, u"宏")}, IS_MACRO_SHEET},
                     {VISIBLE, {label(0, 0, u"图")}, IS_CHART},
                     {VISIBLE, {label(0, 0, u"表")}}}),
       Strings{"表"}},
      {"a chart inside a sheet is passed over",
       workbook({}, {{VISIBLE,
                      {label(0, 0, u"前"),
                       substream_bof(CHART),
                       number(0, 1, 99),
                       {EOF_, ""},
                       label(1, 0, u"后")}}}),
       Strings{"前", "后"}},
      {"a sheet whose offset points nowhere gives nothing",
       workbook({}, {{VISIBLE, {label(0, 0, u"丢")}, IS_WORKSHEET, 0xFFFFFF00},
                     {VISIBLE, {label(0, 0, u"错")}, IS_WORKSHEET, 3},
                     {VISIBLE, {label(0, 0, u"在")}}}),
       Strings{"在"}},
      {"short records and a table index out of range give nothing",
       workbook({sst}, {{VISIBLE,
                         {{NUMBER, cell(0, 0) + "abcd"},
                          {RK, cell(0, 1) + "ab"},
                          {LABELSST, cell(0, 2) + le(5, 4)},
                          {FORMULA, cell(0, 3) + "abc"},
                          {BOOLERR, cell(0, 4)},
                          {LABEL, cell(0, 5) + header(9, 0) + "ab"},
                          {MULRK, cell(0, 6).substr(0, 4) + le(0, 2)},
                          {LABELSST, cell(0, 7) + le(0, 4)}}}}),
       Strings{"序号"}},
      {"a formula's text without its STRING record gives nothing",
       workbook({}, {{VISIBLE, {formula(0, 0, special_result(0)), label(0, 1, u"后")}}}),
       Strings{"后"}},
      {"reading stops once enough text is collected",
       workbook({}, {{VISIBLE, {label(0, 0, u"一二"), label(0, 1, u"三四"), label(0, 2, u"五")}},
                     {VISIBLE, {label(0, 0, u"六")}}}),
       Strings{"一二", "三四"}, 3},
      {"at most ten sheets are read",
       workbook({},
                [] {
                  // Eleven sheets with one character each, running on from 一, so the result shows
                  // exactly which sheets were read.
                  std::vector<Sheet> sheets;
                  for (char16_t c = u'一'; sheets.size() < 11; ++c) {
                    sheets.push_back({VISIBLE, {label(0, 0, std::u16string(1, c))}});
                  }
                  return sheets;
                }()),
       [] {
         Strings texts;
         // Same starting character as the sheets above but one step fewer, which leaves out the
         // eleventh.
         for (char16_t c = u'一'; texts.size() < 10; ++c) {
           texts.push_back(unicode::to_utf8(std::u32string(1, c)));
         }
         return texts;
       }()},
      {"cells past the twenty-thousandth are not looked at",
       workbook({}, {{VISIBLE,
                      [] {
                        // This label and the 19999 blank ones below make exactly 20000 cells, so
                        // the label in row 20000 is the first past the limit. The blanks give no
                        // text of their own in the expected result.
                        std::vector<Record> records{label(0, 0, u"首")};
                        for (std::uint16_t row = 1; row < 20000; ++row) {
                          records.push_back(label(row, 0, u" "));
                        }
                        records.push_back(label(20000, 0, u"尾"));
                        return records;
                      }()}}),
       Strings{"首"}},
      {"a STRING record after more than three others is no formula's text",
       workbook({}, {{VISIBLE,
                      {formula(0, 0, special_result(0)),
                       {SHRFMLA, ""},
                       {SHRFMLA, ""},
                       {SHRFMLA, ""},
                       {SHRFMLA, ""},
                       {STRING, str8("far")},
                       label(0, 1, u"后")}}}),
       Strings{"后"}},
      {"records after the sheet's end belong to no sheet",
       [] {
         // The extra label comes after the EOF of the last sheet, with no BOF to open a substream
         // for it.
         std::string stream = workbook({}, {{VISIBLE, {label(0, 0, u"内")}}});
         return stream + stream_of({label(1, 0, u"外")});
       }(),
       Strings{"内"}},
      {"without BOUNDSHEET records the shared strings in table order",
       stream_of({bof(), {SST, counts(2) + str8("b") + str8("a")}, {EOF_, ""}}), Strings{"b", "a"}},
      {"a workbook without any text", workbook({}, {{VISIBLE, {{BLANK, cell(0, 0)}}}}), Strings{}},
      {"encrypted",
       stream_of(
           {bof(), {FILEPASS, le(1, 2) + std::string(52, '\0')}, boundsheet({}, 0), {EOF_, ""}}),
       std::nullopt},
      {"biff5", stream_of({bof(0x0500), {EOF_, ""}}), std::nullopt},
      {"empty stream", "", std::nullopt},
  };
}

TEST(XlsCells, ValuesAsTheSheetShowsThemInReadingOrder) {
  // The lists are compared whole, so a wrong order or an extra text fails a case just as a missing
  // text does.
  for (const CellCase& c : cell_cases()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(xls_cell_texts(c.stream, c.enough), c.expected);
  }
}

// A stream cut anywhere never fails the reading, and what it gives comes from the whole one:
// cell texts, or, cut before the sheets are listed, the shared strings.
TEST(XlsCells, EveryPrefixReadsWithoutFailing) {
  // Relies on the first case staying first: it has the widest mix of records and the table with
  // "unused".
  const std::string stream = cell_cases()[0].stream;
  const std::optional<Strings> whole = xls_cell_texts(stream, PLENTY);
  // Stops the test here if the uncut stream cannot be read, as the next line dereferences the
  // result.
  ASSERT_TRUE(whole);
  Strings known = *whole;
  // A cut before the sheets are listed makes the reader fall back on the shared strings, which
  // include this one though no cell shows it.
  known.push_back("unused");
  for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
    const std::optional<Strings> texts =
        xls_cell_texts(std::string_view(stream).substr(0, cut), PLENTY);
    // No result is acceptable for a cut stream; the test requires only that nothing unknown comes
    // out.
    if (!texts) continue;
    for (const std::string& text : *texts) {
      // Checks membership, not order or number, so a half-read text or a garbled number would fail
      // while missing cells would not.
      EXPECT_NE(std::find(known.begin(), known.end(), text), known.end()) << cut << " " << text;
    }
  }
}

}  // namespace cells

}  // namespace
