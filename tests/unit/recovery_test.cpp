
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/unicode.h"
#include "extract/recovery.h"

#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;
using Runs = std::vector<std::string>;

const std::string kFixtures = std::string(QL_FIXTURES) + "/extract/";

// 关于开展教师培训的通知 and 测试文本内容 in GBK.
constexpr std::string_view kNoticeGbk =
    "\xb9\xd8\xd3\xda\xbf\xaa\xd5\xb9\xbd\xcc\xca\xa6\xc5\xe0\xd1\xb5\xb5\xc4\xcd\xa8\xd6\xaa";
constexpr std::string_view kTestTextGbk = "\xb2\xe2\xca\xd4\xce\xc4\xb1\xbe\xc4\xda\xc8\xdd";

std::string utf16le(std::string_view utf8) {
  std::string out;
  for (char32_t c : unicode::to_u32(utf8)) {
    auto unit = [&](char32_t u) {
      out.push_back(static_cast<char>(u & 0xFF));
      out.push_back(static_cast<char>(u >> 8));
    };
    if (c < 0x10000) {
      unit(c);
    } else {
      unit(0xD800 + ((c - 0x10000) >> 10));
      unit(0xDC00 + ((c - 0x10000) & 0x3FF));
    }
  }
  return out;
}

std::string zlib_compress(std::string_view data) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::string out(size, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &size,
            reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size()), 9);
  out.resize(size);
  return out;
}

// Raw deflate of `data` ended by a full flush: the bytes refer to nothing before them, so they
// can be repeated verbatim inside one stream. That makes streams that inflate to gigabytes
// from a few megabytes, without ever holding the inflated data.
std::string deflate_piece(std::string_view data) {
  z_stream zs{};
  deflateInit2(&zs, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&zs, static_cast<uLong>(data.size())) + 64, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_FULL_FLUSH);
  out.resize(out.size() - zs.avail_out);
  deflateEnd(&zs);
  return out;
}

struct Piece {
  std::string plain;
  std::size_t repeat = 1;
};

// A valid zlib stream whose inflated content is each piece's text repeated `repeat` times.
std::string zlib_of_pieces(const std::vector<Piece>& pieces) {
  std::string out = "\x78\xda";
  uLong adler = adler32(0, nullptr, 0);
  for (const Piece& piece : pieces) {
    const std::string packed = deflate_piece(piece.plain);
    const uLong piece_adler =
        adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef*>(piece.plain.data()),
                static_cast<uInt>(piece.plain.size()));
    for (std::size_t i = 0; i < piece.repeat; ++i) {
      out += packed;
      adler = adler32_combine(adler, piece_adler, static_cast<z_off_t>(piece.plain.size()));
    }
  }
  out += std::string("\x03\x00", 2);  // an empty final block
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(adler >> shift));
  return out;
}

std::string pdf_stream(std::string_view body) {
  return "<< /Length " + std::to_string(body.size()) + " >>\nstream\n" + std::string(body) +
         "\nendstream\n";
}

// ---- keeping runs ----

struct CleanCase {
  std::string text;
  std::size_t min_len;
  Runs expected;
};

TEST(CleanRuns, KeepsStretchesThatLookLikeWriting) {
  const std::vector<CleanCase> cases = {
      {"第一章 总则", 6, {"第一章 总则"}},
      {"《教师手册》发放", 6, {"《教师手册》发放"}},  // 6 good of 8 visible
      {"Hello, world!", 6, {"Hello, world!"}},        // 10 good of 12 visible
      {"关于开展", 6, {}},
      {"a,b,c,d,e,f", 6, {}},  // 6 good of 11 visible
      {"__@@__@@_@", 6, {}},
      {"   总则规定", 6, {"总则规定"}},  // the length test counts the spaces
      {"教务处“通知”全体教师会议安排", 6, {"全体教师会议安排"}},
      {"第一部分内容\n第二部分\t第三部分内容", 6, {"第一部分内容", "第三部分内容"}},
      {"          ", 6, {}},
      {"\u3000\u3000第一章\u3000总则\u3000", 6, {"第一章\u3000总则"}},
      {"abcdefg,,,", 6, {"abcdefg,,,"}},  // exactly 70 %
      {"abcdef,,,", 6, {}},               // 6 of 9
      {"１２３４５６", 6, {"１２３４５６"}},
      {"《》「」【】", 6, {}},
      {"ｱｲｳｴｵｶ", 6, {"ｱｲｳｴｵｶ"}},
      {"(2024)-[v1.2]/{x}%", 6, {"(2024)-[v1.2]/{x}%"}},
      {"关于\xff开展培训", 6, {"关于开展培训"}},  // invalid UTF-8 is skipped, not a break
      {"关于开展教师培训", 8, {"关于开展教师培训"}},
      {"教学计划安排表", 8, {}},
      {"", 6, {}},
  };
  for (const CleanCase& c : cases) {
    EXPECT_EQ(extract::_clean_runs(c.text, c.min_len), c.expected) << c.text;
  }
}

