#include "extract/works.h"

#include <algorithm>
#include <cstdint>

#include "base/little_endian.h"
#include "extract/code_pages.h"

namespace extract {
namespace {

constexpr std::size_t HEADER_SIZE = WORKS_STREAM_PREFIX - WORKS_TEXT_LIMIT;
constexpr std::size_t MAGIC_AT = 1;
constexpr unsigned char MAGIC = 0xFE;
constexpr std::size_t TEXT_END_AT = 0x26;
constexpr std::size_t STREAM_LENGTH_AT = 0x2A;

bool is_gb2312_byte(unsigned char byte) { return byte >= 0xA1 && byte <= 0xFE; }

// Whether every byte past ASCII pairs up into a GB2312 character, and there is one. A lead byte
// at the end of text cut short lost its trail byte to the cut.
bool shows_gbk(std::string_view bytes, bool cut) {
  bool any = false;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (byte < 0x80) continue;
    if (!is_gb2312_byte(byte)) return false;
    if (i + 1 == bytes.size()) return cut && any;
    if (!is_gb2312_byte(static_cast<unsigned char>(bytes[i + 1]))) return false;
    any = true;
    ++i;
  }
  return any;
}

}  // namespace

std::optional<std::string> works_text(std::string_view mn0) {
  if (mn0.size() < HEADER_SIZE || static_cast<unsigned char>(mn0[MAGIC_AT]) != MAGIC)
    return std::nullopt;
  // The field after the text's end holds the stream's length, which the text lies within. Of a
  // long stream only its start may have been read.
  const std::size_t end = base::u32_at(mn0, TEXT_END_AT);
  if (end <= HEADER_SIZE || base::u32_at(mn0, STREAM_LENGTH_AT) < end) return std::nullopt;
  const std::string_view bytes =
      mn0.substr(HEADER_SIZE, std::min(end - HEADER_SIZE, WORKS_TEXT_LIMIT));
  // Paragraph, line, page and cell marks and tabs part words; other controls are no text.
  std::string text;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == '\r' || byte == '\n' || byte == '\t' || byte == 0x0B || byte == 0x0C ||
        byte == 0x07)
      text.push_back(' ');
    else if (byte >= 0x20)
      text.push_back(c);
  }
  const bool cut = bytes.size() < end - HEADER_SIZE;
  return decode_code_page(text, shows_gbk(text, cut) ? CP_GBK : CP_WESTERN);
}

}  // namespace extract
