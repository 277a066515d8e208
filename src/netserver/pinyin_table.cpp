/*
 * Answers lookups by syllable with a binary search over the compiled-in table and lookups by
 * initial from 26 lists merged out of it on first use, returning views into static storage that
 * callers need not free.
 */
#include "netserver/pinyin_table.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <vector>

namespace pinyin_table {
namespace {

struct Syllable {
  std::string_view syllable;
  std::u32string_view chars;
};

constexpr Syllable SYLLABLES[] = {
#include "pinyin_table.inc"
};

// The characters of every syllable of each initial, ascending and each once, made on first use.
const std::array<std::vector<char32_t>, 26>& initials() {
  static const auto TABLE = [] {
    std::array<std::vector<char32_t>, 26> table;
    for (const Syllable& s : SYLLABLES) {
      std::vector<char32_t>& chars = table[static_cast<std::size_t>(s.syllable[0] - 'a')];
      chars.insert(chars.end(), s.chars.begin(), s.chars.end());
    }
    for (std::vector<char32_t>& chars : table) {
      // A character read as several syllables of one initial was added once for each; std::unique
      // drops only neighbours, so the sort comes first.
      std::sort(chars.begin(), chars.end());
      chars.erase(std::unique(chars.begin(), chars.end()), chars.end());
    }
    return table;
  }();
  return TABLE;
}

}  // namespace

std::u32string_view syllable_chars(std::string_view syllable) {
  // Needs SYLLABLES in ascending byte order. An absent key lands on the next greater entry or the
  // end, so both are ruled out below.
  const auto it =
      std::lower_bound(std::begin(SYLLABLES), std::end(SYLLABLES), syllable,
                       [](const Syllable& s, std::string_view key) { return s.syllable < key; });
  if (it == std::end(SYLLABLES) || it->syllable != syllable) return {};
  return it->chars;
}

bool is_initial(char letter) { return !initial_chars(letter).empty(); }

std::u32string_view initial_chars(char letter) {
  if (letter < 'a' || letter > 'z') return {};
  const std::vector<char32_t>& chars = initials()[static_cast<std::size_t>(letter - 'a')];
  return {chars.data(), chars.size()};
}

}  // namespace pinyin_table
