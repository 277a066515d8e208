// One step of GBK or GB18030 decoding, for readers that must tell a clean text from one with errors
// (unicode::decode_gbk in unicode.h skips errors silently).
#pragma once

#include <cstddef>
#include <string_view>

namespace unicode {

struct GbkChar {
  char32_t code_point = 0;
  std::size_t length = 0;  // bytes consumed; 0 when bytes[pos] does not start a GBK character
};

// Decodes the character at bytes[pos] (pos < bytes.size()). A lead byte at the very end is an
// error, as a cut-off pair is in Python's codec.
GbkChar gbk_char_at(std::string_view bytes, std::size_t pos);

// The same for GB18030, which the Chinese standard and newer Windows write: GBK's pairs, and
// four-byte sequences for every other character (rare ideographs, emoji). A sequence cut off by
// the end of `bytes` is an error.
GbkChar gb18030_char_at(std::string_view bytes, std::size_t pos);

}  // namespace unicode