TEST(CleanRuns, DefaultMinimumIsSix) {
  EXPECT_EQ(extract::_clean_runs("总则规定条款"), Runs{"总则规定条款"});
  EXPECT_EQ(extract::_clean_runs("总则规定条"), Runs{});
}

TEST(CleanRuns, MembershipEndsAtTheBlockBorders) {
  // "ab" + c + "cdef": one kept run when c belongs to the run set, else two short stretches.
  const std::vector<std::pair<char32_t, bool>> cases = {
      {0x2FFF, false}, {0x3000, true},  {0x303F, true},  {0x3040, false}, {0x4DFF, false},
      {0x4E00, true},  {0x9FFF, true},  {0xA000, false}, {0xFEFF, false}, {0xFF00, true},
      {0xFFEF, true},  {0xFFF0, false}, {U'~', false},   {U'`', false},   {U'\\', false},
      {U'<', false},   {U'*', false},   {U'$', false},   {U'^', false},   {U'|', false},
      {U'#', true},    {U'&', true},    {U'=', true},    {U'+', true},    {0xB7, false},
  };
  for (const auto& [c, member] : cases) {
    const std::string text = "ab" + unicode::to_utf8(std::u32string(1, c)) + "cdef";
    EXPECT_EQ(extract::_clean_runs(text).size(), member ? 1u : 0u)
        << std::hex << static_cast<std::uint32_t>(c);
  }
}

// Six copies of one character form a run only when the character is good: a letter or number
// of the Unicode database, or one of the listed punctuation marks.
TEST(CleanRuns, GoodCharactersFollowTheUnicodeDatabase) {
  const std::u32string punctuation = U"，。：；、！？%（）()[]{}.-/";
  // Letter numbers (such as 〇 and the Hangzhou numerals) are numeric without being decimal.
  auto letter_number = [](char32_t c) {
    return c == 0x3007 || (c >= 0x3021 && c <= 0x3029) || (c >= 0x3038 && c <= 0x303A);
  };
  std::vector<char32_t> run_chars;
  for (char32_t c = 0x21; c < 0x7F; ++c) run_chars.push_back(c);
  for (char32_t c = 0x3001; c <= 0x303F; ++c) run_chars.push_back(c);
  for (char32_t c = 0xFF00; c <= 0xFFEF; ++c) run_chars.push_back(c);
  for (char32_t c : {0x4E00, 0x6587, 0x9FA5, 0x9FFF}) run_chars.push_back(c);
  for (char32_t c : run_chars) {
    const bool good = (c >= 0x4E00 && c <= 0x9FFF) || unicode::is_alpha(c) ||
                      unicode::decimal_value(c) >= 0 || letter_number(c) ||
                      punctuation.find(c) != std::u32string::npos;
    // A character that is not good gives no run, whether or not it belongs to the run set.
    const std::string six = unicode::to_utf8(std::u32string(6, c));
    const Runs expected = good ? Runs{six} : Runs{};
    EXPECT_EQ(extract::_clean_runs(six), expected) << std::hex << static_cast<std::uint32_t>(c);
  }
}

// ---- legacy Office and WPS ----

