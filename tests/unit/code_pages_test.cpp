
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
      // In double-byte pages we cannot decode, a lead byte takes its trail byte with it ...
      {"\x82\xA0x", 932, "x"},
      {"\xB1@a", 950, "a"},
      {"\xB0\xA1z", 949, "z"},
      // ... but Shift-JIS single-byte katakana (0xA1-0xDF) stand alone.
      {"\xB1x", 932, "x"},
      {"\xB1x", 950, ""},
      {"", 936, ""},
  };
  for (const DecodeCase& c : cases) {
    const std::string text = extract::decode_code_page(c.bytes, c.code_page);
    EXPECT_EQ(text, c.text) << c.code_page << " " << ::testing::PrintToString(c.bytes);
    EXPECT_TRUE(unicode::valid_utf8(text));
  }
}

}  // namespace
