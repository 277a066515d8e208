// The pinyin table the page reads words by, for the server: each toneless syllable with the
// Chinese characters read so, generated at build time from the same data as the page's.
#pragma once

#include <string>
#include <string_view>

namespace pinyin_table {

// The characters read as `syllable`, ascending; empty when it is no syllable.
std::u32string_view syllable_chars(std::string_view syllable);

// The characters read as a syllable that begins with `letter` (a lower-case Latin letter),
// ascending: the class of an initial. Letters that begin no syllable (i, u, v) have none.
std::u32string_view initial_chars(char letter);

// Whether `letter` begins some syllable.
bool is_initial(char letter);

}  // namespace pinyin_table
