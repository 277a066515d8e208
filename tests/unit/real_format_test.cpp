/*
 * Runs two tables of samples, one through real_format and one through without_junk, and compares
 * each result with the expected value. The format samples reach the detector as in-memory bytes
 * with no file name, so only content can decide the answer. The text samples mix real writing with
 * the debris that wrongly decoded binary data leaves.
 */
#include "extract/real_format.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "extract/document.h"
#include "extract/junk.h"
#include "zip_builder.h"

namespace {

// The document is destroyed on return, so the view from real_format must refer to storage that
// outlives it.
std::string_view format_of(const std::string& bytes) {
  extract::Document document = extract::Document::in_memory(bytes);
  return extract::real_format(document);
}

TEST(RealFormat, TheBytesSayWhatAFileIs) {
  struct Case {
    std::string_view name;
    // Samples with NUL bytes need an explicit length: built from the bare literal, the PNG one
    // would stop after 8 of its 16 bytes.
    std::string bytes;
    // Empty when no format is recognised, as for a ZIP holding just a.txt or for zero bytes.
    std::string_view format;
  };
  const Case cases[] = {
      {"Word package", zip_builder::stored({{"word/document.xml", "<w:document/>"}}), ".docx"},
      {"presentation", zip_builder::stored({{"ppt/presentation.xml", "<p/>"}}), ".pptx"},
      {"workbook", zip_builder::stored({{"xl/workbook.xml", "<w/>"}}), ".xlsx"},
      {"OFD", zip_builder::stored({{"OFD.xml", "<ofd:OFD/>"}}), ".ofd"},
      {"EPUB",
       zip_builder::stored(
           {{"mimetype", "application/epub+zip"}, {"META-INF/container.xml", "<container/>"}}),
       ".epub"},
      {"another archive", zip_builder::stored({{"a.txt", "x"}}), ""},
      {"compound file", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(504, '\0'),
       ".doc"},
      {"PDF", "%PDF-1.7\n1 0 obj", ".pdf"},
      {"PDF after a few bytes of junk", "\r\n\x01junk%PDF-1.4\n", ".pdf"},
      {"RTF", "{\\rtf1\\ansi 通知}", ".rtf"},
      {"UTF-8 text", "{\"名称\": \"通知\"}\n", ".txt"},
      {"GBK text", "\xcd\xa8\xd6\xaa\r\n", ".txt"},
      {"UTF-16 with its mark", std::string("\xFF\xFE\x1A\x90\xE5\x77", 6), ".txt"},
      {"binary", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), ""},
      {"empty", "", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(format_of(c.bytes), c.format) << c.name;
}

TEST(WithoutJunk, KeepsTheTextAndDropsWhatMisreadBytesGive) {
  struct Case {
    std::string_view recovered;
    // nullopt means nothing was worth keeping; blank input gives it too, not an empty string.
    std::optional<std::string> kept;
  };
  // In the 椀戀攀爀 samples, 椀 is U+6900: the letter i (0x69) moved into the high byte by reading
  // UTF-16 one byte off.
  const Case cases[] = {
      {"Root Entry PowerPoint Document SummaryInformation", std::nullopt},
      {"怀筙昀攀爀 椀戀攀爀愀琀椀漀渀", std::nullopt},
      {"Root Entry 关于开展教师培训的通知 WordDocument 椀戀攀爀", "关于开展教师培训的通知"},
      {"一二三四五六七八九十 一中", "一二三四五六七八九十 一中"},
      // "xtract and Transform" read one byte off, beside the Works text stream's name.
      {"CONTENTS 瑸慲瑣愠摮吠慲獮潦浲 This is an example", "This is an example"},
      // "\x0FTimes New Roman" read as UTF-16: seven pairs of letters after a control byte.
      {"吏浩獥丠睥删浯湡 ColorSet-1 This is an example", "ColorSet-1 This is an example"},
      // Six pairs of seven are misread; five of six, or five of seven, can be writing.
      {"吏浩獥丠睥删浯 吏浩獥丠睥删 日吏浩獥丠睥删", "吏浩獥丠睥删 日吏浩獥丠睥删"},
      {"关于开展教师培训的通知 张三李四", "关于开展教师培训的通知 张三李四"},
      {"Annual report 2024", "Annual report 2024"},
      {"   ", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(extract::without_junk(c.recovered), c.kept) << c.recovered;
}

}  // namespace
