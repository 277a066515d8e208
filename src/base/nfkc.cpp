#include "base/nfkc.h"

#include <algorithm>
#include <cstdint>

namespace unicode {
namespace {

struct NfkcEntry {
  char32_t code_point;
  std::uint32_t offset;  // into NFKC_POOL
  std::uint8_t length;
};

#include "nfkc_table.inc"

}  // namespace

void append_nfkc(std::u32string& out, char32_t c) {
  // Everything below U+00A0 is its own form; most text never reaches the search.
  if (c < 0xA0) {
    out.push_back(c);
    return;
  }
  const auto* end = std::end(NFKC_ENTRIES);
  const auto* it =
      std::lower_bound(std::begin(NFKC_ENTRIES), end, c,
                       [](const NfkcEntry& e, char32_t x) { return e.code_point < x; });
  if (it == end || it->code_point != c) {
    out.push_back(c);
    return;
  }
  out.append(NFKC_POOL + it->offset, it->length);
}

std::u32string nfkc(std::u32string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (const char32_t c : text) append_nfkc(out, c);
  return out;
}

}  // namespace unicode
