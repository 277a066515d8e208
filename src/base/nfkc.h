// Compatibility folding: each character replaced by its NFKC form, so full-width letters and
// digits, compatibility ideographs, circled numbers and ligatures read as their plain forms.
// The folding is per character: a letter followed by a combining mark is not composed into one
// character, which is all a search over file names and snippets needs, and keeps the folding of
// a text the concatenation of the foldings of its parts.
#pragma once

#include <string>
#include <string_view>

namespace unicode {

// Appends the NFKC form of `c` (usually `c` itself) to `out`.
void append_nfkc(std::u32string& out, char32_t c);

std::u32string nfkc(std::u32string_view text);

}  // namespace unicode
