
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/unicode.h"
#include "cfb_builder.h"
#include "extract/extract.h"
#include "extract/word.h"

namespace {

using extract::word_table_stream;
using extract::word_text;

// One stretch of text. Compressed pieces hold one byte per character (Windows-1252), so their
// units must stay below 0x100; the others are written as UTF-16LE.
struct Piece {
  std::u16string units;
  bool compressed;
};

Piece wide(std::u16string_view text) { return {std::u16string(text), false}; }

Piece narrow(std::string_view bytes) {
  std::u16string units;
  for (const unsigned char b : bytes) units.push_back(b);
  return {units, true};
}

struct Doc {
  std::vector<Piece> pieces;                    // in character order
  std::vector<std::size_t> stream_order = {};   // where the pieces' bytes go; default: in order
  std::optional<std::uint32_t> ccp_text = {};   // default: every character
  std::string prcs = {};                        // CLX entries before the piece table
  std::uint16_t magic = 0xA5EC;
  std::uint16_t nfib = 0x00C1;
  std::uint16_t flags = 0;
  std::uint16_t lid = 0x0409;                   // the document's language
  std::uint16_t lid_fe = 0;                     // the East Asian language, in fibRgW
  std::uint16_t csw = 14;
  std::uint16_t cslw = 22;
  std::uint16_t cb_rg_fc_lcb = 0x5D;
  std::optional<std::uint32_t> lcb_clx = {};    // default: the CLX's real size
  std::optional<std::size_t> stray_piece = {};  // this piece points past the stream's end
  std::vector<std::uint32_t> cps = {};          // default: the pieces' running lengths
};

struct Streams {
  std::string word_document;
  std::string table;
};

void put16(std::string& out, std::size_t pos, std::uint16_t v) {
  out[pos] = static_cast<char>(v & 0xFF);
  out[pos + 1] = static_cast<char>(v >> 8);
}

void put32(std::string& out, std::size_t pos, std::uint32_t v) {
  put16(out, pos, static_cast<std::uint16_t>(v & 0xFFFF));
  put16(out, pos + 2, static_cast<std::uint16_t>(v >> 16));
}

void append16(std::string& out, std::uint16_t v) {
  out.append(2, '\0');
  put16(out, out.size() - 2, v);
}

void append32(std::string& out, std::uint32_t v) {
  out.append(4, '\0');
  put32(out, out.size() - 4, v);
}

// A WordDocument stream holding a FIB with the counts asked for and the pieces' text after it,
// and a table stream holding a few unrelated bytes, then the CLX.
Streams build(const Doc& doc) {
  std::string word(32, '\0');
  put16(word, 0, doc.magic);
  put16(word, 2, doc.nfib);
  put16(word, 0x06, doc.lid);
  put16(word, 0x0A, doc.flags);
  append16(word, doc.csw);
  word.append(2 * doc.csw, '\0');
  if (doc.csw > 13) put16(word, 34 + 2 * 13, doc.lid_fe);
  append16(word, doc.cslw);
  const std::size_t rg_lw = word.size();
  word.append(4 * doc.cslw, '\0');
  append16(word, doc.cb_rg_fc_lcb);
  const std::size_t rg_fc_lcb = word.size();
  word.append(8 * doc.cb_rg_fc_lcb, '\0');

  std::vector<std::size_t> order = doc.stream_order;
  for (std::size_t i = order.size(); i < doc.pieces.size(); ++i) order.push_back(i);
  std::vector<std::uint32_t> fcs(doc.pieces.size());
  for (const std::size_t i : order) {
    const Piece& piece = doc.pieces[i];
    const auto at = static_cast<std::uint32_t>(word.size());
    fcs[i] = piece.compressed ? (2 * at) | 0x40000000 : at;
    for (const char16_t unit : piece.units) {
      word.push_back(static_cast<char>(unit & 0xFF));
      if (!piece.compressed) word.push_back(static_cast<char>(unit >> 8));
    }
  }
  if (doc.stray_piece) fcs[*doc.stray_piece] = 0x3FFFFFF0 | (fcs[*doc.stray_piece] & 0x40000000);

  std::vector<std::uint32_t> cps = doc.cps;
  if (cps.empty()) {
    cps.push_back(0);
    for (const Piece& piece : doc.pieces) cps.push_back(cps.back() + piece.units.size());
  }
  if (doc.cslw > 3) put32(word, rg_lw + 12, doc.ccp_text.value_or(cps.back()));

  std::string plc;
  for (const std::uint32_t cp : cps) append32(plc, cp);
  for (const std::uint32_t fc : fcs) {
    append16(plc, 0);
    append32(plc, fc);
    append16(plc, 0);
  }
  std::string clx = doc.prcs + '\x02';
  append32(clx, static_cast<std::uint32_t>(plc.size()));
  clx += plc;

  std::string table = "\x01\x02\x03 stylesheet";
  if (doc.cb_rg_fc_lcb > 33) {
    put32(word, rg_fc_lcb + 33 * 8, static_cast<std::uint32_t>(table.size()));
    put32(word, rg_fc_lcb + 33 * 8 + 4, doc.lcb_clx.value_or(clx.size()));
  }
  return {word, table + clx};
}

struct Case {
  const char* name;
  Doc doc;
  std::optional<std::string> text;
};

// Character codes followed by a hexadecimal digit end their literal, so the digit stays a letter.
const Case kCases[] = {
    {"one 16-bit piece", {.pieces = {wide(u"Hello 世界")}}, "Hello 世界"},
    {"surrogate pair", {.pieces = {wide(u"clef 𝄞.")}}, "clef 𝄞."},
    {"lone surrogates dropped", {.pieces = {wide(u"a\xD800" u"b\xDC00" u"c")}}, "abc"},
    {"compressed piece in Windows-1252",
     {.pieces = {narrow("\x93quoted\x94 \x80" "5 caf\xE9\x85 \x8A\x9F \x81x")}},
     "“quoted” €5 café… ŠŸ x"},
    {"pieces in character order, not stream order",
     {.pieces = {wide(u"Alpha "), narrow("beta "), wide(u"γάμμα "), narrow("delta")},
      .stream_order = {3, 1, 0, 2}},
     "Alpha beta γάμμα delta"},
    {"Prc entries skipped",
     {.pieces = {wide(u"after formatting")},
      .prcs = std::string("\x01\x03\x00\x02\x04\x06\x01\x00\x00", 9)},
     "after formatting"},
    {"text ends at ccpText",
     {.pieces = {wide(u"Body text\r"), narrow("Footnote\r")}, .ccp_text = 4},
     "Body"},
    {"ccpText inside a later piece",
     {.pieces = {wide(u"Body "), narrow("more\rheader\r")}, .ccp_text = 10},
     "Body more "},
    {"field result kept, instruction dropped",
     {.pieces = {wide(u"Page \x13 PAGE \x14" u"3\x15 of 9")}},
     "Page 3 of 9"},
    {"contents field with nested hyperlinks",
     {.pieces = {wide(u"\x13 TOC \\o \"1-3\" \\h \x14\x13 HYPERLINK \\l \"_Toc1\" \x14Intro\t1\x15\r"
                      u"\x13 HYPERLINK \\l \"_Toc2\" \x14" u"Body\t2\x15\r\x15" u"After")}},
     "Intro 1 Body 2 After"},
    {"field without separator dropped to its end",
     {.pieces = {wide(u"see\x13 XE \"entry\" \x15 index")}},
     "see index"},
    {"field nested in an instruction goes with it",
     {.pieces = {wide(u"\x13 IF \x13 PAGE \x14" u"1\x15 = 1 \"yes\" \x14yes\x15!")}},
     "yes!"},
    {"field across pieces of both kinds",
     {.pieces = {wide(u"x\x13 REF mark "), narrow("\x14val"), wide(u"\x15y")}},
     "xvaly"},
    {"stray separator and end ignored", {.pieces = {wide(u"a\x14" u"b\x15" u"c")}}, "abc"},
    {"marks become spaces, one per run",
     {.pieces = {wide(u"\r\r a\rb\x07" u"c\x0B" u"d\x0C" u"e\tf\x07\x07\r \r g\xA0h")}},
     "a b c d e f g h"},
    {"control characters dropped",
     {.pieces = {wide(u"x\x01y\x08zw\x05v\x1F" u"u\x03t\x04s\x0A" u"r\x1C" u"q")}},
     "xyzwvutsrq"},
    // An automatically numbered note's reference shows the note's number.
    {"note marks counted", {.pieces = {wide(u"见注\x02，另见\x02。")}}, "见注1，另见2。"},
    {"hyphens", {.pieces = {wide(u"non\x1E" u"breaking soft\x1Fhyphen")}}, "non-breaking softhyphen"},
    {"longer FIB parts",
     {.pieces = {wide(u"counted")}, .csw = 20, .cslw = 30, .cb_rg_fc_lcb = 0x6C},
     "counted"},
    {"later piece outside the stream ends the text",
     {.pieces = {wide(u"kept "), narrow("lost"), wide(u"too")}, .stray_piece = 1},
     "kept "},
    // Fast saves append each edit at the stream's end and split the pieces around it; the
    // formatting they change goes into Prc entries ahead of the piece table.
    {"fast-saved: edits out of stream order, Prc entries, text after ccpText in between",
     {.pieces = {wide(u"青鸾书匣"), wide(u"（修订）"), narrow("quick-saved "), wide(u"文档。\r"),
                 narrow("header\r")},
      .stream_order = {2, 4, 0, 3, 1},
      .ccp_text = 4 + 4 + 12 + 4,
      .prcs = std::string("\x01\x03\x00\x35\x08\x01\x01\x06\x00\x03\x24\x01\x35\x08\x00", 15),
      .flags = 0x1234},
     "青鸾书匣（修订）quick-saved 文档。 "},
    // One-byte pieces: Windows-1252 in every file marked as using the extended character set,
    // even a Chinese one, where GBK would pair "\xEFv" and "\x93H" into ideographs ...
    {"Chinese Word document's one-byte piece stays 1252",
     {.pieces = {wide(u"中文"), narrow("\x93Hi\x94 na\xEFve")}, .flags = 0x5000, .lid = 0x0804,
      .lid_fe = 0x0804},
     "中文“Hi” naïve"},
    // ... and the ANSI code page of the writer's language in a file without the mark.
    {"no extended characters: the East Asian language's page",
     {.pieces = {narrow("\xB2\xE2\xCA\xD4 ok \x13 PAGE \x14\xD2\xBB\x15")}, .flags = 0x4000,
      .lid = 0x0409, .lid_fe = 0x0804},
     "测试 ok 一"},
    {"no extended characters: Japanese", {.pieces = {narrow("\x82\xA0\xB1")}, .lid = 0x0411},
     "あｱ"},
    {"no extended characters: Korean", {.pieces = {narrow("\xB0\xA1")}, .lid = 0x0412}, "가"},
    {"no extended characters: Taiwan", {.pieces = {narrow("\xA4\xA4")}, .lid = 0x0404}, "中"},
    {"no extended characters: Hong Kong", {.pieces = {narrow("\xA4\xA4")}, .lid = 0x0C04}, "中"},
    {"no extended characters: Singapore", {.pieces = {narrow("\xD6\xD0")}, .lid = 0x1004}, "中"},
    {"the East Asian language counts only in a Far East file",
     {.pieces = {narrow("caf\xE9")}, .lid = 0x0409, .lid_fe = 0x0804},
     "café"},
    // Where lidFE would be, cslw follows: a reader looking past csw would take it for Chinese.
    {"a Far East file whose fibRgW has no room for the language",
     {.pieces = {narrow("caf\xE9")}, .flags = 0x4000, .lid = 0x0409, .csw = 13, .cslw = 0x0804},
     "café"},
    {"encrypted", {.pieces = {wide(u"secret")}, .flags = 0x0100}, std::nullopt},
    {"obfuscated", {.pieces = {wide(u"secret")}, .flags = 0x8000}, std::nullopt},
    {"wrong magic", {.pieces = {wide(u"text")}, .magic = 0xA5DC}, std::nullopt},
    {"Word 95 FIB", {.pieces = {wide(u"text")}, .nfib = 0x0068}, std::nullopt},
    {"no room for ccpText", {.pieces = {wide(u"text")}, .cslw = 3}, std::nullopt},
    {"no room for fcClx", {.pieces = {wide(u"text")}, .cb_rg_fc_lcb = 33}, std::nullopt},
    {"CLX past the table stream", {.pieces = {wide(u"text")}, .lcb_clx = 100000}, std::nullopt},
    {"CLX cut inside the piece table", {.pieces = {wide(u"text")}, .lcb_clx = 10}, std::nullopt},
    {"unknown CLX entry", {.pieces = {wide(u"text")}, .prcs = "\x05"}, std::nullopt},
    {"negative Prc size", {.pieces = {wide(u"text")}, .prcs = "\x01\xFF\xFF"}, std::nullopt},
    {"first piece outside the stream", {.pieces = {narrow("gone")}, .stray_piece = 0}, std::nullopt},
    {"character positions going back",
     {.pieces = {wide(u"ab"), wide(u"cd")}, .cps = {0, 3, 2}},
     std::nullopt},
    {"piece table with a partial entry",
     {.pieces = {wide(u"ab")}, .cps = {0, 2, 2}},
     std::nullopt},
};

TEST(WordTest, TextFromStreams) {
  for (const Case& c : kCases) {
    const Streams streams = build(c.doc);
    EXPECT_EQ(word_text(streams.word_document, streams.table), c.text) << c.name;
  }
}

TEST(WordTest, TableStreamNamedByFib) {
  const struct {
    std::uint16_t flags;
    std::optional<std::string_view> table;
  } cases[] = {
      {0x0000, "0Table"},
      {0x0200, "1Table"},
      {0x0204, "1Table"},     // a complex (fast-saved) file
      {0x0300, std::nullopt},  // encrypted
      {0x8200, std::nullopt},  // obfuscated
  };
  for (const auto& c : cases) {
    const Streams streams = build({.pieces = {wide(u"x")}, .flags = c.flags});
    EXPECT_EQ(word_table_stream(streams.word_document), c.table) << c.flags;
  }
}

// A fast-saved file as a whole, in both extensions Word binaries carry: the document's first
// words were typed last, so they lie at the stream's end, and the snippet starts with the text
// in character order, not with what the stream holds first.
TEST(WordTest, FastSavedFileReadsInCharacterOrder) {
  const Streams streams = build({
      .pieces = {wide(u"关于开展教师培训的通知\r"), wide(u"请全体教师"), narrow("9:00 "),
                 wide(u"准时参加。\r")},
      .stream_order = {2, 3, 1, 0},
      .prcs = std::string("\x01\x03\x00\x35\x08\x01", 6),
      .flags = 0x12F4 | 0x0200,  // complex, quick saves, extended characters, table 1
  });
  const cfb_builder::Built file =
      cfb_builder::build({{"WordDocument", streams.word_document}, {"1Table", streams.table}});
  for (const char* ext : {".doc", ".wps"}) {
    EXPECT_EQ(extract::snippet_from_bytes(file.bytes, ext),
              "关于开展教师培训的通知 请全体教师9:00 准时参加。")
        << ext;
  }
}

// Every cut of the FIB or of the text in front of the first piece's end leaves no usable document.
TEST(WordTest, TruncatedDocumentGivesNothing) {
  const Streams streams = build({.pieces = {wide(u"whole")}});
  const std::string_view word = streams.word_document;
  ASSERT_EQ(word_text(word, streams.table), "whole");
  for (std::size_t size = 0; size < word.size(); ++size) {
    EXPECT_EQ(word_text(word.substr(0, size), streams.table), std::nullopt) << size;
  }
  for (std::size_t size = 0; size < 32; ++size) {
    EXPECT_EQ(word_table_stream(word.substr(0, size)), std::nullopt) << size;
  }
  const std::string_view table = streams.table;
  for (std::size_t size = 0; size < table.size(); ++size) {
    EXPECT_EQ(word_text(word, table.substr(0, size)), std::nullopt) << size;
  }
}

TEST(WordTest, TextStopsAtLimit) {
  const std::u16string han(extract::WORD_TEXT_LIMIT + 100, u'字');
  const Streams streams = build({.pieces = {wide(han), narrow("after the limit")}});
  const std::optional<std::string> text = word_text(streams.word_document, streams.table);
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(unicode::code_point_count(*text), extract::WORD_TEXT_LIMIT);
  EXPECT_EQ(text->substr(0, 6), "字字");
}

// Fields nested past the tracked depth hide their text; the document around them still reads.
TEST(WordTest, DeepFieldNesting) {
  const std::size_t depth = 200;
  std::u16string units = u"before ";
  for (std::size_t i = 0; i < depth; ++i) units += u"\x13 IF \x14r";
  units += u"deep";
  for (std::size_t i = 0; i < depth; ++i) units += u"\x15";
  units += u" after";
  const Streams streams = build({.pieces = {wide(units)}});
  const std::optional<std::string> text = word_text(streams.word_document, streams.table);
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(text->substr(0, 8), "before r");
  EXPECT_EQ(text->substr(text->size() - 7), "r after");
  EXPECT_EQ(text->find("deep"), std::string::npos);
}

}  // namespace
