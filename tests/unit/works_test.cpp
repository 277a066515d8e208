// Works word-processor documents: the text range of their "MN0" stream, in Windows-1252 or GBK.

#include "extract/works.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cfb_builder.h"
#include "extract/extract.h"

namespace {

using extract::WORKS_TEXT_LIMIT;

void put32(std::string& out, std::size_t pos, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[pos + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// An MN0 stream: the header with its version byte, 0xFE, the text's end and the stream's
// length, then `text` and `after` (the formatting tables that follow the text).
std::string mn0(std::string_view text, std::string_view after = "",
                std::optional<std::uint32_t> text_end = std::nullopt,
                std::optional<std::uint32_t> length = std::nullopt) {
  std::string out(0x100, '\0');
  out[0] = '\x06';
  out[1] = '\xFE';
  out += text;
  out += after;
  put32(out, 0x26, text_end.value_or(static_cast<std::uint32_t>(0x100 + text.size())));
  put32(out, 0x2A, length.value_or(static_cast<std::uint32_t>(out.size())));
  return out;
}

std::string repeated(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

struct Case {
  const char* what;
  std::string stream;
  std::optional<std::string> text;
};

TEST(Works, TextOfTheStream) {
  std::string wrong_magic = mn0("text");
  wrong_magic[1] = '\xFF';
  // A space and 2047 GBK characters, then the lead byte of one more, fill the limit: the cut
  // pair goes.
  const std::string long_gbk = " " + repeated("\xCD\xA8", WORKS_TEXT_LIMIT / 2);
  const Case cases[] = {
      {"paragraphs, tabs, cell and page marks part words; 1252 dashes",
       mn0("\r\nList Management GIF \x96 rented lists.\r\n\x07\r\nSTEP 1\tDefine\x0C"
           "End\x01",
           std::string("\0\0\x01\x04", 4) + "tables"),
       "  List Management GIF – rented lists.     STEP 1 Define End"},
      {"GB2312 pairs read as GBK", mn0("\xB9\xD8\xD3\xDA\xCD\xA8\xD6\xAA 2024"), "关于通知 2024"},
      {"accented letters beside ASCII stay Latin", mn0("Caf\xE9 cr\xE8me"), "Café crème"},
      {"a byte that pairs with no GB2312 byte keeps it Latin", mn0("\xB9\xD8 \xE9t\xE9"), "¹Ø été"},
      {"a long text is cut at the limit, a split pair dropped", mn0(long_gbk),
       [] {
         std::string out = " ";
         for (std::size_t i = 0; i < WORKS_TEXT_LIMIT / 2 - 1; ++i) out += "通";
         return out;
       }()},
      {"a stream cut short gives the text it holds", mn0("held", "", 0x100 + 1000, 0x100 + 1000),
       "held"},
      {"no text", mn0(""), std::nullopt},
      {"text ending inside the header", mn0("x", "", 0x80), std::nullopt},
      {"text ending past the stream's length", mn0("text", "", std::nullopt, 0x102), std::nullopt},
      {"another format's stream", wrong_magic, std::nullopt},
      {"shorter than the header", mn0("text").substr(0, 0xFF), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(extract::works_text(c.stream), c.text) << c.what;
}

// A Works file is a .wps like WPS Writer's, which is a Word binary: the compound file's streams
// tell them apart.
TEST(Works, WpsFilesOfWorks) {
  const std::string works =
      cfb_builder::build({{"MM", std::string("ND\1\0", 4) + std::string(10, '\0')},
                          {"MN0", mn0("\r\n\xB9\xD8\xD3\xDA\xBF\xAA\xD5\xB9\xBD\xCC\xCA\xA6\xC5\xE0"
                                      "\xD1\xB5\xB5\xC4\xCD\xA8\xD6\xAA\r\n")}})
          .bytes;
  EXPECT_EQ(extract::snippet_from_bytes(works, ".wps"), "关于开展教师培训的通知");
}

}  // namespace