struct BytesCase {
  std::string name;
  std::string bytes;
  Runs expected;
};

TEST(OleText, FindsUtf16AtEvenOffsetsThenGbk) {
  const std::string nul2(2, '\0');
  const std::string notice16 = utf16le("关于开展教师培训的通知");
  const std::string notice8(kNoticeGbk);
  std::string lone_surrogate = utf16le("关于开展");
  lone_surrogate += std::string("\x00\xd8", 2);
  lone_surrogate += utf16le("教师培训的通知");
  const std::vector<BytesCase> cases = {
      {"utf16 at even offset", nul2 + notice16 + nul2, {"关于开展教师培训的通知"}},
      {"utf16 at odd offset", std::string(1, '\0') + notice16 + nul2, {}},
      {"gbk", nul2 + notice8 + nul2, {"关于开展教师培训的通知"}},
      {"gbk at odd offset", std::string(1, '\0') + notice8 + nul2, {"关于开展教师培训的通知"}},
      // The first pass's runs come first, wherever they sit in the file.
      {"both",
       nul2 + notice8 + nul2 + utf16le("Quorrin handbook 2024") + nul2,
       {"Quorrin handbook 2024", "关于开展教师培训的通知"}},
      {"unpaired surrogate is dropped", nul2 + lone_surrogate + nul2, {"关于开展教师培训的通知"}},
      {"odd last byte", nul2 + notice16 + "\x01", {"关于开展教师培训的通知"}},
      {"seven characters are too few", nul2 + utf16le("教学计划安排表") + nul2, {}},
      {"empty", "", {}},
  };
  for (const BytesCase& c : cases) {
    EXPECT_EQ(extract::_ole_text_from_bytes(c.bytes), c.expected) << c.name;
  }
}

// Files saved by an office suite: the text of each paragraph, cell or text frame is one run.
TEST(OleText, RecoversTheTextOfOfficeFiles) {
  const std::vector<std::pair<std::string, Runs>> cases = {
      {"office_text.doc", {"青鸾书匣测试文档", "Quorrin test 2024年教学计划"}},
      {"office_slides.ppt", {"青鸾书匣测试演示", "Quorrin test"}},
      // The sheet keeps its Chinese cell at an odd offset, out of reach of the UTF-16 pass.
      {"office_sheet.xls", {"Quorrin test"}},
  };
  for (const auto& [file, expected] : cases) {
    const Runs runs = extract::_ole_text(kFixtures + file);
    for (const std::string& text : expected) {
      EXPECT_NE(std::find(runs.begin(), runs.end(), text), runs.end()) << file << ": " << text;
    }
  }
}

// ---- PDF ----

