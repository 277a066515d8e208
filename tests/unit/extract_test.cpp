// The Office documents under fixtures/extract/ (office_*) were saved by LibreOffice; the other
// archives there are made by tools/make_fixtures.py.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "base/unicode.h"
#include "extract/document.h"
#include "extract/extract.h"
#include "extract/recovery.h"
#include "platform/platform.h"

#include "temp_dir.h"
#include "zlib_compress.h"

namespace fs = std::filesystem;

namespace {

std::string fixture(const std::string& name) {
  return std::string(QL_FIXTURES) + "/extract/" + name;
}

std::string repeated(std::string_view unit, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += unit;
  return out;
}

std::string from_hex(std::string_view hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

std::string utf8_of(char32_t c) {
  std::string out;
  unicode::append_utf8(out, c);
  return out;
}

// ---- extensions ----

TEST(IsTextExt, KnowsExactlyTheThirtyOneExtensions) {
  // The eighteen formats, and the templates, macro-enabled files and slide shows of the Office
  // families, which are the same formats under other names.
  const char* text_exts[] = {".csv",  ".doc",  ".docm", ".docx", ".dot",  ".dotm", ".dotx", ".dps",
                             ".epub", ".et",   ".htm",  ".html", ".md",   ".ofd",  ".pdf",  ".pot",
                             ".potx", ".pps",  ".ppsx", ".ppt",  ".pptm", ".pptx", ".rtf",  ".txt",
                             ".wps",  ".xls",  ".xlsm", ".xlsx", ".xlt",  ".xltm", ".xltx"};
  for (const char* ext : text_exts) EXPECT_TRUE(extract::is_text_ext(ext)) << ext;
  // Binary workbooks of the newer format and OpenDocument have no reader.
  const char* others[] = {"",     ".",      "docx",  ".DOCX", ".Txt",  ".zip", ".jpg", ".xlsb",
                          ".ods", ".potm",  ".tx",   ".htmlx", ".mobi", ".OFD", ".txt ", ".XLSM"};
  for (const char* ext : others) EXPECT_FALSE(extract::is_text_ext(ext)) << ext;
}

// Templates, macro-enabled files and slide shows, saved by LibreOffice, give what their family's
// base format gives of the same document.
TEST(ExtractSnippet, SameFormatsUnderOtherNamesReadAsTheirFamily) {
  const struct {
    const char* file;
    const char* ext;
    const char* base;  // the same document in its family's base format, under extract/
  } cases[] = {
      {"office_text.dotx", ".dotx", "office_text.docx"},
      {"office_text.dotm", ".dotm", "office_text.docx"},
      {"office_text.docm", ".docm", "office_text.docx"},
      {"office_text.dot", ".dot", "office_text.doc"},
      {"office_sheet.xltx", ".xltx", "office_sheet.xlsx"},
      {"office_sheet.xltm", ".xltm", "office_sheet.xlsx"},
      {"office_sheet.xlsm", ".xlsm", "office_sheet.xlsx"},
      {"office_sheet.xlt", ".xlt", "office_sheet.xls"},
      {"office_slides.potx", ".potx", "office_slides.pptx"},
      {"office_slides.pptm", ".pptm", "office_slides.pptx"},
      {"office_slides.ppsx", ".ppsx", "office_slides.pptx"},
      {"office_slides.pps", ".pps", "office_slides.ppt"},
      {"office_slides.pps", ".pot", "office_slides.ppt"},
  };
  for (const auto& c : cases) {
    const std::string base = fixture(c.base);
    const std::string base_ext = std::string(c.base).substr(std::string(c.base).rfind('.'));
    const std::string expected = extract::extract_snippet(base, base_ext);
    ASSERT_FALSE(expected.empty()) << c.base;
    const std::string path = std::string(QL_FIXTURES) + "/same_formats/" + c.file;
    EXPECT_EQ(extract::extract_snippet(path, c.ext), expected) << c.file << " as " << c.ext;
  }
}

// ---- collapsing and cutting ----

struct Range {
  char32_t first, last;
};

// The white space that collapses: exactly what str.isspace accepts. U+200B and U+FEFF are not.
constexpr Range WHITESPACE[] = {
    {0x09, 0x0D}, {0x1C, 0x1F}, {0x20, 0x20},     {0x85, 0x85},     {0xA0, 0xA0},
    {0x1680, 0x1680}, {0x2000, 0x200A}, {0x2028, 0x2029}, {0x202F, 0x202F}, {0x205F, 0x205F},
    {0x3000, 0x3000},
};

bool in_whitespace_table(char32_t c) {
  for (const Range& r : WHITESPACE) {
    if (c >= r.first && c <= r.last) return true;
  }
  return false;
}

TEST(FinishSnippet, CollapsesExactlyTheWhitespaceSetAndControls) {
  for (char32_t c = 1; c <= 0xFFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    const std::string text = "a" + utf8_of(c) + utf8_of(c) + "b";
    // Control characters (C0, DEL, C1) are white space to a snippet as well.
    const bool control = c < 0x20 || (c >= 0x7F && c <= 0x9F);
    const std::string expected = in_whitespace_table(c) || control ? "a b" : text;
    ASSERT_EQ(extract::finish_snippet(text), expected) << std::hex << static_cast<unsigned>(c);
  }
}

struct TextCase {
  std::string input;
  std::string expected;
};

TEST(FinishSnippet, CollapsesTrimsAndCutsAt200CodePoints) {
  const std::string latin = repeated("a", 250);
  const std::string chinese = repeated("教", 250);
  const std::string emoji = repeated("\U0001F600", 201);
  const TextCase cases[] = {
      {"", ""},
      {" \t\r\n\x0B\x0C \u3000 ", ""},
      {"通知", "通知"},
      {"  通知\r\n\r\n全体\t教师  ", "通知 全体 教师"},
      {"\u00A0a\u2028b\u3000", "a b"},
      {"\uFEFF通知", "\uFEFF通知"},  // a byte-order mark is text, not space
      {"a\u200Bb", "a\u200Bb"},
      {latin, repeated("a", 200)},
      {chinese, repeated("教", 200)},
      {repeated("a", 200), repeated("a", 200)},
      {emoji, repeated("\U0001F600", 200)},  // one code point each, not two UTF-16 units
      {repeated("教a", 150), repeated("教a", 100)},
      // Leading space is trimmed before the cut, so it does not use up the budget.
      {"   " + repeated("x", 201), repeated("x", 200)},
      // The cut follows collapsing: space before a cut-off word stays as the last character.
      {repeated("x", 199) + "   yz", repeated("x", 199) + " "},
      {repeated("x", 198) + " \n y z", repeated("x", 198) + " y"},
      // Invalid UTF-8 never leaves the function.
      {"a\xFF" "b\xE4\xB8", "ab"},
      // Nor do control characters: C0, DEL and C1 are white space.
      {std::string("\0a\x03" "b\x07\x1b" "c\x7f", 9) + "d\u0085e\u009F" "f", "a b c d e f"},
      {std::string(10, '\0'), ""},
  };
  for (const TextCase& c : cases) {
    EXPECT_EQ(extract::finish_snippet(c.input), c.expected) << c.input;
  }
}

// ---- plain text ----

TEST(PlainText, EncodingFollowsTheEvidenceOfTheBytes) {
  const std::string report = repeated("年度工作总结", 30);
  const TextCase cases[] = {
      {"教学计划\r\n2024", "教学计划 2024"},
      {"", ""},
      {"  \r\n\t \r\n", ""},
      // GBK: 关于开展教师培训的通知 CR LF 全体教师：
      {from_hex("b9d8d3dabfaad5b9bdcccaa6c5e0d1b5b5c4cda8d6aa0d0ac8abcce5bdcccaa6a3ba"),
       "关于开展教师培训的通知 全体教师："},
      // UTF-16 with a byte-order mark, either order: 青鸾 UTF-16 CR LF 第二行
      {"\xFF\xFE" + from_hex("52973e9e20005500540046002d00310036000d000a002c7b8c4e4c88"),
       "青鸾 UTF-16 第二行"},
      {"\xFE\xFF" + from_hex("97529e3e0020005500540046002d00310036000d000a7b2c4e8c884c"),
       "青鸾 UTF-16 第二行"},
      // Without a mark UTF-16 is little-endian, known by the zero high bytes of its ASCII.
      {from_hex("52973e9e664e235320005500540046002d0031003600"), "青鸾书匣 UTF-16"},
      {from_hex("480065006c006c006f002000164e4c75"), "Hello 世界"},
      // Undecodable under all three: 0x80 is neither UTF-8 nor GBK, and one byte is no UTF-16.
      {"\x80", ""},
      // A byte-order mark, then an unpaired surrogate, which is passed over.
      {std::string("\xFF\xFE\x00\xD8\x41\x00", 6), "A"},
      // A character cut off by the end of the file is no evidence against UTF-8.
      {"abc\xE4\xB8", "abc"},
      {report.substr(0, report.size() - 1), repeated("年度工作总结", 30).substr(0, 3 * 179)},
      // UTF-8 with a bad byte or two among its characters is UTF-8, the bad bytes dropped.
      {repeated("年度工作总结", 3) + "\xFF" + repeated("年度工作总结", 3) + "\x80",
       repeated("年度工作总结", 6)},
      // GB18030: GBK's pairs and the four-byte sequences (U+3400, U+20000, an emoji).
      {from_hex("b9d8d3da8139ee39953282369439fc36"), "关于㐀𠀀😀"},
      // Zeros in both places of each two are no UTF-16, and no text either.
      {std::string(64, '\0'), ""},
      // Control characters are white space in a snippet.
      {std::string("\x01\x02\x1b[31m\x7f", 8) + "正文", "[31m 正文"},
      // Only the first 1200 characters are read, and only they must decode.
      {repeated("a", 1200) + "\xFF", repeated("a", 200)},
      {repeated("测", 1200) + "\xFF", repeated("测", 200)},
      {repeated("\xB2\xE2", 1200) + "\xFF", repeated("测", 200)},
      // One bad byte among the first 1200 characters is damage, not UTF-16 without its zeros
      // (which would give U+6161 慡 599 times).
      {repeated("a", 1199) + "\xFF", repeated("a", 200)},
      {"a\xFF" + repeated("a", 1198), repeated("a", 200)},
      // CR LF and a lone CR count as one character each.
      {repeated("\r\n", 1199) + "xy", "x"},
      {repeated("\r", 1199) + "xy", "x"},
      {repeated("\r\n", 1200) + "x", ""},
  };
  for (const TextCase& c : cases) {
    EXPECT_EQ(extract::snippet_from_bytes(c.input, ".txt"), c.expected) << c.input;
  }
}

TEST(PlainText, MarkdownAndCsvAreReadAsIs) {
  for (const char* ext : {".txt", ".md", ".csv"}) {
    EXPECT_EQ(extract::snippet_from_bytes("<p>标题</p>,&nbsp;", ext), "<p>标题</p>,&nbsp;") << ext;
  }
}

TEST(PlainText, WebPagesLoseScriptsStylesAndTags) {
  const std::string cut_script = "<title>通知</title><script>" + repeated("x=1;", 400) +
                                 "</script><p>正文</p>";
  const TextCase cases[] = {
      {"<p>通知</p><p>全体&nbsp;教师</p>", "通知 全体&nbsp;教师"},
      {"a<br>b", "a b"},
      {"<SCRIPT type=x>var a;</ScRiPt>正文<style>p{}</STYLE>结束", "正文 结束"},
      // The nearest closer ends the stretch; a second closer is just a tag.
      {"<script>a</script>b</script>c", "b c"},
      {"<style>a</style>b</style>c", "b c"},
      // A script closer does not end a style, nor the other way round.
      {"<style>a</script>b</style>c", "c"},
      // An opener without its closer takes the rest of the page with it.
      {"<script>var a = 1;", ""},
      {"<p>通知</p><script>x<style>y</style>z", "通知"},
      {"<p>通知</p><style>x</script>y", "通知"},
      {"<scripted>a</script>b", "b"},  // the marker is a prefix, as written
      // Tags may span lines; "<>" and an unclosed "<" are not tags.
      {"a<p\nclass=x>b", "a b"},
      {"a<>b", "a<>b"},
      // A tag the end of the page cuts off goes; a "<" that starts no tag is text.
      {"a <b", "a"},
      {"年度工作总结 <a:pt x=\"1000\" y=\"", "年度工作总结"},
      {"a </p", "a"},
      {"a <!-- b", "a"},
      {"a < b", "a < b"},
      {"a <1", "a <1"},
      {"a<<b>c", "a c"},
      {"1 < 2 > 0", "1 0"},
      // A script that starts within the first prefix read but ends after it goes whole: the
      // reading goes on to its closer.
      {cut_script, "通知 正文"},
  };
  for (const TextCase& c : cases) {
    EXPECT_EQ(extract::snippet_from_bytes(c.input, ".html"), c.expected) << c.input;
    EXPECT_EQ(extract::snippet_from_bytes(c.input, ".htm"), c.expected) << c.input;
  }
}

// UTF-16 of text in the Basic Multilingual Plane, little-endian.
std::string utf16le(std::string_view utf8) {
  std::string out;
  for (char32_t c : unicode::to_u32(utf8)) {
    out.push_back(static_cast<char>(c & 0xFF));
    out.push_back(static_cast<char>(c >> 8));
  }
  return out;
}

TEST(PlainText, ByteOrderMarksAreNeverSnippetText) {
  struct MarkCase {
    std::string input;
    std::string as_text;  // .txt
    std::string as_page;  // .html
  };
  const std::string pieced =
      "\xEF\xBB\xBF<html><head><title></title></head><body>\xEF\xBB\xBF正文</body></html>";
  const MarkCase cases[] = {
      {"\xEF\xBB\xBF教学计划", "教学计划", "教学计划"},
      {"\xEF\xBB\xBF\xEF\xBB\xBF教学计划", "教学计划", "教学计划"},
      // A UTF-16 mark written twice: the first chooses the order, the second reads as U+FEFF.
      {"\xFF\xFE\xFF\xFE" + from_hex("5965665b"), "教学", "教学"},
      {"\xFE\xFF\xFE\xFF" + from_hex("65595b66"), "教学", "教学"},
      {"\xEF\xBB\xBF \r\n\xEF\xBB\xBF\t计划", "计划", "计划"},
      // Inside the text U+FEFF is text.
      {"教\xEF\xBB\xBF学", "教\uFEFF学", "教\uFEFF学"},
      // Pages pieced together from files that each carry a mark: the body starts with one.
      {pieced, "<html><head><title></title></head><body>\uFEFF正文</body></html>", "正文"},
      {"<p>\xEF\xBB\xBF</p>", "<p>\uFEFF</p>", ""},
  };
  for (const MarkCase& c : cases) {
    EXPECT_EQ(extract::snippet_from_bytes(c.input, ".txt"), c.as_text) << c.input;
    EXPECT_EQ(extract::snippet_from_bytes(c.input, ".html"), c.as_page) << c.input;
  }
}

// Pages whose head outgrows the first prefix read: the snippet is the body's text all the same.
TEST(PlainText, WebPagesReadOnPastTheirHead) {
  const std::string gbk_notice = from_hex("b9d8d3dabfaad5b9bdcccaa6c5e0d1b5b5c4cda8d6aa");
  const TextCase cases[] = {
      // The page that showed CSS as its snippet: a style sheet longer than the prefix.
      {"<html><head><title>教研活动报道</title><style>" +
           repeated(".c0{color:#000000;margin:0px}", 300) +
           "</style></head><body><p>本周三下午，语文组开展了教研活动。</p></body></html>",
       "教研活动报道 本周三下午，语文组开展了教研活动。"},
      // A script never closed: nothing after its opener is text, however far the page goes.
      {"<title>通知</title><script>" + repeated("var s = '<p>';", 2000), "通知"},
      {"<title>通知</title><style>" + repeated("p{}", 3000) + "</script>正文", "通知"},
      // A long head of tags only, and a short body.
      {"<head>" + repeated("<meta name=\"k\" content=\"v\">", 3000) + "</head><body>正文</body>",
       "正文"},
      {"<p>甲</p><script>" + repeated("y", 80000) + "</script><p>乙</p>", "甲 乙"},
      {"<style>" + repeated("x", 10000) + "</style>" + repeated("教", 300), repeated("教", 200)},
      // GBK from Chinese Windows after kilobytes of ASCII, which alone would pass as UTF-8.
      {"<style>" + repeated(".c{}", 3000) + "</style>" + gbk_notice, "关于开展教师培训的通知"},
      {"\xFF\xFE" + utf16le("<style>" + repeated("x", 3000) + "</style>正文"), "正文"},
      // The body at the end of the largest page that is read at all.
      {"<style>" + std::string(extract::MAX_TEXT_FILE - 100, 'x') + "</style>正文", "正文"},
      // A stray 0x80 in a UTF-8 page costs that byte only.
      {"<style>" + repeated("x", 6001) + "</style><p>正文</p>\x80<p>更多</p>", "正文 更多"},
  };
  for (const TextCase& c : cases) {
    EXPECT_EQ(extract::snippet_from_bytes(c.input, ".html"), c.expected) << c.input.size();
  }
}

// A page is read in prefixes of 4802 bytes, then four times as many, and so on. Wherever a
// prefix ends, inside a character, a closer, a tag or the text, the snippet is the same.
TEST(PlainText, WebPageSnippetsDoNotDependOnWherePrefixesEnd) {
  // 关于开展教师培训的通知 in GBK, 11 characters.
  const std::string gbk_notice = from_hex("b9d8d3dabfaad5b9bdcccaa6c5e0d1b5b5c4cda8d6aa");
  enum class Filler { ascii, chinese };
  struct PageCase {
    std::string before;  // the page is before + filler + after, with the filler sized so
    std::string after;   // that a prefix ends near the start of `after`
    Filler filler;
    std::string expected;
  };
  const PageCase cases[] = {
      {"<p>题</p><style>", "</style><p>正文</p>", Filler::chinese, "题 正文"},
      {"<script>", "</script>" + repeated("教", 300), Filler::chinese, repeated("教", 200)},
      // GBK cut in the middle of a character is no decoding error yet.
      {"<style>", "</style>" + repeated(gbk_notice, 20), Filler::ascii,
       repeated("关于开展教师培训的通知", 18) + "关于"},
      // A tag whose end is not yet read would fill the snippet if it were taken for text.
      {"<p>" + repeated("教", 190) + "</p><a title=\"", "\">更多</a>", Filler::chinese,
       repeated("教", 190) + " 更多"},
  };
  for (const PageCase& c : cases) {
    for (std::size_t boundary : {4802u, 4u * 4802u, 16u * 4802u}) {
      // The prefix ends 12 bytes into `after`, then one byte earlier each time, down to 11
      // bytes before it, inside the filler.
      for (std::size_t shift = 0; shift < 24; ++shift) {
        const std::size_t fill = boundary - 12 + shift - c.before.size();
        const std::string filler = c.filler == Filler::ascii
                                       ? std::string(fill, 'x')
                                       : std::string(fill % 3, 'x') + repeated("教", fill / 3);
        EXPECT_EQ(extract::snippet_from_bytes(c.before + filler + c.after, ".html"), c.expected)
            << c.after.substr(0, 20) << " " << boundary << "+" << shift;
      }
    }
  }
}

TEST(PlainText, DataLargerThanTheLimitIsNotRead) {
  EXPECT_EQ(extract::snippet_from_bytes(std::string(extract::MAX_TEXT_FILE, 'a'), ".txt"),
            repeated("a", 200));
  EXPECT_EQ(extract::snippet_from_bytes(std::string(extract::MAX_TEXT_FILE + 1, 'a'), ".txt"), "");
}

// ---- files ----

class ExtractFiles : public ::testing::Test {
 protected:

  std::string write(const std::string& name, const std::string& bytes) const {
    const fs::path path = dir_ / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
  }

  test_support::TempDir temp_{"ql_extract_"};
  fs::path dir_ = temp_.path();
};

struct FileCase {
  const char* file;
  const char* ext;
  std::string expected;
};

TEST(ExtractSnippet, ReadsEachFormatFromItsFixtures) {
  const FileCase cases[] = {
      // Saved by LibreOffice. Its runs split "2024年教学计划" by script; the runs of a paragraph
      // and those of one cell join without a gap. The sheet's number is a cell like the others.
      {"office_text.docx", ".docx",
       "青鸾书匣测试文档 Quorrin test 2024年教学计划 关于开展教师培训的通知，请全体教师准时参加。"},
      {"office_sheet.xlsx", ".xlsx", "青鸾书匣测试表格 Quorrin test 2024年教学计划 42"},
      {"office_slides.pptx", ".pptx", "青鸾书匣测试演示 Quorrin test 2024年教学计划"},
      // Word: runs of a paragraph join, paragraphs are one space apart.
      {"word_paragraphs.docx", ".docx", "通知 全体教师"},
      {"word_without_body.docx", ".docx", ""},
      // No archive: read as what its bytes are, text.
      {"not_a_zip.docx", ".docx", "这不是压缩包，只是文本。"},
      // Slides in plain name order, first ten only: slide9 is damaged and never read.
      {"slides_eleven.pptx", ".pptx", "第1页 第10页 第11页 第2页 第3页 第4页 第5页 第6页 第7页 第8页"},
      // Slide 3 is damaged. Two slides of 301 characters pass 600 and stop the reading; two of
      // 300 make exactly 600, so slide 3 is read and its damage empties the snippet.
      {"slides_stop_after_two.pptx", ".pptx", "第1页" + repeated("x", 197)},
      {"slides_read_third.pptx", ".pptx", ""},
      // Without a workbook part the worksheet parts are read. A cell shows its shared string
      // by index, as often as it is used: rich-text runs joined, the phonetic reading left out,
      // "<t/>" nothing at all.
      {"sheet_shared_strings.xlsx", ".xlsx", "教学计划 2024年 度 汉字 12345 教学计划"},
      {"sheet_without_shared_strings.xlsx", ".xlsx", "内联文本 42"},
      // 24 MB of one character inflate only as far as the 400000-byte body prefix.
      {"zip_bomb.docx", ".docx", repeated("炸", 200)},
      // Sizes are not believed; a stream cut short, a wrong offset, ZIP64 markers, encryption
      // and a truncated archive leave nothing to read.
      {"lying_sizes.docx", ".docx", "谎言"},
      {"lying_short_size.docx", ".docx", ""},
      {"lying_offset.docx", ".docx", ""},
      {"zip64_markers.docx", ".docx", ""},
      {"encrypted.docx", ".docx", ""},
      {"truncated.docx", ".docx", ""},
      // The reader of the name comes first; one that cannot parse the file leaves it to the
      // reader of what its bytes are. A presentation without slides parses, and holds no text.
      {"word_paragraphs.docx", ".xlsx", "通知 全体教师"},
      {"word_paragraphs.docx", ".pptx", ""},
      {"word_paragraphs.docx", ".zip", ""},
      {"office_sheet.xlsx", ".docx", "青鸾书匣测试表格 Quorrin test 2024年教学计划 42"},
  };
  for (const FileCase& c : cases) {
    const std::string path = fixture(c.file);
    EXPECT_EQ(extract::extract_snippet(path, c.ext), c.expected) << c.file << " as " << c.ext;
    const std::optional<std::string> bytes = platform::read_file(path);
    ASSERT_TRUE(bytes) << c.file;
    EXPECT_EQ(extract::snippet_from_bytes(*bytes, c.ext), c.expected) << c.file << " as " << c.ext;
  }
}

TEST(ExtractSnippet, MissingFileGivesEmptyForEveryMethod) {
  const std::string missing = std::string(QL_FIXTURES) + "/extract/no such file";
  for (const char* ext : {".csv", ".doc", ".docx", ".dps", ".et", ".htm", ".html", ".md", ".pdf",
                          ".ppt", ".pptx", ".rtf", ".txt", ".wps", ".xls", ".xlsx"}) {
    EXPECT_EQ(extract::extract_snippet(missing, ext), "") << ext;
    // Told apart from a file that was read and holds no text, which the scan may cache.
    EXPECT_EQ(extract::read_snippet(missing, ext), std::nullopt) << ext;
  }
  const std::string empty = std::string(QL_FIXTURES) + "/extract/word_without_body.docx";
  EXPECT_EQ(extract::read_snippet(empty, ".docx"), "");
}

TEST_F(ExtractFiles, PlainTextFilesAreReadByPrefixAndSize) {
  const std::string gbk = write(
      "gbk.txt", from_hex("b9d8d3dabfaad5b9bdcccaa6c5e0d1b5b5c4cda8d6aa0d0ac8abcce5bdcccaa6a3ba"));
  EXPECT_EQ(extract::extract_snippet(gbk, ".txt"), "关于开展教师培训的通知 全体教师：");
  // Bytes past the characters read never matter, however many there are.
  const std::string long_tail = write("tail.md", repeated("a", 1200) + std::string(100000, '\xFF'));
  EXPECT_EQ(extract::extract_snippet(long_tail, ".md"), repeated("a", 200));
  const std::string at_limit = write("at_limit.csv", std::string(extract::MAX_TEXT_FILE, 'a'));
  EXPECT_EQ(extract::extract_snippet(at_limit, ".csv"), repeated("a", 200));
  const std::string too_large = write("large.txt", std::string(extract::MAX_TEXT_FILE + 1, 'a'));
  EXPECT_EQ(extract::extract_snippet(too_large, ".txt"), "");
  const std::string page = write("page.html", "<html><body>你好<script>x</script></body></html>");
  EXPECT_EQ(extract::extract_snippet(page, ".html"), "你好");
  // A page reads on past its first prefix, from the file as from memory.
  const std::string long_head = write(
      "long_head.htm", "<title>题</title><style>" + repeated("p{}", 30000) + "</style><p>正文</p>");
  EXPECT_EQ(extract::extract_snippet(long_head, ".htm"), "题 正文");
  EXPECT_EQ(extract::extract_snippet(page, ".txt"), "<html><body>你好<script>x</script></body></html>");
}

// The legacy formats are recovered elsewhere; here the dispatch and the joining of runs count.
TEST_F(ExtractFiles, LegacyFormatsGiveTheirRunsJoinedAndCut) {
  const std::string rtf =
      "{\\f0\\fs24 \\'b2\\'e2\\'ca\\'d4\\'ce\\'c4\\'b1\\'be\\'c4\\'da\\'c8\\'dd}";
  const std::string pdf = "%PDF-1.4\n1 0 obj <</Length 60/Filter/FlateDecode>> stream\r\n" +
                          zlib_compress("BT /F1 12 Tf 72 712 Td (Annual report 2024) Tj ET") +
                          "\r\nendstream endobj\n%%EOF\n";
  const FileCase cases[] = {
      {"a.rtf", ".rtf", "测试文本内容"},
      {"a.pdf", ".pdf", "Annual report 2024 Annual report 2024"},
  };
  for (const FileCase& c : cases) {
    const std::string bytes = std::string(c.ext) == ".rtf" ? rtf : pdf;
    EXPECT_EQ(extract::extract_snippet(write(c.file, bytes), c.ext), c.expected) << c.file;
    EXPECT_EQ(extract::snippet_from_bytes(bytes, c.ext), c.expected) << c.file;
  }

  // The six legacy Office and WPS extensions go to one reader, which goes by the file's streams
  // rather than its name; a file it cannot parse goes to the recovery of its runs.
  const std::string doc = fixture("office_text.doc");
  for (const char* ext : {".doc", ".xls", ".ppt", ".wps", ".et", ".dps"}) {
    EXPECT_EQ(extract::extract_snippet(doc, ext),
              "青鸾书匣测试文档 Quorrin test 2024年教学计划 关于开展教师培训的通知，请全体教师准时参加。")
        << ext;
  }
  std::string damaged = *platform::read_file(doc);
  damaged[0] = 'X';  // no compound file any more
  std::string joined;
  for (const std::string& run : extract::_ole_text_from_bytes(damaged)) {
    joined += (joined.empty() ? "" : " ") + run;
  }
  EXPECT_NE(joined.find("青鸾书匣测试文档"), std::string::npos) << joined;
  // What is not text goes: the streams' names, and the UTF-16 read one byte off.
  EXPECT_NE(joined.find("Root Entry"), std::string::npos) << joined;
  EXPECT_NE(joined.find("椀戀攀爀"), std::string::npos) << joined;
  EXPECT_EQ(extract::extract_snippet(write("damaged.doc", damaged), ".doc"),
            "Text Body 青鸾书匣测试文档 Quorrin test 2024年教学计划 "
            "关于开展教师培训的通知，请全体教师准时参加。 Microsoft Word-Dokument");
}

// A reader and its fallback share one document: what a shorter read gives must be the start of
// what a longer one gives, and a file that cannot be read stays unread for both.
TEST_F(ExtractFiles, DocumentGivesPrefixesOfOneRead) {
  const std::string path = write("prefixes.txt", "abcdefgh");
  extract::Document document = extract::Document::on_disk(path);
  EXPECT_EQ(document.size(), 8u);
  const struct {
    std::uint64_t limit;
    std::string_view expected;
  } reads[] = {{4, "abcd"}, {2, "ab"}, {6, "abcdef"}, {100, "abcdefgh"}, {8, "abcdefgh"}, {0, ""}};
  for (const auto& read : reads) {
    const std::optional<std::string_view> prefix = document.prefix(read.limit);
    ASSERT_TRUE(prefix) << read.limit;
    EXPECT_EQ(*prefix, read.expected) << read.limit;
  }
  extract::Document in_memory = extract::Document::in_memory("abc");
  EXPECT_EQ(in_memory.prefix(2), "ab");
  EXPECT_EQ(in_memory.prefix(9), "abc");
  extract::Document missing = extract::Document::on_disk(path + ".missing");
  EXPECT_EQ(missing.prefix(4), std::nullopt);
}

}  // namespace
