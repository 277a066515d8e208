// Decoding the text files that offices save: UTF-8, GBK (what Chinese Windows writes by
// default) and UTF-16, told apart by which of them reads the bytes cleanly.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace extract {

enum class Encoding { utf8, gbk, utf16 };
// In the order they are tried.
inline constexpr Encoding ENCODINGS[] = {Encoding::utf8, Encoding::gbk, Encoding::utf16};
// The longest character of the three, so the longest that the end of a read can cut.
inline constexpr std::size_t MAX_CHAR_BYTES = 4;

struct Chars {
  std::string text;
  bool clean = true;    // false when a character did not decode: `text` holds those before it
  std::size_t end = 0;  // where reading stopped
};

// The first `max_chars` characters of `bytes` as text, the way a text-mode read decodes them:
// CR LF and a lone CR each become one LF, a UTF-8 byte-order mark is read as U+FEFF, a UTF-16
// one only chooses the byte order (little-endian without one). Reading stops at a character
// that does not decode, a sequence cut off by the end of `bytes` included.
Chars read_chars(std::string_view bytes, Encoding encoding, std::size_t max_chars);

// The first of ENCODINGS under which the first `chars` characters of `prefix` decode.
std::optional<Encoding> text_encoding(std::string_view prefix, std::size_t chars);

// UTF-8 text with every invalid sequence dropped (a character cut at a read limit included).
std::string utf8_dropping_invalid(std::string_view bytes);

// `text` without its leading run of byte-order marks (U+FEFF) and white space. A mark is no
// text of the document, and it would show in the snippet and keep a search from matching its
// first word. It comes from a UTF-8 mark, from a UTF-16 mark written twice, and from pages
// pieced together out of files that each carry one, where it follows the markup of the head.
// A U+FEFF inside the text stays, as text.
std::string_view without_leading_marks(std::string_view text);

}  // namespace extract