TEST(PdfText, TakesTextShowingLiteralsFromStreams) {
  const std::string page = "BT /F1 12 Tf 72 712 Td (Annual report 2024) Tj ET";
  const Runs annual = {"Annual report 2024 Annual report 2024"};
  const std::vector<BytesCase> cases = {
      {"deflated content", "%PDF-1.4\n" + pdf_stream(zlib_compress(page)), annual},
      {"plain content", pdf_stream(page), annual},
      {"CR LF after the keyword", "stream\r\n" + page + "\r\nendstream", annual},
      {"CR alone is no stream", "stream\r" + page + "\rendstream", {}},
      {"no stream keyword", page, {}},
      {"no endstream", "stream\n" + page, {}},
      {"empty stream", "stream\nendstream", {}},
      {"trailing bytes after the deflate data",
       "stream\n" + zlib_compress(page) + "garbage\nendstream", annual},
      {"a literal across two streams",
       pdf_stream(zlib_compress("BT (Annual rep")) + pdf_stream("ort 2024) Tj ET"), annual},
      {"the first endstream ends the body",
       "stream\n" + page + " endstream (Outside the streams) Tj endstream", annual},
      {"a keyword without line end is passed over",
       "/XRefstream 1 0 obj\nstream\n" + page + "\nendstream", annual},
      {"TJ array", pdf_stream("BT [(Ann) -20 (ual report)] TJ ET"), {}},
      {"nested parentheses", pdf_stream("BT (Annual (report) 2024) Tj ET"), {}},
      {"hexadecimal string", pdf_stream("BT <416E6E75616C207265706F7274> Tj ET"), {}},
      {"line continuation", pdf_stream("BT (Annual re\\\nport 2024) Tj ET"), {}},
      {"escaped parentheses",
       pdf_stream("BT (Budget \\(draft\\) 2024) Tj ET"),
       {"Budget (draft) 2024 Budget (draft) 2024"}},
      {"escaped backslash",
       pdf_stream("BT (Budget 2024\\\\draft) Tj ET"),
       {"Budget 2024", "draft Budget 2024"}},  // the last "draft" is too short
      // Octal codes stay as written, so their backslash splits the text.
      {"octal escape",
       pdf_stream("BT (Annual\\040report 2024) Tj ET"),
       {"Annual", "040report 2024 Annual", "040report 2024"}},
      {"quote operators and line breaks",
       pdf_stream("BT (First line text)\n' 0 0 (Second line text) \" ET"),
       {"First line text First line text Second line text Second line text"}},
      {"GBK literal",
       pdf_stream("BT (" + std::string(kTestTextGbk) + ") Tj ET"),
       {"测试文本内容"}},  // read as UTF-8 it leaves one stray letter outside the run set
      // Read as GBK, UTF-8 bytes give noise; what touches the real text stays in its run.
      {"UTF-8 literal", pdf_stream("BT (教学计划安排) Tj ET"), {"教学计划安排 鏁欏"}},
  };
  for (const BytesCase& c : cases) {
    EXPECT_EQ(extract::_pdf_text_from_bytes(c.bytes), c.expected) << c.name;
  }
}

TEST(PdfText, ABrokenStreamIsTakenAsItIsAndLaterStreamsStillCount) {
  const std::string closing = pdf_stream(zlib_compress("BT (Closing remarks here) Tj ET"));
  const std::string truncated = zlib_compress("BT (Truncated text) Tj ET").substr(0, 12);
  const std::vector<BytesCase> cases = {
      {"truncated deflate data",
       pdf_stream(truncated) + closing,
       {"Closing remarks here Closing remarks here"}},
      // A zlib header, then a stored block whose lengths do not match: the body is used as
      // written, with the literal it happens to hold.
      {"corrupt deflate data",
       pdf_stream("\x78\x9c(Raw literal text) Tj") + closing,
       {"Raw literal text Raw literal text Closing remarks here Closing remarks here"}},
      {"random bytes",
       pdf_stream("\x9f\x03\xee\x51\x01\x7a") + closing,
       {"Closing remarks here Closing remarks here"}},
  };
  for (const BytesCase& c : cases) {
    EXPECT_EQ(extract::_pdf_text_from_bytes(c.bytes), c.expected) << c.name;
  }
}

TEST(PdfText, AStreamBombStopsAtTheInflationBudget) {
  const std::string mebibyte_of_zeros(1 << 20, '\0');
  // A gibibyte of zeros after the page text; a literal far past the budget is never reached.
  const std::string bomb = zlib_of_pieces({
      {"BT (Annual report 2024) Tj ET\n", 1},
      {mebibyte_of_zeros, 16},
      {"(Beyond the budget) Tj\n", 1},
      {mebibyte_of_zeros, 1024},
  });
  ASSERT_LT(bomb.size(), extract::MAX_TEXT_FILE);
  const std::string pdf = pdf_stream(bomb) + pdf_stream("BT (Closing remarks here) Tj ET");
  EXPECT_EQ(extract::_pdf_text_from_bytes(pdf), Runs{"Annual report 2024 Annual report 2024 "
                                                  "Closing remarks here Closing remarks here"});
}

