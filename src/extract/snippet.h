// The rules every snippet ends with, whatever format its text came from, and the limits that all
// readers share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace extract {

inline constexpr std::size_t SNIPPET_LEN = 200;          // code points
// Bytes; a larger file is read only in pieces, by the readers that can (see document.h).
inline constexpr std::uint64_t MAX_TEXT_FILE = 3145728;

// Characters a reader of a structured format collects before it stops: room for what the
// snippet rules drop (white space runs, empty pieces) and still a full snippet.
inline constexpr std::size_t TEXT_ENOUGH = 3 * SNIPPET_LEN;
// Slides read of a presentation, in either format, before the reader gives up on filling one.
inline constexpr std::size_t MAX_SLIDES = 10;
// Sheets of a workbook, in either format, and the cells of them looked at before the reader
// gives up on filling one: far more than a sheet with text needs, and a bound on the work a
// workbook of empty cells or repeated sheets can cause.
inline constexpr std::size_t MAX_SHEETS = 10;
inline constexpr std::size_t MAX_CELLS = 20000;

// Each run of white space (str.isspace) and control characters becomes one space, white space
// at both ends goes, and the first SNIPPET_LEN code points stay. Invalid UTF-8 is dropped.
std::string finish_snippet(std::string_view utf8);

// The pieces of a document's text in order, one space between each two.
template <typename Strings>
std::string joined_by_spaces(const Strings& pieces) {
  std::string out;
  bool first = true;
  for (const auto& piece : pieces) {
    if (!first) out.push_back(' ');
    out.append(piece);
    first = false;
  }
  return out;
}

}  // namespace extract
