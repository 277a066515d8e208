#include "extract/text_decoding.h"

#include <algorithm>

#include "base/gbk.h"
#include "base/unicode.h"

namespace extract {
namespace {

struct Decoded {
  char32_t code_point = 0;
  std::size_t length = 0;  // bytes consumed; 0 for a decoding error
};

// One strictly valid UTF-8 sequence; a cut-off or malformed one is a decoding error.
Decoded utf8_char_at(std::string_view bytes, std::size_t pos) {
  const unicode::Utf8Step step = unicode::utf8_step(bytes, pos);
  return step.valid ? Decoded{step.code_point, step.length} : Decoded{};
}

// One UTF-16 character: a unit outside the surrogates, or a high surrogate followed by a low one.
Decoded utf16_char_at(std::string_view bytes, std::size_t pos, bool big_endian) {
  auto unit_at = [&](std::size_t at) -> char32_t {
    const auto first = static_cast<unsigned char>(bytes[at]);
    const auto second = static_cast<unsigned char>(bytes[at + 1]);
    return big_endian ? (first << 8 | second) : (second << 8 | first);
  };
  if (bytes.size() - pos < 2) return {};
  const char32_t unit = unit_at(pos);
  if (unit < 0xD800 || unit > 0xDFFF) return {unit, 2};
  if (unit > 0xDBFF || bytes.size() - pos < 4) return {};
  const char32_t low = unit_at(pos + 2);
  if (low < 0xDC00 || low > 0xDFFF) return {};
  return {0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00), 4};
}

// Whether bytes[pos..] is the start of a character that the end of `bytes` cut off.
bool cut_at_end(std::string_view bytes, std::size_t pos, Encoding encoding, bool big_endian) {
  const std::string_view rest = bytes.substr(pos);
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(rest[i]); };
  switch (encoding) {
    case Encoding::utf8: {
      // Completed with continuation bytes, some of which the lead byte allows next.
      if (rest.size() >= 4) return false;
      for (const char filler : {'\x80', '\x90', '\xA0'}) {
        const std::string completed = std::string(rest) + std::string(4 - rest.size(), filler);
        const unicode::Utf8Step step = unicode::utf8_step(completed, 0);
        if (step.valid && step.length > rest.size()) return true;
      }
      return false;
    }
    case Encoding::gb18030: {
      const auto lead = [](unsigned char b) { return b >= 0x81 && b <= 0xFE; };
      const auto digit = [](unsigned char b) { return b >= 0x30 && b <= 0x39; };
      if (rest.size() == 1) return lead(at(0));
      if (rest.size() == 2) return lead(at(0)) && digit(at(1));
      return rest.size() == 3 && lead(at(0)) && digit(at(1)) && lead(at(2));
    }
    case Encoding::utf16: {
      if (rest.size() == 1) return true;
      const char32_t unit = big_endian ? (at(0) << 8 | at(1)) : (at(1) << 8 | at(0));
      return rest.size() < 4 && unit >= 0xD800 && unit <= 0xDBFF;
    }
  }
  return false;
}

}  // namespace