TEST(PdfText, TheBudgetIsSharedByAllStreams) {
  const std::string mebibyte_of_zeros(1 << 20, '\0');
  std::string pdf;
  std::string expected;
  std::uint64_t inflated = 0;
  for (int i = 10; i < 40; ++i) {
    const std::string literal = "(Stream number " + std::to_string(i) + ") Tj\n";
    pdf += pdf_stream(zlib_of_pieces({{literal, 1}, {mebibyte_of_zeros, 1}}));
    // A literal counts when it was inflated up to its operator before the budget ran out.
    if (inflated + literal.size() - 1 <= extract::PDF_INFLATE_BUDGET) {
      const std::string text = "Stream number " + std::to_string(i);
      expected += (expected.empty() ? "" : " ") + text + " " + text;
    }
    inflated += literal.size() + mebibyte_of_zeros.size();
  }
  ASSERT_GT(inflated, extract::PDF_INFLATE_BUDGET);
  EXPECT_EQ(extract::_pdf_text_from_bytes(pdf), Runs{expected});
}

// Output of streams that fail at their end is spent from the budget too, so that many of them
// cannot add up to unbounded work.
TEST(PdfText, BrokenStreamsSpendTheBudget) {
  std::string broken = zlib_of_pieces({{std::string(1 << 20, '\0'), 1}});
  broken.back() ^= 1;  // a wrong checksum: the stream fails after all its output
  const std::string late = pdf_stream(zlib_compress("BT (Late text here) Tj ET"));
  const std::uint64_t budget_mib = extract::PDF_INFLATE_BUDGET >> 20;
  const std::vector<std::pair<std::uint64_t, Runs>> cases = {
      {budget_mib - 1, {"Late text here Late text here"}},
      {budget_mib, {}},
  };
  for (const auto& [count, expected] : cases) {
    std::string pdf;
    for (std::uint64_t i = 0; i < count; ++i) pdf += pdf_stream(broken);
    EXPECT_EQ(extract::_pdf_text_from_bytes(pdf + late), expected) << count;
  }
}

// An office suite draws text with embedded subset fonts, as glyph codes in hexadecimal strings.
TEST(PdfText, SubsetFontTextFromAnOfficeSuiteIsNotRecoverable) {
  EXPECT_EQ(extract::_pdf_text(kFixtures + "office_text.pdf"), Runs{});
}

// ---- RTF ----

TEST(RtfText, DecodesEscapesAndDropsControlWords) {
  const std::vector<BytesCase> cases = {
      {"hexadecimal escapes",
       "{\\f0\\fs24 \\'b2\\'e2\\'ca\\'d4\\'ce\\'c4\\'b1\\'be\\'c4\\'da\\'c8\\'dd}",
       {"测试文本内容"}},
      {"upper-case digits",
       "{\\f0\\fs24 \\'B2\\'E2\\'CA\\'D4\\'CE\\'C4\\'B1\\'BE\\'C4\\'DA\\'C8\\'DD}",
       {"测试文本内容"}},
      {"raw GBK bytes",
       "{\\pard " + std::string(kNoticeGbk) + "\\par}",
       {"关于开展教师培训的通知"}},
      // One delimiting space goes with the control word; a negative parameter is part of it.
      {"parameters", "{\\li-360\\fi-180  Quorrin handbook}", {"Quorrin handbook"}},
      // \uN goes as a control word; its fallback stays.
      {"unicode escapes",
       "{\\u25945\\'bd\\'cc\\u23398\\'d1\\'a7\\u35745\\'bc\\'c6\\u21010\\'bb\\'ae}",
       {"教 学 计 划"}},
      // A control symbol stays, and its backslash splits the text.
      {"control symbols", "{\\~Quorrin\\~handbook\\~2024}", {"Quorrin", "handbook"}},
      {"font table text", "{\\fonttbl{\\f0\\fnil\\fcharset134 SimSun;}}", {"SimSun;"}},
      {"not an escape", "{\\'zz Quorrin test}", {"'zz Quorrin test"}},
      {"undecodable byte is dropped", "{Quorrin\\'ffhandbook}", {"Quorrinhandbook"}},
      {"empty", "", {}},
  };
  for (const BytesCase& c : cases) {
    EXPECT_EQ(extract::_rtf_text_from_bytes(c.bytes), c.expected) << c.name;
  }
}

