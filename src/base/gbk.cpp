#include "base/gbk.h"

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