Chars read_chars(std::string_view bytes, Encoding encoding, std::size_t max_chars,
                 OnError on_error) {
  std::size_t pos = 0;
  bool big_endian = false;
  if (encoding == Encoding::utf16 && bytes.size() >= 2) {
    const auto first = static_cast<unsigned char>(bytes[0]);
    const auto second = static_cast<unsigned char>(bytes[1]);
    if (first == 0xFF && second == 0xFE) {
      pos = 2;
    } else if (first == 0xFE && second == 0xFF) {
      pos = 2;
      big_endian = true;
    }
  }
  auto char_at = [&](std::size_t at) -> Decoded {
    switch (encoding) {
      case Encoding::utf8:
        return utf8_char_at(bytes, at);
      case Encoding::gb18030: {
        const unicode::GbkChar step = unicode::gb18030_char_at(bytes, at);
        return {step.code_point, step.length};
      }
      case Encoding::utf16:
        return utf16_char_at(bytes, at, big_endian);
    }
    return {};
  };
  const std::size_t unit = encoding == Encoding::utf16 ? 2 : 1;
  Chars chars;
  std::size_t& count = chars.count;
  while (count < max_chars && pos < bytes.size()) {
    const Decoded step = char_at(pos);
    if (step.length == 0) {
      chars.clean = false;
      if (cut_at_end(bytes, pos, encoding, big_endian)) {
        chars.cut = true;
        break;
      }
      ++chars.errors;
      if (on_error == OnError::stop) break;
      pos += unit;
      continue;
    }
    ++count;
    pos += step.length;
    if (step.length > unit) ++chars.wide;
    if (step.code_point == '\r') {
      if (pos < bytes.size()) {
        const Decoded next = char_at(pos);
        if (next.length != 0 && next.code_point == '\n') pos += next.length;
      }
      chars.text.push_back('\n');
      continue;
    }
    unicode::append_utf8(chars.text, step.code_point);
  }
  chars.end = std::min(pos, bytes.size());
  return chars;
}

namespace {

// Zero bytes in one of each two places, the other nearly free of them: the high bytes of the
// ASCII in UTF-16LE text. A quarter of the characters must be such, as in any text with
// digits, punctuation or Latin words; a file of zeros has them in both places.
bool has_utf16le_zeros(std::string_view bytes, std::size_t chars) {
  const std::size_t pairs = std::min(bytes.size() / 2, chars);
  std::size_t even = 0, odd = 0;
  for (std::size_t i = 0; i < pairs; ++i) {
    even += bytes[2 * i] == '\0';
    odd += bytes[2 * i + 1] == '\0';
  }
  return pairs > 0 && odd * 4 >= pairs && even * 8 <= odd;
}

// One bad byte in eight is damage in this encoding, not text in another: beside the characters
// of more than one byte, which text in another encoding rarely forms, or beside all characters.
constexpr std::size_t CHARS_PER_ERROR = 8;

}  // namespace

std::optional<Encoding> text_encoding(std::string_view bytes, std::size_t chars) {
  if (bytes.starts_with("\xEF\xBB\xBF")) return Encoding::utf8;
  if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF")) return Encoding::utf16;
  if (has_utf16le_zeros(bytes, chars)) return Encoding::utf16;
  const Chars utf8 = read_chars(bytes, Encoding::utf8, chars, OnError::skip);
  if (utf8.errors * CHARS_PER_ERROR <= utf8.wide) return Encoding::utf8;
  const Chars gb18030 = read_chars(bytes, Encoding::gb18030, chars, OnError::skip);
  if (gb18030.errors == 0) return Encoding::gb18030;
  const Chars& fewer = utf8.errors <= gb18030.errors ? utf8 : gb18030;
  if (fewer.errors * CHARS_PER_ERROR > fewer.count) return std::nullopt;
  return &fewer == &utf8 ? Encoding::utf8 : Encoding::gb18030;
}

std::string utf8_dropping_invalid(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t pos = 0; pos < bytes.size();) {
    const Decoded step = utf8_char_at(bytes, pos);
    if (step.length == 0) {
      ++pos;  // the bytes after a bad lead byte are continuation bytes, dropped one by one
      continue;
    }
    out.append(bytes.substr(pos, step.length));
    pos += step.length;
  }
  return out;
}

std::string_view without_leading_marks(std::string_view text) {
  constexpr char32_t BYTE_ORDER_MARK = 0xFEFF;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const Decoded step = utf8_char_at(text, pos);
    if (step.length == 0) break;
    if (step.code_point != BYTE_ORDER_MARK && !unicode::is_space(step.code_point)) break;
    pos += step.length;
  }
  return text.substr(pos);
}

}  // namespace extract
