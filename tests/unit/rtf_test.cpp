
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "base/unicode.h"
#include "extract/rtf.h"
#include "platform/platform.h"

namespace {

const std::string kFixtures = std::string(QL_FIXTURES) + "/extract/";

struct RtfCase {
  std::string_view name;
  std::string rtf;
  std::string text;
};

// A failed ASSERT returns from this helper only: the rest of its table is skipped, but the calling
// test carries on.
void expect_cases(const std::initializer_list<RtfCase>& cases) {
  for (const RtfCase& c : cases) {
    const std::optional<std::string> text = extract::rtf_text(c.rtf);
    ASSERT_TRUE(text.has_value()) << c.name;
    EXPECT_EQ(*text, c.text) << c.name << ": " << c.rtf;
  }
}

// The first space after a control word belongs to the word and further ones are text, so of the
// two spaces after \b0 one survives in "bold two". Binary data is taken by count, not by braces:
// after \bin6 and its space the six bytes }{\\x} are dropped, the next brace closes \pict, and b
// is body text again.
TEST(Rtf, TokenizesWordsSymbolsAndGroups) {
  expect_cases({
      {"plain text", "{\\rtf1 Hello world}", "Hello world"},
      {"white space before", " \r\n\t{\\rtf1 x}", "x"},
      {"one delimiting space", "{\\rtf1\\b bold\\b0  two}", "bold two"},
      {"parameter ends the word", "{\\rtf1\\i1x}", "x"},
      {"negative parameter", "{\\rtf1\\fi-360 Text}", "Text"},
      {"minus without digit is text", "{\\rtf1\\b-x}", "-x"},
      {"unknown words ignored", "{\\rtf1\\qzxy12\\zz Body}", "Body"},
      {"line ends are layout", "{\\rtf1 line\r\nend}", "lineend"},
      {"backslash line end is a paragraph", "{\\rtf1 a\\\nb}", "a b"},
      {"escaped specials", "{\\rtf1 a\\\\b\\{c\\}d}", "a\\b{c}d"},
      {"nbsp, optional and hard hyphens", "{\\rtf1 a\\~b hy\\-phen x\\_y}", "a b hyphen x-y"},
      {"breaks become one space",
       "{\\rtf1 one\\par two\\line three\\tab four\\cell five\\row six\\sect seven\\page eight}",
       "one two three four five six seven eight"},
      {"spaces collapse and trim", "{\\rtf1\\par  a\\par\\par\\par   b\\par}", "a b"},
      {"typography",
       "{\\rtf1 \\lquote a\\rquote  \\ldblquote b\\rdblquote  c\\emdash d\\endash e\\bullet}",
       "‘a’ “b” c—d–e•"},
      {"broken hex escape", "{\\rtf1 a\\'zb}", "azb"},
      {"controls show nothing", "{\\rtf1 a\\'00b\\u7?c\\'09d}", "abc d"},
      {"nested groups", "{\\rtf1 a{b{c{d}e}f}g}", "abcdefg"},
      {"missing closing braces", "{\\rtf1 a{b", "ab"},
      {"text after the document's group", "{\\rtf1 a}b}c", "a"},
      {"binary data skipped by its length", "{\\rtf1 a{\\pict\\bin6 }{\\\\x}}b}", "ab"},
      {"binary data in body", "{\\rtf1 a\\bin3 xyzb}", "ab"},
      {"binary length past the end", "{\\rtf1 a\\bin999 xy", "a"},
      {"list numbers are shown", "{\\rtf1{\\listtext 1.\\tab}Item}", "1. Item"},
  });
}

// N is a signed 16-bit number, so a negative one has 65536 added: -244 is 65292, U+FF0C, the
// full-width comma. Surrogate halves join: -10179 is 0xD83D and -8704 is 0xDE00, together U+1F600.
// A half on its own gives nothing.
TEST(Rtf, ReadsUnicodeWithFallbacks) {
  expect_cases({
      {"default one-byte fallback", "{\\rtf1 \\u38738?\\u40510?}", "青鸾"},
      {"uc0", "{\\rtf1\\uc0 \\u38738\\u40510 x}", "青鸾x"},
      {"uc2 skips two escapes", "{\\rtf1\\uc2 \\u27979\\'b2\\'e2\\u35797\\'ca\\'d4}", "测试"},
      {"a control word is one unit", "{\\rtf1\\uc2\\u27979\\'b2\\b X}", "测X"},
      {"a plain byte is one unit", "{\\rtf1\\uc2\\u27979ab c}", "测 c"},
      {"negative N", "{\\rtf1 a\\u-244?b}", "a，b"},
      {"surrogate pair", "{\\rtf1 \\u-10179?\\u-8704?}", "😀"},
      {"lone high surrogate", "{\\rtf1 a\\u-10179?b}", "ab"},
      {"lone low surrogate", "{\\rtf1 a\\u-8704?b}", "ab"},
      {"uc is scoped to its group",
       "{\\rtf1 {\\uc2 \\u27979\\'b2\\'e2}\\u35797\\'ca\\'d4}", "测试Ô"},
      {"a fallback stops at a brace", "{\\rtf1\\uc3 \\u27979{x}y}", "测xy"},
      {"out of range", "{\\rtf1 \\u99999999999?x}", "x"},
      // A double-byte fallback is skipped whole whether its writer counted it as one unit or
      // two, and its trail byte may be plain or an escaped special.
      {"uc1 before a double-byte fallback", "{\\rtf1\\ansicpg936 \\u27979\\'b2\\'e2x}", "测x"},
      {"uc1, trail byte plain", "{\\rtf1\\ansicpg932 \\u12477\\'83" "e\\'82\\'a0}", "ソあ"},
      {"uc1, trail byte escaped", "{\\rtf1\\ansicpg932 \\u12477\\'83\\\\x}", "ソx"},
      {"uc2 before a double-byte fallback", "{\\rtf1\\ansicpg950\\uc2 \\u35377\\'b3\\\\y}", "許y"},
      {"uc2, two single bytes", "{\\rtf1\\ansicpg932\\uc2 \\u12477??\\'82\\'a0}", "ソあ"},
      {"uc1, a half-width katakana is one byte", "{\\rtf1\\ansicpg932 \\u65393\\'b1x}", "ｱx"},
      {"uc2, a single byte and a pair", "{\\rtf1\\ansicpg936\\uc2 \\u27979?\\'b2\\'e2}", "测"},
      {"lead byte in a single-byte page", "{\\rtf1\\ansicpg1252 \\u8220\\'93q}", "“q"},
      {"lead byte then a control word", "{\\rtf1\\ansicpg936 \\u27979\\'b2\\par x}", "测 x"},
      {"lead byte then a brace", "{\\rtf1\\ansicpg936 {\\u27979\\'b2}\\'ca\\'d4}", "测试"},
      {"the lead byte's page is the font's",
       "{\\rtf1\\ansicpg1252{\\fonttbl{\\f1\\fcharset129 Batang;}}\\f1\\u54620\\'c7\\'d1!}",
       "한!"},
      {"no number", "{\\rtf1 \\u x}", "x"},
  });
}

// A byte's page comes from the current font: its \cpg if given, else its charset. Charset 0 or an
// unknown font means the document's \ansicpg, with 1252 when that is absent. A font switch can
// therefore change the meaning of the next byte, and closing the group or \plain switches back.
TEST(Rtf, DecodesBytesInTheFontsCodePage) {
  // A lead byte waits for its trail byte across formatting and font changes while the page stays
  // the same: \'82 under \f1 and \'a0 under \f2, both charset 128, make あ. If the page changes,
  // the waiting byte is dropped. The trail may be an escaped special: \'96 and \{ are 0x96 0x7B,
  // which is 本 in page 932.
  expect_cases({
      {"1252", "{\\rtf1\\ansi\\ansicpg1252 caf\\'e9 \\'80 \\'93q\\'94}", "café € “q”"},
      {"no code page named", "{\\rtf1 caf\\'e9}", "café"},
      {"a negative page is ignored", "{\\rtf1\\ansicpg-1 caf\\'e9}", "café"},
      {"raw 8-bit bytes", "{\\rtf1\\ansi caf\xE9}", "café"},
      {"undefined 1252 byte", "{\\rtf1\\ansi a\\'81b}", "ab"},
      {"936", "{\\rtf1\\ansi\\ansicpg936 \\'b2\\'e2\\'ca\\'d4}", "测试"},
      {"a pair split by formatting", "{\\rtf1\\ansicpg936 \\'b2{\\b \\'e2}}", "测"},
      {"escaped lead, plain trail", "{\\rtf1\\ansicpg936 \\'81@}", "丂"},
      {"fcharset134 beats ansicpg1252",
       "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\froman\\fcharset0 Times;}"
       "{\\f1\\fnil\\fcharset134 \\'cb\\'ce\\'cc\\'e5;}}\\f0 caf\\'e9 {\\f1 \\'b2\\'e2\\'ca\\'d4}}",
       "café 测试"},
      {"plain returns to the default font",
       "{\\rtf1\\ansi\\deff1{\\fonttbl{\\f0 Times;}{\\f1\\fcharset134 SimSun;}}"
       "\\'b2\\'e2\\f0\\'e9\\plain\\'ca\\'d4}",
       "测é试"},
      {"entries without subgroups",
       "{\\rtf1{\\fonttbl\\f0\\fcharset0 Times;\\f1\\fcharset134 SimSun;}\\f1\\'b2\\'e2}", "测"},
      {"cpg beats the charset",
       "{\\rtf1{\\fonttbl{\\f0\\fcharset0\\cpg936 X;}}\\f0\\'b2\\'e2}", "测"},
      {"charset 0 means the document's page",
       "{\\rtf1\\ansicpg936{\\fonttbl{\\f0\\fcharset0 Times;}}\\f0\\'b2\\'e2}", "测"},
      {"a page we cannot decode keeps ASCII",
       "{\\rtf1{\\fonttbl{\\f0\\fcharset204 Arial;}}\\f0 ok\\'cf\\'f0!}", "ok!"},
      {"symbol fonts hold glyphs, not text",
       "{\\rtf1{\\fonttbl{\\f0 Times;}{\\f1\\fcharset2 Symbol;}}"
       "\\f0 a{\\f1 \\'b7 b\\u61623?\\bullet}c}",
       "ac"},
      {"an unknown font reads in the document's page", "{\\rtf1\\ansicpg936\\f9\\'b2\\'e2}", "测"},
      {"932, an escaped brace as trail byte",
       "{\\rtf1\\ansicpg932 \\'93\\'fa\\'96\\{\\'8c\\'ea \\'b1}", "日本語 ｱ"},
      {"949", "{\\rtf1\\ansicpg949 \\'c7\\'d1\\'b1\\'b9}", "한국"},
      {"950", "{\\rtf1\\ansicpg950 \\'c1" "c\\'c5\\'e9}", "繁體"},
      {"each font's charset names its page",
       "{\\rtf1\\ansi\\ansicpg1252{\\fonttbl{\\f0 Times;}{\\f1\\fcharset128 Mincho;}"
       "{\\f2\\fcharset129 Batang;}{\\f3\\fcharset136 MingLiU;}{\\f4\\fcharset134 SimSun;}}"
       "\\f0 caf\\'e9 {\\f1 \\'82\\'a0}{\\f2 \\'b0\\'a1}{\\f3 \\'a4\\'a4}{\\f4 \\'d6\\'d0}}",
       "café あ가中中"},
      {"a pair split by a font change in the same page",
       "{\\rtf1{\\fonttbl{\\f1\\fcharset128 A;}{\\f2\\fcharset128 B;}}\\f1\\'82\\f2\\'a0}", "あ"},
      {"a lead byte cut off by another page",
       "{\\rtf1{\\fonttbl{\\f1\\fcharset128 A;}{\\f2\\fcharset136 B;}}\\f1\\'82\\f2 x}", "x"},
  });
}

TEST(Rtf, SkipsDestinationsWithoutBodyText) {
  const std::string_view destinations[] = {
      "fonttbl", "colortbl", "stylesheet", "info", "pict", "object", "objdata", "themedata",
      "datastore", "colorschememapping", "listtable", "listoverridetable", "rsidtbl",
      "generator", "xmlnstbl", "latentstyles", "header", "headerl", "headerr", "headerf",
      "footer", "footerl", "footerr", "footerf", "footnote", "annotation", "atnid", "atnauthor",
      "fldinst", "filetbl", "revtbl", "pgdsctbl", "mmathPr", "userprops", "shp", "shpinst",
      "nonshppict", "ftnsep", "xe", "tc", "pn", "bkmkstart", "template", "docvar",
  };
  for (const std::string_view name : destinations) {
    // The nested group and the word after it check that skipping does not stop at the first
    // closing brace; the b checks that it stops at the right one.
    const std::string rtf = "{\\rtf1 a{\\" + std::string(name) + " hidden {\\b nested} text}b}";
    EXPECT_EQ(extract::rtf_text(rtf), "ab") << name;
  }
  // Note marks are numbered as the body is read: the first \chftn gives 1, the one inside the
  // skipped footnote neither shows nor counts, and the next in the body gives 2. Hidden text
  // starts at \v and ends at \v0, at \plain or with its group, which leaves abdf.
  expect_cases({
      {"any starred group", "{\\rtf1 a{\\*\\qzunknown hidden}b}", "ab"},
      {"star before a known word", "{\\rtf1 a{\\*\\par hidden}b}", "ab"},
      {"a destination word mid-group", "{\\rtf1 {a\\footnote hidden}b}", "ab"},
      // The reference shows the note's number; the note's own mark is in its skipped text.
      {"note marks counted",
       "{\\rtf1 a{\\super \\chftn}{\\footnote \\pard{\\super \\chftn} one}b{\\super \\chftn}"
       "{\\footnote two}c}",
       "a1b2c"},
      {"field result kept, instruction not",
       "{\\rtf1 see {\\field{\\*\\fldinst HYPERLINK \"http://x\"}{\\fldrslt link}} here}",
       "see link here"},
      {"unstarred instruction", "{\\rtf1 p.{\\field{\\fldinst PAGE}{\\fldrslt 3}}}", "p.3"},
      {"hidden text", "{\\rtf1 a{\\v secret}b\\v c\\v0 d\\v e\\plain f}", "abdf"},
      {"document header",
       "{\\rtf1\\ansi{\\fonttbl{\\f0 Times New Roman;}}{\\colortbl;\\red0\\green0\\blue0;}"
       "{\\stylesheet{\\s0 Normal;}}{\\info{\\title T}{\\author A}}"
       "{\\*\\generator Writer;}Body}",
       "Body"},
  });
}

// White space may come before the opening brace, as the token table shows, but not between it and
// \rtf, and a byte-order mark is refused.
TEST(Rtf, IsNotRtfWithoutItsHeader) {
  const std::string_view inputs[] = {
      "", "hello", "{\\rt", "{\\pict}", "\xEF\xBB\xBF{\\rtf1 x}", "x{\\rtf1 y}", "{ \\rtf1 y}",
  };
  for (const std::string_view bytes : inputs) {
    EXPECT_EQ(extract::rtf_text(bytes), std::nullopt) << ::testing::PrintToString(bytes);
  }
  // A document without text gives an empty string, which callers can tell from the missing value
  // for other input.
  EXPECT_EQ(extract::rtf_text("{\\rtf}"), "");
}

TEST(Rtf, DepthIsBounded) {
  // The outer group is the first level, so depth - 1 more braces put b at exactly depth. The
  // subtraction is unsigned: depth must be at least 1.
  auto nested = [](std::size_t depth) {
    return "{\\rtf1 a" + std::string(depth - 1, '{') + "b" + std::string(depth, '}');
  };
  EXPECT_EQ(extract::rtf_text(nested(extract::RTF_MAX_DEPTH)), "ab");
  // Past the limit the text read so far is still returned: a stays, b is lost.
  EXPECT_EQ(extract::rtf_text(nested(extract::RTF_MAX_DEPTH + 1)), "a");
  EXPECT_EQ(extract::rtf_text("{\\rtf1 a" + std::string(100000, '{') + "b"), "a");
  EXPECT_EQ(extract::rtf_text("{\\rtf1 a" + std::string(100000, '}') + "b"), "a");
}

TEST(Rtf, OutputIsBounded) {
  std::string pars = "{\\rtf1 ";
  std::string wide = "{\\rtf1 ";
  std::string gbk = "{\\rtf1\\ansicpg936 ";
  // The inputs must be long enough to pass the limit. wide and gbk give one character a round, so
  // 5000 rounds are enough only while RTF_MAX_CHARS is at most 5000.
  for (int i = 0; i < 5000; ++i) {
    pars += "ab\\par ";
    wide += "\\u38738?";
    gbk += "\\'b2\\'e2";
  }
  const std::string raw = "{\\rtf1 " + std::string(100000, 'x') + "}";
  for (const std::string& rtf : {pars, wide, gbk, raw}) {
    const std::optional<std::string> text = extract::rtf_text(rtf);
    ASSERT_TRUE(text.has_value());
    // The characters of wide and gbk take three bytes each, so a cut counted in bytes could split
    // one or stop short of the limit.
    EXPECT_TRUE(unicode::valid_utf8(*text));
    EXPECT_EQ(unicode::code_point_count(*text), extract::RTF_MAX_CHARS) << rtf.substr(0, 30);
  }
}

// Documents in the East Asian double-byte pages as Word writes them, made by
// tools/make_rtf_code_page_fixtures.py from text encoded by Python's codecs; each .txt holds the
// body text a reader must give.
TEST(Rtf, ReadsDocumentsInDoubleBytePages) {
  for (const char* name : {"rtf_cp932", "rtf_cp949", "rtf_cp950"}) {
    const std::optional<std::string> rtf = platform::read_file(kFixtures + name + ".rtf");
    std::optional<std::string> text = platform::read_file(kFixtures + name + ".txt");
    ASSERT_TRUE(rtf.has_value() && text.has_value()) << name;
    // pop_back is undefined on an empty string. It drops a single byte, so the .txt fixtures must
    // end in one LF, not CR LF.
    ASSERT_FALSE(text->empty());
    text->pop_back();  // the file's line end
    EXPECT_EQ(extract::rtf_text(*rtf), *text) << name;
  }
}

// Saved by LibreOffice from the same document as office_text.docx: its Chinese is all \uN with
// '?' fallbacks, behind font, colour and style tables, a generator and document information.
TEST(Rtf, ReadsTheOfficeSuitesDocument) {
  const std::optional<std::string> bytes = platform::read_file(kFixtures + "office_text.rtf");
  ASSERT_TRUE(bytes.has_value());
  EXPECT_EQ(extract::rtf_text(*bytes),
            "青鸾书匣测试文档 Quorrin test 2024年教学计划 "
            "关于开展教师培训的通知，请全体教师准时参加。");
}

}  // namespace
