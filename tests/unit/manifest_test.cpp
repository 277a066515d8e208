
/*
 * Compares whole manifest lines and JSON strings with exact literals, so key order, the space
 * after each colon and comma, and the closing CR LF all count as format. The line tests go through
 * the header and record functions; the last test calls the string writer directly with one hard
 * case per row.
 */
#include <gtest/gtest.h>

#include "formats/manifest.h"

namespace {

TEST(ManifestLines, HeaderExample) {
  EXPECT_EQ(manifest::manifest_header_line("JWC-PC01", "2024-09-02 08:30:15", {"C:\\", "D:\\"}),
            R"({"machine": "JWC-PC01", "scanned_at": "2024-09-02 08:30:15", "roots": ["C:\\", "D:\\"], "tool": "quorrin 1.3"})"
            "\r\n");
}

TEST(ManifestLines, HeaderWithoutRoots) {
  EXPECT_EQ(manifest::manifest_header_line("pc", "2024-01-01 00:00:00", {}),
            R"({"machine": "pc", "scanned_at": "2024-01-01 00:00:00", "roots": [], "tool": "quorrin 1.3"})"
            "\r\n");
}

TEST(ManifestLines, RecordExample) {
  const manifest::ManifestRecord record{
      "D:\\照片\\2024运动会\\IMG_0012.jpg", "IMG_0012.jpg", "jpg", 2418311, 1725237015,
      "图片，存放于「照片／2024运动会」目录"};
  EXPECT_EQ(manifest::manifest_record_line(record),
            R"({"p": "D:\\照片\\2024运动会\\IMG_0012.jpg", "n": "IMG_0012.jpg", "e": "jpg", "s": 2418311, "m": 1725237015, "t": "图片，存放于「照片／2024运动会」目录"})"
            "\r\n");
}

// 4294967296 is 2^32, one more than 32 bits can hold, so a size narrowed on its way to the text
// would come out as 0. The negative time must keep its sign.
TEST(ManifestLines, RecordNumbersInPlainDecimal) {
  const manifest::ManifestRecord record{"a", "a", "txt", 0, -12, "x"};
  EXPECT_EQ(manifest::manifest_record_line(record),
            R"({"p": "a", "n": "a", "e": "txt", "s": 0, "m": -12, "t": "x"})"
            "\r\n");
  const manifest::ManifestRecord big{"a", "a", "txt", 4294967296, 1700000000, "x"};
  EXPECT_EQ(manifest::manifest_record_line(big),
            R"({"p": "a", "n": "a", "e": "txt", "s": 4294967296, "m": 1700000000, "t": "x"})"
            "\r\n");
}

TEST(JsonString, Escapes) {
  using namespace std::string_literals;
  // The NUL case needs the `s` suffix, since a plain literal would end at the NUL and test an
  // empty string. The stray-byte literal is split because `\xffb` would be read as a single hex
  // escape.
  const std::pair<std::string, std::string> cases[] = {
      {"", R"("")"},
      {"plain", R"("plain")"},
      {"say \"hi\"", R"("say \"hi\"")"},
      {"C:\\a\\", R"("C:\\a\\")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {"\0"s, R"("\u0000")"},
      {"\x01\x1f", R"("\u0001\u001f")"},
      {"\x0b\x1b", R"("\u000b\u001b")"},
      {"\x7f", "\"\x7f\""},
      {"/ < > & '", R"("/ < > & '")"},
      {"文档，「目录」\u00e9\U0001F600", "\"文档，「目录」\u00e9\U0001F600\""},
      {"\u2028\u2029", "\"\u2028\u2029\""},
      // A stray byte becomes U+FFFD so that strict readers can still read the line.
      {"a\xff" "b", "\"a\uFFFDb\""},
  };
  for (const auto& [text, json] : cases) {
    // A fresh string for each case, because the function appends: text left from the case before
    // would stay in front of the result.
    std::string out;
    manifest::append_json_string(out, text);
    EXPECT_EQ(out, json) << text;
  }
}

}  // namespace
