#include "extract/code_pages.h"

#include "base/unicode.h"

namespace extract {
namespace {

// 0x80-0x9F of Windows-1252; 0 marks the undefined bytes.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,       // 88-8F
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,  // 98-9F
};

// Lead bytes of the double-byte code pages we cannot decode. Shift-JIS keeps single-byte
// katakana in 0xA1-0xDF, so its lead bytes come in two ranges.
bool dbcs_lead(int code_page, unsigned char byte) {
  switch (code_page) {
    case 932:
      return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
    case 949:
    case 950:
    case 1361:
      return byte >= 0x81 && byte <= 0xFE;
    default:
      return false;
  }
}

std::string decode_western(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (const char b : bytes) {
    const char32_t c = cp1252_char(static_cast<unsigned char>(b));
    if (c != unicode::REPLACEMENT) unicode::append_utf8(out, c);
  }
  return out;
}

std::string decode_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t pos = 0; pos < bytes.size();) {
    const unicode::Utf8Step step = unicode::utf8_step(bytes, pos);
    if (step.valid) out.append(bytes.substr(pos, step.length));
    pos += step.length;
  }
  return out;
}

std::string ascii_only(std::string_view bytes, int code_page) {
  std::string out;
  for (std::size_t pos = 0; pos < bytes.size(); ++pos) {
    const auto b = static_cast<unsigned char>(bytes[pos]);
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
    } else if (dbcs_lead(code_page, b)) {
      ++pos;
    }
  }
  return out;
}

}  // namespace

char32_t cp1252_char(unsigned char byte) {
  if (byte < 0x80 || byte >= 0xA0) return byte;
  const char16_t c = kCp1252High[byte - 0x80];
  return c == 0 ? unicode::REPLACEMENT : c;
}

std::string decode_code_page(std::string_view bytes, int code_page) {
  switch (code_page) {
    case 0:
    case CP_WESTERN:
      return decode_western(bytes);
    case CP_GBK:
      return unicode::to_utf8(unicode::decode_gbk(bytes));
    case CP_UTF8:
      return decode_utf8(bytes);
    default:
      return ascii_only(bytes, code_page);
  }
}

}  // namespace extract
