/*
 * Decodes GBK and GB18030 one character at a time, with length 0 as the sign of an error. The
 * GB18030 step handles four-byte sequences itself and hands everything else to the GBK step, while
 * the whole-text decoder loops over the GBK step and drops what it rejects.
 */
#include "base/gbk.h"

#include <algorithm>
#include <iterator>

#include "base/unicode.h"

namespace unicode {
namespace {

#include "gbk_table.inc"

}  // namespace

GbkChar gbk_char_at(std::string_view bytes, std::size_t pos) {
  const auto lead = static_cast<unsigned char>(bytes[pos]);
  if (lead < 0x80) return {lead, 1};
  if (lead < kGbkLeadFirst || lead > kGbkLeadLast || pos + 1 >= bytes.size()) return {};
  const auto trail = static_cast<unsigned char>(bytes[pos + 1]);
  if (trail < kGbkTrailFirst || trail > kGbkTrailLast) return {};
  const char16_t mapped =
      kGbkPairs[(lead - kGbkLeadFirst) * kGbkTrailCount + (trail - kGbkTrailFirst)];
  if (mapped == 0) return {};
  return {mapped, 2};
}

GbkChar gb18030_char_at(std::string_view bytes, std::size_t pos) {
  const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(bytes[pos + at]); };
  const auto digit = [](unsigned char b) { return b >= 0x30 && b <= 0x39; };
  const auto lead = [](unsigned char b) { return b >= 0x81 && b <= 0xFE; };
  // A digit as second byte marks the four-byte form, since GBK trail bytes start above the digits.
  // The subtraction relies on pos lying inside the text; otherwise it would wrap.
  if (bytes.size() - pos < 4 || !lead(byte(0)) || !digit(byte(1))) return gbk_char_at(bytes, pos);
  if (!lead(byte(2)) || !digit(byte(3))) return {};
  // The bytes are digits of a mixed-radix number: 81 30 81 30 gives 0, 81 30 82 30 gives 10 and 81
  // 31 81 30 gives 1260.
  const unsigned index =
      (((byte(0) - 0x81u) * 10 + (byte(1) - 0x30u)) * 126 + (byte(2) - 0x81u)) * 10 +
      (byte(3) - 0x30u);
  if (index >= kGb18030SupplementaryFirst) {
    const unsigned code_point = 0x10000 + (index - kGb18030SupplementaryFirst);
    return code_point <= 0x10FFFF ? GbkChar{code_point, 4} : GbkChar{};
  }
  // The last range that starts at or before `index`.
  const Gb18030Range* const end = std::end(kGb18030Ranges);
  const Gb18030Range* range =
      std::upper_bound(std::begin(kGb18030Ranges), end, index,
                       [](unsigned value, const Gb18030Range& r) { return value < r.index; });
  if (range == std::begin(kGb18030Ranges)) return {};
  --range;
  // Ranges may leave gaps, so an index past this one's end is unmapped.
  if (index - range->index >= range->count) return {};
  return {static_cast<char32_t>(range->code_point + (index - range->index)), 4};
}

// Python's codec reports an unmapped pair as an error of its first byte only, so the byte after
// a bad lead byte gets its own chance: "\x81\x7f" decodes to U+007F.
std::u32string decode_gbk(std::string_view bytes) {
  std::u32string out;
  out.reserve(bytes.size());
  for (std::size_t pos = 0; pos < bytes.size();) {
    const GbkChar step = gbk_char_at(bytes, pos);
    if (step.length == 0) {
      ++pos;
      continue;
    }
    out.push_back(step.code_point);
    pos += step.length;
  }
  return out;
}

}  // namespace unicode
