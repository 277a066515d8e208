// Text of word-processor documents of the older Works versions for Windows (3 and 4, saved as
// .wps like WPS Writer's Word-format files), read from the "MN0" stream of their compound file.
//
// The stream starts with a header of 256 bytes: its second byte is 0xFE, the 32-bit field at 0x26
// gives where the text ends and the one after it the stream's length. The text follows the header
// as 8-bit characters, paragraphs ending in CR LF; tabs, line, page and cell marks separate words.
// The bytes are Windows-1252, or GBK when they show it: every byte past ASCII a lead or trail byte
// of a GB2312 character (both in 0xA1-0xFE), as accented Latin letters and typographic dashes
// beside ASCII never are.
//
// Input is hostile: the text must end past the header and within the stream's stated length, and
// at most WORKS_TEXT_LIMIT bytes of it, those that `mn0` holds, are read.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace extract {

inline constexpr std::size_t WORKS_TEXT_LIMIT = 4096;
// The bytes of the stream that the reader looks at: its header and the text's start.
inline constexpr std::size_t WORKS_STREAM_PREFIX = 0x100 + WORKS_TEXT_LIMIT;

// The name of the text stream, which a Works document's compound file holds beside "MM".
inline constexpr std::string_view WORKS_TEXT_STREAM = "MN0";

// The document's text as UTF-8, control marks as spaces; nullopt when `mn0` has no Works header
// or no text range inside it.
std::optional<std::string> works_text(std::string_view mn0);

}  // namespace extract
