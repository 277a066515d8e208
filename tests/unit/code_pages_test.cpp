
#include <gtest/gtest.h>

#include <string>

#include "base/unicode.h"
#include "extract/code_pages.h"

namespace {

TEST(CodePage, Cp1252HighRowHoldsTypographyAndFiveHoles) {
  const std::u32string row =
      U"€\uFFFD‚ƒ„…†‡ˆ‰Š‹Œ\uFFFDŽ\uFFFD"
      U"\uFFFD‘’“”•–—˜™š›œ\uFFFDžŸ";
  ASSERT_EQ(row.size(), 32u);
  for (int b = 0x80; b <= 0x9F; ++b) {
    EXPECT_EQ(extract::cp1252_char(static_cast<unsigned char>(b)), row[b - 0x80]) << std::hex << b;
  }
}

TEST(CodePage, Cp1252OutsideTheHighRowIsLatin1) {
  for (int b = 0; b <= 0xFF; ++b) {
    if (b >= 0x80 && b <= 0x9F) continue;
    EXPECT_EQ(extract::cp1252_char(static_cast<unsigned char>(b)), static_cast<char32_t>(b))
        << std::hex << b;
  }
}

struct DecodeCase {
  std::string bytes;
  int code_page;
  std::string text;
};

template <std::size_t N>
void expect_decodes(const DecodeCase (&cases)[N]) {
  for (const DecodeCase& c : cases) {
    const std::string text = extract::decode_code_page(c.bytes, c.code_page);
    EXPECT_EQ(text, c.text) << c.code_page << " " << ::testing::PrintToString(c.bytes);
    EXPECT_TRUE(unicode::valid_utf8(text));
  }
}

TEST(CodePage, DecodesKnownPagesAndKeepsOnlyAsciiOfOthers) {
  const DecodeCase cases[] = {
      {"caf\xE9 \x80\x93q\x94", 1252, "café €“q”"},
      {"caf\xE9", 0, "café"},  // a document's unstated ANSI page
      // The undefined bytes are dropped, not replaced.
      {"a\x81\x8D\x8F\x90\x9D" "b", 1252, "ab"},
      {"\xB2\xE2\xCA\xD4 ok", 936, "测试 ok"},
      {"\x81\x40", 936, "丂"},  // an ASCII-range trail byte
      {"a\x80" "b\xB2", 936, "ab"},  // no euro in GBK; a lead byte cut off by the end
      {"caf\xC3\xA9", 65001, "café"},
      {"a\xFF" "b\xC3", 65001, "ab"},
      {"ok \xCF\xF0\xE8", 1251, "ok "},
      {"ok \xE9", 10000, "ok "},
      // Johab has no table: a lead byte takes its trail byte with it, ASCII stays.
      {"\x88\x61x", 1361, "x"},
      {"", 936, ""},
  };
  expect_decodes(cases);
}

TEST(CodePage, DecodesTheEastAsianDoubleBytePages) {
  const DecodeCase cases[] = {
      // Shift-JIS: ASCII-range trail bytes ('{', '\\') and single-byte half-width katakana.
      {"\x93\xFA\x96{\x8C\xEA\x82\xCC\x83" "e\x83L\x83X\x83g \xB1\xB2\xB3 \x83\\\x95\\", 932,
       "日本語のテキスト ｱｲｳ ソ表"},
      {"\x82\xA0x", 932, "あx"},
      {"\xB1x", 932, "ｱx"},  // 0xB1 stands alone in Shift-JIS ...
      {"\xB1x", 950, "悉"},   // ... and leads a pair in Big5
      {"\xC7\xD1\xB1\xB9\xBE\xEE \xC5\xD8\xBD\xBA\xC6\xAE", 949, "한국어 텍스트"},
      {"\xB0\xA1z", 949, "가z"},
      {"\xC1" "c\xC5\xE9\xA4\xA4\xA4\xE5 \xB3\\\xA5\\\xBB\\", 950, "繁體中文 許功蓋"},
      {"\xB1@a", 950, "娼a"},
      // A reserved pair that does not decode goes whole, its ASCII-range trail with it: a
      // user-defined character (Shift-JIS 0xF040, Big5 0x8140) or a hole in the grid.
      {"a\xF0@b", 932, "ab"},
      {"a\x81@b", 950, "ab"},
      {"a\xC9\xA1" "b", 949, "ab"},
      // A lead byte before a byte that cannot trail goes alone; the byte after it is read.
      {"\x81\x7F" "x", 932, "\x7Fx"},
      {"\xB0 z", 949, " z"},
      {"\xA4\x7F", 950, "\x7F"},
      // High single bytes that are no character, and a lead byte cut off by the end.
      {"a\x80\xA0\xFD\xFE\xFF" "b", 932, "ab"},
      {"a\x80\xFF" "b", 949, "ab"},
      {"a\x80\xFF" "b", 950, "ab"},
      {"ok\x93", 932, "ok"},
      {"ok\xC7", 949, "ok"},
      {"ok\xA4", 950, "ok"},
  };
  expect_decodes(cases);
}

// Every byte string decodes to valid UTF-8 without reading past its end, whichever page.
TEST(CodePage, EveryPairOfEveryDoubleBytePageGivesValidText) {
  for (const int code_page : {932, 936, 949, 950, 1361}) {
    for (int lead = 0x80; lead <= 0xFF; ++lead) {
      std::string bytes;
      for (int trail = 0; trail <= 0xFF; ++trail) {
        bytes += static_cast<char>(lead);
        bytes += static_cast<char>(trail);
      }
      bytes += static_cast<char>(lead);  // a lead byte at the very end
      EXPECT_TRUE(unicode::valid_utf8(extract::decode_code_page(bytes, code_page)))
          << code_page << " " << lead;
    }
  }
}

TEST(CodePage, LeadBytes) {
  struct LeadCase {
    int code_page;
    unsigned char byte;
    bool lead;
  };
  const LeadCase cases[] = {
      {932, 0x81, true},  {932, 0x9F, true},  {932, 0xA1, false}, {932, 0xDF, false},
      {932, 0xE0, true},  {932, 0xFC, true},  {932, 0xFD, false}, {932, 0x80, false},
      {936, 0x81, true},  {936, 0xFE, true},  {936, 0x80, false}, {936, 0xFF, false},
      {949, 0x81, true},  {949, 0xFE, true},  {949, 0x41, false}, {950, 0xA4, true},
      {950, 0xFF, false}, {1361, 0x88, true}, {1252, 0x93, false}, {65001, 0xE4, false},
  };
  for (const LeadCase& c : cases) {
    EXPECT_EQ(extract::is_lead_byte(c.code_page, c.byte), c.lead)
        << c.code_page << " " << static_cast<int>(c.byte);
  }
}

}  // namespace
