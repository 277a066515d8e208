// Snippets from a document's own text, where that is cheap.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace core {

inline constexpr std::size_t SNIPPET_LEN = 200;              // code points
inline constexpr std::uint64_t MAX_TEXT_FILE = 3145728;      // bytes; larger files are not opened

// Whether the scan tries an extraction for this lower-case extension with its dot.
bool is_text_ext(std::string_view ext);

// At most SNIPPET_LEN code points of the file's text, possibly empty. Never throws.
std::string extract_snippet(const std::string& path, std::string_view ext);

}  // namespace core
