#include "extract/text_decoding.h"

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

}  // namespace

Chars read_chars(std::string_view bytes, Encoding encoding, std::size_t max_chars) {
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
      case Encoding::gbk: {
        const unicode::GbkChar step = unicode::gbk_char_at(bytes, at);
        return {step.code_point, step.length};
      }
      case Encoding::utf16:
        return utf16_char_at(bytes, at, big_endian);
    }
    return {};
  };
  Chars chars;
  for (std::size_t count = 0; count < max_chars && pos < bytes.size(); ++count) {
    const Decoded step = char_at(pos);
    if (step.length == 0) {
      chars.clean = false;
      break;
    }
    pos += step.length;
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
  chars.end = pos;
  return chars;
}

std::optional<Encoding> text_encoding(std::string_view prefix, std::size_t chars) {
  for (Encoding encoding : ENCODINGS) {
    if (read_chars(prefix, encoding, chars).clean) return encoding;
  }
  return std::nullopt;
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
