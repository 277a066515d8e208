#include "extract/junk.h"

#include <array>
#include <vector>

#include "base/unicode.h"
#include "extract/snippet.h"

namespace extract {
namespace {

// Names a compound file gives its own streams and its type, which a document's text never holds.
constexpr std::array<std::string_view, 10> STRUCTURE_NAMES = {
    "Root Entry",   "DocumentSummaryInformation", "SummaryInformation", "WordDocument",
    "PowerPoint Document", "Current User", "CompObj", "MSWordDoc", "Word.Document.8",
    "CONTENTS",  // the text stream of a Works document
};

bool is_ideograph(char32_t c) {
  return (c >= 0x3400 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0x20000 && c <= 0x3FFFF);
}

// ASCII text read as UTF-16 one byte off gives characters U+xx00 (of which only 一 is
// common); rare ideographs (extension blocks, compatibility forms, the end of the unified block
// past GBK's reach) come from random pairs of bytes far more often than from writing.
bool is_unlikely(char32_t c) { return ((c & 0xFF) == 0 && c != U'一') || c < 0x4E00 || c > 0x9FA5; }

// Two printable ASCII bytes read as one UTF-16 unit: "xt" gives 瑸. About one ideograph in five
// of real text is such a pair by chance, so only a word made of nothing else tells, or a long one
// made of little else: a misread run often starts on the length or control byte before the text
// ("\x0FTimes New Roman" gives 吏浩獥丠睥删浯湡), and three in four of seven or more characters
// come by chance in fewer than one such word in two thousand.
bool is_ascii_pair(char32_t c) {
  const auto low = c & 0xFF, high = c >> 8;
  return c <= 0xFFFF && low >= 0x20 && low <= 0x7E && high >= 0x20 && high <= 0x7E;
}

constexpr std::size_t MOSTLY_PAIRS_LENGTH = 7;

bool is_misread(const std::u32string& word) {
  std::size_t ideographs = 0, unlikely = 0, ascii_pairs = 0;
  for (char32_t c : word) {
    if (!is_ideograph(c)) continue;
    ++ideographs;
    if (is_unlikely(c)) ++unlikely;
    if (is_ascii_pair(c)) ++ascii_pairs;
  }
  return (ideographs >= 2 && unlikely * 2 >= ideographs) ||
         (ideographs >= 3 && ascii_pairs == ideographs) ||
         (ideographs >= MOSTLY_PAIRS_LENGTH && ascii_pairs * 4 >= ideographs * 3);
}

}  // namespace

std::optional<std::string> without_junk(std::string_view snippet) {
  std::string text(snippet);
  for (std::string_view name : STRUCTURE_NAMES) {
    for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name, at)) {
      text.replace(at, name.size(), " ");
    }
  }
  std::string kept;
  std::u32string word;
  const auto end_word = [&] {
    if (!word.empty() && !is_misread(word)) {
      if (!kept.empty()) kept += ' ';
      kept += unicode::to_utf8(word);
    }
    word.clear();
  };
  for (char32_t c : unicode::to_u32(text)) {
    if (unicode::is_space(c)) {
      end_word();
    } else {
      word += c;
    }
  }
  end_word();
  if (kept.empty()) return std::nullopt;
  return finish_snippet(kept);
}

}  // namespace extract