// An office suite writes Chinese as \uN escapes with "?" fallbacks: only the fallbacks remain, and
// the font table's names are runs too.
TEST(RtfText, RecoversTheTextOfAnOfficeSuiteFile) {
  const Runs runs = extract::_rtf_text(kFixtures + "office_text.rtf");
  const Runs expected = {"Quorrin test 2024    ? ? ? ? ?",
                         "Times New Roman ;      Liberation Sans"};
  for (const std::string& text : expected) {
    EXPECT_NE(std::find(runs.begin(), runs.end(), text), runs.end()) << text;
  }
}

// ---- files ----

class LegacyFileTest : public ::testing::Test {
 protected:

  std::string write(const std::string& name, std::string_view bytes) const {
    const fs::path path = dir_ / name;
    std::ofstream(path, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
  }

  test_support::TempDir temp_{"ql_legacy_"};
  fs::path dir_ = temp_.path();
};

TEST_F(LegacyFileTest, AMissingFileIsAnError) {
  const std::string missing = (dir_ / "missing.doc").string();
  EXPECT_THROW(extract::_ole_text(missing), std::runtime_error);
  EXPECT_THROW(extract::_pdf_text(missing), std::runtime_error);
  EXPECT_THROW(extract::_rtf_text(missing), std::runtime_error);
}

TEST_F(LegacyFileTest, OnlyTheFirstMaxTextFileBytesAreRead) {
  const std::string notice = utf16le("关于开展教师培训的通知");  // 22 bytes
  const std::size_t limit = extract::MAX_TEXT_FILE;
  const std::vector<std::pair<std::size_t, Runs>> cases = {
      {limit - notice.size(), {"关于开展教师培训的通知"}},    // ends exactly at the limit
      {limit - notice.size() + 2, {"关于开展教师培训的通"}},  // last character cut off
      {limit - 14, {}},                                       // seven characters left: too few
  };
  for (const auto& [offset, expected] : cases) {
    const std::string path = write("big.doc", std::string(offset, '\0') + notice);
    EXPECT_EQ(extract::_ole_text(path), expected) << offset;
  }
  const std::string rtf = write("plain.rtf", "{\\rtf1 " + std::string(kTestTextGbk) + "}");
  EXPECT_EQ(extract::_rtf_text(rtf), Runs{"测试文本内容"});
  const std::string pdf =
      write("page.pdf", pdf_stream(zlib_compress("BT (Annual report 2024) Tj ET")));
  EXPECT_EQ(extract::_pdf_text(pdf), Runs{"Annual report 2024 Annual report 2024"});
}

// ---- hostile input ----

// Whatever the input, every run is one trimmed stretch that passes the test on its own.
void expect_runs_well_formed(const Runs& runs, const char* what) {
  for (const std::string& run : runs) {
    ASSERT_TRUE(unicode::valid_utf8(run)) << what;
    EXPECT_EQ(extract::_clean_runs(run, 1), Runs{run}) << what;
  }
}

TEST(LegacyText, RandomBytesGiveWellFormedRuns) {
  std::mt19937 random(20241215);
  // Byte values biased toward ASCII text and PDF syntax, so that runs and literals do occur.
  const std::string alphabet = "()\\ TjJ'\"abcdefghij0123456789\n\r\xb2\xe2\xca\xd4\x4e";
  for (int round = 0; round < 40; ++round) {
    std::string bytes(4096 + round * 512, '\0');
    for (char& b : bytes) {
      b = random() % 3 == 0 ? static_cast<char>(random() & 0xFF)
                            : alphabet[random() % alphabet.size()];
    }
    expect_runs_well_formed(extract::_ole_text_from_bytes(bytes), "ole");
    expect_runs_well_formed(extract::_rtf_text_from_bytes(bytes), "rtf");
    expect_runs_well_formed(extract::_pdf_text_from_bytes(bytes), "pdf");
    expect_runs_well_formed(extract::_pdf_text_from_bytes("stream\n" + bytes + "endstream"),
                            "pdf body");
    expect_runs_well_formed(
        extract::_pdf_text_from_bytes(pdf_stream(zlib_compress(bytes)) + pdf_stream(bytes)),
        "pdf deflated");
  }
}

}  // namespace
