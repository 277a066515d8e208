// Expected values were taken from Python 3: bytes.decode("gbk", "ignore").

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "base/gbk.h"
#include "base/unicode.h"

namespace {

// What a whole table decodes to, in three figures Python computes the same way.
struct Digest {
  std::size_t valid = 0;
  std::uint64_t sum = 0;
  std::uint32_t rolling = 0;
  void add(char32_t code_point) {
    ++valid;
    sum += code_point;
    rolling = rolling * 31 + code_point;
  }
};

struct GbkCase {
  std::string bytes;
  std::u32string text;
};

TEST(Gbk, DecodesLikePythonSkippingBadBytes) {
  const GbkCase cases[] = {
      {"", U""},
      {"plain ASCII", U"plain ASCII"},
      {std::string("A\0B", 3), std::u32string(U"A\0B", 3)},
      {"\xB2\xE2\xCA\xD4", U"测试"},
      {"\xA1\xA1\xA3\xA1", U"\u3000\uFF01"},
      {"\x81\x40\xFE\x4F", U"\u4E02\uFA29"},  // first and last corners of the extension area
      {"\xFD\x9B", U"\u9FA5"},
      {"\xD7\xF9", U"\u5EA7"},
      // Python maps these three pairs to the dashes and middle dot, not to their GB2312 forms.
      {"\xA1\xAA\xA8\x44\xA1\xA4", U"\u2014\u2015\u00B7"},
      // 0x80 and 0xFF are never GBK (code page 936 reads 0x80 as the euro sign; this codec does
      // not), nor is the euro at A2E3.
      {"\x80\xFF", U""},
      {"\xA2\xE3", U""},
      // Unassigned pairs: only the lead byte is skipped, the trail byte is read again.
      {"\xA6\xD9", U""},
      {"\xD7\xFA", U""},
      {"\xAA\xA1", U""},
      {"\xFE\xFE", U""},
      {"\xA1\x40", U"@"},
      {"\x81\x7F", U"\x7F"},
      // A lead byte cut off by the end is dropped.
      {"\xB0\xA1\xB0", U"\u554A"},
      {"abc\xE4\xB8", U"abc\u6D93"},
      {"\xB9\xD8\xD3\xDA\r\n\xC8\xAB\xCC\xE5", U"关于\r\n全体"},
  };
  for (const GbkCase& c : cases) {
    EXPECT_EQ(unicode::decode_gbk(c.bytes), c.text) << ::testing::PrintToString(c.bytes);
  }
}

// The whole table against Python's codec: the number of valid pairs and two sums over their
// characters in byte order, so a shifted, truncated or reordered table cannot pass.
TEST(Gbk, PairTableMatchesPythonsCodec) {
  Digest digest;
  for (int lead = 0x80; lead <= 0xFF; ++lead) {
    for (int trail = 0x00; trail <= 0xFF; ++trail) {
      const std::string pair{static_cast<char>(lead), static_cast<char>(trail)};
      const unicode::GbkChar step = unicode::gbk_char_at(pair, 0);
      if (step.length == 0) continue;
      ASSERT_EQ(step.length, 2u) << lead << " " << trail;
      digest.add(step.code_point);
    }
  }
  EXPECT_EQ(digest.valid, 21791u);
  EXPECT_EQ(digest.sum, 653241050u);
  EXPECT_EQ(digest.rolling, 1613041946u);
}

TEST(Gbk, SingleBytesAreAsciiOrErrors) {
  for (int byte = 0; byte <= 0xFF; ++byte) {
    const std::string one(1, static_cast<char>(byte));
    const unicode::GbkChar step = unicode::gbk_char_at(one, 0);
    if (byte < 0x80) {
      EXPECT_EQ(step.length, 1u) << byte;
      EXPECT_EQ(step.code_point, static_cast<char32_t>(byte));
    } else {
      EXPECT_EQ(step.length, 0u) << byte;
    }
  }
}

// Expected values from Python 3's "gb18030" codec.
TEST(Gb18030, FourByteSequencesDecodeLikePythonsCodec) {
  struct Case {
    std::string bytes;
    char32_t code_point;  // 0: an error
    std::size_t length;
  };
  const Case cases[] = {
      {"\x81\x30\x81\x30", 0x80, 4},  // the first sequence
      {"\x81\x30\x84\x36", 0xA5, 4},
      {"\x84\x31\xA4\x39", 0xFFFF, 4},   // the last of the Basic Multilingual Plane
      {"\x84\x31\xA5\x30", 0, 0},        // past it, before the other planes
      {"\x90\x30\x81\x30", 0x10000, 4},  // the other planes, by formula
      {"\x94\x39\xFC\x36", 0x1F600, 4},
      {"\xE3\x32\x9A\x35", 0x10FFFF, 4},
      {"\xE3\x32\x9A\x36", 0, 0},  // past the last code point
      {"\x81\x30\x7F\x30", 0, 0},  // a third byte out of range
      {"\x81\x30\x81", 0, 0},      // cut short
      {"\xB9\xD8", U'关', 2},      // pairs are GBK's
      {"A", U'A', 1},
  };
  for (const Case& c : cases) {
    const unicode::GbkChar step = unicode::gb18030_char_at(c.bytes, 0);
    EXPECT_EQ(step.length, c.length) << c.bytes;
    if (c.length != 0) {
      EXPECT_EQ(step.code_point, c.code_point) << c.bytes;
    }
  }

  Digest digest;
  for (int b1 = 0x81; b1 <= 0x84; ++b1) {
    for (int b2 = 0x30; b2 <= 0x39; ++b2) {
      for (int b3 = 0x81; b3 <= 0xFE; ++b3) {
        for (int b4 = 0x30; b4 <= 0x39; ++b4) {
          const std::string four{static_cast<char>(b1), static_cast<char>(b2),
                                 static_cast<char>(b3), static_cast<char>(b4)};
          const unicode::GbkChar step = unicode::gb18030_char_at(four, 0);
          if (step.length != 0) digest.add(step.code_point);
        }
      }
    }
  }
  EXPECT_EQ(digest.valid, 39420u);
  EXPECT_EQ(digest.sum, 1256882773u);
  EXPECT_EQ(digest.rolling, 1749063267u);
}

}  // namespace
