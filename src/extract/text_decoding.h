// Decoding the text files that offices save: UTF-8, GB18030 (GBK, what Chinese Windows writes
// by default, and its four-byte extension) and UTF-16, told apart by the evidence of the bytes.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace extract {

enum class Encoding { utf8, gb18030, utf16 };

// What to do at a byte sequence that is no character.
enum class OnError { stop, skip };

struct Chars {
  std::string text;
  bool clean = true;       // false when a character did not decode, a cut one at the end included
  bool cut = false;        // reading ended at a character cut off by the end of the bytes
  std::size_t errors = 0;  // sequences passed over (OnError::skip) or the one stopped at
  std::size_t count = 0;   // characters read
  std::size_t wide = 0;    // of them, characters of more than one byte (two in UTF-16)
  std::size_t end = 0;     // where reading stopped
};

// The first `max_chars` characters of `bytes` as text, the way a text-mode read decodes them:
// CR LF and a lone CR each become one LF, a UTF-8 byte-order mark is read as U+FEFF, a UTF-16
// one only chooses the byte order (little-endian without one). At a sequence that decodes to
// no character, reading stops or passes over one byte (one unit in UTF-16); a character cut off
// by the end of `bytes` always ends the reading.
Chars read_chars(std::string_view bytes, Encoding encoding, std::size_t max_chars,
                 OnError on_error = OnError::stop);

// The encoding the first `chars` characters of `bytes` show, nothing when they show none:
// - a byte-order mark says it;
// - UTF-16 without a mark needs the zero bytes of its text in one of each two places (the
//   high bytes of Latin letters, digits and punctuation);
// - UTF-8 that decodes, or whose bad bytes are few beside the characters that decode (a
//   copy damaged in one place), is UTF-8; a character cut at the end is no bad byte;
// - then GB18030 that decodes; and of two damaged readings, the one with fewer bad bytes
//   when they are still few beside all the characters read (a stray byte in ASCII text).
std::optional<Encoding> text_encoding(std::string_view bytes, std::size_t chars);

// UTF-8 text with every invalid sequence dropped (a character cut at a read limit included).
std::string utf8_dropping_invalid(std::string_view bytes);

// `text` without its leading run of byte-order marks (U+FEFF) and white space. A mark is no
// text of the document, and it would show in the snippet and keep a search from matching its
// first word. It comes from a UTF-8 mark, from a UTF-16 mark written twice, and from pages
// pieced together out of files that each carry one, where it follows the markup of the head.
// A U+FEFF inside the text stays, as text.
std::string_view without_leading_marks(std::string_view text);

}  // namespace extract
